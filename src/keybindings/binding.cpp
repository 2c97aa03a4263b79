/*
 * Renders a Binding in the client's notation, either its stored text or its key names each wrapped
 * in square brackets, and checks that a text has the shape of that notation. MarshalJSON and
 * Notation both prefer the stored notation whenever it is non-empty, so the keys are used only for
 * a binding built from key names.
 */
#include "keybindings/binding.h"

namespace keybindings {

Binding Binding::FromNotation(std::string text) {
  Binding binding;
  binding.notation = std::move(text);
  return binding;
}

std::string Binding::MarshalJSON() const {
  std::string out = "\"";
  if (!notation.empty()) {
    // Text that came as a JSON string goes back as one: only what JSON requires is escaped.
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : notation) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 0x20) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += c;
      }
    }
  } else {
    for (const std::string& key : keys) {
      out += '[';
      out += key;
      out += ']';
    }
  }
  out += '"';
  return out;
}

std::string Binding::Notation() const {
  if (!notation.empty()) return notation;
  std::string out;
  // Keys {"Shift","e"} give "[Shift][e]"; a binding with no keys and no notation gives "".
  for (const std::string& key : keys) out += "[" + key + "]";
  return out;
}

bool IsNoKey(std::string_view text) { return text.empty() || text == "null"; }

util::Status CheckNotation(std::string_view text) {
  if (IsNoKey(text)) return {};
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return util::Error{"a control character"};
  }
  std::size_t at = 0;
  const auto skipSpaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  int commas = 0;
  int keys = 0;
  while (at < text.size()) {
    if (text[at] == ',') {
      // A trailing comma passes, as in "[Alt][q],", but a second comma fails.
      if (++commas > 1) return util::Error{"more than two key chords"};
      ++at;
      skipSpaces();
      continue;
    }
    // A leading space is not skipped before the first group, so " [e]" fails here.
    if (text[at] != '[') return util::Error{"a key outside square brackets"};
    // The first character of a name may be any, so that "[]]" names the closing bracket.
    if (at + 1 >= text.size()) return util::Error{"an unclosed ["};
    const std::size_t close = text.find(']', at + 2);
    if (close == std::string_view::npos) return util::Error{"an unclosed ["};
    ++keys;
    at = close + 1;
    skipSpaces();
  }
  // "," alone gets here with one comma and no bracket, so it fails.
  if (!text.empty() && keys == 0) return util::Error{"no key in square brackets"};
  return {};
}

}  // namespace keybindings
