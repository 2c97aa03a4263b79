# nlohmann/json, header-only. Debian's CMake package points a cross build at the host's
# /usr/include, whose C library headers break every MinGW compile; so a MinGW cross build
# uses a copy of the nlohmann headers alone.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
if(MINGW AND CMAKE_CROSSCOMPILING)
  champbinds_header_copy(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann
                         "nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)")
else()
  find_package(nlohmann_json 3.2 REQUIRED)
endif()
