# The Debian package: `cpack -G DEB` in a build folder, or packaging/build-deb
# for the hardened release build. Included last from the top-level
# CMakeLists.txt, once every install rule exists.

set(TABLITSA_MAINTAINER "Разработчики tablitsa <dev@tablitsa.example>")
set(TABLITSA_HOMEPAGE "https://tablitsa.example/")

# Debian wants a manual page for every program and the changelog squeezed
# with gzip -9n: no name or time stamp, so the same text gives the same bytes.
# The manual page's keys come from the key table, as --help's do.
set(tablitsa_pkg_out "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(tablitsa_man "${tablitsa_pkg_out}/tablitsa.1")
set(tablitsa_man_gz "${tablitsa_man}.gz")
set(tablitsa_changelog_gz "${tablitsa_pkg_out}/changelog.gz")
add_custom_command(
    OUTPUT "${tablitsa_man}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${tablitsa_pkg_out}"
    COMMAND ${CMAKE_COMMAND} -DWHAT=man "-DKEYS=${CMAKE_CURRENT_LIST_DIR}/keys.tsv"
            "-DIN=${CMAKE_CURRENT_LIST_DIR}/tablitsa.1.in" "-DOUT=${tablitsa_man}"
            "-DVERSION=${PROJECT_VERSION}" "-DHIVE_DIR=${TABLITSA_HIVE_DIR}"
            -P "${CMAKE_CURRENT_LIST_DIR}/KeyTable.cmake"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/tablitsa.1.in" "${CMAKE_CURRENT_LIST_DIR}/keys.tsv"
            "${CMAKE_CURRENT_LIST_DIR}/KeyTable.cmake"
    COMMENT "Writing the manual page from its source and the key table"
    VERBATIM)
add_custom_command(
    OUTPUT "${tablitsa_man_gz}" "${tablitsa_changelog_gz}"
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" "${tablitsa_man}" "${tablitsa_man_gz}"
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" "${CMAKE_CURRENT_LIST_DIR}/changelog"
            "${tablitsa_changelog_gz}"
    DEPENDS "${tablitsa_man}" "${CMAKE_CURRENT_LIST_DIR}/changelog"
    COMMENT "Compressing the manual page and the changelog"
    VERBATIM)
add_custom_target(tablitsa_docs ALL DEPENDS "${tablitsa_man_gz}" "${tablitsa_changelog_gz}")

install(FILES "${tablitsa_man_gz}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Software centres list the program from its AppStream description.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/example.tablitsa.tablitsa.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright" "${tablitsa_changelog_gz}" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The maintainer scripts know the hive's folder.
configure_file("${CMAKE_CURRENT_LIST_DIR}/postinst.in" "${tablitsa_pkg_out}/postinst" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/postrm.in" "${tablitsa_pkg_out}/postrm" @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tablitsa)
set(CPACK_PACKAGE_VENDOR "Разработчики tablitsa")
set(CPACK_PACKAGE_CONTACT "${TABLITSA_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TABLITSA_HOMEPAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The hive is the administrator's data, not the package's: postinst makes it
# and postrm removes it on purge. Only the files of the default component go
# into the package, so the install rule of the `hive` component never runs
# there; a plain `cmake --install` still runs it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

set(CPACK_DEBIAN_PACKAGE_NAME tablitsa)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A native package: the changelog above is its only one.
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TABLITSA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TABLITSA_HOMEPAGE}")
# The first line is the synopsis; CPack indents the rest and turns the empty
# line into the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "small native desktop table editor
Tablitsa is a small and fast desktop editor for tables of text. One
window shows one table in a grid of strings: type into the cells, add
columns and rows, widen the columns, sort the data rows by any column and
save the table in the program's own plain-text format, one line per row.

The table opened last is remembered for the whole machine and opens again
at the next start. The interface is in Russian.")

# dpkg-shlibdeps names the Debian libraries the program links (Qt 6 and the C
# and C++ run-time), with their versions. It runs in the staging folder, so
# the private library's folder is given relative to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${TABLITSA_PRIVATE_LIBDIR}")
# What the linker cannot see: Qt opens its window through the xcb platform
# plugin, loaded at run time, and the window's font is Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# The About panel's link opens the browser through xdg-open; Qt's own texts
# (the file dialogs' buttons and labels) come in Russian from Qt's translations;
# on a Wayland desktop Qt draws the window through its Wayland platform plugin
# (without it, through XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n, qt6-wayland")

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${tablitsa_pkg_out}/postinst;${tablitsa_pkg_out}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# lintian reports no errors or warnings on the package. At info level, the
# build-deb package draws one tag: hardening-no-fortify-functions on the
# program. It is built with -D_FORTIFY_SOURCE=2, but the only libc calls it
# makes that have checked variants (memcpy, read ...) take sizes the compiler
# cannot know, so none of them becomes a __*_chk call, which is what lintian
# looks for. A plain `cpack` of a developer build also draws the info tags
# hardening-no-bindnow and binary-has-unneeded-section .comment: build-deb
# links with -z now and strips .comment.

include(CPack)
