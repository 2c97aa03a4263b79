// One key binding: the keys pressed together, in order ("Shift" then "e"), or the text the
// client itself writes for a binding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace keybindings {

struct Binding {
  std::vector<std::string> keys;  // empty: no key
  // The binding in the client's own notation ("[Ctrl] [f]", "[g],[Button 4]"), when it came
  // from a profiles file or from the client: sent exactly as it is, in place of `keys`.
  std::string notation = {};

  // The binding whose notation is `text`; "" is no key.
  static Binding FromNotation(std::string text);

  // The client's notation: one JSON string holding each key name in square brackets,
  // "[Shift][e]" (names are inserted as they are; the writer checks the result is JSON), or
  // the notation it was made from, escaped as JSON requires.
  std::string MarshalJSON() const;

  // The text of the binding in the client's notation, as a player reads it ("" for none).
  std::string Notation() const;

  friend bool operator==(const Binding&, const Binding&) = default;
};

// Whether `text` is a binding in the client's notation: "" or "null" (no key, as the client
// writes it), or one or two key chords joined by a comma, each chord one or more key names
// in square brackets, with spaces allowed between groups and around the comma
// ("[Shift][e]", "[Ctrl] [f]", "[Alt][q],", "[]]", "[<Unbound>]"). Fails saying what is wrong.
util::Status CheckNotation(std::string_view text);

// Whether `text` binds no key: "" or the client's "null".
bool IsNoKey(std::string_view text);

}  // namespace keybindings
