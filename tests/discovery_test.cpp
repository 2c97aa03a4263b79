#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "discovery/discovery.h"
#include "support/support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using testsupport::FakeListing;

// Printed on standard output, not logged; tests expect it once each time the client goes from
// found to missing.
constexpr const char* kNotice = "Please open the League of Legends client\n";
// The name is what error messages show, as in "Unable to get current windows processes".
const opsys::OpSys kWindows{opsys::OpSys_WINDOWS, "windows"};
const opsys::OpSys kMac{opsys::OpSys_MAC, "darwin"};

// Puts the listing stand-ins first on PATH for the test's own process.
class Discovery : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // getenv returns null when PATH is unset; it is kept as empty so TearDown still has a value to
    // set back.
    savedPath_ = path ? path : "";
    usePath(testsupport::PathWith(dir_.path()));
    // Without this, a notice shown by an earlier test would suppress the notice in the next one.
    discovery::clientErrorDisplayed = false;
  }
  void TearDown() override { usePath(savedPath_); }
  // Overwrites any existing PATH; the listing programs that discovery starts are looked up through
  // it.
  static void usePath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  // Declared before listing_ so that it is built first: listing_ is constructed from its path.
  testsupport::TempDir dir_;
  FakeListing listing_{dir_.path()};

 private:
  std::string savedPath_;
};

// Counts overlapping matches, because each search resumes one character after the last match:
// "aaa" holds "aa" twice.
int countOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The lockfile of a client run as administrator: the port and the token of a well-formed
// one, and for any other a reason that never shows the password.
TEST(Lockfile, GivesPortAndTokenOnlyWhenWellFormed) {
  struct Case {
    std::string content;
    std::string port;   // empty: the lockfile is refused
    std::string token;
    std::string error;
  };
  // An empty port marks a refused lockfile, so no accepted case can have an empty port. The last
  // case holds 5 + 4 = 9 colon-separated fields over two lines and is refused as not five.
  const Case cases[] = {
      {"LeagueClient:12345:54321:AbC_d-9:https", "54321", "AbC_d-9", ""},
      {"LeagueClient:12345:054321:AbC_d-9:https\r\n", "054321", "AbC_d-9", ""},
      {"LeagueClient:12345:54321:AbC_d-9", "", "", "the lockfile does not hold five fields"},
      {"LeagueClient:12345:54321:AbC_d-9:https:extra", "", "", "the lockfile does not hold five fields"},
      {"", "", "", "the lockfile does not hold five fields"},
      {"LeagueClient:12345::AbC_d-9:https", "", "", "the lockfile's port is not a number"},
      {"LeagueClient:12345:5432a:AbC_d-9:https", "", "", "the lockfile's port is not a number"},
      {"LeagueClient:12345:54321::https", "", "", "the lockfile's password is not an access token"},
      {"LeagueClient:12345:54321:AbC d-9:https", "", "", "the lockfile's password is not an access token"},
      {"LeagueClient:12345:54321:AbC_d-9:http", "", "", "the lockfile's protocol is not https"},
      {"LeagueClient:12345:54321:AbC_d-9:https\nLeagueClient:1:2:x:https", "", "",
       "the lockfile does not hold five fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto info = discovery::parseLockfile(c.content);
    // The refused branch also checks the exact reason, which never includes the password.
    if (c.port.empty()) {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error().message, c.error);
    } else {
      ASSERT_TRUE(info) << info.error().message;
      EXPECT_EQ(info.value().port, c.port);
      EXPECT_EQ(info.value().token, c.token);
    }
  }
}

TEST_F(Discovery, ReadsPortAndTokenFromTheListing) {
  struct Case {
    std::string listing;
    std::string port;
    std::string token;
  };
  // The cases trace the scan. A port is the leading digits after "--app-port=", so "0080abc" gives
  // "0080", with no range check (20 digits are kept). A token ends at the first character other
  // than a letter, digit, '_' or '-', so "ab.cd" gives "ab". The first match of each option counts
  // even across lines ("1", "first"). "--riotclient-app-port" has only one dash before "app", so
  // it is never matched. Values of 300000 characters come back whole.
  const Case cases[] = {
      {"CommandLine\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
       "\"--riotclient-auth-token=xyz\" \"--app-port=54321\" \"--remoting-auth-token=AbC_d-9\" \r\n",
       "54321", "AbC_d-9"},
      {"--app-port= --remoting-auth-token=tok", "", "tok"},
      {"--app-port=123 --remoting-auth-token=", "123", ""},
      {"--app-port=1 --remoting-auth-token=ab.cd", "1", "ab"},
      {"--app-port=1 --remoting-auth-token=ab$cd=ef", "1", "ab"},
      {"--app-port=1 \"--remoting-auth-token=tok\"", "1", "tok"},
      {"x--app-port=0080abc--remoting-auth-token=T1", "0080", "T1"},
      {"--riotclient-app-port=999 --app-port=5 --remoting-auth-token=t", "5", "t"},
      {"A --remoting-auth-token=first\nB --app-port=1 --remoting-auth-token=second\nC --app-port=2\n",
       "1", "first"},
      {"--app-port=99999999999999999999 --remoting-auth-token=t", "99999999999999999999", "t"},
      {"--app-port=--app-port=5 --remoting-auth-token=-_-", "", "-_-"},
      {"--app-port=" + std::string(300000, '7') + " --remoting-auth-token=" + std::string(300000, 'x'),
       std::string(300000, '7'), std::string(300000, 'x')},
  };
  for (const Case& c : cases) {
    // One output for one call: the loop makes exactly one listing per case.
    listing_.SetOutputs({c.listing});
    CaptureStdout();
    CaptureStderr();
    auto info = discovery::getClientInfo(kWindows);
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    // An empty port or token still counts as success here, and nothing is printed for any of these
    // listings.
    ASSERT_TRUE(info.ok()) << c.listing << ": " << info.error().message;
    EXPECT_EQ(info.value().port, c.port) << c.listing;
    EXPECT_EQ(info.value().token, c.token) << c.listing;
    EXPECT_EQ(out, "") << c.listing;
    EXPECT_EQ(err, "") << c.listing;
  }
}

TEST_F(Discovery, RunsWmicWithItsFiveArgumentsAndNothingOnStandardInput) {
  listing_.SetOutputs({"--app-port=1 --remoting-auth-token=t"});
  ASSERT_TRUE(discovery::getClientInfo(kWindows).ok());
  EXPECT_EQ(listing_.LastArguments(), "PROCESS\nWHERE\nname='LeagueClientUx.exe'\nGET\ncommandline\n");
  EXPECT_EQ(listing_.LastStdin(), "");
}

TEST_F(Discovery, MacListingGoesThroughPsAndGrep) {
  // A ps line, the grep line and the client line, as the macOS pipeline sees them.
  listing_.SetOutputs({"  1 ??  0:01.00 /sbin/launchd\n" + testsupport::MacGrepLine() +
                       testsupport::MacClientLine("61234", "s3cr3t_T-ok")});
  auto info = discovery::getClientInfo(kMac);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info.value().port, "61234");
  EXPECT_EQ(info.value().token, "s3cr3t_T-ok");
  EXPECT_EQ(listing_.LastArguments(), "-A\n");
}

TEST_F(Discovery, WaitsForTheClientWithOneNoticeThenLogLines) {
  const std::string absent = "CommandLine\r\n\r\n";
  // The first miss prints the notice, and the next two log timestamped "(portMatch)" lines. The
  // fourth call finds the client, which gives four calls and two log lines.
  listing_.SetOutputs({absent, absent, absent, "--app-port=7 --remoting-auth-token=t"});
  CaptureStdout();
  CaptureStderr();
  auto info = discovery::waitForPortAndToken(kWindows, std::chrono::milliseconds(10));
  const std::string out = GetCapturedStdout();
  const std::string err = GetCapturedStderr();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().port, "7");
  EXPECT_EQ(listing_.Calls(), 4);
  EXPECT_EQ(out, kNotice);
  EXPECT_THAT(err, testing::MatchesRegex(
                       "([0-9/]{10} [0-9:]{8} League of Legends client must be running "
                       "\\(portMatch\\)\n){2}"));
  // Finding the client clears the flag, so a later miss shows the notice again.
  EXPECT_FALSE(discovery::clientErrorDisplayed);
}

TEST_F(Discovery, NoticeShowsAgainAfterTheClientWasFoundAndWentAway) {
  const std::string absent = "nothing here";
  // Call 1 prints the notice and call 2 logs portMatch. Call 3 has a port without a token: it logs
  // authMatch and resets the notice. Call 4 prints the notice again. Every call still returns ok.
  listing_.SetOutputs({absent, absent, "--app-port=7", absent});
  CaptureStdout();
  CaptureStderr();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(discovery::getClientInfo(kWindows).ok());
  EXPECT_EQ(GetCapturedStdout(), std::string(kNotice) + kNotice);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(countOf(err, "(portMatch)"), 1);
  EXPECT_EQ(countOf(err, "(authMatch)"), 1) << "the port alone is not enough";
}

TEST_F(Discovery, PortWithoutTokenKeepsWaitingWithoutNotice) {
  // A port without a token never brings the notice, only one authMatch line per miss.
  listing_.SetOutputs({"--app-port=5000", "--app-port=5000", "--app-port=5000 --remoting-auth-token=z"});
  CaptureStdout();
  CaptureStderr();
  auto info = discovery::waitForPortAndToken(kWindows, std::chrono::milliseconds(10));
  EXPECT_EQ(GetCapturedStdout(), "");
  const std::string err = GetCapturedStderr();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().token, "z");
  EXPECT_EQ(countOf(err, "League of Legends client must be running (authMatch)\n"), 2);
}

TEST_F(Discovery, EmptyValuesOnBothOptionsRetrySilently) {
  // Both options present with empty values: the wait retries without printing anything.
  listing_.SetOutputs({"--app-port= --remoting-auth-token=", "--app-port=1 --remoting-auth-token=t"});
  CaptureStdout();
  CaptureStderr();
  auto info = discovery::waitForPortAndToken(kWindows, std::chrono::milliseconds(10));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(listing_.Calls(), 2);
}

TEST_F(Discovery, ListingFailuresEndTheWaitAtOnce) {
  listing_.SetOutputs({"--app-port=1 --remoting-auth-token=t"});
  // A failing listing ends the wait after its first call instead of retrying.
  listing_.SetExitStatus(3);
  auto failed = discovery::waitForPortAndToken(kWindows, std::chrono::milliseconds(10));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Unable to get current windows processes: wmic exited with status 3");
  EXPECT_EQ(listing_.Calls(), 1) << "no retry after an error";

  listing_.SetExitStatus(0);
  // With empty output, grep exits 1, and so does bash, which runs the pipeline.
  listing_.SetOutputs({""});  // grep finds nothing and fails
  auto mac = discovery::getClientInfo(kMac);
  ASSERT_FALSE(mac.ok());
  EXPECT_EQ(mac.error().message, "Unable to get current mac processes: bash exited with status 1");

  // A folder that does not exist leaves neither wmic nor its PowerShell fallback startable.
  usePath(dir_.path().string() + "/nowhere");
  auto missing = discovery::getClientInfo(kWindows);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "Unable to get current windows processes: cannot start wmic: No such file or directory; "
            "cannot start powershell.exe: No such file or directory")
      << "without wmic the listing asks PowerShell, and without both it names both";

  // No listing is tried; the interval argument is left at its default.
  auto other = discovery::waitForPortAndToken(opsys::OpSys{opsys::OpSys_OTHER, "linux"});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "Unrecognized GOOS: linux");
}

TEST(OpSys, KindsForTheBuildChoices) {
  EXPECT_EQ(opsys::ForPlatform("windows").opSys, opsys::OpSys_WINDOWS);
  EXPECT_EQ(opsys::ForPlatform("windows").name, "windows");
  EXPECT_TRUE(opsys::ForPlatform("macos").IsMac());
  EXPECT_FALSE(opsys::ForPlatform("windows").IsMac());
#if defined(__linux__)
  EXPECT_EQ(opsys::ForPlatform("auto").opSys, opsys::OpSys_OTHER);
  EXPECT_EQ(opsys::ForPlatform("auto").name, "linux");
#endif
}

}  // namespace
