// libFuzzer target: any bytes as a profiles file. A file that loads must take a saved
// profile and load again with the same profiles, the saved one added or replaced; every
// binding it holds is in the key notation and encodes into a body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keybindings/keybindings.h"
#include "profiles/profiles.h"
#include "unicode/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = profiles::Parse(text);
  if (!file.ok()) return 0;
  for (const profiles::FileProfile& profile : file.value().profiles) {
    if (!keybindings::Marshal(profile.bindings).ok()) std::abort();
  }
  keybindings::KeyBindings saved;
  saved.GameEvents.Cast1 = keybindings::Binding::FromNotation("[q],[Button 4]");
  auto written = profiles::WithProfile(text, "Lee Sin", saved);
  if (!written.ok()) std::abort();  // a file that loads always takes a profile
  auto again = profiles::Parse(written.value());
  if (!again.ok() || again.value().keepRunning != file.value().keepRunning) std::abort();
  std::size_t kept = 0;
  bool found = false;
  for (const profiles::FileProfile& profile : again.value().profiles) {
    if (unicode::ToLower(profile.name) == "lee sin") {
      if (found || !(profile.bindings == saved)) std::abort();
      found = true;
      continue;
    }
    if (kept >= file.value().profiles.size()) std::abort();
    // The others, in their order, with their bindings.
    while (kept < file.value().profiles.size() && unicode::ToLower(file.value().profiles[kept].name) == "lee sin") ++kept;
    if (kept >= file.value().profiles.size()) std::abort();
    const profiles::FileProfile& before = file.value().profiles[kept++];
    if (before.name != profile.name || !(before.bindings == profile.bindings)) std::abort();
  }
  if (!found) std::abort();
  return 0;
}
