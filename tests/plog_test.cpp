#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plog/plog.h"
#include "support/matchers.h"

namespace {

// "YYYY/MM/DD HH:MM:SS " at the start of a line.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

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
  for (const Case& c : cases) EXPECT_EQ(plog::Sprintf(c.format, c.args), c.want) << c.format;
}

TEST(Plog, LinesGoToStandardErrorWithTimestampAndOneLineFeed) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  plog::Periodicf("League of Legends client must be running (portMatch)\n");
  plog::ErrorfWithBackup("backup-text", "unable to set keybindings to champion %s", {"Janna"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(err, testsupport::FullyMatches(std::string(kStamp) +
                                         "League of Legends client must be running \\(portMatch\\)\n" +
                                         kStamp + "unable to set keybindings to champion Janna\n"));
  EXPECT_EQ(err.find("backup-text"), std::string::npos);
}

TEST(PlogDeathTest, FatalWritesLineAndExitsWithStatusOne) {
  EXPECT_EXIT(plog::FatalfWithCode("code-text", "error getting port and auth token: %s\n",
                                   {"Unrecognized GOOS: linux"}),
              testing::ExitedWithCode(1),
              testsupport::FullyMatches(std::string(kStamp) +
                                        "error getting port and auth token: Unrecognized GOOS: linux\n"));
}

}  // namespace
