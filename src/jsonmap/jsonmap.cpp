#include "jsonmap/jsonmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "unicode/unicode.h"

namespace jsonmap {
namespace {

// Deeper documents are refused rather than risking the stack in the recursive walks.
constexpr std::size_t kMaxDepth = kMaxNesting;

std::string cleanParseError(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

using Sax = nlohmann::json_sax<nlohmann::json>;

// Accepts one JSON value and keeps the parser's first complaint, with where it was made.
class Validator : public Sax {
 public:
  std::string error;
  std::optional<ParseError> parseError;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) override {
    if (!parseError) parseError = ParseError{position, token, cleanParseError(ex.what())};
    return fail(parseError->message);
  }

 protected:
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
};

// How a value was reached from its container, for messages ("gameData.teamOne[2].locale").
struct Step {
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;
};

extern const detail::Ops kSkipOps;

detail::Target skipped() { return detail::Target{nullptr, &kSkipOps}; }

// A value nobody reads: it takes everything, and so do its members and elements.
const detail::Ops kSkipOps{
    "",
    detail::keepOnNull,
    [](void*, bool) { return true; },
    [](void*, std::int64_t) { return true; },
    [](void*, std::uint64_t) { return true; },
    [](void*, double) { return true; },
    [](void*, std::string&) { return true; },
    [](void*) { return true; },
    [](void*) { return true; },
    [](void*, std::string_view, std::string_view&) { return skipped(); },
    [](void*) { return skipped(); },
};

// Fills the targets straight from nlohmann's SAX events, in document order, so that no
// tree of the document is ever built; members nobody reads are skipped as they pass.
class EventReader final : public Validator {
 public:
  EventReader(detail::Target root, bool strict) : root_(root), strict_(strict) {}

  std::optional<std::string> firstMisfit;

  bool null() override {
    const auto at = next();
    at.first.ops->null(at.first.object);
    return spend(0);
  }
  bool boolean(bool v) override {
    return scalar("boolean", next(), [&](detail::Target t) { return t.ops->boolean(t.object, v); });
  }
  bool number_integer(number_integer_t v) override {
    return scalar("number", next(), [&](detail::Target t) { return t.ops->integer(t.object, v); });
  }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar("number", next(), [&](detail::Target t) { return t.ops->unsignedInteger(t.object, v); });
  }
  bool number_float(number_float_t v, const string_t&) override {
    return scalar("number", next(), [&](detail::Target t) { return t.ops->number(t.object, v); });
  }
  bool string(string_t& v) override {
    const auto at = next();
    if (at.first.object != nullptr && !spend(v.size() + at.first.ops->textOverhead)) return false;
    return scalar("string", at, [&](detail::Target t) { return t.ops->string(t.object, v); });
  }
  bool start_object(std::size_t) override { return open("object", false); }
  bool start_array(std::size_t) override { return open("array", true); }
  bool key(string_t& name) override {
    Frame& top = frames_.back();
    std::string_view key = name;
    pending_ = orSkipped(top.target.ops->member(top.target.object, name, key));
    // Messages may name the member after the parser has reused its buffer for the value: a
    // key that is the name itself, not a record's own key, is kept with the frame.
    if (key.data() == name.data()) key = top.name.assign(name);
    pendingStep_ = Step{key};
    return pending_.object == nullptr || spend(top.target.ops->itemSize);
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

 private:
  struct Frame {
    detail::Target target;
    Step step;
    bool isArray = false;
    std::size_t count = 0;  // elements so far
    std::string name;       // the member being read, which a step may point into
  };

  static detail::Target orSkipped(detail::Target target) { return target.ops == nullptr ? skipped() : target; }

  // The target of the value whose event comes now, and how it was reached.
  std::pair<detail::Target, Step> next() {
    if (frames_.empty()) return {root_, Step{}};
    Frame& top = frames_.back();
    if (!top.isArray) return {pending_, pendingStep_};
    const std::size_t index = top.count++;
    const detail::Target element = orSkipped(top.target.ops->element(top.target.object));
    if (element.object != nullptr) decoded_ += top.target.ops->itemSize;  // checked by the caller
    return {element, Step{{}, index, true}};
  }

  // Counts memory the records take on; false (ending the parse) past the bound.
  bool spend(std::size_t bytes) {
    decoded_ += bytes;
    if (decoded_ <= detail::kMaxDecodedBytes) return true;
    return fail("the document decodes to more than " + std::to_string(detail::kMaxDecodedBytes) + " bytes");
  }

  template <typename Take>
  bool scalar(std::string_view type, const std::pair<detail::Target, Step>& at, Take take) {
    if (!take(at.first) && !at.first.ops->quiet) misfit(type, at.first.ops->kind, at.second);
    return spend(0);
  }

  bool open(std::string_view type, bool isArray) {
    if (frames_.size() >= kMaxDepth) return fail(kTooDeep);
    auto [target, step] = next();
    const bool taken = isArray ? target.ops->startArray(target.object) : target.ops->startObject(target.object);
    if (!taken) {
      if (!target.ops->quiet) misfit(type, target.ops->kind, step);
      target = skipped();  // its contents go nowhere
    }
    frames_.push_back(Frame{target, step, isArray, 0, {}});
    return spend(0);
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  void misfit(std::string_view type, std::string_view kind, const Step& at) {
    if (firstMisfit || !strict_) return;
    std::string where;
    const auto describe = [&](const Step& step) {
      if (step.isIndex) {
        where += '[';
        where += std::to_string(step.index);
        where += ']';
      } else {
        if (!where.empty()) where += '.';
        where.append(step.key);
      }
    };
    for (std::size_t i = 1; i < frames_.size(); ++i) describe(frames_[i].step);
    if (!frames_.empty()) describe(at);
    std::string message = "json: cannot read ";
    message.append(type);
    message += " into ";
    message.append(kind);
    message += where.empty() ? std::string(" value") : " field " + where;
    firstMisfit = std::move(message);
  }

  detail::Target root_;
  bool strict_;
  // A deque, so that opening a container never moves the frames whose names the steps
  // of deeper frames point into.
  std::deque<Frame> frames_;
  detail::Target pending_;
  Step pendingStep_;
  std::size_t decoded_ = 0;
};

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

// Whether `text` holds bytes that are not well-formed UTF-8. Runs of ASCII are passed over
// 32 bytes at a time, and other characters are only validated, never copied.
bool hasIllFormedUtf8(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t at = 0;
  while (at < text.size()) {
    while (text.size() - at >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, text.data() + at, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
      at += 32;
    }
    // The rest of this block byte by byte (a sequence may run past its end).
    for (const std::size_t end = std::min(text.size(), at + 32); at < end;) {
      if (static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
      } else if (const std::size_t valid = unicode::ValidSequenceLength(text, at); valid > 0) {
        at += valid;
      } else {
        return true;
      }
    }
  }
  return false;
}

// Whether `text` holds a surrogate escape that is not half of a proper pair. Escapes only
// depend on backslashes, so the scan jumps from one to the next; the character after one
// goes with it ("\\u" is no escape).
bool hasLoneSurrogateEscape(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const long unit = escapedUnit(text, at);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const long next = unit <= 0xDBFF ? escapedUnit(text, at + 6) : -1;
      if (next < 0xDC00 || next > 0xDFFF) return true;
      at += 12;
    } else {
      at += 2;
    }
  }
  return false;
}

// Whether `text` may hold something to mend, anywhere (the walk below then decides what
// lies inside strings). False means mending would change nothing. Real documents are
// well-formed even when full of players' names, so this is what almost every one costs.
bool mayNeedMending(std::string_view text) {
  return hasIllFormedUtf8(text) || hasLoneSurrogateEscape(text);
}

// Decoders in the client's ecosystem read a lone surrogate escape ("\ud83d", what a name cut
// in the middle of an emoji gives) or bytes that are not UTF-8 inside a string as U+FFFD,
// where nlohmann refuses the whole document. Such strings are mended first; nothing outside
// strings is touched, so structural errors stay errors. Returns nothing when all is well.
std::optional<std::string> mendStrings(std::string_view text) {
  // Most documents need nothing, and this check costs a fraction of the walk below.
  if (!mayNeedMending(text)) return std::nullopt;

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

// A text the parser hands over: a short one is copied, so the parser's buffer keeps its
// capacity for the next string instead of growing again from nothing (a champion list's
// blurbs would each cost five reallocations); a long one is taken, so it is held once.
bool takeText(std::string& to, std::string& from) {
  constexpr std::size_t kCopiedTextBytes = 1024;
  if (from.size() <= kCopiedTextBytes) {
    to.assign(from);
  } else {
    to = std::move(from);
  }
  return true;
}

}  // namespace

namespace detail {

const Ops kTextOps{
    "text",
    keepOnNull,
    refuseBoolean,
    refuseInteger,
    refuseUnsigned,
    refuseNumber,
    [](void* o, std::string& v) { return takeText(*static_cast<std::string*>(o), v); },
    refuseContainer,
    refuseContainer,
    noMember,
    noElement,
};

const Ops kBooleanOps{
    "boolean", keepOnNull,
    [](void* o, bool v) {
      *static_cast<bool*>(o) = v;
      return true;
    },
    refuseInteger, refuseUnsigned, refuseNumber, refuseString, refuseContainer, refuseContainer, noMember,
    noElement,
};

// Only numbers written without fraction or exponent that fit in 64 signed bits; nlohmann
// reports any other number (1.0, 6e2, beyond the range) as a float.
const Ops kIntegerOps{
    "integer", keepOnNull, refuseBoolean,
    [](void* o, std::int64_t v) {
      *static_cast<std::int64_t*>(o) = v;
      return true;
    },
    [](void* o, std::uint64_t v) {
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      *static_cast<std::int64_t*>(o) = static_cast<std::int64_t>(v);
      return true;
    },
    refuseNumber, refuseString, refuseContainer, refuseContainer, noMember, noElement,
};

const Ops kNumberOps{
    "number", keepOnNull, refuseBoolean,
    [](void* o, std::int64_t v) {
      *static_cast<double*>(o) = static_cast<double>(v);
      return true;
    },
    [](void* o, std::uint64_t v) {
      *static_cast<double*>(o) = static_cast<double>(v);
      return true;
    },
    [](void* o, double v) {
      *static_cast<double*>(o) = v;
      return true;
    },
    refuseString, refuseContainer, refuseContainer, noMember, noElement,
};

// A generic value takes anything: objects as maps (a later duplicate name wins), arrays as
// lists, every number as a double.
const Ops kAnyOps{
    "",
    [](void* o) { *static_cast<Any*>(o) = nullptr; },
    [](void* o, bool v) {
      *static_cast<Any*>(o) = v;
      return true;
    },
    [](void* o, std::int64_t v) {
      *static_cast<Any*>(o) = static_cast<double>(v);
      return true;
    },
    [](void* o, std::uint64_t v) {
      *static_cast<Any*>(o) = static_cast<double>(v);
      return true;
    },
    [](void* o, double v) {
      *static_cast<Any*>(o) = v;
      return true;
    },
    [](void* o, std::string& v) {
      *static_cast<Any*>(o) = std::move(v);
      return true;
    },
    [](void* o) {
      *static_cast<Any*>(o) = Any::object();
      return true;
    },
    [](void* o) {
      *static_cast<Any*>(o) = Any::array();
      return true;
    },
    [](void* o, std::string_view name, std::string_view& key) {
      key = name;
      Any& member = (*static_cast<Any*>(o))[std::string(name)];
      member = nullptr;
      return Target{&member, &kAnyOps};
    },
    [](void* o) {
      Any& array = *static_cast<Any*>(o);
      array.push_back(nullptr);
      return Target{&array.back(), &kAnyOps};
    },
    false,
    kMapNodeSize<Any::object_t::value_type>,  // a member; an element costs less
    sizeof(std::string) + 16,                 // a generic text lives in an allocation of its own
};

bool wholeNumberAsWritten(double d, std::int64_t& out) {
  // The writer's plain form covers every whole value below 1e21; of those, an integer
  // takes the ones within 64 signed bits.
  if (!std::isfinite(d) || d != std::floor(d)) return false;
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

template <typename Value>
bool setAsWritten(void* o, Value v) {
  static_cast<AsWritten<Value>*>(o)->value = std::move(v);
  return true;
}

const Ops& AsWritten<std::string>::jsonOps() {
  static const Ops ops{
      "text",
      keepOnNull,
      refuseBoolean,
      refuseInteger,
      refuseUnsigned,
      refuseNumber,
      [](void* o, std::string& v) {
        return takeText(static_cast<AsWritten<std::string>*>(o)->value.emplace(), v);
      },
      refuseContainer,
      refuseContainer,
      noMember,
      noElement,
      true,
  };
  return ops;
}

const Ops& AsWritten<bool>::jsonOps() {
  static const Ops ops{
      "boolean", keepOnNull, [](void* o, bool v) { return setAsWritten<bool>(o, v); },
      refuseInteger, refuseUnsigned, refuseNumber, refuseString, refuseContainer, refuseContainer, noMember,
      noElement, true,
  };
  return ops;
}

// A generic value holds every number as a double, which is what is written.
bool integerAsWritten(void* o, double d) {
  std::int64_t v = 0;
  return wholeNumberAsWritten(d, v) && setAsWritten<std::int64_t>(o, v);
}

const Ops& AsWritten<std::int64_t>::jsonOps() {
  static const Ops ops{
      "integer", keepOnNull, refuseBoolean,
      [](void* o, std::int64_t v) { return integerAsWritten(o, static_cast<double>(v)); },
      [](void* o, std::uint64_t v) { return integerAsWritten(o, static_cast<double>(v)); },
      integerAsWritten, refuseString, refuseContainer, refuseContainer, noMember, noElement, true,
  };
  return ops;
}

const Ops& AsWritten<double>::jsonOps() {
  static const Ops ops{
      "number", keepOnNull, refuseBoolean,
      [](void* o, std::int64_t v) { return setAsWritten<double>(o, static_cast<double>(v)); },
      [](void* o, std::uint64_t v) { return setAsWritten<double>(o, static_cast<double>(v)); },
      [](void* o, double v) { return setAsWritten<double>(o, v); },
      refuseString, refuseContainer, refuseContainer, noMember, noElement, true,
  };
  return ops;
}

template <>
const Ops& elementAsWrittenOps<std::string>() {
  static const Ops ops = [] {
    Ops quiet = kTextOps;
    quiet.quiet = true;
    return quiet;
  }();
  return ops;
}

template <>
const Ops& elementAsWrittenOps<bool>() {
  static const Ops ops = [] {
    Ops quiet = kBooleanOps;
    quiet.quiet = true;
    return quiet;
  }();
  return ops;
}

bool integerElementAsWritten(void* o, double d) { return wholeNumberAsWritten(d, *static_cast<std::int64_t*>(o)); }

template <>
const Ops& elementAsWrittenOps<std::int64_t>() {
  static const Ops ops{
      "integer", keepOnNull, refuseBoolean,
      [](void* o, std::int64_t v) { return integerElementAsWritten(o, static_cast<double>(v)); },
      [](void* o, std::uint64_t v) { return integerElementAsWritten(o, static_cast<double>(v)); },
      integerElementAsWritten, refuseString, refuseContainer, refuseContainer, noMember, noElement, true,
  };
  return ops;
}

template <>
const Ops& elementAsWrittenOps<double>() {
  static const Ops ops = [] {
    Ops quiet = kNumberOps;
    quiet.quiet = true;
    return quiet;
  }();
  return ops;
}

bool keyMatchesFolded(std::string_view key, std::string_view name) { return unicode::EqualFold(key, name); }

bool isAscii(std::string_view s) {
  // Eight bytes at a time: this runs over every document read.
  std::uint64_t high = 0;
  std::size_t at = 0;
  for (; s.size() - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, 8);
    high |= word;
  }
  for (; at < s.size(); ++at) high |= static_cast<unsigned char>(s[at]);
  return (high & 0x8080808080808080u) == 0;
}

bool equalAsciiFold(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

util::Status readInto(std::string_view text, Target root, bool strict) {
  const std::optional<std::string> mended = mendStrings(text);
  if (mended) text = *mended;
  EventReader reader(root, strict);
  // strict = false: stop after the first value and leave the rest of the input unread.
  const bool ok =
      nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/false);
  if (!ok) return util::Error{"json: " + (reader.error.empty() ? std::string("invalid JSON") : reader.error)};
  if (reader.firstMisfit) return util::Error{*reader.firstMisfit};
  return {};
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
  if (const auto invalid = FirstParseError(rendered)) {
    return fail("json: the value written for " + std::string(where) + " is not valid JSON (" +
                invalid->message + ")");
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

std::optional<ParseError> FirstParseError(std::string_view text) {
  Validator check;
  if (nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, /*strict=*/true)) return std::nullopt;
  return check.parseError ? *check.parseError : ParseError{0, "", check.error};
}

}  // namespace jsonmap
