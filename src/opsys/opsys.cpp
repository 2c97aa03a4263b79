/*
 * Turns the player's platform choice into an OpSys kind and its name; any choice other than
 * "windows" or "macos" falls back to the platform the program was compiled for.
 */
#include "opsys/opsys.h"

namespace opsys {
namespace {

OpSys buildTarget() {
#if defined(_WIN32)
  return {OpSys_WINDOWS, "windows"};
#elif defined(__APPLE__)
  return {OpSys_MAC, "darwin"};
#elif defined(__linux__)
  return {OpSys_OTHER, "linux"};
#elif defined(__FreeBSD__)
  return {OpSys_OTHER, "freebsd"};
#else
  return {OpSys_OTHER, "unknown"};
#endif
}

}  // namespace

OpSys ForPlatform(std::string_view choice) {
  if (choice == "windows") return {OpSys_WINDOWS, "windows"};
  if (choice == "macos") return {OpSys_MAC, "darwin"};
  return buildTarget();
}

}  // namespace opsys
