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
  return it != champions.end() ? it->second : champions.at("default");
}

}  // namespace champions
