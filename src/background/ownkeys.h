// What champbinds knows of the player's own key bindings, kept across runs in one file of
// the user's own folder: their keys (never a profile champbinds sent), whether a profile may
// be in the client in their place, and the profile sent last.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "keybindings/keybindings.h"
#include "util/result.h"

namespace background {

struct OwnKeys {
  std::optional<keybindings::KeyBindings> own;   // the player's keys, when known
  bool restorePending = false;                   // a profile may be in the client instead of `own`
  std::string sentProfile;                       // the name of the profile sent last
  std::optional<keybindings::KeyBindings> sent;  // and its keys
};

// The file's bound: 28 short bindings twice are a few kilobytes.
inline constexpr std::size_t kMaxOwnKeysFile = std::size_t{64} << 10;

// The file's text: a JSON object with the 28 events of each set of keys in the key notation.
std::string FormatOwnKeys(const OwnKeys& keys);

// Reads that text back. Fails on anything else (not JSON, a set of keys cut short, a binding
// that is not a text).
util::Result<OwnKeys> ParseOwnKeys(std::string_view text);

// The file at `path`: nothing known when it is not there; fails when it cannot be read
// back, naming the file.
util::Result<OwnKeys> LoadOwnKeys(const std::filesystem::path& path);

// Replaces the file atomically.
util::Status StoreOwnKeys(const std::filesystem::path& path, const OwnKeys& keys);

}  // namespace background
