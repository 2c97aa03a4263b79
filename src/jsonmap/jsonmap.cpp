#include "jsonmap/jsonmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "unicode/unicode.h"

namespace jsonmap {
namespace {

// Deeper documents are refused rather than risking the stack in the recursive walks.
constexpr std::size_t kMaxDepth = 1000;

std::string cleanParseError(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Builds a Node tree from nlohmann's SAX events, keeping document order.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;
  std::string error;

  bool null() override { return place().type == Node::Type::Null; }
  bool boolean(bool v) override {
    Node& n = place();
    n.type = Node::Type::Boolean;
    n.boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) override {
    Node& n = place();
    n.type = Node::Type::Integer;
    n.integer = v;
    n.number = static_cast<double>(v);
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node& n = place();
    n.type = Node::Type::Unsigned;
    n.unsignedInteger = v;
    n.number = static_cast<double>(v);
    return true;
  }
  bool number_float(number_float_t v, const string_t& /*written*/) override {
    Node& n = place();
    n.type = Node::Type::Float;
    n.number = v;
    return true;
  }
  bool string(string_t& v) override {
    Node& n = place();
    n.type = Node::Type::String;
    n.text = std::move(v);
    return true;
  }
  bool binary(binary_t& /*v*/) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t /*elements*/) override {
    return open(Node::Type::Object);
  }
  bool key(string_t& name) override {
    stack_.back()->members.push_back(Member{std::move(name), Node{}});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*elements*/) override { return open(Node::Type::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    return fail(cleanParseError(ex.what()));
  }

 private:
  std::vector<Node*> stack_;

  Node& place() {
    if (stack_.empty()) return root;
    Node* parent = stack_.back();
    if (parent->type == Node::Type::Array) return parent->items.emplace_back();
    return parent->members.back().value;
  }
  bool open(Node::Type type) {
    if (stack_.size() >= kMaxDepth) return fail("JSON nesting is too deep");
    Node& n = place();
    n.type = type;
    stack_.push_back(&n);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
};

std::string_view typeName(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Boolean: return "boolean";
    case Node::Type::Integer:
    case Node::Type::Unsigned:
    case Node::Type::Float: return "number";
    case Node::Type::String: return "string";
    case Node::Type::Array: return "array";
    case Node::Type::Object: return "object";
  }
  return "value";
}

void describePath(std::string& out, const detail::Path* path) {
  if (path == nullptr) return;
  describePath(out, path->parent);
  if (path->isIndex) {
    out += '[';
    out += std::to_string(path->index);
    out += ']';
  } else {
    if (path->parent != nullptr) out += '.';
    out.append(path->key);
  }
}

Any toAny(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return nullptr;
    case Node::Type::Boolean: return node.boolean;
    case Node::Type::Integer:
    case Node::Type::Unsigned:
    case Node::Type::Float: return node.number;  // generic numbers are doubles
    case Node::Type::String: return node.text;
    case Node::Type::Array: {
      Any array = Any::array();
      for (const Node& item : node.items) array.push_back(toAny(item));
      return array;
    }
    case Node::Type::Object: {
      Any object = Any::object();
      for (const Member& m : node.members) object[m.name] = toAny(m.value);  // later duplicates win
      return object;
    }
  }
  return nullptr;
}

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

bool isLineOrParagraphSeparator(std::string_view s, std::size_t at) {
  return s.size() - at >= 3 && static_cast<unsigned char>(s[at]) == 0xE2 &&
         static_cast<unsigned char>(s[at + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[at + 2]) == 0xA8 ||
          static_cast<unsigned char>(s[at + 2]) == 0xA9);
}

// Escapes that keep JSON safe to embed in HTML and JavaScript.
bool appendSafetyEscape(std::string& out, std::string_view s, std::size_t& at) {
  switch (s[at]) {
    case '<': out += "\\u003c"; ++at; return true;
    case '>': out += "\\u003e"; ++at; return true;
    case '&': out += "\\u0026"; ++at; return true;
    default: break;
  }
  if (isLineOrParagraphSeparator(s, at)) {
    out += static_cast<unsigned char>(s[at + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    at += 3;
    return true;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at text[at], or -1 when there is none.
long escapedUnit(std::string_view text, std::size_t at) {
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// How many bytes at text[at], which do not start a well-formed UTF-8 sequence, make up one
// ill-formed sequence: a lead byte with the continuation bytes that could still have
// completed it (the "maximal subpart" browsers replace by one U+FFFD), else one byte.
std::size_t illFormedLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t expected = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t length = 1;
  while (length < expected && at + length < text.size()) {
    const unsigned char next = byte(at + length);
    if (length == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) break;
    ++length;
  }
  return length;
}

// Decoders in the client's ecosystem read a lone surrogate escape ("\ud83d", what a name cut
// in the middle of an emoji gives) or bytes that are not UTF-8 inside a string as U+FFFD,
// where nlohmann refuses the whole document. Such strings are mended first; nothing outside
// strings is touched, so structural errors stay errors. Returns nothing when all is well.
std::optional<std::string> mendStrings(std::string_view text) {
  std::string mended;
  std::size_t copied = 0;
  const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    if (mended.empty()) mended.reserve(text.size() + 16);
    mended.append(text.substr(copied, at - copied));
    mended.append(with);
    copied = at + length;
  };
  bool inString = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"') {
      inString = !inString;
      ++at;
    } else if (!inString) {
      ++at;
    } else if (c == '\\') {
      const long unit = escapedUnit(text, at);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const long next = escapedUnit(text, at + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          at += 12;  // a proper pair
        } else {
          replace(at, 6, "\\ufffd");
          at += 6;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        replace(at, 6, "\\ufffd");
        at += 6;
      } else {
        at += std::min<std::size_t>(unit >= 0 ? 6 : 2, text.size() - at);
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      ++at;
    } else if (const std::size_t valid = unicode::ValidSequenceLength(text, at); valid > 0) {
      at += valid;
    } else {
      const std::size_t length = illFormedLength(text, at);
      replace(at, length, "\xEF\xBF\xBD");
      at += length;
    }
  }
  if (copied == 0) return std::nullopt;
  mended.append(text.substr(copied));
  return mended;
}

}  // namespace

util::Result<Node> ParseFirstValue(std::string_view text) {
  const std::optional<std::string> mended = mendStrings(text);
  if (mended) text = *mended;
  TreeBuilder builder;
  // strict = false: stop after the first value and leave the rest of the input unread.
  const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/false);
  if (!ok) {
    return util::Error{"json: " + (builder.error.empty() ? std::string("invalid JSON")
                                                         : builder.error)};
  }
  return std::move(builder.root);
}

namespace detail {

void Decoder::misfit(const Node& node, std::string_view kind, const Path* path) {
  if (first_) return;
  std::string where;
  describePath(where, path);
  std::string message = "json: cannot read ";
  message.append(typeName(node));
  message += " into ";
  message.append(kind);
  message += where.empty() ? std::string(" value") : " field " + where;
  first_ = std::move(message);
}

bool isNull(const Node& node) { return node.type == Node::Type::Null; }

bool keyMatchesFolded(std::string_view key, std::string_view name) {
  return unicode::EqualFold(key, name);
}

void decodeValue(const Node& node, std::string& out, Decoder& d, const Path* path) {
  if (isNull(node)) return;
  if (node.type != Node::Type::String) return d.misfit(node, "text", path);
  out = node.text;
}

void decodeValue(const Node& node, bool& out, Decoder& d, const Path* path) {
  if (isNull(node)) return;
  if (node.type != Node::Type::Boolean) return d.misfit(node, "boolean", path);
  out = node.boolean;
}

void decodeValue(const Node& node, std::int64_t& out, Decoder& d, const Path* path) {
  if (isNull(node)) return;
  // Only numbers written without fraction or exponent that fit in 64 signed bits; nlohmann
  // reports any other number (1.0, 6e2, beyond the range) as a float.
  if (node.type == Node::Type::Integer) {
    out = node.integer;
  } else if (node.type == Node::Type::Unsigned &&
             node.unsignedInteger <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(node.unsignedInteger);
  } else {
    d.misfit(node, "integer", path);
  }
}

void decodeValue(const Node& node, double& out, Decoder& d, const Path* path) {
  if (isNull(node)) return;
  switch (node.type) {
    case Node::Type::Integer:
    case Node::Type::Unsigned:
    case Node::Type::Float: out = node.number; return;
    default: d.misfit(node, "number", path);
  }
}

void decodeValue(const Node& node, Any& out, Decoder& /*d*/, const Path* /*path*/) {
  out = toAny(node);
}

void Writer::text(std::string_view s) {
  out += '"';
  for (std::size_t at = 0; at < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (appendSafetyEscape(out, s, at)) continue;
    if (c < 0x20) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendUnicodeEscape(out, c);
      }
      ++at;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++at;
    } else if (const std::size_t n = unicode::ValidSequenceLength(s, at); n > 0) {
      out.append(s.substr(at, n));
      at += n;
    } else {
      out += "\\ufffd";  // a byte that is not UTF-8 would make the document invalid
      ++at;
    }
  }
  out += '"';
}

void Writer::number(double v) {
  if (!std::isfinite(v)) return fail("json: unsupported number: " + std::to_string(v));
  char buffer[64];
  const double magnitude = std::fabs(v);
  // Plain decimals inside [1e-6, 1e21) so whole numbers carry neither fraction nor exponent.
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto [end, ec] = std::to_chars(
      buffer, buffer + sizeof buffer, v,
      plain ? std::chars_format::fixed : std::chars_format::scientific);
  if (ec != std::errc{}) return fail("json: cannot write number");
  std::string written(buffer, end);
  if (!plain) {
    // "1e-07" -> "1e-7": a two-digit negative exponent loses its leading zero.
    const std::size_t n = written.size();
    if (n >= 4 && written[n - 4] == 'e' && written[n - 3] == '-' && written[n - 2] == '0') {
      written.erase(n - 2, 1);
    }
  }
  out += written;
}

void Writer::integer(std::int64_t v) { out += std::to_string(v); }

void Writer::boolean(bool v) { out += v ? "true" : "false"; }

void Writer::any(const Any& v) {
  switch (v.type()) {
    case Any::value_t::null:
    case Any::value_t::discarded: out += "null"; return;
    case Any::value_t::boolean: return boolean(v.get<bool>());
    case Any::value_t::number_integer: return integer(v.get<std::int64_t>());
    case Any::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Any::value_t::number_float: return number(v.get<double>());
    case Any::value_t::string: return text(v.get_ref<const std::string&>());
    case Any::value_t::array: {
      out += '[';
      bool first = true;
      for (const Any& item : v) {
        if (!first) out += ',';
        first = false;
        any(item);
      }
      out += ']';
      return;
    }
    case Any::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, value] : v.items()) {  // nlohmann keeps objects sorted bytewise
        if (!first) out += ',';
        first = false;
        text(name);
        out += ':';
        any(value);
      }
      out += '}';
      return;
    }
    case Any::value_t::binary: return fail("json: binary values are not JSON");
  }
}

void Writer::rendered(std::string_view rendered, std::string_view where) {
  TreeBuilder check;
  if (!nlohmann::json::sax_parse(rendered, &check, nlohmann::json::input_format_t::json,
                                 /*strict=*/true)) {
    return fail("json: the value written for " + std::string(where) + " is not valid JSON (" +
                check.error + ")");
  }
  // Compact: drop whitespace outside strings; escape the same characters as in texts.
  bool inString = false;
  for (std::size_t at = 0; at < rendered.size();) {
    if (appendSafetyEscape(out, rendered, at)) continue;
    const char c = rendered[at++];
    if (inString) {
      out += c;
      if (c == '\\') {
        out += rendered[at++];  // the escaped character, valid JSON guarantees one
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
}

}  // namespace detail
}  // namespace jsonmap
