# The tests' own code (the tests, their support and the client simulator) is built for a
# short test command: unoptimised, with line tables at most. The program's code keeps the
# build's flags, so the warnings that need optimisation still look at all of it (g++ 12 at
# -O1 finds array bounds in std::string that are not there). Link champbinds_test_code
# PRIVATE to mark test code.
option(CHAMPBINDS_LEAN_TESTS "Build the tests' own code at -O0 with line tables at most (the program's code keeps the build's flags)" ON)
add_library(champbinds_test_code INTERFACE)
if(CHAMPBINDS_LEAN_TESTS AND NOT MSVC)
  target_compile_options(champbinds_test_code INTERFACE -O0)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # File and line in a sanitizer's report.
    target_compile_options(champbinds_test_code INTERFACE -gline-tables-only)
  else()
    target_compile_options(champbinds_test_code INTERFACE -g0)
  endif()
endif()

# champbinds_test_headers(target [REUSE_FROM donor]): the heavy headers the tests share
# (GoogleTest, GoogleMock, nlohmann/json), precompiled once in `donor`'s flags and reused by
# the others (their own definitions are for their sources, never these headers).
function(champbinds_test_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "REUSE_FROM" "")
  if(NOT CHAMPBINDS_LEAN_TESTS)
    return()
  endif()
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
      <chrono> <filesystem> <fstream> <functional> <sstream> <string> <thread> <vector>)
  endif()
endfunction()
