// The built-in key-binding profiles, by lower-case champion name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "keybindings/keybindings.h"

namespace champions {

// Filled before main runs, read-only afterwards. Holds "default" and the champions
// with a profile of their own.
extern const std::map<std::string, keybindings::KeyBindings, std::less<>> champions;

// The profile for `name` (lower-cased with the Unicode simple mapping first), or the
// "default" profile when that champion has none of its own. The profile lives as long as
// the table, which is for the whole run.
const keybindings::KeyBindings& GetChampion(std::string_view name);

}  // namespace champions
