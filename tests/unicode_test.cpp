#include <gtest/gtest.h>

#include "unicode/unicode.h"

namespace {

TEST(Unicode, ToLowerUsesSimpleMappingForAllOfUnicode) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"JANNA", "janna"},
      {"Nunu & Willump", "nunu & willump"},
      {"\xC3\x89LISE", "\xC3\xA9lise"},           // ÉLISE -> élise
      {"\xC4\xB0", "i"},                           // U+0130 simple lower-case is plain i
      {"\xE2\x84\xAA", "k"},                       // KELVIN SIGN -> k
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},    // ΣΟ -> σο (no final-sigma context rule)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // DESERET CAPITAL LONG I (4-byte form)
      {"\xC3\x9F", "\xC3\x9F"},                    // ß has no simple mapping
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode::ToLower(c.in), c.want) << c.in;
}

TEST(Unicode, InvalidBytesPassThroughUnchanged) {
  const std::string cases[] = {
      "A\xFF" "B",        // not a lead byte
      "\x80Z",            // stray continuation
      "\xC3",             // truncated
      "\xC0\xC1",         // overlong lead bytes
      "\xED\xA0\x80",     // surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
  };
  for (const std::string& in : cases) {
    std::string want = in;
    for (char& c : want)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(unicode::ToLower(in), want);
  }
}

TEST(Unicode, EqualFoldMatchesSimpleCaseFolding) {
  EXPECT_TRUE(unicode::EqualFold("gameId", "GAMEID"));
  EXPECT_TRUE(unicode::EqualFold("sKin", "\xC5\xBFkin"));    // LONG S folds to s
  EXPECT_TRUE(unicode::EqualFold("kelvin", "\xE2\x84\xAA" "elvin"));
  EXPECT_FALSE(unicode::EqualFold("i", "\xC4\xB0"));        // U+0130 has no simple folding
  EXPECT_FALSE(unicode::EqualFold("gameId", "gameIds"));
  EXPECT_FALSE(unicode::EqualFold("a\xFF", "a\xFE"));
  EXPECT_TRUE(unicode::EqualFold("a\xFF", "A\xFF"));
}

// What wmic prints: UTF-16LE with or without a byte-order mark becomes UTF-8; single-byte
// output (the usual case) is left byte for byte as it is.
TEST(Unicode, CommandOutputInUtf16BecomesUtf8) {
  const auto le = [](std::u16string_view units) {
    std::string out;
    for (const char16_t u : units) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\xFF\xFE" + le(u"--app-port=1\r\n"), "--app-port=1\r\n"},
      {le(u"--app-port=1\r\n"), "--app-port=1\r\n"},                        // no byte-order mark
      {"\xFF\xFE" + le(u"C:/\uC794\uB098 \U0001F600"), "C:/\xEC\x9E\x94\xEB\x82\x98 \xF0\x9F\x98\x80"},
      {le(u"\uC794\uB098 --app-port=2 x"), "\xEC\x9E\x94\xEB\x82\x98 --app-port=2 x"},  // mostly ASCII
      {"\xFF\xFE" + le(u"a") + "\xD8\xD8" + le(u"b"), "a\xEF\xBF\xBD" "b"},  // lone surrogate
      {"\xFF\xFE" + le(u"a") + "b", "a\xEF\xBF\xBD"},                         // odd last byte
      {"\xFF\xFE", ""},
      {"CommandLine\r\n--app-port=1\r\n", "CommandLine\r\n--app-port=1\r\n"},
      {"caf\xE9 --app-port=1", "caf\xE9 --app-port=1"},                       // Latin-1 stays raw
      {"\xEC\x9E\x94\xEB\x82\x98", "\xEC\x9E\x94\xEB\x82\x98"},      // UTF-8 stays
      {"", ""},
      {"ab", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode::DecodeCommandOutput(c.in), c.want) << c.in;
}

}  // namespace
