// A key-binding profile and its wire form, the body of the client's input-settings PATCH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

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

// Whether `a` and `b` bind the same keys to every event, whether a binding was made from key
// names (a built-in profile) or from the client's notation (what the client holds).
bool SameKeys(const KeyBindings& a, const KeyBindings& b);

// The spell-cast bindings of an input-settings document (the client's, or a body that was
// sent to it), each text exactly as written there, whatever it holds ("null", "",
// "[<Unbound>]", "[Alt][q],", ...): the client's values are the player's. An event it does
// not list, or lists as null, is "". Fails, saying why, unless it is an object whose
// GameEvents object holds a text for each spell-cast event it lists.
util::Result<KeyBindings> FromInputSettings(std::string_view document);

// The input-settings body: compact JSON carrying all 28 events. Fails, naming the event,
// when a binding's rendering is not valid JSON (a key name holding a quotation mark).
util::Result<std::string> Marshal(const KeyBindings& bindings);

// The bodies of the profiles sent so far, each encoded once. Through champion select the
// same profile goes out every second, and the built-in profiles never change, so encoding
// it again would only repeat the same bytes.
class EncodedBodies {
 public:
  // How many distinct profiles are kept; any beyond are encoded on every call.
  static constexpr std::size_t kMaxKept = 16;

  EncodedBodies() { kept.reserve(kMaxKept); }

  // Marshal(bindings), from the kept bodies when that profile was encoded before. The view
  // stays valid until the next call. A failure is not kept: it is the same on every call.
  util::Result<std::string_view> Get(const KeyBindings& bindings);

 private:
  std::vector<std::pair<KeyBindings, std::string>> kept;
  std::string unkept;  // the latest body past kMaxKept
};

}  // namespace keybindings
