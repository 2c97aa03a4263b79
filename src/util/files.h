// The player's files: bounded reads, and writes that leave the old file or the new one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// The file a chain of symbolic links at `path` ends at (`path` itself when it is none);
// at most 40 links are followed.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

// A name no other process can guess in advance: 16 random hexadecimal digits.
std::string RandomName();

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
// path that fails. A symbolic link at `path` stays: the file it names is replaced (a
// dotfiles setup), and a file replaced keeps its permissions. The new file's name is
// random and it is created exclusively, never through a link. On Windows a rename refused
// for a moment (a virus scanner holding the file) is tried again for up to a second. Fails
// with "cannot write <path>: <why>". `beforeRename`, if given, is asked last, with the new
// file written beside: its failure leaves the old file and is returned as it is.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                           const std::function<Status()>& beforeRename = {});

}  // namespace util
