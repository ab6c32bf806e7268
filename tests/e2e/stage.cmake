# Installs the build into STAGE as `cmake --install` installs it on a machine
# (prefix /usr, settings hive included), and empties the screenshot folder.
file(REMOVE_RECURSE "${STAGE}" "${SCREENSHOTS}")
file(MAKE_DIRECTORY "${SCREENSHOTS}")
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
