# cpp-httplib (tests and tools only). Upstream ships a CMake package; Debian ships
# a compiled library with a pkg-config file instead, so accept either.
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
