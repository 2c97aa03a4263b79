# nlohmann/json, header-only. Debian's CMake package points a cross build at the host's
# /usr/include, whose C library headers break every MinGW compile; so a MinGW cross build
# uses a copy of the nlohmann headers alone.
if(MINGW AND CMAKE_CROSSCOMPILING)
  find_path(CHAMPBINDS_NLOHMANN_INCLUDE nlohmann/json.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT CHAMPBINDS_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)")
  endif()
  set(nlohmann_copy "${CMAKE_BINARY_DIR}/_deps/nlohmann-json/include")
  file(COPY "${CHAMPBINDS_NLOHMANN_INCLUDE}/nlohmann" DESTINATION "${nlohmann_copy}")
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE "${nlohmann_copy}")
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.2 REQUIRED)
endif()
