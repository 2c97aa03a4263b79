# The download for players: `cmake --build --preset windows --target package` makes
# champbinds-<version>-windows-x64.zip with the two exes and how to run them.
install(TARGETS champbinds champbinds-tray RUNTIME DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/README.txt" "${PROJECT_SOURCE_DIR}/packaging/Edit profiles.cmd"
              "${PROJECT_SOURCE_DIR}/docs/profiles-page.png" DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME champbinds)
set(CPACK_PACKAGE_FILE_NAME "champbinds-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# champbinds-<version>-windows-x64.zip.sha256 beside it, for players to check the download.
set(CPACK_PACKAGE_CHECKSUM SHA256)
configure_file("${CMAKE_CURRENT_LIST_DIR}/PackageTimes.cmake.in" "${CMAKE_BINARY_DIR}/PackageTimes.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/PackageTimes.cmake")
include(CPack)
