// The real champbinds executables, run as child processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "support/support.h"

namespace {

// The timestamp that starts each log line: a four-digit year, two-digit month and day, then the
// time to the second, with '/' and ':' as separators.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(ChampbindsBinary, AutoBuildOnLinuxRefusesThePlatform) {
  // Only builds whose platform option is "auto" are checked, and the second skip limits the test
  // to Linux.
  if (std::string_view(CHAMPBINDS_PLATFORM_OPTION) != "auto") GTEST_SKIP() << "built for a client platform";
#if !defined(__linux__)
  GTEST_SKIP() << "only Linux has no client";
#endif
  const auto run = testsupport::Run(CHAMPBINDS_BIN, {}, "", std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 1);
  // The refusal goes to stderr only, with nothing on stdout.
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, testing::MatchesRegex(std::string(kStamp) +
                                             "error getting port and auth token: Unrecognized GOOS: linux\n"));
}

TEST(ChampbindsBinary, MacBuildWaitsTenSecondsForTheClient) {
  testsupport::TempDir dir;
  testsupport::FakeListing listing(dir.path());
  // The fake listing gives one output per call: the first has no client line and the second has
  // it, so the program has to look twice.
  listing.SetOutputs({testsupport::MacGrepLine(),
                      testsupport::MacGrepLine() + testsupport::MacClientLine("1", "tok")});
  const auto started = std::chrono::steady_clock::now();
  const auto run = testsupport::Run(CHAMPBINDS_SIM_BIN, {}, testsupport::PathWith(dir.path()),
                                    std::chrono::seconds(60));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.out, "Please open the League of Legends client\n");
  EXPECT_EQ(listing.Calls(), 2);
  // Two looks with the 10 s retry between them set a lower bound on the time taken.
  EXPECT_GE(waited, std::chrono::seconds(10)) << "the retry waits 10 seconds";
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("must be running")));
  // The token "tok" must never be written to stderr.
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("tok")));
  // Found: the program moves on to the champion data, which nothing serves here.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, testing::MatchesRegex(std::string(kStamp) +
                                             "unable to get most recent datadragon version: Unable "
                                             "to get version list from DataDragon: .*\n"));
}

TEST(ChampbindsBinary, ListingThatCannotRunIsFatal) {
  testsupport::TempDir dir;
  testsupport::FakeListing listing(dir.path());
  // A listing that prints nothing and exits with status 2 makes discovery fail at once, with exit
  // code 1 and nothing on stdout.
  listing.SetOutputs({""});
  listing.SetExitStatus(2);
  const auto run = testsupport::Run(CHAMPBINDS_SIM_BIN, {}, testsupport::PathWith(dir.path()),
                                    std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, testing::MatchesRegex(std::string(kStamp) +
                                             "error getting port and auth token: Unable to get "
                                             "current mac processes: bash exited with status 1\n"));
}

}  // namespace
