# Installs the build as `cmake --install` installs it on a machine (prefix
# /usr, settings hive included) into a fresh folder under /tmp that every user
# can enter, and empties the screenshot folder. The tests run the program as
# another user too, and the build folder may lie in a home that only its owner
# can open. The stage's path goes into STAGE_FILE; with -DREMOVE=ON the stage
# named there is removed instead.
#   BUILD        the build folder
#   STAGE_FILE   where the stage's path is kept
#   SCREENSHOTS  the screenshot folder
set(stage_pattern "^/tmp/tablitsa-e2e\\.[A-Za-z0-9]+$")
if(EXISTS "${STAGE_FILE}")
    file(READ "${STAGE_FILE}" old_stage)
    string(STRIP "${old_stage}" old_stage)
    if(old_stage MATCHES "${stage_pattern}")
        file(REMOVE_RECURSE "${old_stage}")
    endif()
    file(REMOVE "${STAGE_FILE}")
endif()
if(REMOVE)
    return()
endif()

file(REMOVE_RECURSE "${SCREENSHOTS}")
file(MAKE_DIRECTORY "${SCREENSHOTS}")
execute_process(COMMAND mktemp -d /tmp/tablitsa-e2e.XXXXXXXX
                OUTPUT_VARIABLE STAGE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT STAGE MATCHES "${stage_pattern}")
    message(FATAL_ERROR "mktemp gave '${STAGE}'")
endif()
execute_process(COMMAND chmod 0755 "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${STAGE_FILE}" "${STAGE}\n")
# The install writes its list of files into the build folder; a real
# install's list, which uninstalling reads, must survive this one.
set(manifest "${BUILD}/install_manifest.txt")
if(EXISTS "${manifest}")
    file(RENAME "${manifest}" "${manifest}.kept")
endif()
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr
                OUTPUT_QUIET RESULT_VARIABLE status)
file(REMOVE "${manifest}")
if(EXISTS "${manifest}.kept")
    file(RENAME "${manifest}.kept" "${manifest}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install into the stage failed")
endif()
foreach(file usr/bin/tablitsa usr/lib/tablitsa/libmervsym.so
             usr/share/applications/tablitsa.desktop)
    if(NOT EXISTS "${STAGE}/${file}")
        message(FATAL_ERROR "the install left out ${file}")
    endif()
endforeach()
# The application menu ignores a desktop entry it cannot parse.
execute_process(COMMAND desktop-file-validate "${STAGE}/usr/share/applications/tablitsa.desktop"
                OUTPUT_VARIABLE problems ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
    message(FATAL_ERROR "the desktop entry does not validate:\n${problems}")
endif()
