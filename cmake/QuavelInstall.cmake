# Installation and the Debian package: the VST3 and LV2 bundles (with their
# factory presets), the standalone app `quavel` with its menu entry and icons,
# `quavel-render` with its manual page, the factory presets for both, and the
# licence.
#
# Where the files land is chosen when installing, not when configuring, so one
# built tree serves a system install, a user's own install and the package:
#
#   QUAVEL_INSTALL_LAYOUT=system (default), under CMAKE_INSTALL_PREFIX:
#       lib/vst3, lib/lv2, bin, share/{applications,icons,man,quavel,doc}
#   QUAVEL_INSTALL_LAYOUT=user, CMAKE_INSTALL_PREFIX being the home folder:
#       .vst3, .lv2, .local/bin, .local/share/...
#
#   cmake -DQUAVEL_INSTALL_LAYOUT=user -DCMAKE_INSTALL_PREFIX=$HOME -P build/cmake_install.cmake
#
# DESTDIR (in the environment) is honoured. With QUAVEL_INSTALL_MANIFEST set,
# the install writes there the list of files it installed and the folders that
# are Quavel's own; cmake/QuavelUninstall.cmake removes exactly those.
if(NOT QUAVEL_WITH_JUCE OR QUAVEL_JUCE_MINIMAL)
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/QuavelInstallDirs.cmake)

# The layout's folders, relative to the prefix; set before any file is copied.
install(CODE "
set(QUAVEL_STRIP \"${CMAKE_STRIP}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/QuavelInstallDirs.cmake\")
quavel_install_dirs()
")

# The bundles as the build made them (binary, LV2 descriptions, presets). The
# shared objects are not executables: they are installed without execute bits.
foreach(format VST3 LV2)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Quavel_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "\${QUAVEL_${format}_DIR}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

install(PROGRAMS $<TARGET_FILE:Quavel_Standalone> DESTINATION "\${QUAVEL_BIN_DIR}" RENAME quavel)
install(PROGRAMS $<TARGET_FILE:quavel-render> DESTINATION "\${QUAVEL_BIN_DIR}")

# The standalone app and quavel-render find the factory presets at
# ../share/quavel/presets from their folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/presets/ DESTINATION "\${QUAVEL_DATA_DIR}/quavel/presets"
    FILES_MATCHING PATTERN "*.json")

install(FILES ${PROJECT_SOURCE_DIR}/resources/package/quavel.desktop DESTINATION "\${QUAVEL_DATA_DIR}/applications")
foreach(size ${QUAVEL_ICON_SIZES})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/images/icons/quavel-${size}.png
        DESTINATION "\${QUAVEL_DATA_DIR}/icons/hicolor/${size}x${size}/apps" RENAME quavel.png)
endforeach()

# The manual page and the changelog are installed compressed, as Debian
# expects (gzip -n: no name or time stamp, so the bytes depend only on the
# text).
set(QUAVEL_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
set(QUAVEL_GZIPPED)
foreach(pair "resources/man/quavel-render.1:quavel-render.1.gz" "resources/man/quavel.1:quavel.1.gz"
        "resources/package/changelog:changelog.gz")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 gzipped)
    add_custom_command(OUTPUT ${QUAVEL_PACKAGE_FILES}/${gzipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUAVEL_PACKAGE_FILES}
        COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${QUAVEL_PACKAGE_FILES}/${gzipped}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        VERBATIM)
    list(APPEND QUAVEL_GZIPPED ${QUAVEL_PACKAGE_FILES}/${gzipped})
endforeach()
add_custom_target(quavel-package-files ALL DEPENDS ${QUAVEL_GZIPPED})

install(FILES ${QUAVEL_PACKAGE_FILES}/quavel-render.1.gz ${QUAVEL_PACKAGE_FILES}/quavel.1.gz DESTINATION "\${QUAVEL_DATA_DIR}/man/man1")
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright ${QUAVEL_PACKAGE_FILES}/changelog.gz
    DESTINATION "\${QUAVEL_DATA_DIR}/doc/quavel")

# Last: strip the installed binaries when asked (the package asks), and write
# the list for uninstalling.
install(CODE "quavel_install_finish()")

# The Debian package, built by `cpack -G DEB` from the built tree. Runtime
# dependencies come from dpkg-shlibdeps on the installed binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavel)
set(CPACK_PACKAGE_VENDOR Kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrane <support@kestrane.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time vocal pitch correction and harmony (VST3, LV2, standalone)")
# The summary is the synopsis line; this is the text below it.
set(CPACK_PACKAGE_DESCRIPTION "Quavel pulls a sung voice onto the notes of a key and scale, multiplies it
into up to eight harmony voices, resynthesises and shapes them, sends them
through two effect buses and a stereo delay, and masters the result.
.
This package holds the VST3 and LV2 plug-ins, the standalone app quavel and
the offline renderer quavel-render, with the factory presets.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrane.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package is made from what the build already holds: packaging (and the
# `install` target) never start a build of everything; `make build` builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
