// The player's files: bounded reads, and writes that leave the old file or the new one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// The whole file, when it holds at most `max` bytes. Fails with "cannot open <path>: <why>",
// "cannot read <path>: <why>" or "<path> is larger than <max> bytes". On Windows the file
// is opened sharing read, write and delete access, so that its owner may still replace or
// delete it while it is read.
Result<std::string> ReadFileBounded(const std::filesystem::path& path, std::size_t max);

// A path's text in UTF-8, and the path UTF-8 text names, whatever the system's code page
// (std::filesystem's narrow strings use the ANSI code page on Windows).
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(std::string_view text);

// Whether something exists at `path` (a file the program may not read still exists).
bool Exists(const std::filesystem::path& path);

// Replaces the file at `path` with `content`, or creates it: writes a new file beside it,
// flushes it to disk and renames it over the old one, so that a crash or a full disk at any
// moment leaves the old file or the new one, never a mix. The new file is removed on every
// path that fails. Fails with "cannot write <path>: <why>".
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace util
