// A player's own key-binding profiles, in a JSON file they edit or fill with --save:
//
//   {
//     "profiles": {
//       "default": { "evtCastSpell1": "[q]" },
//       "Lee Sin": { "evtSmartCastSpell2": "[w]", "evtCastSpell1": "[q],[Button 4]" },
//       "mages": { "evtSmartCastSpell1": "[q]" }
//     },
//     "champions": { "Lux": "mages", "Xerath": "mages" }
//   }
//
// Names are champions' names as the game writes them, matched ignoring letter case; events
// are the 28 spell-cast events of the input settings, bindings the client's own notation.
// "champions" gives several champions one profile (a group), whose name then needs no
// champion of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "champions/champions.h"
#include "keybindings/keybindings.h"
#include "util/result.h"

namespace profiles {

// Far above any real file (170 profiles of all 28 events are about 250 KB).
inline constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

struct FileProfile {
  std::string name;  // as written in the file
  keybindings::KeyBindings bindings;  // the events it does not list are ""
};

struct File {
  std::vector<FileProfile> profiles;  // in the file's order
  bool keepRunning = false;           // "keepRunning": true, the setting of --keep-running
  // "champions": each champion mapped to a profile's name, in the file's order.
  std::vector<std::pair<std::string, std::string>> champions;
};

// Where the copy of the player's own bindings is kept while a profile is in the client:
// beside the profiles file at `profilesPath`.
std::filesystem::path BackupPath(const std::filesystem::path& profilesPath);

// The file's usual place on the system the program runs on: %APPDATA%\champbinds on
// Windows, ~/Library/Application Support/champbinds on macOS, $XDG_CONFIG_HOME/champbinds
// (or ~/.config/champbinds) elsewhere; none when the variable it needs is unset.
std::optional<std::filesystem::path> DefaultPath();

// Reads the text of a profiles file (a UTF-8 byte-order mark at the start is skipped).
// Fails, saying what is wrong and where, on text that is not one JSON object, an unknown
// setting, an unknown event, a binding that is not in the key notation, two names of one
// champion, a champion mapped to a profile that does not exist (in the file or built in), or
// one mapped that has a profile of its own.
util::Result<File> Parse(std::string_view text);

// Reads and parses the file at `path`; its errors begin with the path.
util::Result<File> Load(const std::filesystem::path& path);

// Puts the file's profiles in `table`, moving them out of `file`.
void Apply(File& file, champions::ProfileTable& table);

// The file's text after saving `bindings` as the profile `name`: `existing` (the current
// text, empty for a new file) with a profile of that name replaced in place, or the profile
// added at the end; every other member kept, in its order. Two-space indentation; only the
// events bound are written. Fails when `existing` does not parse, `name` is not usable, or
// `name` is a champion mapped to a group in "champions".
util::Result<std::string> WithProfile(std::string_view existing, std::string_view name,
                                      const keybindings::KeyBindings& bindings);

// Writes profile `name` into the file at `path` (created with its folder when missing),
// replacing the file atomically. Returns the number of events bound. Fails, leaving the
// file as it was, when it does not load or cannot be written.
util::Result<std::size_t> Save(const std::filesystem::path& path, std::string_view name,
                               const keybindings::KeyBindings& bindings);

// The events a profile binds (its bindings other than no key: "" or "null").
std::size_t BoundEvents(const keybindings::KeyBindings& bindings);

// The names that must be champions', for the warnings: the file's profiles in its order
// (but those that "champions" maps champions to), then the champions it maps.
std::vector<std::string> Names(const File& file);

// One warning for each of `profileNames` (but "default") that is none of `championNames`,
// naming the nearest one when it is close.
std::vector<std::string> UnmatchedNames(const std::vector<std::string>& profileNames,
                                        const std::vector<std::string>& championNames);

// The candidate nearest to `word` by edit distance, ignoring letter case; empty when none
// is within `maxDistance`.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates,
                    std::size_t maxDistance);

}  // namespace profiles
