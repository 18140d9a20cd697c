# What `cmake --install` puts on the system; debian/rules installs the same into the Debian
# package, with the program in games/. Only the game is installed; the simulator, tests and
# benchmarks stay in the build tree.

# The manual page is installed compressed, without name or time (gzip -9n).
find_program(GZIP gzip REQUIRED)
set(KELMORA_MAN_PAGE ${PROJECT_BINARY_DIR}/kelmora.6.gz)
configure_file(docs/kelmora.6.in ${PROJECT_BINARY_DIR}/generated/kelmora.6 @ONLY)  # its version and date
add_custom_command(OUTPUT ${KELMORA_MAN_PAGE}
  COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/generated/kelmora.6 > ${KELMORA_MAN_PAGE}
  DEPENDS ${PROJECT_BINARY_DIR}/generated/kelmora.6
  COMMENT "Compressing the manual page")
add_custom_target(kelmora_man_page ALL DEPENDS ${KELMORA_MAN_PAGE})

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
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The game's path in this build, for `tools/dev run`.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/kelmora-path CONTENT "$<TARGET_FILE:kelmora>\n")
