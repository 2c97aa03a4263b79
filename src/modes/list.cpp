// --list: every profile in effect, where it comes from and what it binds.
#include "console/console.h"
#include "keybindings/gameevents.h"
#include "modes/modes.h"
#include "util/files.h"

namespace modes {
namespace {

// The heading line: with no path no folder was set; with a path, `loaded` tells whether the file
// was found and read, so a missing file at that place still means built-in profiles alone.
std::string describePath(const std::optional<std::filesystem::path>& path, bool loaded) {
  if (!path) return "Profiles file: none (no folder for it is set): built-in profiles only\n";
  return "Profiles file: " + util::PathText(*path) +
         (loaded ? "\n" : " (not there: built-in profiles only)\n");
}

}  // namespace

int List(const Places& places, const Profiles& profiles) {
  // `fileNames` is set only when a file loaded, so it stands for whether the file was there.
  std::string out = describePath(places.profiles, profiles.fileNames.has_value());
  for (const auto& [key, profile] : profiles.table.profiles()) {
    out += "\n" + profile.name +
           (profile.origin == champions::Origin::kFile ? " (from the file)\n" : " (built in)\n");
    std::string group;  // the champions "champions" maps to it
    // Each champion mapped to this profile's key joins a comma-separated "for" line; a profile no
    // champion maps to gets no such line.
    for (const auto& [lower, mapping] : profiles.table.mapped()) {
      if (mapping.profile == key) group += (group.empty() ? "" : ", ") + mapping.champion;
    }
    if (!group.empty()) out += "  for " + group + "\n";
    bool any = false;
    for (const keybindings::Event& event : keybindings::kEvents) {
      const std::string notation = (profile.bindings.GameEvents.*(event.member)).Notation();
      if (notation.empty()) continue;
      // Event keys are padded to a 42-character column so the notations line up: a 10-character
      // key gets 32 spaces.
      out +=
          "  " + std::string(event.key) + std::string(42 - event.key.size(), ' ') + notation + "\n";
      any = true;
    }
    if (!any) out += "  (no key bound)\n";
  }
  console::Write(console::Stream::kOut, out);
  return 0;
}

}  // namespace modes
