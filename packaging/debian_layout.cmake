# Run by cpack on the staged files before the Debian package is made.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")

# Debian keeps games in /usr/games; the store server and the tools stay in /usr/bin,
# where an operator's PATH finds them. The game finds its assets from there as from bin/.
if(EXISTS "${staged}/bin/knightline")
  file(MAKE_DIRECTORY "${staged}/games")
  file(RENAME "${staged}/bin/knightline" "${staged}/games/knightline")
endif()

# cpack has stripped the programs; the compiler's notes go too, as Debian's own builds do.
file(GLOB programs "${staged}/bin/*" "${staged}/games/*")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_KL_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
