# cpp-httplib: the profiles page's server in the program (plain HTTP on loopback), and the
# simulator's HTTPS in the tests.
#   champbinds_httpd    what the program uses: no TLS
#   champbinds_httplib  the tests' and tools': with OpenSSL (not in cross builds)
# Upstream ships a CMake package; Debian ships a compiled library with a pkg-config file and
# a split header instead, so accept either. A MinGW cross build uses the whole header alone
# (scripts/bootstrap puts it in place), which on Windows needs only Winsock.
find_package(Threads REQUIRED)
if(MINGW AND CMAKE_CROSSCOMPILING)
  set(champbinds_httplib_copy /usr/local/share/champbinds/cpp-httplib-0.11.4)
  if(NOT EXISTS "${champbinds_httplib_copy}/httplib.h")
    message(FATAL_ERROR "${champbinds_httplib_copy}/httplib.h not found: run scripts/bootstrap")
  endif()
  set(copy "${CMAKE_BINARY_DIR}/_deps/httplib/include")
  file(COPY "${champbinds_httplib_copy}/httplib.h" DESTINATION "${copy}")
  add_library(champbinds_httpd INTERFACE)
  target_include_directories(champbinds_httpd SYSTEM INTERFACE "${copy}")
  target_link_libraries(champbinds_httpd INTERFACE ws2_32 Threads::Threads)
  return()
elseif(WIN32)
  find_package(httplib CONFIG REQUIRED)  # vcpkg's, without TLS
  add_library(champbinds_httpd INTERFACE)
  target_link_libraries(champbinds_httpd INTERFACE httplib::httplib ws2_32)
  return()
endif()

find_package(OpenSSL REQUIRED)
find_package(httplib CONFIG QUIET)
if(TARGET httplib::httplib)
  set(CHAMPBINDS_HTTPLIB httplib::httplib)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  set(CHAMPBINDS_HTTPLIB PkgConfig::CPPHTTPLIB)
endif()
add_library(champbinds_httplib INTERFACE)
target_link_libraries(champbinds_httplib INTERFACE ${CHAMPBINDS_HTTPLIB} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(champbinds_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
# Debian's compiled library is built with TLS, and its classes must be seen as it was.
add_library(champbinds_httpd ALIAS champbinds_httplib)
