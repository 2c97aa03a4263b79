// A key-binding profile and its wire form, the body of the client's input-settings PATCH.
#pragma once

#include <string>
#include <tuple>

#include "jsonmap/jsonmap.h"
#include "keybindings/gameevents.h"
#include "util/result.h"

namespace keybindings {

struct KeyBindings {
  keybindings::GameEvents GameEvents;

  static constexpr auto jsonFields() {
    return std::tuple{jsonmap::Field{"GameEvents", &KeyBindings::GameEvents}};
  }

  friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};

// The input-settings body: compact JSON carrying all 28 events. Fails, naming the event,
// when a binding's rendering is not valid JSON (a key name holding a quotation mark).
util::Result<std::string> Marshal(const KeyBindings& bindings);

}  // namespace keybindings
