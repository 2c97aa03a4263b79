// One key binding: the keys pressed together, in order ("Shift" then "e").
#pragma once

#include <string>
#include <vector>

namespace keybindings {

struct Binding {
  std::vector<std::string> keys;  // empty: no key

  // The client's notation: one JSON string holding each key name in square brackets,
  // "[Shift][e]". Names are inserted as they are; the writer checks the result is JSON.
  std::string MarshalJSON() const;

  friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace keybindings
