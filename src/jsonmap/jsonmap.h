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

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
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
  bool quiet = false;  // its misfits are never reported, as in a lenient read
  std::size_t itemSize = 0;  // what each member or element it hands out costs in memory
  std::size_t textOverhead = 0;  // what a text costs beyond its characters
};

// A bound on what one document may decode to (texts, list elements, map members), so that
// a document within its byte bound cannot make the records fill memory: a list of 10^6
// empty objects is 3 MB of JSON but gigabytes of records. Real documents decode to less
// than a megabyte.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t{32} << 20;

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

// A record's keys, with the field numbers ordered by key length: a member name can only be
// its field's key exactly when the lengths agree, and that rules out most keys at once.
inline constexpr std::size_t kIndexedKeyLength = 64;  // longer keys are searched one by one

template <std::size_t N>
struct FieldIndex {
  std::array<std::string_view, N> keys{};  // in declaration order
  std::array<std::size_t, N> byLength{};  // field numbers, by key length, else in declaration order
  // byLength[lengthStart[n]] is the first key of length n or more, for n < kIndexedKeyLength.
  std::array<std::size_t, kIndexedKeyLength + 1> lengthStart{};
  bool asciiKeys = true;
  bool shortKeys = true;  // all shorter than kIndexedKeyLength
};

template <typename Fields>
constexpr auto fieldIndex(const Fields& fields) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  FieldIndex<n> index;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((index.keys[i++] = f.key), ...); }, fields);
  for (std::size_t k = 0; k < n; ++k) {
    for (const char c : index.keys[k])
      index.asciiKeys = index.asciiKeys && static_cast<unsigned char>(c) < 0x80;
    index.shortKeys = index.shortKeys && index.keys[k].size() < kIndexedKeyLength;
    // A stable insertion sort: equal lengths keep declaration order.
    std::size_t at = k;
    for (; at > 0 && index.keys[index.byLength[at - 1]].size() > index.keys[k].size(); --at) {
      index.byLength[at] = index.byLength[at - 1];
    }
    index.byLength[at] = k;
  }
  std::size_t at = 0;
  for (std::size_t length = 0; length <= kIndexedKeyLength; ++length) {
    while (at < n && index.keys[index.byLength[at]].size() < length) ++at;
    index.lengthStart[length] = at;
  }
  return index;
}

bool isAscii(std::string_view s);
bool equalAsciiFold(std::string_view a, std::string_view b);

template <std::size_t N>
std::size_t foldedField(const FieldIndex<N>& index, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keyMatchesFolded(index.keys[i], name)) return i;
  }
  return kNoField;
}

// Whether a key equals a name of the same length. Keys of one length mostly differ in
// their first byte, which is tested before any call.
inline bool sameBytes(std::string_view key, std::string_view name) {
  return key.empty() ||
         (key[0] == name[0] && std::memcmp(key.data(), name.data(), key.size()) == 0);
}

// The field a member named `name` fills, exact key first, else the first folded match; and
// whether it matched only under folding.
struct FieldMatch {
  std::size_t index = kNoField;
  bool folded = false;
};

template <std::size_t N>
FieldMatch findField(const FieldIndex<N>& index, std::string_view name) {
  if (index.shortKeys) {
    if (name.size() >= kIndexedKeyLength) return {foldedField(index, name), true};
    const std::size_t begin = index.lengthStart[name.size()];
    const std::size_t end = index.lengthStart[name.size() + 1];
    for (std::size_t at = begin; at < end; ++at) {
      if (sameBytes(index.keys[index.byLength[at]], name)) return {index.byLength[at], false};
    }
    if (index.asciiKeys && isAscii(name)) {
      // ASCII folds only onto ASCII of the same length, and keys of one length are in
      // declaration order: the first match is the first folded match.
      for (std::size_t at = begin; at < end; ++at) {
        if (equalAsciiFold(index.keys[index.byLength[at]], name)) return {index.byLength[at], true};
      }
      return {};
    }
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      if (index.keys[i] == name) return {i, false};
    }
  }
  return {foldedField(index, name), true};
}

// A map's member: its pair and the tree node around it.
template <typename Pair>
inline constexpr std::size_t kMapNodeSize = sizeof(Pair) + 32;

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

template <Record T, std::size_t I>
Target fieldTarget(void* object) {
  static constexpr auto fields = T::jsonFields();
  return targetOf(static_cast<T*>(object)->*(std::get<I>(fields).member));
}

template <Record T, std::size_t... I>
constexpr auto fieldTargets(std::index_sequence<I...>) {
  return std::array<Target (*)(void*), sizeof...(I)>{&fieldTarget<T, I>...};
}

template <Record T>
Target recordMember(void* object, std::string_view name, std::string_view& key) {
  using Fields = decltype(T::jsonFields());
  static constexpr auto index = fieldIndex(T::jsonFields());
  static constexpr auto targets =
      fieldTargets<T>(std::make_index_sequence<std::tuple_size_v<Fields>>{});
  const std::size_t found = findField(index, name).index;
  if (found == kNoField) return {};
  key = index.keys[found];
  return targets[found](object);
}

template <typename T>
const Ops& opsFor() {
  if constexpr (requires { T::jsonOps(); }) {
    return T::jsonOps();  // a type that takes the events its own way
  } else if constexpr (std::is_same_v<T, std::string>) {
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
        false,
        sizeof(typename T::value_type),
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
        false,
        kMapNodeSize<typename T::value_type>,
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

// Reading a generic value as if it had been written out and read back leniently: objects
// are written with their members deduplicated (the last one wins) and sorted by name, and
// numbers as doubles. AsWritten<T> holds what the value does to a T; it is filled from the
// parser's events, so the generic value is never built.
template <typename T>
struct AsWritten;

// What a number written from the double `d` reads back as in an integer: whole values in
// [-2^63, 2^63) are written as plain digits, anything else does not fit.
bool wholeNumberAsWritten(double d, std::int64_t& out);

template <typename T, typename Value>
struct ScalarAsWritten {
  std::optional<Value> value;  // none: the target stays as it was
  void applyTo(T& target) && {
    if (value) target = std::move(*value);
  }
};

template <>
struct AsWritten<std::string> : ScalarAsWritten<std::string, std::string> {
  static const Ops& jsonOps();
};
template <>
struct AsWritten<bool> : ScalarAsWritten<bool, bool> {
  static const Ops& jsonOps();
};
template <>
struct AsWritten<std::int64_t> : ScalarAsWritten<std::int64_t, std::int64_t> {
  static const Ops& jsonOps();
};
template <>
struct AsWritten<double> : ScalarAsWritten<double, double> {
  static const Ops& jsonOps();
};

// Ops that read a scalar as written straight into a list element, which starts at zero
// (so a value that does not fit leaves the zero value in its place).
template <typename T>
const Ops& elementAsWrittenOps();
template <>
const Ops& elementAsWrittenOps<std::string>();
template <>
const Ops& elementAsWrittenOps<bool>();
template <>
const Ops& elementAsWrittenOps<std::int64_t>();
template <>
const Ops& elementAsWrittenOps<double>();

template <typename T>
inline constexpr bool kScalar = std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                                std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

template <typename T>
struct AsWritten<std::vector<T>> {
  enum class Effect : std::uint8_t { kNone, kClear, kAssign };
  using Item = std::conditional_t<kScalar<T>, T, AsWritten<T>>;
  Effect effect = Effect::kNone;
  std::vector<Item> items;  // scalars are read in place: a large list is held once

  void applyTo(std::vector<T>& target) && {
    if (effect == Effect::kClear) target.clear();
    if (effect != Effect::kAssign) return;
    if constexpr (kScalar<T>) {
      target = std::move(items);
    } else {
      target.assign(items.size(), T{});
      for (std::size_t i = 0; i < items.size(); ++i) std::move(items[i]).applyTo(target[i]);
    }
  }

  static const Ops& jsonOps() {
    using Self = AsWritten<std::vector<T>>;
    static constexpr Ops ops{
        "list",
        [](void* o) {
          auto& self = *static_cast<Self*>(o);
          self.items.clear();
          self.effect = Effect::kClear;
        },
        refuseBoolean, refuseInteger, refuseUnsigned, refuseNumber, refuseString, refuseContainer,
        [](void* o) {
          auto& self = *static_cast<Self*>(o);
          self.items.clear();
          self.effect = Effect::kAssign;
          return true;
        },
        noMember,
        [](void* o) {
          Item& item = static_cast<Self*>(o)->items.emplace_back();
          if constexpr (kScalar<T>) {
            return Target{&item, &elementAsWrittenOps<T>()};
          } else {
            return targetOf(item);
          }
        },
        true,
        sizeof(Item),
    };
    return ops;
  }
};

template <Record R>
struct AsWritten<R> {
  using Fields = decltype(R::jsonFields());
  template <std::size_t I>
  using MemberOf = std::remove_cvref_t<decltype(std::declval<R&>().*(std::get<I>(std::declval<Fields>()).member))>;
  template <typename Indices>
  struct EffectsOf;
  template <std::size_t... I>
  struct EffectsOf<std::index_sequence<I...>> {
    using type = std::variant<AsWritten<MemberOf<I>>...>;
  };
  using Effect = typename EffectsOf<std::make_index_sequence<std::tuple_size_v<Fields>>>::type;

  // One member that names a field. Its name is the field's key unless it matched under
  // folding; only then is it kept (most members are the key exactly, and a name each would
  // double what a member costs).
  struct Member {
    Effect effect;
    std::unique_ptr<const std::string> foldedName;
  };
  // The members that name a field, in document order; none: null or not an object.
  std::optional<std::vector<Member>> members;

  void applyTo(R& target) && {
    if (!members) return;
    static constexpr auto fields = R::jsonFields();
    static constexpr auto keys = fieldIndex(fields);
    auto& list = *members;
    // When each field is named once, every effect lands on a member of its own and the
    // order is of no consequence. Otherwise they go as the writer would put them: by name in
    // byte order, and of equal names only the last, as a generic object keeps it.
    std::array<bool, std::tuple_size_v<Fields>> named{};
    bool once = true;
    for (const auto& member : list) {
      once = once && !named[member.effect.index()];
      named[member.effect.index()] = true;
    }
    if (!once) {
      const auto nameOf = [](const Member& m) -> std::string_view {
        return m.foldedName ? std::string_view(*m.foldedName) : keys.keys[m.effect.index()];
      };
      std::stable_sort(list.begin(), list.end(),
                       [&](const Member& a, const Member& b) { return nameOf(a) < nameOf(b); });
      const auto lastOfEach = [&](std::size_t i) {
        return i + 1 == list.size() || nameOf(list[i + 1]) != nameOf(list[i]);
      };
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (lastOfEach(i))
          applyField(target, list[i].effect, fields,
                     std::make_index_sequence<std::tuple_size_v<Fields>>{});
      }
      return;
    }
    for (auto& member : list) {
      applyField(target, member.effect, fields,
                 std::make_index_sequence<std::tuple_size_v<Fields>>{});
    }
  }

  static const Ops& jsonOps() {
    using Self = AsWritten<R>;
    static constexpr Ops ops{
        "object",
        keepOnNull,
        refuseBoolean,
        refuseInteger,
        refuseUnsigned,
        refuseNumber,
        refuseString,
        [](void* o) {
          static_cast<Self*>(o)->members.emplace().reserve(std::tuple_size_v<Fields>);
          return true;
        },
        refuseContainer,
        [](void* o, std::string_view name, std::string_view& key) {
          static constexpr auto keys = fieldIndex(R::jsonFields());
          const FieldMatch found = findField(keys, name);
          if (found.index == kNoField) return Target{};
          key = found.folded ? name : keys.keys[found.index];
          // Filled before the next member comes, so growing the list moves no value in use.
          Member& member = static_cast<Self*>(o)->members->emplace_back();
          if (found.folded) member.foldedName = std::make_unique<const std::string>(name);
          return freshEffect(member.effect, found.index,
                             std::make_index_sequence<std::tuple_size_v<Fields>>{});
        },
        noElement,
        true,
        kMapNodeSize<std::pair<const std::string, Effect>>,  // as much as a generic object's member
    };
    return ops;
  }

 private:
  template <std::size_t... I>
  static void applyField(R& target, Effect& effect, const Fields& fields, std::index_sequence<I...>) {
    const auto applyIf = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      if (effect.index() == i) std::move(std::get<i>(effect)).applyTo(target.*(std::get<i>(fields).member));
    };
    (applyIf(std::integral_constant<std::size_t, I>{}), ...);
  }
  // A later member of the same name replaces the earlier one whole.
  template <std::size_t... I>
  static Target freshEffect(Effect& effect, std::size_t index, std::index_sequence<I...>) {
    Target target;
    const auto makeIf = [&](auto i) {
      constexpr std::size_t n = decltype(i)::value;
      if (index == n) target = targetOf(effect.template emplace<n>());
    };
    (makeIf(std::integral_constant<std::size_t, I>{}), ...);
    return target;
  }
};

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

// How deep objects and arrays may nest in a document from outside: far past every real one
// (a profiles file is three levels deep, a champion list four), and shallow enough that
// copying, writing or walking a document never comes near the end of a thread's stack.
inline constexpr std::size_t kMaxNesting = 32;
inline constexpr const char* kTooDeep = "JSON nesting is too deep";

// One JSON value from `text` as a tree (nlohmann::json or ordered_json). A document nested
// past kMaxNesting fails with kTooDeep, and no tree is built for its deep part.
template <typename Tree>
util::Result<Tree> ParseTree(std::string_view text) {
  bool deep = false;
  const typename Tree::parser_callback_t bound = [&deep](int depth, typename Tree::parse_event_t event, Tree&) {
    if (event != Tree::parse_event_t::object_start && event != Tree::parse_event_t::array_start) return true;
    if (static_cast<std::size_t>(depth) < kMaxNesting) return true;
    deep = true;
    return false;
  };
  Tree tree = Tree::parse(text, bound, /*allow_exceptions=*/false);
  if (deep) return util::Error{kTooDeep};
  if (tree.is_discarded()) return util::Error{"not JSON"};
  return tree;
}

// Where `text` stops being one JSON value (nothing but white space after it): the first
// parse error, with the parser's words for it. None when it is JSON.
struct ParseError {
  std::size_t position = 0;  // bytes read, the failing one included
  std::string token;         // the last token read
  std::string message;       // "syntax error while parsing value - invalid literal; ..."
};
std::optional<ParseError> FirstParseError(std::string_view text);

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
