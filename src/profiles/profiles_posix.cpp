// Where the profiles file lives on macOS and on other POSIX systems.
#include <cstdlib>

#include "profiles/profiles.h"

namespace profiles {
namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would move with the current directory (XDG says to ignore it).
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> DefaultPath() {
#if defined(__APPLE__)
  const auto home = absoluteVariable("HOME");
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / "champbinds" / "profiles.json";
#else
  if (const auto config = absoluteVariable("XDG_CONFIG_HOME")) return *config / "champbinds" / "profiles.json";
  const auto home = absoluteVariable("HOME");
  if (!home) return std::nullopt;
  return *home / ".config" / "champbinds" / "profiles.json";
#endif
}

}  // namespace profiles
