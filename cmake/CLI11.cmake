# CLI11, header-only, for the command line. As with nlohmann/json, a MinGW cross build uses a
# copy of its headers alone: the host's /usr/include would bring the host's C library.
if(MINGW AND CMAKE_CROSSCOMPILING)
  find_path(CHAMPBINDS_CLI11_INCLUDE CLI/CLI.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT CHAMPBINDS_CLI11_INCLUDE)
    message(FATAL_ERROR "CLI/CLI.hpp not found (Debian: libcli11-dev)")
  endif()
  set(cli11_copy "${CMAKE_BINARY_DIR}/_deps/cli11/include")
  file(COPY "${CHAMPBINDS_CLI11_INCLUDE}/CLI" DESTINATION "${cli11_copy}")
  add_library(CLI11 INTERFACE)
  target_include_directories(CLI11 SYSTEM INTERFACE "${cli11_copy}")
  add_library(CLI11::CLI11 ALIAS CLI11)
else()
  find_package(CLI11 2.1 REQUIRED)
endif()
