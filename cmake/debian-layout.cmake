# Run by CPack on the staged files before it makes the .deb: Debian's layout for a game.
set(root ${CPACK_TEMPORARY_DIRECTORY}/usr)
file(MAKE_DIRECTORY ${root}/games ${root}/share/lintian/overrides)
file(RENAME ${root}/bin/kelmora ${root}/games/kelmora)
file(REMOVE_RECURSE ${root}/bin)  # it held only the game
file(COPY ${CPACK_KELMORA_DEBIAN_CHANGELOG} DESTINATION ${root}/share/doc/kelmora)
file(COPY_FILE ${CPACK_KELMORA_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/kelmora)
# As Debian's own packages are stripped: no compiler comments left in the program.
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${root}/games/kelmora
                COMMAND_ERROR_IS_FATAL ANY)
