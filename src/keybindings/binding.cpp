#include "keybindings/binding.h"

namespace keybindings {

std::string Binding::MarshalJSON() const {
  std::string out = "\"";
  for (const std::string& key : keys) {
    out += '[';
    out += key;
    out += ']';
  }
  out += '"';
  return out;
}

}  // namespace keybindings
