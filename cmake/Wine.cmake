# Running the cross-built Windows programs under Wine: a prefix of the build's own (never
# ~/.wine), made by scripts/wine-prefix, and a wrapper CTest uses as the emulator.
find_program(CHAMPBINDS_WINE wine REQUIRED)
set(CHAMPBINDS_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CHAMPBINDS_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
file(WRITE "${CHAMPBINDS_WINE_RUN}"
  "#!/bin/sh\n"
  "# Runs a Windows program of this build under Wine (written by CMake).\n"
  "# Overrides the caller gives (WINEDLLOVERRIDES) come first.\n"
  "export WINEPREFIX='${CHAMPBINDS_WINEPREFIX}' WINEDEBUG=-all\n"
  "export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:+\$WINEDLLOVERRIDES;}mscoree,mshtml=\"\n"
  "exec '${CHAMPBINDS_WINE}' \"$@\"\n")
file(CHMOD "${CHAMPBINDS_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CHAMPBINDS_WINE_RUN}")
