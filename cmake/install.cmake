# What `cmake --install` puts on the system, and the Debian package made from it.
# Only the game is installed; the simulator, tests and benchmarks stay in the build tree.

# Man pages and the Debian changelog are installed compressed, without names or times (gzip -9n).
find_program(GZIP gzip REQUIRED)
function(kelmora_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()
set(KELMORA_MAN_PAGE ${PROJECT_BINARY_DIR}/kelmora.6.gz)
set(KELMORA_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
configure_file(docs/kelmora.6.in ${PROJECT_BINARY_DIR}/generated/kelmora.6 @ONLY)  # its version line
kelmora_gzip(${PROJECT_BINARY_DIR}/generated/kelmora.6 ${KELMORA_MAN_PAGE})
kelmora_gzip(${PROJECT_SOURCE_DIR}/resources/debian/changelog ${KELMORA_DEBIAN_CHANGELOG})
add_custom_target(kelmora_compressed_docs ALL DEPENDS ${KELMORA_MAN_PAGE} ${KELMORA_DEBIAN_CHANGELOG})

install(TARGETS kelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KELMORA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES resources/desktop/${KELMORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/generated/${KELMORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/kelmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KELMORA_APP_ID}.svg)
foreach(size ${KELMORA_ICON_SIZES})
  install(FILES resources/icons/kelmora-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KELMORA_APP_ID}.png)
endforeach()
install(FILES resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VENDOR "The Kelmora developers")
set(CPACK_PACKAGE_CONTACT "The Kelmora developers <developers@kelmora.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maze game on a torus that grows while you play")
# Each line becomes a line of the control file's extended description: at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Kelmora is a single-player maze game on a world without edges.
Every stage starts as solid rock and a perfect maze grows outward from the
player while play already runs; thirty aliens wander its passages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the title and the dialogs name come from these packages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-mincho, fonts-ipafont-gothic, fonts-urw-base35")
# Qt's Wayland platform, so that a Wayland session runs the game natively.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# Debian's layout for a game: the program in /usr/games, the Debian changelog beside the
# copyright, and lintian's overrides.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-layout.cmake)
set(CPACK_KELMORA_DEBIAN_CHANGELOG ${KELMORA_DEBIAN_CHANGELOG})
# lintian's overrides. The one for AppStream 1.0's missing homepage only where AppStream 1.0
# builds the package: lintian before 2.117 (Debian 12's) has no such tag, and takes an
# override of a tag it does not know for an error.
set(KELMORA_LINTIAN_OVERRIDES ${PROJECT_BINARY_DIR}/generated/lintian-overrides)
file(READ ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides overrides)
find_program(KELMORA_APPSTREAMCLI appstreamcli)
if(KELMORA_APPSTREAMCLI)
  execute_process(COMMAND ${KELMORA_APPSTREAMCLI} --version OUTPUT_VARIABLE appstream_version ERROR_QUIET)
  if(appstream_version MATCHES "([0-9]+)\\.[0-9]+" AND CMAKE_MATCH_1 GREATER_EQUAL 1)
    file(READ ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides-appstream appstream_overrides)
    string(APPEND overrides "${appstream_overrides}")
  endif()
endif()
file(WRITE ${KELMORA_LINTIAN_OVERRIDES} "${overrides}")
set(CPACK_KELMORA_LINTIAN_OVERRIDES ${KELMORA_LINTIAN_OVERRIDES})
include(CPack)
