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

}  // namespace
