/*
 * Encodes a profile as the input-settings body, keeps encoded bodies for reuse, reads spell-cast
 * bindings from an input-settings document, and compares profiles by their rendered keys.
 */
#include "keybindings/keybindings.h"

#include <nlohmann/json.hpp>

namespace keybindings {

util::Result<std::string> Marshal(const KeyBindings& bindings) {
  return jsonmap::Write(bindings);
}

util::Result<std::string_view> EncodedBodies::Get(const KeyBindings& bindings) {
  for (const auto& [profile, body] : kept) {
    // Matching uses full equality of keys and notation, so two profiles that SameKeys calls equal
    // can still be kept twice.
    if (profile == bindings) return std::string_view(body);
  }
  auto body = Marshal(bindings);
  if (!body) return body.error();
  if (kept.size() < kMaxKept) {
    // reserve() in the constructor: no earlier view is moved by this.
    return std::string_view(kept.emplace_back(bindings, std::move(body.value())).second);
  }
  // Past kMaxKept profiles each body overwrites the previous one, so a view from an earlier call
  // no longer holds.
  unkept = std::move(body.value());
  return std::string_view(unkept);
}

util::Result<KeyBindings> FromInputSettings(std::string_view document) {
  // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing.
  const nlohmann::json settings = nlohmann::json::parse(document, nullptr, false);
  if (settings.is_discarded()) return util::Error{"the body is not JSON"};
  if (!settings.is_object()) return util::Error{"the body is not a JSON object"};
  const auto events = settings.find("GameEvents");
  if (events == settings.end() || !events->is_object()) return util::Error{"no GameEvents object"};

  KeyBindings bindings;
  for (const Event& event : kEvents) {
    const auto value = events->find(std::string(event.key));
    if (value == events->end() || value->is_null()) continue;
    if (!value->is_string()) return util::Error{std::string(event.key) + " is not a text"};
    // The text is kept as written, without CheckNotation.
    bindings.GameEvents.*(event.member) = Binding::FromNotation(value->get<std::string>());
  }
  return bindings;
}

bool SameKeys(const KeyBindings& a, const KeyBindings& b) {
  for (const Event& event : kEvents) {
    // Compares rendered text, so keys {"Ctrl","f"} match the notation "[Ctrl][f]" but not "[Ctrl]
    // [f]".
    if ((a.GameEvents.*(event.member)).Notation() != (b.GameEvents.*(event.member)).Notation()) return false;
  }
  return true;
}

}  // namespace keybindings
