/*
 * Converts paths to and from UTF-8, tests existence, follows symbolic links and makes random
 * names.
 */
#include "util/files.h"

#include <random>
#include <system_error>

namespace util {

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // The UTF-8 code units are reinterpreted as chars byte for byte.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  // Any error while checking, such as a denied lookup, counts as not existing.
  return std::filesystem::exists(path, error) && !error;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  // The cap of 40 ends a cycle of links instead of looping forever.
  for (int links = 0; links < 40; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) break;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) break;
    // A relative link is resolved against the folder holding the link, not the working directory.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

std::string RandomName() {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  // Four draws of four hex digits each, from the low 16 bits of each draw, give 16 digits.
  for (int i = 0; i < 4; ++i) {
    const unsigned bits = device();
    for (int shift = 0; shift < 16; shift += 4) name += kDigits[(bits >> shift) & 0xFU];
  }
  return name;
}

}  // namespace util
