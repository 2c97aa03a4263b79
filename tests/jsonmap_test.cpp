/*
 * Exercises jsonmap, which reads JSON into plain structs that list their members in a static
 * jsonFields() tuple of Field{key, member pointer}, and writes such structs back out. Read returns
 * a result with ok(), value() and error().message, and fails on the first member that does not
 * fit, in document order. ReadLenient leaves misfits at their defaults and reads on. The tests pin
 * the integer and double rules, null handling, duplicate and case-folded keys, the nesting and
 * decoded-size bounds, UTF-8 repair, parse-error positions, and how Write orders members, formats
 * numbers, escapes text and checks a type's own MarshalJSON output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "jsonmap/jsonmap.h"

namespace {

using jsonmap::Field;

// A small record, used both nested and as a list item, so the error paths can show names and
// indexes.
struct Inner {
  std::int64_t n = 0;
  std::string s;
  static constexpr auto jsonFields() {
    return std::tuple{Field{"n", &Inner::n}, Field{"s", &Inner::s}};
  }
};

// One member of each kind the reader fills: text, boolean, integer, double, record, list, map of
// generic values, a generic value, Empty (an object whose members are ignored) and a list of
// records. Write emits them in this tuple's order.
struct Doc {
  std::string text;
  bool flag = false;
  std::int64_t count = 0;
  double ratio = 0;
  Inner inner;
  std::vector<std::int64_t> list;
  jsonmap::AnyMap map;
  jsonmap::Any any;
  jsonmap::Empty empty;
  std::vector<Inner> records;
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"text", &Doc::text},   Field{"flag", &Doc::flag},   Field{"count", &Doc::count},
        Field{"ratio", &Doc::ratio}, Field{"inner", &Doc::inner}, Field{"list", &Doc::list},
        Field{"map", &Doc::map},     Field{"any", &Doc::any},     Field{"empty", &Doc::empty},
        Field{"records", &Doc::records},
    };
  }
};

// Two keys that differ only in letter case: the first declared wins a folded match.
struct CaseKeys {
  std::string first;
  std::string second;
  static constexpr auto jsonFields() {
    return std::tuple{Field{"aB", &CaseKeys::first}, Field{"Ab", &CaseKeys::second}};
  }
};

// Keys of mixed lengths, declared out of length order, with a pair that folds alike and one
// key past the length the reader indexes.
constexpr const char* kLongKey =
    "aVeryLongMemberNameThatGoesOnAndOnPastEverythingARealDocumentHasInIt";
// jsonFields can name f0 to f5 before they are declared, because a member function body sees the
// whole class.
struct KeyLengths {
  static constexpr auto jsonFields() {
    return std::tuple{Field{"zz", &KeyLengths::f0},   Field{"name", &KeyLengths::f1},
                      Field{"NAME", &KeyLengths::f2}, Field{"k", &KeyLengths::f3},
                      Field{"sk", &KeyLengths::f4},   Field{kLongKey, &KeyLengths::f5}};
  }
  std::string f0, f1, f2, f3, f4, f5;
};

// Write puts MarshalJSON's text in place of a field walk, after checking it, compacting it and
// escaping it.
struct Rendered {
  std::string json;
  std::string MarshalJSON() const { return json; }
};
struct WithRendered {
  Rendered value;
  static constexpr auto jsonFields() { return std::tuple{Field{"value", &WithRendered::value}}; }
};

// A failed read records the failure and returns a default Doc, so the caller's checks still run.
// error() is only touched when the read did not succeed.
Doc readDoc(std::string_view text) {
  auto doc = jsonmap::Read<Doc>(text);
  EXPECT_TRUE(doc.ok()) << text << ": " << (doc.ok() ? "" : doc.error().message);
  return doc.ok() ? doc.value() : Doc{};
}

// Returns an empty message when the read unexpectedly succeeds, which the EXPECT_FALSE has already
// flagged.
std::string readError(std::string_view text) {
  auto doc = jsonmap::Read<Doc>(text);
  EXPECT_FALSE(doc.ok()) << text;
  return doc.ok() ? "" : doc.error().message;
}

// The undeclared "unknown" member is skipped together with its nested content. Generic numbers
// become doubles even when they are whole, as "k":1 shows.
TEST(JsonRead, FillsEveryKind) {
  const Doc d = readDoc(
      R"({"text":"hé","flag":true,"count":-42,"ratio":2.5,"inner":{"n":7,"s":"x"},)"
      R"("list":[1,2],"map":{"k":1,"j":"v"},"any":[1,{"a":null}],"empty":{"x":[1]},)"
      R"("records":[{"n":1},{"s":"y"}],"unknown":{"deep":[1,2,{}]}})");
  EXPECT_EQ(d.text, "hé");
  EXPECT_TRUE(d.flag);
  EXPECT_EQ(d.count, -42);
  EXPECT_EQ(d.ratio, 2.5);
  EXPECT_EQ(d.inner.n, 7);
  EXPECT_EQ(d.inner.s, "x");
  EXPECT_THAT(d.list, testing::ElementsAre(1, 2));
  ASSERT_EQ(d.map.size(), 2u);
  EXPECT_TRUE(d.map.at("k").is_number_float()) << "generic numbers are doubles";
  EXPECT_EQ(d.map.at("j"), "v");
  EXPECT_TRUE(d.any.is_array());
  EXPECT_TRUE(d.any[0].is_number_float());
  EXPECT_TRUE(d.any[1]["a"].is_null());
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].n, 1);
  EXPECT_EQ(d.records[1].s, "y");
}

TEST(JsonRead, IntegerTakesOnlyWholeNumbersWrittenWithoutFractionOrExponent) {
  struct Case {
    std::string number;
    bool fits;
    std::int64_t want;
  };
  // 9223372036854775807 is the int64 maximum, and the next number up is refused. 1.0, 6e2 and 1E2
  // are refused even though they are whole, because only the written form counts.
  const Case cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551616", false, 0},
      {"1.0", false, 0},
      {"6e2", false, 0},
      {"1E2", false, 0},
      {"1.5", false, 0},
      {"\"5\"", false, 0},
      {"true", false, 0},
  };
  for (const Case& c : cases) {
    auto strict = jsonmap::Read<Doc>(R"({"count":)" + c.number + "}");
    EXPECT_EQ(strict.ok(), c.fits) << c.number;
    if (c.fits) {
      EXPECT_EQ(strict.value().count, c.want) << c.number;
    }
    // The lenient read of the same number leaves count at 0 for every misfit (every want of 0
    // above) and still reads the text that follows.
    auto lenient = jsonmap::ReadLenient<Doc>(R"({"count":)" + c.number + R"(,"text":"after"})");
    ASSERT_TRUE(lenient.ok()) << c.number;
    EXPECT_EQ(lenient.value().count, c.want) << c.number;
    EXPECT_EQ(lenient.value().text, "after") << "reading goes on after a misfit";
  }
}

TEST(JsonRead, NumberTakesAnyNumberWithinDoubleRange) {
  EXPECT_EQ(readDoc(R"({"ratio":6e2})").ratio, 600.0);
  EXPECT_EQ(readDoc(R"({"ratio":-3})").ratio, -3.0);
  // 18446744073709551616 is 2^64, which a double holds exactly.
  EXPECT_EQ(readDoc(R"({"ratio":18446744073709551616})").ratio, 18446744073709551616.0);
  EXPECT_THAT(readError(R"({"ratio":"1"})"), testing::HasSubstr("ratio"));
  // Beyond a double: refused, also inside a generic value.
  EXPECT_FALSE(jsonmap::Read<Doc>(R"({"ratio":1e400})").ok());
  EXPECT_FALSE(jsonmap::Read<Doc>(R"({"any":[1e400]})").ok());
}

// null leaves text, booleans, numbers and records at their earlier values, but empties lists, maps
// and generic values.
TEST(JsonRead, NullEmptiesListsMapsAndGenericsButLeavesOtherTargets) {
  // Duplicate members apply in document order, so an earlier value shows what null keeps.
  const Doc d = readDoc(
      R"({"text":"t","text":null,"flag":true,"flag":null,"count":5,"count":null,)"
      R"("ratio":1.5,"ratio":null,"inner":{"n":3},"inner":null,"list":[1],"list":null,)"
      R"("map":{"a":1},"map":null,"any":"x","any":null,"empty":null,"records":[{}],"records":null})");
  EXPECT_EQ(d.text, "t");
  EXPECT_TRUE(d.flag);
  EXPECT_EQ(d.count, 5);
  EXPECT_EQ(d.ratio, 1.5);
  EXPECT_EQ(d.inner.n, 3);
  EXPECT_TRUE(d.list.empty());
  EXPECT_TRUE(d.map.empty());
  EXPECT_TRUE(d.any.is_null());
  EXPECT_TRUE(d.records.empty());
  EXPECT_TRUE(jsonmap::Read<Doc>("null").ok());
  // A top-level null is accepted and leaves the target at its default, here 0.
  EXPECT_EQ(jsonmap::Read<std::int64_t>("null").value(), 0);
}

TEST(JsonRead, DuplicateObjectMembersMergeIntoTheRecordAndLaterValuesWin) {
  // A repeated record member is merged into the existing record rather than replacing it, so inner
  // keeps n from the first occurrence and takes s from the second. A repeated integer takes the
  // later value, and the two map objects merge into keys a and b.
  const Doc d = readDoc(R"({"inner":{"n":1},"inner":{"s":"b"},"count":1,"count":2,"map":{"a":1},"map":{"b":2}})");
  EXPECT_EQ(d.inner.n, 1);
  EXPECT_EQ(d.inner.s, "b");
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(d.map.size(), 2u);
}

TEST(JsonRead, MisfitsLeaveTargetsAndTheFirstInDocumentOrderIsReported) {
  struct Case {
    std::string doc;
    std::string want;
  };
  // Messages read "json: cannot read <JSON kind> into <field kind> field <path>". Swapping the
  // order of the first two documents swaps which misfit is reported, and a whole-document misfit
  // is named "value".
  const Case cases[] = {
      {R"({"ratio":"a","count":1.5})", "json: cannot read string into number field ratio"},
      {R"({"count":1.5,"ratio":"a"})", "json: cannot read number into integer field count"},
      {R"({"inner":{"s":7}})", "json: cannot read number into text field inner.s"},
      {R"({"records":[{},{"n":"x"}]})", "json: cannot read string into integer field records[1].n"},
      {R"({"list":[1,"two",3]})", "json: cannot read string into integer field list[1]"},
      {R"({"list":{}})", "json: cannot read object into list field list"},
      {R"({"map":[]})", "json: cannot read array into map field map"},
      {R"({"empty":[]})", "json: cannot read array into object field empty"},
      {R"({"inner":"x"})", "json: cannot read string into object field inner"},
      {R"({"flag":0})", "json: cannot read number into boolean field flag"},
      {R"([1])", "json: cannot read array into object value"},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.doc), c.want) << c.doc;

  auto lenient = jsonmap::ReadLenient<Doc>(R"({"list":[1,"two",3],"count":"x","text":"kept"})");
  ASSERT_TRUE(lenient.ok());
  // In lenient mode the string in the list becomes 0 in its own slot, so later items keep their
  // indexes, and count stays 0 after "x".
  EXPECT_THAT(lenient.value().list, testing::ElementsAre(1, 0, 3)) << "a misfit keeps its place";
  EXPECT_EQ(lenient.value().text, "kept");
}

TEST(JsonRead, MembersMatchExactKeyFirstThenFirstFieldIgnoringCase) {
  struct Case {
    std::string doc;
    std::string first;
    std::string second;
  };
  // An exact key match wins. Otherwise the first declared field whose key matches ignoring case
  // takes the value, so "AB" and "ab" both go to aB, which is declared before Ab. "a b" matches
  // nothing and is skipped.
  const Case cases[] = {
      {R"({"aB":"1","Ab":"2"})", "1", "2"},
      {R"({"Ab":"2"})", "", "2"},
      {R"({"AB":"3"})", "3", ""},
      {R"({"ab":"4"})", "4", ""},
      {R"({"ab":"4","aB":"5"})", "5", ""},  // later members overwrite in document order
      {R"({"a b":"6"})", "", ""},
  };
  for (const Case& c : cases) {
    auto r = jsonmap::Read<CaseKeys>(c.doc);
    ASSERT_TRUE(r.ok()) << c.doc;
    EXPECT_EQ(r.value().first, c.first) << c.doc;
    EXPECT_EQ(r.value().second, c.second) << c.doc;
  }
  // Folding works inside nested records too: Inner and N reach inner.n.
  EXPECT_EQ(readDoc(R"({"COUNT":3,"Inner":{"N":4}})").inner.n, 4);

  std::string longUpper = kLongKey;
  // longUpper is the upper-case form of the long key, so the fold must also work for a key longer
  // than the reader indexes.
  for (char& c : longUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each name is paired with the index of the one field it should fill, or -1 for none. "NAME"
  // hits f2 exactly, while "Name" and "nAME" fold onto f1, the first declared. The Kelvin and
  // long-s cases show that folding follows Unicode and not only ASCII, and that a key's byte
  // length cannot decide a match.
  const std::pair<std::string, int> named[] = {
      {"zz", 0},      {"ZZ", 0},      {"name", 1}, {"NAME", 2},   {"Name", 1},
      {"nAME", 1},    {"k", 3},       {"K", 3},    {"\u212a", 3},  // KELVIN SIGN folds onto k
      {"\u017fk", 4},  // LONG S folds onto s: three bytes that match a two-byte key
      {kLongKey, 5},  {longUpper, 5}, {"x", -1},   {"names", -1}, {"", -1},
  };
  for (const auto& [name, field] : named) {
    auto r = jsonmap::Read<KeyLengths>("{\"" + name + "\":\"v\"}");
    ASSERT_TRUE(r.ok()) << name;
    const std::string got[] = {r.value().f0, r.value().f1, r.value().f2,
                               r.value().f3, r.value().f4, r.value().f5};
    // Exactly one field, or none, receives "v"; every other field must stay empty.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], i == field ? "v" : "") << name << " field " << i;
  }
}

TEST(JsonRead, ReadsOnlyTheFirstValueAndRefusesEmptyOrMalformedInput) {
  // Only the first JSON value is read and anything after it is ignored, so "12 garbage" gives 12
  // and the second object is never seen.
  EXPECT_EQ(jsonmap::Read<std::int64_t>("12 garbage").value(), 12);
  EXPECT_EQ(jsonmap::Read<std::int64_t>(" 40\n").value(), 40);
  EXPECT_EQ(readDoc(R"({"count":1} {"count":2})").count, 1);
  EXPECT_EQ(readDoc(R"({"count":1}])").count, 1);
  // Empty or blank text, truncation, single quotes, a trailing comma and an invalid byte all fail
  // with a "json: " message.
  for (std::string_view bad : {"", "   ", "{", R"({"count":})", "nul", "{'a':1}", "[1,]", "\xFF"}) {
    auto r = jsonmap::Read<Doc>(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_THAT(r.error().message, testing::StartsWith("json: ")) << bad;
  }
  EXPECT_FALSE(jsonmap::Read<jsonmap::Any>(std::string(5000, '[') + std::string(5000, ']')).ok())
      << "deep nesting is refused";
}

// The first parse error of a text that must be one JSON value: the byte it stopped at (the
// position counts it; the end of the text counts as one more), the text read up to it and
// the parser's words without their tag.
TEST(JsonParseError, GivesWhereTheTextStopsBeingJsonAndTheToken) {
  // at is the byte the parser stopped on, and words is a phrase its message must contain.
  const struct {
    std::string_view text;
    char at;
    const char* words;
  } cases[] = {
      {R"({"a":1,})", '}', "unexpected '}'"},
      {"{\n  \"a\" 1}", '1', "unexpected number literal"},
      {"[1] x", 'x', "invalid literal"},
      {R"({"a": tru})", '}', "invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = jsonmap::FirstParseError(c.text);
    ASSERT_TRUE(error);
    ASSERT_GT(error->position, 0u);
    ASSERT_LE(error->position, c.text.size());
    // The position is 1-based and counts the stopping byte. In {"a":1,} the '}' is the eighth
    // byte, so position is 8 and index 7 holds it.
    EXPECT_EQ(c.text[error->position - 1], c.at);
    EXPECT_THAT(error->token, testing::EndsWith(std::string(1, c.at)));
    EXPECT_THAT(error->message, testing::StartsWith("parse error at line "));
    EXPECT_THAT(error->message, testing::HasSubstr(c.words));
  }
  // The text {"a" is four bytes, and the end counts as one more, which gives 5.
  EXPECT_EQ(jsonmap::FirstParseError("{\"a\"").value().position, 5u) << "past the end of the text";
  // Well-formed single values, with surrounding whitespace or as a bare null, produce no error.
  for (std::string_view good : {R"({"a":[1,2]})", "  {}\n", "null"}) EXPECT_FALSE(jsonmap::FirstParseError(good)) << good;
}

// Nesting: every outside document stops at one fixed depth, before any tree is walked.
TEST(JsonRead, NestingPastTheBoundIsRefusedAsSuch) {
  // Levels alternate between an object member and an array, and the innermost value is a string
  // whose brackets must not count as nesting. For example, 2 levels give {"a":["[{[{"]}.
  const auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "[" : R"({"a":)";
    text += R"("[{[{")";
    for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "]" : "}";
    return text;
  };
  // Exactly kMaxNesting levels pass, both as a tree and as a generic value. One level more, or
  // 100000, fails with kTooDeep for the ordered tree as well.
  EXPECT_TRUE(jsonmap::ParseTree<nlohmann::json>(nested(jsonmap::kMaxNesting)).ok());
  EXPECT_TRUE(jsonmap::Read<jsonmap::Any>(nested(jsonmap::kMaxNesting)).ok());
  for (std::size_t levels : {jsonmap::kMaxNesting + 1, std::size_t{100000}}) {
    auto tree = jsonmap::ParseTree<nlohmann::ordered_json>(nested(levels));
    ASSERT_FALSE(tree.ok()) << levels;
    EXPECT_EQ(tree.error().message, jsonmap::kTooDeep) << levels;
    EXPECT_FALSE(jsonmap::Read<jsonmap::Any>(nested(levels)).ok()) << levels;
  }
  auto notJson = jsonmap::ParseTree<nlohmann::json>("{\"a\":");
  ASSERT_FALSE(notJson.ok());
  // A truncated document fails with a message other than kTooDeep, so that text is reserved for
  // depth.
  EXPECT_NE(notJson.error().message, jsonmap::kTooDeep);
}

struct Nested {
  std::map<std::string, std::map<std::string, std::map<std::string, Inner>>> m;
  static constexpr auto jsonFields() { return std::tuple{Field{"m", &Nested::m}}; }
};

TEST(JsonRead, MisfitsDeepInsideMapsNameTheirWholePath) {
  // Map keys join the path with dots like field names, so the misfit three maps deep reads
  // m.a.bb.ccc.n.
  auto r = jsonmap::Read<Nested>(R"({"m":{"a":{"bb":{"ccc":{"n":1.5}}},"z":{}}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "json: cannot read number into integer field m.a.bb.ccc.n");
  auto list = jsonmap::Read<std::vector<Nested>>(R"([{},{"m":{"x":{"y":{"zz":{"s":7}}}}}])");
  ASSERT_FALSE(list.ok());
  // A top-level list contributes only its index, [1], with no name in front.
  EXPECT_EQ(list.error().message, "json: cannot read number into text field [1].m.x.y.zz.s");
}

// Well-formed text, the common case even in sessions full of players' names, is read as it
// is; one fault anywhere in a long document is still found and mended.
TEST(JsonRead, WellFormedInternationalTextStaysAndFaultsAnywhereAreMended) {
  // fffd holds the UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  // Portuguese, Korean, Vietnamese and Turkish names.
  const std::string names =
      "Jo\xC3\xA3o \xEC\x9E\x94\xEB\x82\x98 Ng\xC6\xB0\xE1\xBB\x9Di ch\xC6\xA1i \xC3\x87"
      "a\xC4\x9F"
      "lar";
  struct Case {
    std::string json;  // the value of "text"
    std::string want;
  };
  const Case cases[] = {
      {"\"" + names + "\"", names},
      {R"("an emoji \ud83d\ude00, a quote \" and a backslash \\ud83d")",
       "an emoji \xF0\x9F\x98\x80, a quote \" and a backslash \\ud83d"},
      {"\"" + std::string(40, 'a') + "\\ud83d\"", std::string(40, 'a') + fffd},
      {"\"" + names + std::string(37, 'b') + "\xFF\"", names + std::string(37, 'b') + fffd},
      {"\"" + std::string(41, 'c') + "\\\\\\ude00\"", std::string(41, 'c') + "\\" + fffd},
  };
  for (const Case& c : cases) {
    const Doc doc = readDoc(R"({"text":)" + c.json + R"(,"count":7})");
    EXPECT_EQ(doc.text, c.want) << c.json;
    EXPECT_EQ(doc.count, 7) << c.json;
  }
}

// What the client's own decoders do with broken text inside strings: U+FFFD, in any member,
// declared or not; the rest of the document is read as usual.
TEST(JsonRead, BrokenTextInsideStringsBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string json;  // the value of "text"
    std::string want;
  };
  const Case cases[] = {
      {R"("Ahri \ud83d")", "Ahri " + fffd},                              // a cut emoji
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                         // a proper pair stays
      {R"("\ude00x")", fffd + "x"},                                      // a lone low half
      {R"("\ud83d\u0041")", fffd + "A"},                                 // a high half, then no low one
      {R"("\uD83D\uD83D\uDE00")", fffd + "\xF0\x9F\x98\x80"},           // two highs, then the low
      {"\"a\xFF" "b\"", "a" + fffd + "b"},                               // not a lead byte
      {"\"\xC3\"", fffd},                                               // truncated two-byte form
      {"\"\xE2\x82x\"", fffd + "x"},                                     // truncated three-byte form: one
      {"\"\xC0\xAF\"", fffd + fffd},                                     // overlong: byte by byte
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},                           // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},                 // above U+10FFFF
      {R"("back\\ud83d")", "back\\ud83d"},                               // an escaped backslash, no escape
      {"\"\xEC\x9E\x94\xEB\x82\x98\"", "\xEC\x9E\x94\xEB\x82\x98"},       // valid UTF-8 stays
  };
  for (const Case& c : cases) {
    // Every document also carries a generic map member whose value is a lone low half followed by
    // an invalid byte. Each becomes its own U+FFFD, and count after the mended text is still read.
    const Doc doc = readDoc("{\"map\":{\"x\":\"\\udc00\xFF\"},\"text\":" + c.json + R"(,"count":7})");
    EXPECT_EQ(doc.text, c.want) << c.json;
    EXPECT_EQ(doc.count, 7) << c.json;
    EXPECT_EQ(doc.map.at("x").get<std::string>(), fffd + fffd) << "a generic member too";
  }
  // Names are strings too; undeclared members are mended and ignored.
  EXPECT_EQ(readDoc("{\"\xFF\":1,\"junk\":\"\\ud800\",\"count\":3}").count, 3);
  // A leading byte-order mark is accepted; bytes outside strings and control characters
  // inside them are still errors.
  EXPECT_EQ(readDoc("\xEF\xBB\xBF{\"count\":2}").count, 2);
  for (std::string_view bad : {"{\"count\":1\xFF}", "\xFF{}", "{\"text\":\"a\nb\"}", "{\"text\":\"\\x\"}",
                               "{\"text\":\"\\u12\"}", "{\"text\":\"\xFF"}) {
    EXPECT_FALSE(jsonmap::Read<Doc>(bad).ok()) << bad;
  }
}

// A document within its byte bound can still describe far more than it is: a list of a
// million empty objects is 3 MB of JSON and gigabytes of records.
TEST(JsonRead, WhatADocumentDecodesToIsBounded) {
  // Each "{}," is 3 bytes, so a million of them make about 3 MB of text, yet they decode to more
  // than the 33554432-byte (32 MiB) bound. A million empty strings inside a generic value exceed
  // it too.
  std::string many = R"({"records":[)";
  for (int i = 0; i < 1000000; ++i) many += "{},";
  many += "{}]}";
  EXPECT_EQ(readError(many), "json: the document decodes to more than 33554432 bytes");
  std::string texts = R"({"any":[)";
  for (int i = 0; i < 1000000; ++i) texts += R"("",)";
  texts += R"(""]})";
  EXPECT_EQ(readError(texts), "json: the document decodes to more than 33554432 bytes");
  // Skipped members cost nothing, and a real document is far inside the bound.
  std::string skipped = R"({"unknown":[)";
  // The same million objects under an undeclared member are skipped without counting, so count is
  // still read. A 1 MiB string beside two records stays within the bound.
  for (int i = 0; i < 1000000; ++i) skipped += "{},";
  skipped += R"({}],"count":4})";
  EXPECT_EQ(readDoc(skipped).count, 4);
  EXPECT_EQ(readDoc(R"({"records":[{"n":1},{"n":2}],"text":")" + std::string(1 << 20, 'x') + R"("})").records.size(), 2u);
}

TEST(JsonWrite, RecordsCarryAllFieldsInDeclarationOrder) {
  Doc d;
  d.text = "a";
  d.count = 3;
  d.inner.s = "q";
  d.list = {1, 2};
  // Every field is written, defaults included: an unset double as 0, a generic value as null, a
  // map and Empty as {}, and an empty list as [].
  EXPECT_EQ(jsonmap::Write(d).value(),
            R"({"text":"a","flag":false,"count":3,"ratio":0,"inner":{"n":0,"s":"q"},)"
            R"("list":[1,2],"map":{},"any":null,"empty":{},"records":[]})");
}

TEST(JsonWrite, MapsAndGenericObjectsAreSortedBytewise) {
  auto any = jsonmap::Read<jsonmap::Any>(
      R"({"b":1,"\u00e9":2,"a":{"z":null,"B":[true,"x",1.5]},"A":0})");
  ASSERT_TRUE(any.ok());
  // Keys are ordered by their bytes, so "A" (0x41) comes before "a" (0x61), and "é", whose first
  // byte is 0xC3, comes last. Nested objects are sorted the same way.
  EXPECT_EQ(jsonmap::Write(any.value()).value(),
            R"({"A":0,"a":{"B":[true,"x",1.5],"z":null},"b":1,"é":2})");
}

TEST(JsonWrite, NumbersUseShortestFormPlainInsideTheDecimalRange) {
  struct Case {
    double value;
    std::string want;
  };
  // Numbers use the shortest digits that read back to the same double. They are written plainly
  // from 1e-6 up to just below 1e21, and in exponent form outside that range. -0 keeps its sign.
  // 9007199254740993 is not a double, and the nearest one, 2^53, is what gets printed.
  const Case cases[] = {
      {600.0, "600"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonmap::Write(c.value).value(), c.want) << c.want;
  // NaN and infinity have no JSON form, so writing them fails.
  EXPECT_FALSE(jsonmap::Write(std::nan("")).ok());
  EXPECT_FALSE(jsonmap::Write(std::numeric_limits<double>::infinity()).ok());
}

TEST(JsonWrite, TextsEscapeWhatJsonRequiresPlusHtmlSensitiveCharacters) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"\"\\", R"("\"\\")"},
      {"\n\t\r\b\f\x01\x1f", R"("\n\t\r\b\f\u0001\u001f")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9/\x7f", "\"\xC3\xA9/\x7f\""},
      {"bad\xFF", R"("bad\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonmap::Write(c.in).value(), c.want) << c.want;
}

TEST(JsonWrite, SelfRenderingIsCheckedCompactedAndEscaped) {
  struct Case {
    std::string rendered;
    std::string want;  // empty: the writing fails
  };
  // The rendered text must be exactly one JSON value. It is compacted outside strings and
  // re-escaped like any other text. A bare quote inside a string, a raw control character, an
  // unknown escape, empty text or two values all make Write fail with a message naming the field
  // "value".
  const Case cases[] = {
      {R"("[Shift][e]")", R"({"value":"[Shift][e]"})"},
      {R"("[<]")", R"({"value":"[\u003c]"})"},
      {"\"a&\xE2\x80\xA8\"", R"({"value":"a\u0026\u2028"})"},
      {" [ 1 , \"x y\" ] ", R"({"value":[1,"x y"]})"},
      {R"("[a"b]")", ""},
      {"\"[\x01]\"", ""},
      {R"("[\q]")", ""},
      {"", ""},
      {R"("a" "b")", ""},
  };
  for (const Case& c : cases) {
    auto written = jsonmap::Write(WithRendered{Rendered{c.rendered}});
    if (c.want.empty()) {
      ASSERT_FALSE(written.ok()) << c.rendered;
      EXPECT_THAT(written.error().message, testing::HasSubstr("value")) << c.rendered;
    } else {
      ASSERT_TRUE(written.ok()) << c.rendered << ": " << written.error().message;
      EXPECT_EQ(written.value(), c.want);
    }
  }
}

}  // namespace
