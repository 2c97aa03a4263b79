# The download for players: `cmake --build --preset windows --target package` makes
# champbinds-<version>-windows-x64.zip with the exe and how to run it.
install(TARGETS champbinds RUNTIME DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/README.txt" DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME champbinds)
set(CPACK_PACKAGE_FILE_NAME "champbinds-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
