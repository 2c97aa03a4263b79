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
#include <type_traits>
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

namespace detail {

// One value being filled while the document is read: the object and how it takes each
// JSON event. A target without an object is a value nobody reads; it takes everything.
struct Ops;
struct Target {
  void* object = nullptr;
  const Ops* ops = nullptr;
};

// How one kind of target takes the parser's events. A false result is a misfit: the target
// stays as it was. Containers hand out the target of each member (with the key that
// messages name it by) or element.
struct Ops {
  std::string_view kind;  // "text", "integer", "object", ... as messages name it
  void (*null)(void*);
  bool (*boolean)(void*, bool);
  bool (*integer)(void*, std::int64_t);
  bool (*unsignedInteger)(void*, std::uint64_t);
  bool (*number)(void*, double);
  bool (*string)(void*, std::string&);
  bool (*startObject)(void*);
  bool (*startArray)(void*);
  Target (*member)(void*, std::string_view name, std::string_view& key);
  Target (*element)(void*);
};

// Reads the first JSON value of `text` into `root`, straight from the parser's events.
// Fails on empty input, malformed JSON and, when `strict`, the first misfit in document order.
util::Status readInto(std::string_view text, Target root, bool strict);

// The building blocks of the kinds.
inline void keepOnNull(void*) {}
inline bool refuseBoolean(void*, bool) { return false; }
inline bool refuseInteger(void*, std::int64_t) { return false; }
inline bool refuseUnsigned(void*, std::uint64_t) { return false; }
inline bool refuseNumber(void*, double) { return false; }
inline bool refuseString(void*, std::string&) { return false; }
inline bool refuseContainer(void*) { return false; }
inline Target noMember(void*, std::string_view, std::string_view&) { return {}; }
inline Target noElement(void*) { return {}; }

extern const Ops kTextOps;
extern const Ops kBooleanOps;
extern const Ops kIntegerOps;
extern const Ops kNumberOps;
extern const Ops kAnyOps;

bool keyMatchesFolded(std::string_view key, std::string_view name);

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

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

template <typename T>
const Ops& opsFor();

template <typename T>
Target targetOf(T& value) {
  return Target{&value, &opsFor<T>()};
}

template <Record T>
Target recordMember(void* object, std::string_view name, std::string_view& key) {
  static constexpr auto fields = T::jsonFields();
  const std::size_t index = findField(fields, name);
  if (index == kNoField) return {};
  T& record = *static_cast<T*>(object);
  Target target;
  std::size_t i = 0;
  const auto pick = [&](const auto& f) {
    if (i++ != index) return;
    target = targetOf(record.*(f.member));
    key = f.key;
  };
  std::apply([&](const auto&... f) { (pick(f), ...); }, fields);
  return target;
}

template <typename T>
const Ops& opsFor() {
  if constexpr (std::is_same_v<T, std::string>) {
    return kTextOps;
  } else if constexpr (std::is_same_v<T, bool>) {
    return kBooleanOps;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return kIntegerOps;
  } else if constexpr (std::is_same_v<T, double>) {
    return kNumberOps;
  } else if constexpr (std::is_same_v<T, Any>) {
    return kAnyOps;
  } else if constexpr (IsList<T>::value) {
    static constexpr Ops ops{
        "list",
        [](void* o) { static_cast<T*>(o)->clear(); },
        refuseBoolean, refuseInteger, refuseUnsigned, refuseNumber, refuseString, refuseContainer,
        [](void* o) {
          static_cast<T*>(o)->clear();
          return true;
        },
        noMember,
        [](void* o) { return targetOf(static_cast<T*>(o)->emplace_back()); },
    };
    return ops;
  } else if constexpr (IsMap<T>::value) {
    static constexpr Ops ops{
        "map",
        [](void* o) { static_cast<T*>(o)->clear(); },
        refuseBoolean, refuseInteger, refuseUnsigned, refuseNumber, refuseString,
        [](void*) { return true; },
        refuseContainer,
        [](void* o, std::string_view name, std::string_view& key) {
          key = name;
          // A name seen again starts afresh, as a later duplicate replaces an earlier one.
          return targetOf(static_cast<T*>(o)->insert_or_assign(std::string(name), typename T::mapped_type{}).first->second);
        },
        noElement,
    };
    return ops;
  } else {
    static_assert(Record<T>, "no JSON kind for this type");
    static constexpr Ops ops{
        "object",      keepOnNull,     refuseBoolean, refuseInteger,  refuseUnsigned, refuseNumber,
        refuseString,  [](void*) { return true; },    refuseContainer, recordMember<T>, noElement,
    };
    return ops;
  }
}

template <typename T>
util::Result<T> read(std::string_view text, bool strict) {
  T value{};
  if (auto done = readInto(text, targetOf(value), strict); !done) return done.error();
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
