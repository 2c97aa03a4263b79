/*
 * Builds the built-in profiles once, during static initialization, and keeps the ProfileTable
 * lookups, all keyed by Unicode lower-cased names. Get first follows a mapping made by Map, then
 * tries the champion's own name, then falls back to "default". Map accepts only a profile that
 * exists when it is called, so a player's profiles must be Put before they can be mapped.
 */
#include "champions/champions.h"

#include "unicode/unicode.h"

namespace champions {
namespace {

using keybindings::Binding;
using keybindings::KeyBindings;

KeyBindings defaultProfile() {
  KeyBindings p;
  p.GameEvents.SmartCastWithIndicator1 = Binding{{"q"}};
  p.GameEvents.SmartCastWithIndicator2 = Binding{{"w"}};
  p.GameEvents.SmartCastWithIndicator3 = Binding{{"e"}};
  p.GameEvents.SmartCastWithIndicator4 = Binding{{"r"}};
  return p;
}

KeyBindings jannaProfile() {
  KeyBindings p;
  p.GameEvents.SmartCast1 = Binding{{"q"}};
  p.GameEvents.SmartCastWithIndicator2 = Binding{{"w"}};
  p.GameEvents.NormalCast3 = Binding{{"]"}};
  p.GameEvents.SelfCast3 = Binding{{"Shift", "e"}};
  p.GameEvents.SmartCast3 = Binding{{"e"}};
  p.GameEvents.SmartCast4 = Binding{{"r"}};
  return p;
}

}  // namespace

const std::map<std::string, KeyBindings, std::less<>> champions = {
    {"default", defaultProfile()},
    {"janna", jannaProfile()},
};

const KeyBindings& GetChampion(std::string_view name) {
  const auto it = champions.find(unicode::ToLower(name));
  // An unknown name gets "default" instead of failing; at() relies on the map holding that key,
  // which the initializer above guarantees.
  return it != champions.end() ? it->second : champions.at("default");
}

ProfileTable::ProfileTable() {
  for (const auto& [key, bindings] : champions) profiles_.emplace(key, Profile{key, bindings, Origin::kBuiltIn});
}

void ProfileTable::Put(Profile profile) {
  std::string key = unicode::ToLower(profile.name);
  profiles_.insert_or_assign(std::move(key), std::move(profile));
}

bool ProfileTable::Map(std::string_view champion, std::string_view profile) {
  std::string target = unicode::ToLower(profile);
  if (!profiles_.contains(target)) return false;
  // The champion's spelling is kept for display while both keys are lower-cased. A later Map for
  // the same champion replaces the earlier mapping.
  mapped_.insert_or_assign(unicode::ToLower(champion), Mapping{std::string(champion), std::move(target)});
  return true;
}

const Profile& ProfileTable::Get(std::string_view name) const {
  const std::string lower = unicode::ToLower(name);
  if (const auto group = mapped_.find(lower); group != mapped_.end()) {
    if (const auto it = profiles_.find(group->second.profile); it != profiles_.end()) return it->second;
  }
  const auto it = profiles_.find(lower);
  return it != profiles_.end() ? it->second : profiles_.at("default");
}

const ProfileTable& BuiltInTable() {
  static const ProfileTable table;
  return table;
}

}  // namespace champions
