# champbinds_header_copy(target alias header folder message): a header-only library for a MinGW
# cross build, from a copy of its headers alone (the host's /usr/include would bring the
# host's C library into every compile). `header` is looked for in the host's include
# folders; `folder` (below them) is what is copied.
function(champbinds_header_copy target alias header folder message)
  find_path(include_${target} ${header} PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT include_${target})
    message(FATAL_ERROR "${message}")
  endif()
  set(copy "${CMAKE_BINARY_DIR}/_deps/${target}/include")
  file(COPY "${include_${target}}/${folder}" DESTINATION "${copy}")
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE "${copy}")
  add_library(${alias} ALIAS ${target})
endfunction()
