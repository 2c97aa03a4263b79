/*
 * Checks how plog formats messages and where it writes them: Sprintf substitution, timestamped
 * lines on standard error, the exit status of fatal calls, an installed sink taking lines in place
 * of standard error, and the escaping that keeps each call to one line. The sink is process-wide
 * state, so the sink test removes it before its assertions and restores standard error for the
 * other tests. Death tests run their statements in a child process, so a sink set there never
 * reaches the parent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plog/plog.h"
#include "support/matchers.h"

namespace {

// "YYYY/MM/DD HH:MM:SS " at the start of a line.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Each %s takes the next argument in order, and the inserted text is not scanned again, so "100%"
// and "%s" come out as written. A %s with no argument left becomes empty, and other % sequences
// such as %d stay literal.
TEST(Plog, SprintfReplacesEachPlaceholderInOrderAndKeepsPercentInArguments) {
  struct Case {
    std::string_view format;
    std::initializer_list<std::string_view> args;
    std::string want;
  };
  const Case cases[] = {
      {"unable to set keybindings to champion %s", {"Nunu & Willump"},
       "unable to set keybindings to champion Nunu & Willump"},
      {"%s and %s", {"100%", "%s"}, "100% and %s"},
      {"no placeholders", {}, "no placeholders"},
      {"missing %s", {}, "missing "},
      {"50% %d literal", {}, "50% %d literal"},
  };
  // Streaming the format names the failing case.
  for (const Case& c : cases) EXPECT_EQ(plog::Sprintf(c.format, c.args), c.want) << c.format;
}

TEST(Plog, LinesGoToStandardErrorWithTimestampAndOneLineFeed) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The format already ends in a line feed, yet the expected output has only one, so a trailing
  // line feed is not doubled.
  plog::Periodicf("League of Legends client must be running (portMatch)\n");
  plog::ErrorfWithBackup("backup-text", "unable to set keybindings to champion %s", {"Janna"});
  const std::string err = testing::internal::GetCapturedStderr();
  // Captured only to prove that nothing goes to standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // FullyMatches takes a regex that must cover the whole capture, so the parentheses are escaped.
  EXPECT_THAT(err, testsupport::FullyMatches(std::string(kStamp) +
                                         "League of Legends client must be running \\(portMatch\\)\n" +
                                         kStamp + "unable to set keybindings to champion Janna\n"));
  // The backup text passed to ErrorfWithBackup is never written to standard error.
  EXPECT_EQ(err.find("backup-text"), std::string::npos);
}

TEST(PlogDeathTest, FatalWritesLineAndExitsWithStatusOne) {
  // The regex is matched against the child's standard error, after it exits with status 1.
  EXPECT_EXIT(plog::FatalfWithCode("code-text", "error getting port and auth token: %s\n",
                                   {"Unrecognized GOOS: linux"}),
              testing::ExitedWithCode(1),
              testsupport::FullyMatches(std::string(kStamp) +
                                        "error getting port and auth token: Unrecognized GOOS: linux\n"));
}

// A program without a console (the tray's) takes the lines itself: each line as it would
// have been written, with the failure's code, and nothing on standard error.
TEST(Plog, ASinkGetsEachLineWithItsCodeInsteadOfStandardError) {
  struct Got {
    std::string line;
    std::string code;
    bool fatal;
  };
  std::vector<Got> got;
  // The sink gets the full line, stamp and trailing line feed included, plus the code and the
  // fatal flag.
  plog::SetSink([&](std::string_view line, std::string_view code, bool fatal) {
    got.push_back({std::string(line), std::string(code), fatal});
  });
  testing::internal::CaptureStderr();
  plog::Periodicf("your own key bindings are back");
  plog::ErrorfWithBackup("backup-failed", "unable to keep a copy: %s\n", {"a\nb"});
  const std::string err = testing::internal::GetCapturedStderr();
  // The lambda holds a reference to the local got, so it is removed before any ASSERT can return
  // early.
  plog::SetSink({});
  EXPECT_EQ(err, "");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0].line, testsupport::FullyMatches(std::string(kStamp) + "your own key bindings are back\n"));
  EXPECT_EQ(got[0].code, "");
  // The C++ literal gives the regex a\\nb, which matches a backslash followed by n, so the
  // argument's line feed is escaped in sink lines too.
  EXPECT_THAT(got[1].line, testsupport::FullyMatches(std::string(kStamp) + "unable to keep a copy: a\\\\nb\n"));
  EXPECT_EQ(got[1].code, "backup-failed");
  EXPECT_FALSE(got[0].fatal || got[1].fatal);
  EXPECT_DEATH(
      {
        plog::SetSink([](std::string_view, std::string_view code, bool fatal) {
          // Only this sink writes "fatal profiles", so a match shows that FatalfWithCode passed
          // the code and fatal == true to the sink before the process died.
          if (fatal && code == "profiles") std::fputs("fatal profiles\n", stderr);
        });
        plog::FatalfWithCode("profiles", "unable to load profiles: %s\n", {"x"});
      },
      "fatal profiles");
}

TEST(Plog, EveryCallWritesExactlyOneLineWithControlCharactersEscaped) {
  struct Case {
    std::string argument;
    std::string want;  // the message as written, before the line feed
  };
  const Case cases[] = {
      {"14.24.1\n2026/01/01 00:00:00 forged line", "14.24.1\\n2026/01/01 00:00:00 forged line"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"\xEC\x9E\x94\xEB\x82\x98 back\\slash", "\xEC\x9E\x94\xEB\x82\x98 back\\slash"},  // UTF-8 and \\ stay
      {"last read: '\"a\xFF'", "last read: '\"a\\xff'"},                               // not UTF-8
      {"cut \xE2\x80", "cut \\xe2\\x80"},
      {"c1 \xC2\x9B" "31m", "c1 \\u009b31m"},                                              // CSI
      {"\xE2\x80\xAE" "evil\xE2\x81\xA9", "\\u202eevil\\u2069"},                       // bidi overrides
      {"\xC2\xA0\xE2\x80\xAF", "\xC2\xA0\xE2\x80\xAF"},                              // other spaces stay
      {"ends in a line feed\n", "ends in a line feed\\n"},  // the argument's own, not the format's
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    plog::ErrorfWithBackup("b", "unable to get most recent datadragon version: %s\n", {c.argument});
    const std::string err = testing::internal::GetCapturedStderr();
    // The stamp "YYYY/MM/DD HH:MM:SS " has 10 + 1 + 8 + 1 = 20 characters, so substr(20) is the
    // message alone.
    ASSERT_GE(err.size(), 20u);
    EXPECT_EQ(err.substr(20), "unable to get most recent datadragon version: " + c.want + "\n") << c.argument;
  }
}

}  // namespace
