// A profiles file's mistake in words, at its line, for the page's banner.
#include "page/mistake.h"

#include <gtest/gtest.h>

#include <string>

#include "profiles/profiles.h"

namespace {

struct Case {
  const char* text;
  std::size_t line;
  const char* words;
};

// The text must fail to parse; the parser's own message is what Explain turns into words, and ""
// is passed if it parsed after all.
page::Mistake explained(const std::string& text) {
  auto parsed = profiles::Parse(text);
  EXPECT_FALSE(parsed) << text;
  return page::Explain(text, parsed ? "" : parsed.error().message);
}

TEST(PageMistake, SaysWhatIsWrongInWordsAtItsLine) {
  const Case cases[] = {
      {"{\n  \"profiles\": {\n    \"Ahri\": { \"evtSmartCastSpell1\": \"[q]\", },\n  }\n}\n", 3,
       "a comma before `}`; remove it"},
      {"{\n  \"profiles\": {\n    \"Ahri\": { \"evtSmartCastSpell1\": \"[q]\" }\n    \"Lux\": {}\n  }\n}\n", 3,
       "a comma is missing here, before `\"`; add one"},
      {"{\n  profiles: {}\n}\n", 2, "`profiles` without double quotes; write it as \"profiles\""},
      {"{\n  'profiles': {}\n}\n", 2, "single quotes; JSON needs double quotes (\")"},
      {"{\n  // mine\n  \"profiles\": {}\n}\n", 2, "a comment; a JSON file has none, remove it"},
      {"{\n  \"keepRunning\": True\n}\n", 2, "`True`: write true or false in small letters"},
      {"{\n  \"profiles\": {\n", 2, "the file ends too early: a `}` or `]` (or a `\"`) is missing at its end; add it"},
  };
  for (const Case& c : cases) {
    const page::Mistake mistake = explained(c.text);
    EXPECT_EQ(mistake.line, c.line) << c.text;
    EXPECT_EQ(mistake.words, c.words) << c.text;
  }
}

TEST(PageMistake, AProfilesMistakeKeepsItsWordsAndFindsTheLineOfWhatItNames) {
  const std::string text = "{\n  \"profiles\": {\n    \"Ahri\": {\n      \"evtCastSpel1\": \"[q]\"\n    }\n  }\n}\n";
  const page::Mistake mistake = explained(text);
  EXPECT_EQ(mistake.line, 3u);  // the profile named first
  EXPECT_NE(mistake.words.find("unknown event \"evtCastSpel1\""), std::string::npos) << mistake.words;

  EXPECT_EQ(page::Explain(std::string("\xFF\xFE{\0}\0", 6), "the file is UTF-16; save it as UTF-8").line, 0u);
}

}  // namespace
