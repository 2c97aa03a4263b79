#include "keybindings/keybindings.h"

namespace keybindings {

util::Result<std::string> Marshal(const KeyBindings& bindings) {
  return jsonmap::Write(bindings);
}

util::Result<std::string_view> EncodedBodies::Get(const KeyBindings& bindings) {
  for (const auto& [profile, body] : kept) {
    if (profile == bindings) return std::string_view(body);
  }
  auto body = Marshal(bindings);
  if (!body) return body.error();
  if (kept.size() < kMaxKept) {
    // reserve() in the constructor: no earlier view is moved by this.
    return std::string_view(kept.emplace_back(bindings, std::move(body.value())).second);
  }
  unkept = std::move(body.value());
  return std::string_view(unkept);
}

bool SameKeys(const KeyBindings& a, const KeyBindings& b) {
  for (const Event& event : kEvents) {
    if ((a.GameEvents.*(event.member)).Notation() != (b.GameEvents.*(event.member)).Notation()) return false;
  }
  return true;
}

}  // namespace keybindings
