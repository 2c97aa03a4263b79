// Running a listing command under its limits, with real child processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "process/process.h"
#include "support/bounds.h"
#include "support/support.h"

namespace {

// Whether `pid` is still a live process (a zombie left for init counts as ended).
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(ProcessLimits, AToolThatHangsIsEndedWithEverythingItStarted) {
  testsupport::TempDir dir;
  const std::string pidFile = (dir.path() / "pid").string();
  const process::Limits limits{std::chrono::milliseconds(300), process::kMaxOutput};
  struct Case {
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"sleep 30", "sh did not finish within 300 ms"},
      {"exec >&-; sleep 30", "sh did not finish within 300 ms"},  // closes its output, keeps running
      {"echo partial; sleep 30", "sh did not finish within 300 ms"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto out = process::Output("sh", {"-c", c.script}, limits);
    ASSERT_FALSE(out.ok()) << c.script;
    EXPECT_EQ(out.error().message, c.want);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testsupport::Bound(std::chrono::seconds(20))) << c.script;
  }
  // The tool writes its child's number only once it has started it, which on a busy machine
  // may take longer than 300 ms: a limit as long as a start may take.
  const process::Limits longer{testsupport::Bound(std::chrono::milliseconds(2000)), process::kMaxOutput};
  auto out = process::Output("sh", {"-c", "sleep 30 & echo $! > '" + pidFile + "'; wait"}, longer);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message, process::TimeLimitError("sh", longer).message);
  const std::string written = testsupport::ReadFile(pidFile);
  ASSERT_FALSE(written.empty()) << "the tool did not start its child within " << longer.time.count() << " ms";
  const int grandchild = std::stoi(written);
  EXPECT_TRUE(testsupport::Eventually([&] { return !running(grandchild); }, std::chrono::seconds(10)))
      << "the tool's own children end with it";
}

TEST(ProcessLimits, OutputPastTheBoundFailsTheListing) {
  const process::Limits limits{process::kTimeLimit, 100000};
  auto over = process::Output("head", {"-c", "100001", "/dev/zero"}, limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "head output exceeds 100000 bytes");
  auto endless = process::Output("yes", {}, limits);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().message, "yes output exceeds 100000 bytes");
  auto at = process::Output("head", {"-c", "100000", "/dev/zero"}, limits);
  ASSERT_TRUE(at.ok()) << at.error().message;
  EXPECT_EQ(at.value().size(), 100000u);
  EXPECT_EQ(process::TimeLimitError("wmic", {}).message, "wmic did not finish within 30 s");
  EXPECT_EQ(process::OutputLimitError("wmic", {}).message, "wmic output exceeds 8388608 bytes");
}

}  // namespace
