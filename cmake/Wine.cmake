# Running the cross-built Windows programs under Wine: prefixes of the build's own (never
# ~/.wine), made by scripts/wine-prefix, and a wrapper for each that runs a program in it.
# The first is CTest's emulator; the second gives the end-to-end tests that keep running (a
# named mutex, the roaming folder) a Windows of their own, so that they run beside the others.
find_program(CHAMPBINDS_WINE wine REQUIRED)

function(champbinds_wine_wrapper prefix wrapper)
  file(WRITE "${wrapper}"
    "#!/bin/sh\n"
    "# Runs a Windows program of this build under Wine (written by CMake).\n"
    "# Overrides the caller gives (WINEDLLOVERRIDES) come first.\n"
    "export WINEPREFIX='${prefix}' WINEDEBUG=-all\n"
    "export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:+\$WINEDLLOVERRIDES;}mscoree,mshtml=\"\n"
    "# The prefix's virtual display, where scripts/wine-prefix started one.\n"
    "if [ -s '${prefix}/.champbinds-display' ]; then export DISPLAY=\":$(tr -d '[:space:]' <'${prefix}/.champbinds-display')\"; fi\n"
    "exec '${CHAMPBINDS_WINE}' \"$@\"\n")
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

set(CHAMPBINDS_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CHAMPBINDS_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
champbinds_wine_wrapper("${CHAMPBINDS_WINEPREFIX}" "${CHAMPBINDS_WINE_RUN}")
set(CHAMPBINDS_WINEPREFIX2 "${CMAKE_BINARY_DIR}/wineprefix2")
set(CHAMPBINDS_WINE_RUN2 "${CMAKE_BINARY_DIR}/wine-run2")
champbinds_wine_wrapper("${CHAMPBINDS_WINEPREFIX2}" "${CHAMPBINDS_WINE_RUN2}")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CHAMPBINDS_WINE_RUN}")
