// Reading and writing records as JSON.
//
// nlohmann/json does the syntax; this module maps documents onto plain records. A record
// declares its members once, in a static `jsonFields()` returning a tuple of `Field`s
// (JSON key, member); the member's C++ type gives its kind:
//   std::string   text            bool          boolean
//   std::int64_t  integer         double        number
//   a record      nested record   std::vector   list
//   AnyMap        map of generic values
//   Any           generic value (objects as maps, arrays as lists, numbers as doubles)
//   Empty         an object whose members are all ignored
// A type with a `std::string MarshalJSON() const` member renders itself when written.
//
// Reading takes the first JSON value of the input and leaves the rest unread. Members are
// matched by exact key, else by the first field (in declaration order) whose key equals the
// name under simple case folding; unknown members are ignored. null empties a list, map or
// generic target and leaves every other target as it was. A value that does not fit its
// target leaves the target as it was and reading goes on; a strict read then fails with the
// first such misfit in document order, a lenient read does not.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <concepts>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace jsonmap {

using Any = nlohmann::json;
using AnyMap = std::map<std::string, Any>;

// One member of a record: its JSON key and the member it fills.
template <typename Owner, typename Member>
struct Field {
  std::string_view key;
  Member Owner::*member;
};
template <typename Owner, typename Member>
Field(const char*, Member Owner::*) -> Field<Owner, Member>;

template <typename T>
concept Record = requires { T::jsonFields(); };

template <typename T>
concept SelfRendering = requires(const T& v) {
  { v.MarshalJSON() } -> std::same_as<std::string>;
};

// The kind "empty object": accepts any object and ignores its members.
struct Empty {
  static constexpr auto jsonFields() { return std::tuple<>{}; }
  friend bool operator==(const Empty&, const Empty&) = default;
};

// The parsed document, kept in document order (duplicate members included), with each
// number's written form preserved so integers can be told from 1.0 or 1e0.
struct Member;
struct Node {
  enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double number = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<Member> members;
};
struct Member {
  std::string name;
  Node value;
};

// Parses the first JSON value of `text`. Fails on empty input and malformed JSON.
util::Result<Node> ParseFirstValue(std::string_view text);

namespace detail {

// Where a value sits in the document, for error messages ("gameData.teamOne[2].locale").
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;
};

class Decoder {
 public:
  // Records a value that does not fit `kind`; only the first one is kept.
  void misfit(const Node& node, std::string_view kind, const Path* path);
  const std::optional<std::string>& firstMisfit() const { return first_; }

 private:
  std::optional<std::string> first_;
};

void decodeValue(const Node& node, std::string& out, Decoder& d, const Path* path);
void decodeValue(const Node& node, bool& out, Decoder& d, const Path* path);
void decodeValue(const Node& node, std::int64_t& out, Decoder& d, const Path* path);
void decodeValue(const Node& node, double& out, Decoder& d, const Path* path);
void decodeValue(const Node& node, Any& out, Decoder& d, const Path* path);
template <typename T>
void decodeValue(const Node& node, std::vector<T>& out, Decoder& d, const Path* path);
template <typename T>
void decodeValue(const Node& node, std::map<std::string, T>& out, Decoder& d, const Path* path);
template <Record T>
void decodeValue(const Node& node, T& out, Decoder& d, const Path* path);

bool isNull(const Node& node);
bool keyMatchesFolded(std::string_view key, std::string_view name);

template <typename T>
void decodeValue(const Node& node, std::vector<T>& out, Decoder& d, const Path* path) {
  if (isNull(node)) {
    out.clear();
    return;
  }
  if (node.type != Node::Type::Array) {
    d.misfit(node, "list", path);
    return;
  }
  std::vector<T> items(node.items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Path child{path, {}, i, true};
    decodeValue(node.items[i], items[i], d, &child);
  }
  out = std::move(items);
}

template <typename T>
void decodeValue(const Node& node, std::map<std::string, T>& out, Decoder& d, const Path* path) {
  if (isNull(node)) {
    out.clear();
    return;
  }
  if (node.type != Node::Type::Object) {
    d.misfit(node, "map", path);
    return;
  }
  for (const Member& m : node.members) {
    const Path child{path, m.name};
    T value{};
    decodeValue(m.value, value, d, &child);
    out.insert_or_assign(m.name, std::move(value));
  }
}

inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// The field a member named `name` fills: exact key first, else the first folded match.
template <typename Fields>
std::size_t findField(const Fields& fields, std::string_view name) {
  const auto firstWhere = [&](auto matches) {
    std::size_t found = kNoField;
    std::size_t i = 0;
    const auto check = [&](std::string_view key) {
      if (found == kNoField && matches(key)) found = i;
      ++i;
    };
    std::apply([&](const auto&... f) { (check(f.key), ...); }, fields);
    return found;
  };
  const std::size_t exact = firstWhere([&](std::string_view key) { return key == name; });
  if (exact != kNoField) return exact;
  return firstWhere([&](std::string_view key) { return keyMatchesFolded(key, name); });
}

template <typename M>
void decodeMember(const Node& value, M& member, std::string_view key, Decoder& d,
                  const Path* parent) {
  const Path child{parent, key};
  decodeValue(value, member, d, &child);
}

template <Record T>
void decodeValue(const Node& node, T& out, Decoder& d, const Path* path) {
  if (isNull(node)) return;
  if (node.type != Node::Type::Object) {
    d.misfit(node, "object", path);
    return;
  }
  static constexpr auto fields = T::jsonFields();
  for (const Member& m : node.members) {
    const std::size_t index = findField(fields, m.name);
    if (index == kNoField) continue;
    std::size_t i = 0;
    const auto decodeIfChosen = [&](const auto& f) {
      if (i++ == index) decodeMember(m.value, out.*(f.member), f.key, d, path);
    };
    std::apply([&](const auto&... f) { (decodeIfChosen(f), ...); }, fields);
  }
}

template <typename T>
util::Result<T> read(std::string_view text, bool strict) {
  auto node = ParseFirstValue(text);
  if (!node) return node.error();
  T value{};
  Decoder d;
  decodeValue(node.value(), value, d, nullptr);
  if (strict && d.firstMisfit()) return util::Error{*d.firstMisfit()};
  return value;
}

// Writing. Appends to `out`; the first failure is kept in `error` and ends the writing.
class Writer {
 public:
  std::string out;
  std::optional<std::string> error;

  void fail(std::string message) {
    if (!error) error = std::move(message);
  }
  void text(std::string_view s);
  void number(double v);
  void integer(std::int64_t v);
  void boolean(bool v);
  void any(const Any& v);
  // Checks that `rendered` is one JSON value and appends it compacted, with <, >, &,
  // U+2028 and U+2029 escaped.
  void rendered(std::string_view rendered, std::string_view where);
};

inline void writeValue(Writer& w, const std::string& v) { w.text(v); }
inline void writeValue(Writer& w, bool v) { w.boolean(v); }
inline void writeValue(Writer& w, std::int64_t v) { w.integer(v); }
inline void writeValue(Writer& w, double v) { w.number(v); }
inline void writeValue(Writer& w, const Any& v) { w.any(v); }
template <typename T>
void writeValue(Writer& w, const std::vector<T>& v);
template <typename T>
void writeValue(Writer& w, const std::map<std::string, T>& v);
template <Record T>
void writeValue(Writer& w, const T& v);
template <SelfRendering T>
void writeValue(Writer& w, const T& v, std::string_view where = "value");

template <typename T>
void writeValue(Writer& w, const std::vector<T>& v) {
  w.out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) w.out += ',';
    writeValue(w, v[i]);
  }
  w.out += ']';
}

template <typename T>
void writeValue(Writer& w, const std::map<std::string, T>& v) {
  w.out += '{';
  bool first = true;
  for (const auto& [name, value] : v) {  // std::map orders names bytewise
    if (!first) w.out += ',';
    first = false;
    w.text(name);
    w.out += ':';
    writeValue(w, value);
  }
  w.out += '}';
}

template <typename M>
void writeMember(Writer& w, const M& member, std::string_view key) {
  if constexpr (SelfRendering<M>) {
    writeValue(w, member, key);
  } else {
    writeValue(w, member);
  }
}

template <Record T>
void writeValue(Writer& w, const T& v) {
  w.out += '{';
  bool first = true;
  const auto writeField = [&](const auto& f) {
    if (!first) w.out += ',';
    first = false;
    w.text(f.key);
    w.out += ':';
    writeMember(w, v.*(f.member), f.key);
  };
  std::apply([&](const auto&... f) { (writeField(f), ...); }, T::jsonFields());
  w.out += '}';
}

template <SelfRendering T>
void writeValue(Writer& w, const T& v, std::string_view where) {
  w.rendered(v.MarshalJSON(), where);
}

}  // namespace detail

// Reads the first JSON value of `text` into a new zero value of T; fails on malformed
// input or on the first value that does not fit its target.
template <typename T>
util::Result<T> Read(std::string_view text) {
  return detail::read<T>(text, true);
}

// As Read, but values that do not fit are left at their zero values without an error.
template <typename T>
util::Result<T> ReadLenient(std::string_view text) {
  return detail::read<T>(text, false);
}

// Writes `value` as compact JSON: records with all fields in declaration order, maps with
// names in ascending byte order, <, >, &, U+2028 and U+2029 escaped in texts.
template <typename T>
util::Result<std::string> Write(const T& value) {
  detail::Writer w;
  detail::writeValue(w, value);
  if (w.error) return util::Error{*w.error};
  return std::move(w.out);
}

}  // namespace jsonmap
