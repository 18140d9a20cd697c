# What `cmake --install` puts on the system, and the Debian package made from it.
# Only the game is installed; the simulator, tests and benchmarks stay in the build tree.

install(TARGETS kelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/desktop/${KELMORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/generated/${KELMORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/kelmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KELMORA_APP_ID}.svg)
foreach(size 16 32 48 64 128 256)
  install(FILES resources/icons/kelmora-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KELMORA_APP_ID}.png)
endforeach()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VENDOR "The Kelmora developers")
set(CPACK_PACKAGE_CONTACT "The Kelmora developers <developers@kelmora.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maze game on a torus that grows while you play")
set(CPACK_PACKAGE_DESCRIPTION "Kelmora is a single-player maze game on a world without edges. \
Every stage starts as solid rock and a perfect maze grows outward from the player \
while play already runs; thirty aliens wander its passages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kelmora.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the title and the dialogs name come from these packages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-mincho, fonts-ipafont-gothic, fonts-urw-base35")
include(CPack)
