# Installs the build into STAGE as `cmake --install` installs it on a machine
# (prefix /usr, settings hive included), and empties the screenshot folder.
file(REMOVE_RECURSE "${STAGE}" "${SCREENSHOTS}")
file(MAKE_DIRECTORY "${SCREENSHOTS}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(file usr/bin/tablitsa usr/lib/tablitsa/libmervsym.so
             usr/share/applications/tablitsa.desktop)
    if(NOT EXISTS "${STAGE}/${file}")
        message(FATAL_ERROR "the install left out ${file}")
    endif()
endforeach()
