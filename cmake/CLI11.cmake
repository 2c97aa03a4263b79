# CLI11, header-only, for the command line. As with nlohmann/json, a MinGW cross build uses a
# copy of its headers alone: the host's /usr/include would bring the host's C library.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
if(MINGW AND CMAKE_CROSSCOMPILING)
  champbinds_header_copy(CLI11 CLI11::CLI11 CLI/CLI.hpp CLI "CLI/CLI.hpp not found (Debian: libcli11-dev)")
else()
  find_package(CLI11 2.1 REQUIRED)
endif()
