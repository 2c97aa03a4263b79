#include "keybindings/keybindings.h"

namespace keybindings {

util::Result<std::string> Marshal(const KeyBindings& bindings) {
  return jsonmap::Write(bindings);
}

}  // namespace keybindings
