// The Windows process runner and the Windows listing, with a stand-in tool found through PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "discovery/discovery.h"
#include "process/process.h"
#include "support/bounds.h"
#include "util/files.h"
#include "util/unique_handle.h"
#include "util/wide.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// "The system cannot find the file specified" (Wine words it "File not found").
const std::string kNotFound = util::SystemErrorText(ERROR_FILE_NOT_FOUND);
// The arguments the Windows listing gives wmic, as the listing test reads them back from
// wmic.args; the other tests pass them to process::Output so each call looks like the listing's
// own.
const std::vector<std::string> kWmicArgs{"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"};
// Handed to discovery::getClientInfo by the tests that go through discovery rather than calling
// process functions directly.
const opsys::OpSys kWindows{opsys::OpSys_WINDOWS, "windows"};

// The stand-in's path as this build names it: a Linux path when cross-built, served by
// Wine's drive Z:.
fs::path standInPath() {
  // CHAMPBINDS_STANDIN comes from the build; a path starting with '/' is a Linux path when
  // cross-built, so "Z:" is put in front for Wine, e.g. "/b/standin.exe" becomes
  // "Z:/b/standin.exe", and make_preferred then turns its slashes into backslashes.
  std::string path = CHAMPBINDS_STANDIN;
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  return fs::path(path).make_preferred();
}

// Binary and truncating, so files the copied tool echoes (its .out, .err, .status, .sleep) hold
// exactly these bytes with no line-ending translation; if the file cannot be opened nothing is
// written and nothing is reported.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A missing or unreadable file reads as an empty string, because the unopened buffer yields no
// characters.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Widens each byte to two, low byte first, with an optional FF FE mark in front: "A" with the mark
// becomes FF FE 41 00. This is correct UTF-16LE only for ASCII input, which is all the tests pass.
std::string utf16le(const std::string& ascii, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// An empty value removes the variable rather than setting it to empty, so restoring a saved value
// that read as empty (an unset variable) unsets it again.
void setVariable(const wchar_t* name, const std::wstring& value) {
  ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// 32768 wide characters fit the largest value a variable can have plus its terminator; an unset
// variable gives 0 and so an empty string.
std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  return std::wstring(buffer, n);
}

// A process named LeagueClientUx.exe (the stand-in, sleeping) for the whole run: discovery
// lists processes only while the system's snapshot shows one.
class ClientProcess : public testing::Environment {
 public:
  // Runs once before any test: the tool is copied as LeagueClientUx.exe into a folder named after
  // this process id and told to sleep an hour, so it stays alive for the whole run. The command
  // line is a separate writable buffer holding the quoted path, because CreateProcessW may modify
  // the buffer it is given, and the child starts in that folder.
  void SetUp() override {
    const fs::path folder = fs::temp_directory_path() / ("champbinds-client-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path exe = folder / "LeagueClientUx.exe";
    fs::copy_file(standInPath(), exe, fs::copy_options::overwrite_existing);
    writeFile(folder / "LeagueClientUx.sleep", "3600000");
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_NE(::CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.wstring().c_str(), &startup, &info_),
              0);
  }
  // Ends the sleeping process, waits up to 5 s for it to exit, then closes the two handles
  // CreateProcessW returned in info_.
  void TearDown() override {
    ::TerminateProcess(info_.hProcess, 0);
    ::WaitForSingleObject(info_.hProcess, 5000);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }

 private:
  // Filled by CreateProcessW in SetUp; TearDown ends the process and closes both handles.
  PROCESS_INFORMATION info_{};
};
// gtest takes ownership of the environment; initialising a namespace-scope constant with the call
// registers it during static initialisation, before the tests run.
const testing::Environment* const kClientProcess = testing::AddGlobalTestEnvironment(new ClientProcess);

// Two fresh folders, the first of them alone on PATH, and PATHEXT as on Windows.
class Process : public testing::Test {
 protected:
  // PATH and PATHEXT are saved before changing them. The base folder carries the process id and
  // the test name so runs and tests never share files. PATH then holds only first_, so no wmic or
  // powershell from the system can be found and each test decides which tools exist.
  void SetUp() override {
    savedPath_ = variable(L"PATH");
    savedPathExt_ = variable(L"PATHEXT");
    const fs::path base = fs::temp_directory_path() /
                          ("champbinds-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name());
    first_ = base / "first";
    second_ = base / "second";
    fs::create_directories(first_);
    fs::create_directories(second_);
    usePath({first_});
    setVariable(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
  }
  // Restores the environment and removes both folders at once through their common parent; the
  // error_code overload keeps a file that is still locked from throwing out of TearDown.
  void TearDown() override {
    setVariable(L"PATH", savedPath_);
    setVariable(L"PATHEXT", savedPathExt_);
    std::error_code ignored;
    fs::remove_all(first_.parent_path(), ignored);
  }

  // Every folder gets a trailing ';', e.g. {A, B} gives "A;B;"; an empty list gives an empty
  // string and so removes PATH.
  static void usePath(const std::vector<fs::path>& dirs) {
    std::wstring path;
    for (const fs::path& dir : dirs) path += dir.wstring() + L";";
    setVariable(L"PATH", path);
  }
  // The stand-in as `name` (without .exe) in `dir`, printing `out`.
  static void standIn(const fs::path& dir, const std::string& name, const std::string& out) {
    // Overwrites any earlier copy, so a test can place a second tool of the same name in a folder,
    // or change what an existing one prints.
    fs::copy_file(standInPath(), dir / (name + ".exe"), fs::copy_options::overwrite_existing);
    writeFile(dir / (name + ".out"), out);
  }

  // Only first_ is on PATH after SetUp; second_ joins it only when a test calls usePath.
  fs::path first_;
  fs::path second_;

 private:
  // Values read in SetUp; an empty one stands for an unset variable and is unset again in
  // TearDown.
  std::wstring savedPath_;
  std::wstring savedPathExt_;
};

// Each argument is one the Windows command-line quoting rules treat specially: empty, containing
// spaces, a tab or a quote, ending in a backslash, backslashes before a quote, and bytes above
// ASCII. The tool writes each argument it received on its own line in wmic.args, so the expected
// text is the arguments joined with "\n".
TEST_F(Process, ArgumentsArriveExactly) {
  standIn(first_, "wmic", "listing");
  const std::vector<std::string> args = {
      "PROCESS", "name='LeagueClientUx.exe'", "two words", "", "quote\"inside", "trailing\\",
      "back\\\\slashes\\\"quote", "tab\there", "C:\\Program Files\\x\\", "\xED\x95\x9C\xEA\xB8\x80",
  };
  auto out = process::Output("wmic", args);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out.value(), "listing");
  std::string want;
  for (const std::string& a : args) want += a + "\n";
  EXPECT_EQ(readFile(first_ / "wmic.args"), want);
}

TEST_F(Process, SearchesPathInOrderForProgramsOnly) {
  standIn(second_, "wmic", "from the exe in the second folder");
  writeFile(second_ / "wmic.cmd", "@echo from the cmd in the second folder\r\n");
  writeFile(first_ / "wmic.bat", "@echo from the bat in the first folder\r\n");
  usePath({first_, second_});

  // Whatever PATHEXT says, a batch file is never run: cmd.exe would read its arguments.
  for (const wchar_t* pathExt : {L".COM;.EXE;.BAT;.CMD", L".CMD;.BAT;.EXE", L".BAT", L""}) {
    // Whatever PATHEXT lists, and in whatever order, the exe in second_ is run, even though first_
    // comes earlier on PATH and holds a wmic.bat, and second_ holds a wmic.cmd.
    setVariable(L"PATHEXT", pathExt);
    auto out = process::Output("wmic", {});
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), "from the exe in the second folder");
    // Find reports the resolved file; it is compared with fs::equivalent because letter case may
    // differ from the name written here.
    auto found = process::Find("wmic");
    ASSERT_TRUE(found.ok());
    // The name as the file system found it: on Windows letter case does not matter.
    EXPECT_TRUE(fs::equivalent(found.value(), second_ / "wmic.exe")) << found.value();
  }
  // Naming the batch file explicitly does not make it acceptable either.
  EXPECT_FALSE(process::Find("wmic.cmd").ok());

  // Once first_ holds an exe too, the earlier PATH entry wins.
  standIn(first_, "wmic", "from the exe in the first folder");
  auto first = process::Output("wmic", {});
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value(), "from the exe in the first folder");
}

// A download is often run from the Downloads folder, where anything else downloaded can
// sit: no program there, or in a folder a relative PATH entry names, ever runs. The child
// runs in the system folder, not in the folder the program was started from.
TEST_F(Process, ProgramsPlantedInTheCurrentFolderOrARelativePathEntryNeverRun) {
  // Both the current folder and a folder reached only through a relative PATH entry hold an exe, a
  // .bat and a .cmd; the scripts would leave bat.ran or cmd.ran beside themselves (%~dp0 is the
  // script's own folder), and the exe would leave wmic.calls.
  const fs::path downloads = first_.parent_path() / "Downloads";
  const fs::path relative = downloads / "tools";
  fs::create_directories(relative);
  for (const fs::path& dir : {downloads, relative}) {
    standIn(dir, "wmic", "--app-port=6666 --remoting-auth-token=planted");
    writeFile(dir / "wmic.bat", "@echo planted > \"%~dp0bat.ran\"\r\n");
    writeFile(dir / "wmic.cmd", "@echo planted > \"%~dp0cmd.ran\"\r\n");
  }
  // The only absolute PATH entry holds the copy whose token is "real", so the token read back
  // shows which program ran.
  standIn(second_, "wmic", "--app-port=1 --remoting-auth-token=real");
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_NE(::SetCurrentDirectoryW(downloads.wstring().c_str()), 0);
  // "tools", ".", the empty entry and the root-relative "\tools" all resolve against the current
  // folder or drive; only the last entry names a folder by itself.
  setVariable(L"PATH", L"tools;.;;\\tools;" + second_.wstring());

  // The current folder is put back right after the call and before any assertion, so a failing
  // ASSERT cannot leave the remaining tests running in Downloads.
  auto info = discovery::getClientInfo(kWindows);
  ::SetCurrentDirectoryW(std::wstring(saved, savedLength).c_str());
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info.value().token, "real");
  for (const fs::path& dir : {downloads, relative}) {
    // Any run of a planted exe, .bat or .cmd would have left one of these three files in its
    // folder.
    for (const char* mark : {"wmic.calls", "bat.ran", "cmd.ran"}) {
      EXPECT_FALSE(fs::exists(dir / mark)) << (dir / mark).string() << ": a planted program ran";
    }
  }
  // The tool recorded the folder it ran in; it must be the system folder, not Downloads, where the
  // test was standing.
  wchar_t system[MAX_PATH];
  const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_TRUE(fs::equivalent(fs::path(readFile(second_ / "wmic.cwd")), fs::path(std::wstring(system, systemLength))))
      << readFile(second_ / "wmic.cwd");
}

// The client deletes its lockfile when it closes: reading it must not stand in the way,
// nor fail while the client holds it open for deletion.
TEST_F(Process, AFileHeldOpenForDeletionCanBeReadAndDeleted) {
  // The content is laid out like the client's lockfile.
  const fs::path lockfile = first_ / "lockfile";
  writeFile(lockfile, "LeagueClient:1:2:t:https");
  // The handle asks for DELETE and deletes the file when closed, as the client's does. Windows
  // then refuses any other open of the file that does not share delete access, so the read below
  // succeeds only if ReadFileBounded opens it that way.
  util::UniqueHandle held(::CreateFileW(lockfile.wstring().c_str(), GENERIC_READ | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(held);
  auto content = util::ReadFileBounded(lockfile, 4096);
  ASSERT_TRUE(content.ok()) << content.error().message;
  EXPECT_EQ(content.value(), "LeagueClient:1:2:t:https");
  // Closing the last handle deletes the file; if the read had left a handle open, deletion would
  // wait for it and the file would still exist.
  held.reset();
  EXPECT_FALSE(fs::exists(lockfile));

  // One byte past the 4096-byte bound must fail. Only the end of the message is checked, so
  // whatever the message puts in front of the file name is left open.
  writeFile(lockfile, std::string(4097, 'x'));
  auto large = util::ReadFileBounded(lockfile, 4096);
  ASSERT_FALSE(large.ok());
  EXPECT_THAT(large.error().message, testing::EndsWith("lockfile is larger than 4096 bytes"));
}

// With nothing on PATH, Output and Find fail with the same message. It ends in the system's own
// text for ERROR_FILE_NOT_FOUND, which Windows and Wine word differently, hence kNotFound.
TEST_F(Process, FailuresSayWhatHappened) {
  auto missing = process::Output("wmic", kWmicArgs);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, std::string("cannot start wmic: ") + kNotFound);
  auto notFound = process::Find("wmic");
  ASSERT_FALSE(notFound.ok());
  EXPECT_EQ(notFound.error().message, std::string("cannot start wmic: ") + kNotFound);

  standIn(first_, "wmic", "--app-port=1 --remoting-auth-token=t");
  // The tool now prints a valid-looking listing but exits with 3; the output is dropped, and the
  // listing puts its own prefix before the runner's message.
  writeFile(first_ / "wmic.status", "3");
  auto failed = process::Output("wmic", kWmicArgs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "wmic exited with status 3");
  auto listing = discovery::getProcessesWindows();
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().message, "Unable to get current windows processes: wmic exited with status 3");
}

// 5 MiB on standard output and 1 MiB on standard error are far more than a pipe holds. If the
// runner drained one pipe to its end before reading the other, the child would block writing and
// the call would stall. The final '!' shows the output was not cut short, and the equality shows
// no standard error was mixed in.
TEST_F(Process, LargeOutputOnBothStreamsDoesNotStall) {
  std::string out(5 * 1024 * 1024, 'o');
  out.back() = '!';
  standIn(first_, "wmic", out);
  writeFile(first_ / "wmic.err", std::string(1024 * 1024, 'e'));
  auto got = process::Output("wmic", kWmicArgs);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().size(), out.size());
  EXPECT_TRUE(got.value() == out) << "standard error stays out of the result";
}

// The tool prints, then sleeps 30 s against a 500 ms limit. The call must fail with the limit in
// its message and return long before the sleep ends; testsupport::Bound sets how long that may
// take.
TEST_F(Process, AToolPastItsLimitsIsEnded) {
  standIn(first_, "wmic", "partial output");
  writeFile(first_ / "wmic.sleep", "30000");
  const auto started = std::chrono::steady_clock::now();
  auto hung = process::Output("wmic", kWmicArgs, {std::chrono::milliseconds(500), process::kMaxOutput});
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().message, "wmic did not finish within 500 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, testsupport::Bound(std::chrono::seconds(20)));

  // Without the sleep the tool exits at once, so only the 100000-byte output cap under the default
  // time limit can end this call.
  fs::remove(first_ / "wmic.sleep");
  writeFile(first_ / "wmic.out", std::string(300000, 'x'));
  auto flood = process::Output("wmic", kWmicArgs, {process::kTimeLimit, 100000});
  ASSERT_FALSE(flood.ok());
  EXPECT_EQ(flood.error().message, "wmic output exceeds 100000 bytes");
}

// A program file another process holds open without sharing it (as an antivirus scanner may,
// for a moment): the start is tried a second time, and the error says so.
TEST_F(Process, AStartRefusedTwiceSaysItWasTriedTwice) {
  // Opening the exe with share mode 0 makes every other open of it fail while the handle is held,
  // including the one needed to start it. The missing wmic.calls shows the program never ran; once
  // the handle is closed the same call succeeds.
  standIn(first_, "wmic", "");
  util::UniqueHandle held(::CreateFileW((first_ / "wmic.exe").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  auto refused = process::Output("wmic", kWmicArgs);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, testing::StartsWith("cannot start wmic (tried twice): "));
  EXPECT_FALSE(fs::exists(first_ / "wmic.calls"));
  held.reset();
  EXPECT_TRUE(process::Output("wmic", kWmicArgs).ok());
}

// The listing as wmic prints it, with a CommandLine header, CRLF endings and a trailing blank
// line, is checked as single-byte text, as UTF-16LE with a byte order mark, and as UTF-16LE
// without one.
TEST_F(Process, ListingFindsTheClientInUtf16AndSingleByteOutput) {
  const std::string listing =
      "CommandLine\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" \"--app-port=54321\" "
      "\"--remoting-auth-token=AbC_d-9\"\r\n\r\n";
  const std::string outputs[] = {listing, utf16le(listing, true), utf16le(listing, false)};
  for (const std::string& output : outputs) {
    standIn(first_, "wmic", output);
    auto info = discovery::getClientInfo(kWindows);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info.value().port, "54321");
    EXPECT_EQ(info.value().token, "AbC_d-9");
  }
  EXPECT_EQ(readFile(first_ / "wmic.args"), "PROCESS\nWHERE\nname='LeagueClientUx.exe'\nGET\ncommandline\n");
}

// Only powershell is on PATH here; its output is UTF-16LE with a byte order mark, and the exact
// arguments it received are checked afterwards.
TEST_F(Process, WithoutWmicTheListingAsksPowerShell) {
  standIn(first_, "powershell", utf16le("C:/LeagueClientUx.exe --app-port=7 --remoting-auth-token=ps\r\n", true));
  auto info = discovery::getClientInfo(kWindows);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info.value().port, "7");
  EXPECT_EQ(info.value().token, "ps");
  EXPECT_EQ(readFile(first_ / "powershell.args"),
            "-NoProfile\n-NonInteractive\n-Command\n"
            "Get-CimInstance Win32_Process -Filter \"name = 'LeagueClientUx.exe'\" | "
            "Select-Object -ExpandProperty CommandLine\n");

  // A wmic that starts and fails is not replaced by PowerShell.
  standIn(first_, "wmic", "");
  // powershell is still on PATH, so a fallback would have succeeded; the failure shows wmic's own
  // error is kept.
  writeFile(first_ / "wmic.status", "1");
  auto failed = discovery::getProcessesWindows();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Unable to get current windows processes: wmic exited with status 1");
}

// Neither tool exists, so both start errors appear, joined by "; ", the second naming
// powershell.exe with its extension.
TEST_F(Process, WithNeitherToolTheErrorNamesBoth) {
  auto failed = discovery::getProcessesWindows();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, std::string("Unable to get current windows processes: cannot start wmic: ") +
                                        kNotFound + "; cannot start powershell.exe: " + kNotFound);
}

}  // namespace
