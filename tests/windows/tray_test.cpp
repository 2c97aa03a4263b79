// The tray program's own parts that need no window: its log file, kept under its bound, and
// its Run value in the registry (Wine's, under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tray/tray.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;

// The folder under the system temp path is named by process id and removed first, so every run
// starts empty. It is not created here: the log's folders do not exist until the log makes them.
fs::path tempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  fs::path folder = fs::path(std::wstring(buffer, n)) / (L"champbinds-tray-test-" + std::to_wstring(::GetCurrentProcessId()));
  fs::remove_all(folder);
  return folder;
}

// Capped at 1 MiB; text that cannot be read becomes a marker that makes the later comparisons fail
// and show it, rather than throwing.
std::string read(const fs::path& path) {
  auto text = util::ReadFileBounded(path, std::size_t{1} << 20);
  return text ? text.value() : "(unreadable)";
}

// Each line is 27 to 29 bytes, so the 1000-byte bound is passed within the first forty appends.
// After every append the file must stay within the bound, end with the newest line and begin at
// the start of a line; the first 20 characters are the fixed timestamp every line opens with.
TEST(TrayLog, PastItsBoundTheOlderHalfOfItsLinesIsDropped) {
  const fs::path folder = tempFolder();
  const fs::path path = folder / "champbinds" / "champbinds.log";
  tray::LogFile log(path, 1000);
  std::string last;
  for (int i = 0; i < 200; ++i) {
    last = "2026/12/17 18:00:00 line " + std::to_string(i) + "\n";
    log.Append(last);
    const std::string now = read(path);
    ASSERT_LE(now.size(), 1000u) << i;
    ASSERT_EQ(now.substr(now.size() - last.size()), last) << i;
    ASSERT_EQ(now.compare(0, 20, "2026/12/17 18:00:00 "), 0) << "starts with a whole line: " << now;
  }
  // A log already there is added to, and its size counted from what is on disk.
  tray::LogFile again(path, 1000);
  // A second LogFile on the same path must continue right after the last line already on disk and
  // still keep the bound.
  again.Append("2026/12/17 18:00:01 after a restart\n");
  const std::string after = read(path);
  EXPECT_LE(after.size(), 1000u);
  EXPECT_NE(after.find(last + "2026/12/17 18:00:01 after a restart\n"), std::string::npos) << after;
  fs::remove_all(folder);
}

// The path has a space, so the Run value holds it quoted. The test sets, checks and removes the
// value, matches paths without regard to letter case, and rejects a path elsewhere.
TEST(TrayRun, StartWithWindowsSetsAndRemovesOneQuotedValue) {
  const fs::path exe = L"C:\\Program Files\\champbinds\\champbinds-tray.exe";
  EXPECT_EQ(tray::RunValueData(exe), L"\"C:\\Program Files\\champbinds\\champbinds-tray.exe\"");
  ASSERT_TRUE(tray::SetStartWithWindows(exe, false));
  EXPECT_FALSE(tray::StartsWithWindows(exe));
  ASSERT_TRUE(tray::SetStartWithWindows(exe, true));
  EXPECT_TRUE(tray::StartsWithWindows(exe));
  EXPECT_TRUE(tray::StartsWithWindows(L"c:\\program files\\champbinds\\CHAMPBINDS-TRAY.EXE")) << "paths ignore letter case";
  EXPECT_FALSE(tray::StartsWithWindows(L"D:\\champbinds-tray.exe")) << "a value for a copy elsewhere is not this one's";
  wchar_t data[512];
  // RegGetValueW takes the buffer size in bytes, not characters.
  DWORD size = sizeof data;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", tray::kRunValueName,
                           RRF_RT_REG_SZ, nullptr, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(data), tray::RunValueData(exe));
  ASSERT_TRUE(tray::SetStartWithWindows(exe, false));
  EXPECT_FALSE(tray::StartsWithWindows(exe));
  EXPECT_TRUE(tray::SetStartWithWindows(exe, false)) << "removing what is not there is no failure";
}

}  // namespace
