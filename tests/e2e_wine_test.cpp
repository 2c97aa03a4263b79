// The real champbinds.exe (built for the simulator: Windows discovery, Data Dragon on
// loopback) under Wine, against the client simulator running here. Wine shares this
// machine's 127.0.0.1; the exe finds the listing stand-in through Wine's PATH (WINEPATH).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "background/ownkeys.h"
#include "keybindings/keybindings.h"
#include "simulator.h"
#include "support/bounds.h"
#include "support/golden_bodies.h"
#include "support/matchers.h"
#include "support/simulated_run.h"
#include "support/support.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::FullyMatches;

constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

using Outcome = testsupport::SimOutcome;

// Waits until `done` holds, keeping the window's output read; `done` must stay true once
// it does (see testsupport::Eventually).
bool Eventually(testsupport::TerminalRun& window, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(90)) {
  return testsupport::Eventually(done, limit, [&](std::chrono::milliseconds tick) { window.RunningAfter(tick); });
}

// The port of the simulator's Data Dragon that the exe under test has built in.
int ddragonPort() {
  const std::string port = environment("CHAMPBINDS_WINDOWS_SIM_DDRAGON_PORT");
  return port.empty() ? CHAMPBINDS_SIM_DDRAGON_PORT : std::stoi(port);
}

// Ends a keeping run as a player does, with Ctrl+C in its window: its exit status, and in
// `shown` all its window showed.
testsupport::RunResult endWithCtrlC(testsupport::TerminalRun& window, std::string& shown) {
  window.Type("\x03");
  testsupport::RunResult result;
  result.exitCode = window.Wait(std::chrono::seconds(30));
  shown = window.shown();
  return result;
}

// A process named LeagueClientUx.exe under Wine (the listing stand-in, sleeping): champbinds
// lists processes only while the system's snapshot shows one.
class ClientProcess {
 public:
  ClientProcess() {
    fs::create_directories(folder_.path() / "client");
    const fs::path exe = folder_.path() / "client" / "LeagueClientUx.exe";
    fs::copy_file(environment("CHAMPBINDS_WINDOWS_STANDIN"), exe);
    testsupport::WriteFile(folder_.path() / "client" / "LeagueClientUx.sleep", "3600000");
    run_ = std::make_unique<testsupport::TerminalRun>(environment("CHAMPBINDS_WINE_RUN"), std::vector<std::string>{exe.string()});
    testsupport::Eventually([&] { return running(); }, std::chrono::seconds(30));
  }
  bool running() const { return fs::exists(folder_.path() / "client" / "LeagueClientUx.calls"); }

 private:
  testsupport::TempDir folder_;
  std::unique_ptr<testsupport::TerminalRun> run_;
};

class WindowsExe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!environment("CHAMPBINDS_WINDOWS_STANDIN").empty() && !environment("CHAMPBINDS_WINE_RUN").empty()) {
      client_ = std::make_unique<ClientProcess>();
    }
  }
  static void TearDownTestSuite() { client_.reset(); }

  void SetUp() override {
    if (environment("CHAMPBINDS_WINDOWS_SIM_BIN").empty() || environment("CHAMPBINDS_WINE_RUN").empty()) {
      GTEST_SKIP() << "run by the Windows build's tests, which name the exe and Wine";
    }
    ASSERT_TRUE(client_ && client_->running()) << "the stand-in client process did not start";
  }

  static std::unique_ptr<ClientProcess> client_;

  // Runs the exe against the simulator playing `script`; `prepare` may change the listing
  // folder (with wmic.exe and its wmic.out in it) before the exe starts.
  Outcome run(const std::string& script, const std::function<void(const fs::path&)>& prepare = {},
              const std::string& championsFile = CHAMPBINDS_CHAMPION_FIXTURE) {
    return withSimulator(script, prepare, championsFile, [](const std::vector<std::string>& env) {
      return testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                              {environment("CHAMPBINDS_WINDOWS_SIM_BIN")}, "",
                              std::chrono::seconds(90), env);
    });
  }

  // The same with `launch` starting the exe, given the environment it needs (the listing
  // stand-in on Wine's PATH), and returning how it ended. `untilSeen`: each step of the script
  // lasts until the exe has seen it (a keeping run, however slowly it looks).
  Outcome withSimulator(
      const std::string& script, const std::function<void(const fs::path&)>& prepare,
      const std::string& championsFile,
      const std::function<testsupport::RunResult(const std::vector<std::string>&)>& launch,
      bool untilSeen = false) {
    clientsim::Options options =
        testsupport::SimulatorOptions(script, dir_.path(), ddragonPort(), championsFile);
    std::string error;
    options.windowsStandIn = environment("CHAMPBINDS_WINDOWS_STANDIN");
    options.stepsUntilSeen = untilSeen;
    clientsim::Simulator sim(options);
    Outcome outcome;
    if (!sim.Start(error)) {
      ADD_FAILURE() << error;
      return outcome;
    }
    sim_ = &sim;
    if (prepare) prepare(dir_.path());
    outcome.run = launch({"WINEPATH=" + clientsim::WinePath(dir_.path())});
    sim.Stop();
    sim_ = nullptr;
    outcome.requests = sim.requests();
    outcome.token = sim.token();
    return outcome;
  }

  // What a keeping run showed and how it ended, and the keys the client held after it.
  struct Kept {
    Outcome outcome;    // its exit status in outcome.run
    std::string shown;  // all its window showed
    std::string held;   // the client's input settings once it had ended
  };

  // A keeping run (--keep-running, with --profiles `profiles` where one is named) in a console
  // window of its own, against the simulator playing `script`: `before` is called once the
  // simulator serves, with the exe's environment; `during` once the run has started, to wait
  // for what the case is about. Then Ctrl+C ends the run, as a player does.
  Kept keepRunning(const std::string& script, const std::optional<fs::path>& profiles,
                   const std::function<void(testsupport::TerminalRun&)>& during,
                   const std::function<void(const std::vector<std::string>&)>& before = {}) {
    Kept kept;
    kept.outcome = withSimulator(script, {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
      if (before) before(env);
      std::vector<std::string> args{environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--keep-running"};
      if (profiles) args.insert(args.end(), {"--profiles", clientsim::WinePath(*profiles)});
      testsupport::TerminalRun window(environment("CHAMPBINDS_WINE_RUN"), args, env);
      during(window);
      const testsupport::RunResult result = endWithCtrlC(window, kept.shown);
      kept.held = sim_->InputSettings();
      return result;
    }, true);
    return kept;
  }

  testsupport::TempDir dir_;
  clientsim::Simulator* sim_ = nullptr;  // while one runs: for `prepare`
};

std::unique_ptr<ClientProcess> WindowsExe::client_;

TEST_F(WindowsExe, JannaFlowThroughWmic) {
  const Outcome o = run("janna");
  EXPECT_FALSE(o.run.timedOut);
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "");
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(testsupport::ReadFile(dir_.path() / "wmic.args"),
            "PROCESS\nWHERE\nname='LeagueClientUx.exe'\nGET\ncommandline\n");

  testsupport::ExpectJannaFlow(o);  // with the credentials from the UTF-16 listing
}

TEST_F(WindowsExe, RefusedUpdatesLogOneUtf8LinePerIteration) {
  // Janna under her Korean name, which has no profile of its own.
  std::string champions = testsupport::ReadFile(CHAMPBINDS_CHAMPION_FIXTURE);
  const std::string english = "\"name\": \"Janna\"";
  ASSERT_NE(champions.find(english), std::string::npos);
  champions.replace(champions.find(english), english.size(), "\"name\": \"\xEC\x9E\x94\xEB\x82\x98\"");
  testsupport::TempDir data;
  testsupport::WriteFile(data.path() / "champion.json", champions);

  const Outcome o = run("patch204", {}, (data.path() / "champion.json").string());
  EXPECT_EQ(o.run.exitCode, 0);
  EXPECT_EQ(o.run.out, "");
  const auto patches = o.client("PATCH");
  ASSERT_GE(patches.size(), 2u);
  for (const auto& p : patches) EXPECT_EQ(p.body, golden::kDefaultBody);
  std::string want;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    want += std::string(kStamp) + "unable to set keybindings to champion \xEC\x9E\x94\xEB\x82\x98\n";
  }
  EXPECT_THAT(o.run.err, FullyMatches(want)) << "LF line ends, UTF-8 bytes";
}

TEST_F(WindowsExe, WithoutWmicPowerShellListsTheClient) {
  const Outcome o = run("1 Lobby\n0 InProgress\n", [](const fs::path& dir) {
    fs::rename(dir / "wmic.exe", dir / "powershell.exe");
    fs::rename(dir / "wmic.out", dir / "powershell.out");
  });
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(testsupport::ReadFile(dir_.path() / "powershell.args"),
            "-NoProfile\n-NonInteractive\n-Command\n"
            "Get-CimInstance Win32_Process -Filter \"name = 'LeagueClientUx.exe'\" | "
            "Select-Object -ExpandProperty CommandLine\n");
  ASSERT_FALSE(o.client().empty());
  EXPECT_NE(o.client().front().status, 401);
}

// The client starts a few seconds after champbinds: the first look, with no client process,
// lists nothing and prints the notice; the next one finds it.
TEST_F(WindowsExe, WaitsForTheClientWithTheNoticeOnStandardOutput) {
  client_.reset();
  std::thread starter;
  const Outcome o = run("0 InProgress\n", [&](const fs::path&) {
    starter = std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      client_ = std::make_unique<ClientProcess>();
    });
  });
  if (starter.joinable()) starter.join();
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "Please open the League of Legends client\n");
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(testsupport::ReadFile(dir_.path() / "wmic.calls"), "1\n") << "no listing before the client runs";
}

TEST_F(WindowsExe, FatalErrorsEndWithStatusOneWithoutWaitingForEnter) {
  struct Case {
    std::string script;
    std::function<void(const fs::path&)> prepare;
    std::string line;
  };
  const Case cases[] = {
      {"ddragon-empty", {}, "unable to get most recent datadragon version: No versions found\n"},
      {"0 InProgress\n", [](const fs::path& dir) { testsupport::WriteFile(dir / "wmic.status", "5"); },
       "error getting port and auth token: Unable to get current windows processes: wmic exited with "
       "status 5\n"},
      {"0 InProgress\n", [](const fs::path& dir) { fs::remove(dir / "wmic.exe"); },
       "error getting port and auth token: Unable to get current windows processes: cannot start "
       "wmic: .+; cannot start powershell.exe: .+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome o = run(c.script, c.prepare);
    EXPECT_FALSE(o.run.timedOut);
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + c.line));
    EXPECT_THAT(o.run.err, Not(HasSubstr("Press Enter")));
    EXPECT_TRUE(o.client().empty());
  }
}

// A client that takes the session request and answers nothing, or a byte at a time: the
// request's 30 s bound ends the watcher as on Linux (so this test takes a minute).
TEST_F(WindowsExe, AClientThatStallsOrTricklesTimesOut) {
  for (const char* script : {"0 stall\n", "0 trickle\n"}) {
    SCOPED_TRACE(script);
    const Outcome o = run(script);
    EXPECT_FALSE(o.run.timedOut);
    EXPECT_EQ(o.run.exitCode, 0);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err,
                FullyMatches(std::string(kStamp) +
                             "champion select watcher stopped: Error performing GetGameSession "
                             "request: the request did not complete within 30 s\n"));
  }
}

// A window of its own (the exe double-clicked): after an error it stays, asking for Enter,
// until the player has read why; a key pressed before the question does not answer it. In
// every other case the program ends by itself.
TEST_F(WindowsExe, AnErrorKeepsAWindowOfItsOwnOpenUntilEnter) {
  enum class Console { kOwn, kSharedWithCmd, kStandardErrorToFile };
  struct Case {
    const char* name;
    std::string script;
    Console console;
    bool waits;
    int status;
    std::string line;  // what the window (or the file) shows before any prompt
  };
  const Case cases[] = {
      {"fatal end", "ddragon-empty", Console::kOwn, true, 1,
       "unable to get most recent datadragon version"},
      {"watcher stopped by an error", "2 ChampSelect champion=40\n0 gone\n", Console::kOwn, true, 0,
       "champion select watcher stopped: Error "},
      {"the game started", "1 ChampSelect champion=40\n0 InProgress\n", Console::kOwn, false, 0,
       ""},
      {"console shared with cmd", "ddragon-empty", Console::kSharedWithCmd, false, 1,
       "unable to get most recent datadragon version"},
      {"standard error redirected", "ddragon-empty", Console::kStandardErrorToFile, false, 1,
       "unable to get most recent datadragon version"},
  };
  const std::string exe = environment("CHAMPBINDS_WINDOWS_SIM_BIN");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir logs;
    const fs::path errFile =
        c.console == Console::kStandardErrorToFile ? logs.path() / "err" : fs::path();
    std::string shown;
    const Outcome o = withSimulator(
        c.script, {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
          const std::vector<std::string> args =
              c.console == Console::kSharedWithCmd
                  ? std::vector<std::string>{"cmd", "/c", clientsim::WinePath(exe)}
                  : std::vector<std::string>{exe};
          testsupport::TerminalRun window(environment("CHAMPBINDS_WINE_RUN"), args, env, errFile);
          window.Type("\r");  // pressed while the window shows nothing
          if (c.waits) {
            EXPECT_TRUE(window.WaitFor("Press Enter to close", std::chrono::seconds(60)))
                << window.shown();
            EXPECT_TRUE(window.RunningAfter(std::chrono::seconds(3))) << window.shown();
            window.Type("\r");
          }
          testsupport::RunResult result;
          result.exitCode = window.Wait(std::chrono::seconds(60));
          shown = window.shown();
          if (!errFile.empty()) result.err = testsupport::ReadFile(errFile);
          return result;
        });
    EXPECT_EQ(o.run.exitCode, c.status) << shown;
    EXPECT_EQ(shown.find("Press Enter to close") != std::string::npos, c.waits) << shown;
    EXPECT_THAT(errFile.empty() ? shown : o.run.err, HasSubstr(c.line));
    EXPECT_THAT(o.run.err, Not(HasSubstr("Press Enter")));
  }
}

// A winhttp.dll that another download left in the folder the player runs champbinds from is
// never loaded, even where the loader looks beside the exe first for a DLL it imports (the
// override makes Wine do so, as Windows does for a DLL that is not a known one).
TEST_F(WindowsExe, AWinHttpDllBesideTheExeNeverRuns) {
  testsupport::TempDir downloads;
  const fs::path exe = downloads.path() / "champbinds.exe";
  fs::copy_file(environment("CHAMPBINDS_WINDOWS_SIM_BIN"), exe);
  fs::copy_file(environment("CHAMPBINDS_PLANTED_DLL"), downloads.path() / "winhttp.dll");
  const Outcome o = withSimulator("janna", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](std::vector<std::string> env) {
    env.push_back("WINEDLLOVERRIDES=winhttp=n,b");
    return testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), {exe.string()}, "", std::chrono::seconds(90), env);
  });
  EXPECT_FALSE(fs::exists(downloads.path() / "planted.ran")) << "the planted DLL ran";
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.err, "");
  testsupport::ExpectJannaFlow(o);
}

// The folder the player runs champbinds from, and a folder a relative PATH entry names,
// may hold anything else downloaded: a wmic there never runs, as a program or as a batch
// file (each leaves a mark if it does), while the one on an absolute PATH entry does.
TEST_F(WindowsExe, AWmicPlantedWhereThePlayerRunsChampbindsNeverRuns) {
  testsupport::TempDir downloads;
  const fs::path relative = downloads.path() / "tools";
  fs::create_directories(relative);
  for (const fs::path& dir : {downloads.path(), relative}) {
    fs::copy_file(environment("CHAMPBINDS_WINDOWS_STANDIN"), dir / "wmic.exe");
    testsupport::WriteFile(dir / "wmic.out", "--app-port=1 --remoting-auth-token=planted");
    testsupport::WriteFile(dir / "wmic.bat", "@echo planted > \"%~dp0bat.ran\"\r\n");
  }
  const Outcome o = withSimulator("janna", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](std::vector<std::string> env) {
    env.front().replace(0, std::string("WINEPATH=").size(), "WINEPATH=tools;.;");
    return testsupport::Run("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", downloads.path().string(),
                                        environment("CHAMPBINDS_WINE_RUN"), environment("CHAMPBINDS_WINDOWS_SIM_BIN")},
                            "", std::chrono::seconds(90), env);
  });
  for (const fs::path& dir : {downloads.path(), relative}) {
    EXPECT_FALSE(fs::exists(dir / "wmic.calls")) << dir << ": the planted wmic.exe ran";
    EXPECT_FALSE(fs::exists(dir / "bat.ran")) << dir << ": the planted wmic.bat ran";
  }
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.err, "");
  testsupport::ExpectJannaFlow(o);
}

// A client run as administrator: wmic lists it with an empty command line. The lockfile in
// the folder it runs from gives the port and the token; without a well-formed one champbinds
// says why it keeps waiting, instead of asking the player to open a client that is open.
TEST_F(WindowsExe, AClientRunAsAdministratorIsFoundThroughItsLockfile) {
  testsupport::TempDir install;
  const fs::path folder = install.path() / "Riot Games" / "League of L\xC3\xA9gendes";
  fs::create_directories(folder);
  fs::copy_file(environment("CHAMPBINDS_WINDOWS_STANDIN"), folder / "LeagueClientUx.exe");
  testsupport::WriteFile(folder / "LeagueClientUx.sleep", "300000");
  testsupport::TerminalRun client(environment("CHAMPBINDS_WINE_RUN"), {(folder / "LeagueClientUx.exe").string()});
  testsupport::Eventually([&] { return fs::exists(folder / "LeagueClientUx.calls"); }, std::chrono::seconds(30));
  ASSERT_TRUE(fs::exists(folder / "LeagueClientUx.calls")) << "the stand-in client did not start";

  // What wmic prints for a process whose command line it may not read.
  const auto hiddenCommandLine = [&](const std::string& lockfile) {
    return [&, lockfile](const fs::path& dir) {
      testsupport::WriteFile(dir / "wmic.out", "CommandLine  \r\n\r\n");
      fs::remove(folder / "lockfile");
      if (lockfile.empty()) return;
      std::string content = lockfile;
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"<port>", std::to_string(sim_->clientPort())},
                                        {"<token>", sim_->token()}}) {
        if (const auto at = content.find(name); at != std::string::npos) content.replace(at, name.size(), value);
      }
      testsupport::WriteFile(folder / "lockfile", content);
    };
  };

  const Outcome found = run("janna", hiddenCommandLine("LeagueClient:4242:<port>:<token>:https"));
  EXPECT_EQ(found.run.exitCode, 0) << found.run.err;
  EXPECT_EQ(found.run.out, "");
  EXPECT_EQ(found.run.err, "");
  testsupport::ExpectJannaFlow(found);  // with the lockfile's token

  const std::string waiting = std::string(kStamp) +
                              "League of Legends client is running, but champbinds cannot read its command "
                              "line: run champbinds as administrator\n";
  for (const char* lockfile : {"", "LeagueClient:4242:<port>:<token>:http", "LeagueClient:4242:<port>:<token>!:https"}) {
    SCOPED_TRACE(lockfile);
    // Long enough for the first attempt and perhaps the second, ten seconds later.
    const Outcome o = withSimulator("janna", hiddenCommandLine(lockfile), CHAMPBINDS_CHAMPION_FIXTURE,
                                    [](const std::vector<std::string>& env) {
                                      return testsupport::RunFor(environment("CHAMPBINDS_WINE_RUN"),
                                                                 {environment("CHAMPBINDS_WINDOWS_SIM_BIN")}, "",
                                                                 std::chrono::seconds(12), env);
                                    });
    EXPECT_TRUE(o.run.timedOut) << "still waiting";
    EXPECT_EQ(o.run.out, "") << "no notice: the client is open";
    EXPECT_THAT(o.run.err, FullyMatches("(" + waiting + "){1,2}"));
    EXPECT_THAT(o.run.err, Not(HasSubstr(o.token)));
    EXPECT_TRUE(o.client().empty());
  }
}

TEST_F(WindowsExe, TheTokenAppearsInNoOutput) {
  const Outcome o = run("1 ChampSelect champion=40 patch=204\n0 gone\n");
  ASSERT_EQ(o.token.size(), 22u);
  EXPECT_THAT(o.run.out, Not(HasSubstr(o.token)));
  EXPECT_THAT(o.run.err, Not(HasSubstr(o.token)));
  EXPECT_THAT(o.run.err, HasSubstr("unable to set keybindings to champion Janna\n"));
}

// The roaming application-data folder of the Wine prefix's user: the profiles file's usual
// place for the exe.
fs::path roamingFolder() {
  const fs::path users = fs::path(environment("CHAMPBINDS_WINEPREFIX")) / "drive_c" / "users";
  std::error_code ignored;
  for (const auto& user : fs::directory_iterator(users, ignored)) {
    if (user.path().filename() != "Public" && fs::is_directory(user.path() / "AppData" / "Roaming")) {
      return user.path() / "AppData" / "Roaming";
    }
  }
  return {};
}

// What a keeping run knows of the player's keys, in the roaming folder, and the record of what
// was sent beside it: removed when the test starts and ends, so that each starts as a new
// player.
class OwnKeysFile {
 public:
  OwnKeysFile() : path_(roamingFolder() / "champbinds" / "own-key-bindings.json") { clear(); }
  ~OwnKeysFile() { clear(); }
  void clear() const {
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(path_.parent_path() / "sent-bodies.json", ignored);
  }
  const fs::path& path() const { return path_; }
  bool pending() const {
    if (!fs::exists(path_)) return false;
    return nlohmann::json::parse(testsupport::ReadFile(path_))["restorePending"].get<bool>();
  }

 private:
  fs::path path_;
};

// A player's profiles file at its usual place, the roaming folder, removed at the end.
class UsualProfiles {
 public:
  explicit UsualProfiles(const std::string& content) : path_(roamingFolder() / "champbinds" / "profiles.json") {
    fs::create_directories(path_.parent_path());
    testsupport::WriteFile(path_, content);
  }
  ~UsualProfiles() {
    std::error_code ignored;
    fs::remove_all(path_.parent_path(), ignored);
  }
  UsualProfiles(const UsualProfiles&) = delete;
  UsualProfiles& operator=(const UsualProfiles&) = delete;

 private:
  fs::path path_;
};

TEST_F(WindowsExe, ProfilesFromTheRoamingFolderGiveTheirBodies) {
  ASSERT_FALSE(roamingFolder().empty()) << "no roaming folder in " << environment("CHAMPBINDS_WINEPREFIX");
  {
    UsualProfiles profiles(golden::kJannaFile);
    const Outcome o = run("janna");
    EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
    EXPECT_EQ(o.run.err, "");
    testsupport::ExpectJannaFlow(o);
  }
  UsualProfiles broken("{\"profiles\": {\"Ahri\": {\"evtCastSpell1\": \"[q\"}}}");
  const Outcome o = run("janna");
  EXPECT_EQ(o.run.exitCode, 1);
  EXPECT_EQ(o.run.out, "");
  EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) +
                                      "unable to load profiles: C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Roaming\\\\"
                                      "champbinds\\\\profiles\\.json: profile \"Ahri\": the binding of "
                                      "\"evtCastSpell1\", \"\\[q\", is not in the key notation: an unclosed \\[\n"));
  EXPECT_TRUE(o.requests.empty());
}

// Arguments arrive as UTF-16: a champion's name with an ampersand and a folder with a letter
// outside ASCII come through whole, and the saved profile is what the next game sends.
TEST_F(WindowsExe, SaveTakesTheClientsKeysUnderAnyName) {
  testsupport::TempDir home;
  const fs::path file = home.path() / "Zo\xC3\xAB" / "profiles.json";
  const std::string windowsFile = clientsim::WinePath(file);
  const auto withArgs = [&](std::vector<std::string> args) {
    return [args = std::move(args)](const std::vector<std::string>& env) {
      std::vector<std::string> all{environment("CHAMPBINDS_WINDOWS_SIM_BIN")};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<std::string> utf8 = env;
      utf8.push_back("LC_ALL=C.UTF-8");
      return testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), all, "", std::chrono::seconds(90), utf8);
    };
  };
  std::string held;
  const Outcome saved = withSimulator("0 Lobby\n", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
    auto result = withArgs({"--profiles", windowsFile, "--save", "Nunu & Willump"})(env);
    held = sim_->InputSettings();
    return result;
  });
  EXPECT_EQ(saved.run.exitCode, 0) << saved.run.err;
  EXPECT_EQ(saved.run.out, "Saved profile \"Nunu & Willump\" (17 events bound) to " + windowsFile + "\n");
  EXPECT_EQ(saved.run.err, "");
  EXPECT_THAT(testsupport::ReadFile(file), HasSubstr("\"Nunu & Willump\": {\n      \"evtCastSpell1\": \"[q]\",\n"));

  // Another player's keys in the client: Nunu locked in gets the saved ones.
  std::string after;
  const Outcome game = withSimulator(
      "1 Lobby\n3 ChampSelect champion=20\n0 InProgress\n", {}, CHAMPBINDS_CHAMPION_FIXTURE,
      [&](const std::vector<std::string>& env) {
        sim_->SetInputSettings(R"({"GameEvents": {"evtCastSpell1": "[1]"}})");
        auto result = withArgs({"--profiles", windowsFile})(env);
        after = sim_->InputSettings();
        return result;
      });
  EXPECT_EQ(game.run.exitCode, 0) << game.run.err;
  EXPECT_EQ(game.run.err, "");
  const auto original = nlohmann::json::parse(held)["GameEvents"];
  const auto now = nlohmann::json::parse(after)["GameEvents"];
  for (const auto& [key, value] : now.items()) EXPECT_EQ(value, original[key]) << key;
  EXPECT_EQ(now.size(), 28u);
}

TEST_F(WindowsExe, ListHelpVersionAndUsageErrors) {
  const std::string exe = environment("CHAMPBINDS_WINDOWS_SIM_BIN");
  const std::string wine = environment("CHAMPBINDS_WINE_RUN");
  const auto run = [&](const std::string& option) {
    return testsupport::Run(wine, {exe, option}, "", std::chrono::seconds(60));
  };
  const auto list = run("--list");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out, testsupport::FullyMatches("Profiles file: C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Roaming\\\\champbinds\\\\"
                                                  "profiles\\.json \\(not there: built-in profiles only\\)\n\n"
                                                  "default \\(built in\\)\n(.|\n)*"));
  const auto help = run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--profiles FILE"));
  EXPECT_THAT(help.out, HasSubstr("\\AppData\\Roaming\\champbinds\\profiles.json\n"));
  const auto version = run("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "champbinds 0.1.0\n");
  const auto usage = run("--bogus");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_THAT(usage.err, HasSubstr("Usage: champbinds"));
}

// A module loaded in a process, as the modules tool lists it.
struct LoadedModule {
  std::string name;                  // in lower case, as all of these
  bool wines = false;                // a DLL of Wine's own
  std::vector<std::string> imports;  // the DLLs it imports, at load or delayed
};

// The modules loaded in the running process whose executable is named `exe`.
std::vector<LoadedModule> loadedModules(const std::string& exe) {
  const auto listed = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), {environment("CHAMPBINDS_WINDOWS_MODULES"), exe},
                                       "", std::chrono::seconds(60));
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::string text = listed.out;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<LoadedModule> modules;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    LoadedModule module;
    std::string kind;
    if (!std::getline(fields, module.name, '\t') || !std::getline(fields, kind, '\t')) continue;
    module.wines = kind == "wine";
    for (std::string name; fields >> name;) module.imports.push_back(name);
    modules.push_back(std::move(module));
  }
  return modules;
}

// What brings a window library (user32.dll, gdi32.dll) into a console program other than
// Wine's own DLLs: a console program that has one no longer gets the console's logoff and
// shutdown events, which put the player's keys back. "" when neither is loaded, or each only
// because DLLs of Wine's own import it (Wine's winhttp.dll imports user32 itself); else, a line
// for each module that brings one in, the program itself first (the list's first).
std::string windowLibrariesNotWines(const std::vector<LoadedModule>& modules) {
  std::string found;
  for (const std::string library : {"user32.dll", "gdi32.dll"}) {
    const auto named = [&](const LoadedModule& m) {
      return std::find(m.imports.begin(), m.imports.end(), library) != m.imports.end();
    };
    if (!modules.empty() && named(modules.front())) found += "the program imports " + library + "\n";
    if (std::none_of(modules.begin(), modules.end(), [&](const LoadedModule& m) { return m.name == library; })) continue;
    if (std::none_of(modules.begin(), modules.end(), named)) found += library + " is loaded, and no module imports it\n";
    for (const LoadedModule& m : modules) {
      if (named(m) && !m.wines) found += m.name + ", not Wine's own, imports " + library + "\n";
    }
  }
  return found;
}

// Kept running in a console window of its own: two games, each ending with the player's own
// keys, then Ctrl+C typed in the window during the next champion select puts them back
// before the end, without asking for Enter. By then the program has made its requests of the
// client and of Data Dragon, and no window library is in it but by Wine's own DLLs.
TEST_F(WindowsExe, KeepsRunningAcrossGamesAndCtrlCPutsTheKeysBack) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{\"profiles\": {}}");
  const OwnKeysFile ownKeys;
  const std::string original = nlohmann::json::parse(clientsim::InputSettingsDocument())["GameEvents"].dump();
  std::vector<LoadedModule> modules;
  const Kept kept = keepRunning(
      "1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n1 EndOfGame\n2 Lobby\n3 ChampSelect champion=103\n2 InProgress\n"
      "2 EndOfGame\n60 ChampSelect champion=40\n",
      home.path() / "profiles.json", [&](testsupport::TerminalRun& window) {
        // Two games over, and the third champion select under way with its profile sent.
        EXPECT_TRUE(Eventually(window, [&] { return testsupport::Occurrences(window.shown(), "sending the profile") >= 3; }))
            << window.shown();
        EXPECT_EQ(testsupport::Occurrences(window.shown(), "sending the profile"), 3u) << window.shown();
        modules = loadedModules(fs::path(environment("CHAMPBINDS_WINDOWS_SIM_BIN")).filename().string());
        window.RunningAfter(std::chrono::seconds(2));
      });
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << kept.shown;
  EXPECT_THAT(kept.shown, Not(HasSubstr("Press Enter")));
  EXPECT_FALSE(ownKeys.pending());
  const auto now = nlohmann::json::parse(kept.held)["GameEvents"];
  const auto before = nlohmann::json::parse(original);
  for (const auto& [key, value] : before.items()) EXPECT_EQ(now[key], value) << key;
  EXPECT_EQ(testsupport::Occurrences(kept.shown, "your own key bindings are back"), 3u) << kept.shown;
  ASSERT_FALSE(modules.empty()) << "the modules tool listed nothing";
  EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [](const LoadedModule& m) { return m.name == "winhttp.dll"; }))
      << "the requests were made";
  EXPECT_EQ(windowLibrariesNotWines(modules), "");
}

// A player whose settings write every unbound spell-cast event as "null" (a settings file
// of 2023): an evening kept running ends with exactly those keys.
TEST_F(WindowsExe, AnEveningWithKeysWrittenNullEndsWithThemAsTheyAre) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{\"profiles\": {}}");
  const OwnKeysFile ownKeys;
  std::string own;
  const Kept kept = keepRunning(
      "settings null\n1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n60 Lobby\n", home.path() / "profiles.json",
      [&](testsupport::TerminalRun& window) {
        EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("are back") != std::string::npos; }))
            << window.shown();
      },
      [&](const std::vector<std::string>&) { own = sim_->InputSettings(); });
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << kept.shown;
  ASSERT_EQ(nlohmann::json::parse(own)["GameEvents"]["evtNormalCastSpell1"], "null");
  const auto patches = kept.outcome.client("PATCH");
  ASSERT_GE(patches.size(), 2u) << kept.shown;
  EXPECT_EQ(patches.front().body, golden::kJannaBody);
  EXPECT_EQ(testsupport::SpellEvents(patches.back().body), testsupport::SpellEvents(own));
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(own));
  EXPECT_FALSE(ownKeys.pending());
}

// A keeping run serves the profiles page, and serving it loads no window library at all (see
// windowLibrariesNotWines). No client runs, so nothing else is loaded meanwhile: Wine's own
// winhttp.dll imports user32 itself, and jsproxy (which imports ole32), so under Wine they
// come with the first request whatever the session's proxy setting.
TEST_F(WindowsExe, AKeepingRunServesThePageAndLoadsNoWindowLibrary) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{\"profiles\": {}}");
  const OwnKeysFile ownKeys;
  const fs::path exe = environment("CHAMPBINDS_WINDOWS_SIM_BIN");
  testsupport::TerminalRun window(environment("CHAMPBINDS_WINE_RUN"),
                                  {exe.string(), "--keep-running", "--profiles", clientsim::WinePath(home.path() / "profiles.json")});
  const std::regex line(R"(The profiles page: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48}))");
  std::smatch m;
  Eventually(window, [&] { return std::regex_search(window.shown(), m, line); }, std::chrono::seconds(60));
  ASSERT_FALSE(m.empty()) << window.shown();
  httplib::Client page("127.0.0.1", std::stoi(m[1]));
  page.set_read_timeout(60, 0);
  auto traded = page.Get("/?token=" + m[2].str());
  ASSERT_TRUE(traded);
  EXPECT_EQ(traded->status, 303);
  const std::string given = traded->get_header_value("Set-Cookie");
  const std::string cookie = given.substr(0, given.find(';'));
  EXPECT_THAT(cookie, testing::StartsWith("champbinds-" + m[1].str() + "="));
  EXPECT_THAT(cookie, Not(HasSubstr(m[2].str())));
  auto used = page.Get("/?token=" + m[2].str());
  ASSERT_TRUE(used);
  EXPECT_EQ(used->status, 403);
  EXPECT_THAT(used->body, HasSubstr("champbinds --edit"));
  auto script = page.Get("/app.js", {{"Cookie", cookie}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  auto live = page.Get("/api/live", {{"Cookie", cookie}});
  ASSERT_TRUE(live);
  EXPECT_THAT(live->body, HasSubstr("\"keeping\":true,\"clientFound\":false"));

  // The attacks that ended or held a run, each refused by the exe as on Linux: a deep text
  // (the exe's stack is 2 MiB), chunks past 1 MiB, a packed body, an endless header line.
  auto data = page.Get("/api/data", {{"Cookie", cookie}});
  ASSERT_TRUE(data);
  const httplib::Headers changing{{"Cookie", cookie},
                                  {"Origin", "http://127.0.0.1:" + m[1].str()},
                                  {"X-Champbinds-Csrf", nlohmann::json::parse(data->body)["csrf"].get<std::string>()}};
  auto deep = page.Post("/api/check", changing, R"({"profile":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
                        "application/json");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 422);
  std::size_t offered = 0;
  auto chunked = page.Post("/api/check", changing,
                           [&](std::size_t, httplib::DataSink& sink) {
                             const std::string piece(64 << 10, ' ');
                             if (offered > (std::size_t{8} << 20) || !sink.write(piece.data(), piece.size())) {
                               sink.done();
                               return true;
                             }
                             offered += piece.size();
                             return true;
                           },
                           "application/json");
  if (chunked) {
    EXPECT_EQ(chunked->status, 413);
  }
  httplib::Headers packed = changing;
  packed.emplace("Content-Encoding", "gzip");
  auto gzip = page.Post("/api/check", packed, std::string(20, '\x1f'), "application/json");
  ASSERT_TRUE(gzip);
  EXPECT_EQ(gzip->status, 415);
  httplib::Headers endless{{"Cookie", cookie}, {"X-Endless", std::string(std::size_t{1} << 20, 'a')}};
  auto cut = page.Get("/api/data", endless);
  if (cut) {
    EXPECT_EQ(cut->status, 431);
  }
  auto still = page.Get("/api/data", {{"Cookie", cookie}});
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200);

  std::string names;
  for (const LoadedModule& module : loadedModules(exe.filename().string())) names += module.name + "\n";
  EXPECT_THAT(names, HasSubstr("ws2_32.dll\n")) << "the list is the process's own";
  EXPECT_THAT(names, Not(HasSubstr("user32.dll"))) << names;
  EXPECT_THAT(names, Not(HasSubstr("gdi32.dll"))) << names;

  // Connections that send a byte of their head now and then hold up no stop.
  std::atomic<bool> ended{false};
  std::thread trickle([&] {
    std::vector<int> slow;
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[1])));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) slow.push_back(fd);
    }
    while (!ended) {
      for (const int fd : slow) ::send(fd, "G", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (const int fd : slow) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  window.Type("\x03");
  EXPECT_EQ(window.Wait(std::chrono::seconds(30)), 0) << window.shown();
  ended = true;
  trickle.join();
  EXPECT_EQ(testsupport::Occurrences(window.shown(), "The profiles page: "), 1u) << window.shown();
}

// One at a time (a named mutex), and killed outright in champion select (as TerminateProcess
// ends it: nothing runs after): the copy on disk puts the player's keys back at the next start.
TEST_F(WindowsExe, ASecondOneIsRefusedAndAKilledOneLeavesTheCopyForTheNextStart) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  const std::vector<std::string> args{environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--keep-running", "--profiles",
                                      clientsim::WinePath(home.path() / "profiles.json")};
  const auto sawPatch = [&] {
    for (const auto& r : sim_->requests()) {
      if (r.method == "PATCH") return true;
    }
    return false;
  };
  std::string held;
  withSimulator("1 Lobby\n60 ChampSelect champion=40\n", {}, CHAMPBINDS_CHAMPION_FIXTURE,
                [&](const std::vector<std::string>& env) {
                  testsupport::TerminalRun first(environment("CHAMPBINDS_WINE_RUN"), args, env);
                  Eventually(first, sawPatch, std::chrono::seconds(60));
                  EXPECT_TRUE(sawPatch()) << first.shown();
                  const auto second = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), args, "", std::chrono::seconds(60), env);
                  EXPECT_EQ(second.exitCode, 1);
                  EXPECT_THAT(second.err, HasSubstr("champbinds already keeps running beside the client; this one ends\n"));
                  // Nor does a run without the option send anything beside it.
                  const auto plain = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), {args[0]}, "",
                                                      std::chrono::seconds(60), env);
                  EXPECT_EQ(plain.exitCode, 1);
                  EXPECT_THAT(plain.err, FullyMatches(std::string(kStamp) + "champbinds already keeps running beside "
                                                                             "the client; this one ends\n"));
                  first.Signal(SIGKILL);
                  first.Wait(std::chrono::seconds(10));
                  held = sim_->InputSettings();
                  return testsupport::RunResult{};
                });
  ASSERT_TRUE(ownKeys.pending()) << "the copy stays when nothing could run";
  EXPECT_EQ(nlohmann::json::parse(held)["GameEvents"]["evtSmartCastSpell1"], "[q]") << "Janna's keys in the client";

  std::string after;
  withSimulator("0 Lobby\n", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
    sim_->SetInputSettings(held);
    testsupport::TerminalRun again(environment("CHAMPBINDS_WINE_RUN"), args, env);
    Eventually(again, [&] { return !ownKeys.pending(); }, std::chrono::seconds(60));
    again.Type("\x03");
    again.Wait(std::chrono::seconds(30));
    after = sim_->InputSettings();
    return testsupport::RunResult{};
  });
  EXPECT_FALSE(ownKeys.pending());
  const auto own = nlohmann::json::parse(clientsim::InputSettingsDocument())["GameEvents"];
  const auto now = nlohmann::json::parse(after)["GameEvents"];
  for (const auto& [key, value] : own.items()) EXPECT_EQ(now[key], value) << key;
}

// Swiftplay: two picks of different profiles; the played champion's goes out as the game
// starts, found through the player's puuid, and is saved.
TEST_F(WindowsExe, SwiftplaySendsThePlayedChampionsProfileAsTheGameStarts) {
  const Outcome o = run("swiftplay");
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "");
  EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + "sending the profile \"janna\" for Janna as the game starts; "
                                                             "if the game had already read its settings, it takes "
                                                             "effect from the next game\n"));
  const auto patches = o.client("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, golden::kJannaBody);
  std::size_t saves = 0;
  for (const auto& r : o.client("POST")) saves += r.path == "/lol-game-settings/v1/save";
  EXPECT_EQ(saves, 1u);
}


// A keeping run on the client's events (WinHTTP's WebSocket): a lock-in answered from its
// event with no look at the session or the champion, a Swiftplay game start of 300 ms caught, then the socket
// closed by the client: said once, and the evening goes on by polling.
TEST_F(WindowsExe, KeepsRunningOnEventsAndFallsBackToPollingWhenTheyStop) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{\"profiles\": {}}");
  const OwnKeysFile ownKeys;
  const Kept kept = keepRunning(
      "1 Lobby\n2 ChampSelect champion=0\n2 ChampSelect champion=103\n1 InProgress\n2 EndOfGame\n"
      "1 Lobby queue=480\n2 Matchmaking queue=480 slots=103,40\n0.3 GameStart queue=480 played=40\n"
      "2 InProgress queue=480 played=40\n2 EndOfGame queue=480\n2 Lobby\n1 Lobby socket=close\n"
      "3 ChampSelect champion=40\n2 InProgress\n2 EndOfGame\n60 Lobby\n",
      home.path() / "profiles.json", [&](testsupport::TerminalRun& window) {
        EXPECT_TRUE(Eventually(window, [&] { return testsupport::Occurrences(window.shown(), "are back") >= 3; },
                               std::chrono::seconds(120)))
            << window.shown();
      });
  const std::string& shown = kept.shown;
  const std::string& held = kept.held;
  const Outcome& o = kept.outcome;
  EXPECT_EQ(o.run.exitCode, 0) << shown;
  EXPECT_THAT(shown, HasSubstr("sending the profile \"default\" for Ahri\r"));
  EXPECT_THAT(shown, HasSubstr("sending the profile \"janna\" for Janna as the game starts"));
  EXPECT_EQ(testsupport::Occurrences(shown, "no events from the client (the server closed the socket)"), 1u) << shown;
  EXPECT_THAT(shown, HasSubstr("sending the profile \"janna\" for Janna\r"));
  EXPECT_FALSE(ownKeys.pending());
  const auto now = nlohmann::json::parse(held)["GameEvents"];
  for (const auto& [key, value] : nlohmann::json::parse(clientsim::InputSettingsDocument())["GameEvents"].items())
    EXPECT_EQ(now[key], value) << key;
  // One upgrade; the champion's event brought the profile with no look between them; the
  // session asked for at the start, after subscribing, then only once the events stopped.
  std::size_t upgrades = 0;
  std::size_t told = o.requests.size();
  for (std::size_t i = 0; i < o.requests.size(); ++i) {
    upgrades += o.requests[i].path == "/" ? 1u : 0u;
    if (o.requests[i].server == "events" && o.requests[i].answer == "champion 103") told = i;
  }
  EXPECT_EQ(upgrades, 1u);
  ASSERT_LT(told, o.requests.size());
  for (std::size_t i = told + 1; i < o.requests.size() && o.requests[i].method != "PATCH"; ++i) {
    EXPECT_TRUE(o.requests[i].server != "client" || (o.requests[i].path != "/lol-gameflow/v1/session" &&
                                                     o.requests[i].path != "/lol-champ-select/v1/current-champion"))
        << "asked " << o.requests[i].path << " before the profile went out";
  }
  std::size_t sessionsBefore = 0;
  std::size_t sessionsAfter = 0;
  bool closed = false;
  for (const auto& r : o.requests) {
    closed = closed || r.method == "FAULT";
    if (r.method == "GET" && r.path == "/lol-gameflow/v1/session") ++(closed ? sessionsAfter : sessionsBefore);
  }
  ASSERT_TRUE(closed);
  // A look, one more while the upgrade is under way (Wine is slow to start), one after
  // subscribing; polling over those 18 s would have asked 18 times.
  EXPECT_LE(sessionsBefore, 4u);
  EXPECT_GE(sessionsAfter, 5u) << "polled once the events stopped";
}

// An evening on a real client: just started, it answers the game's defaults until the
// account's settings load, and it still holds the profile a plain run sent last; the player
// sets their own keys in the lobby; the second game writes its profile back as it closes.
// Nothing is read before the client is ready, the leftover profile is never taken for the
// player's keys, and the keys set in the lobby come back once the game has closed and again
// after its write-back.
TEST_F(WindowsExe, AnEveningOnARealClientEndsWithTheKeysSetInTheLobby) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  auto changed = nlohmann::ordered_json::parse(clientsim::InputSettingsDocument());
  changed["GameEvents"]["evtCastSpell1"] = "[a]";
  changed["GameEvents"]["evtSmartCastSpell2"] = "[Ctrl] [f]";
  const Kept kept = keepRunning(
      "ready 6\nwriteback 2\n1 Lobby\n8 ChampSelect champion=40\n2 InProgress\n2 EndOfGame\n12 Lobby\n"
      "4 ChampSelect champion=103\n2 InProgress\n3 EndOfGame running=1\n10 EndOfGame\n90 Lobby\n",
      home.path() / "profiles.json",
      [&](testsupport::TerminalRun& window) {
        // The first game over: the player sets their keys in the lobby.
        EXPECT_TRUE(Eventually(window, [&] {
          return testsupport::AnsweredInOrder(sim_->requests(), {"phase EndOfGame", "phase Lobby"});
        })) << window.shown();
        // After the first game's write-back, which comes 2 s after it closed.
        window.RunningAfter(std::chrono::seconds(4));
        sim_->SetInputSettings(changed.dump());
        EXPECT_TRUE(Eventually(window, [&] {
          return window.shown().find("back again") != std::string::npos &&
                 testsupport::AnsweredInOrder(sim_->requests(), {"phase EndOfGame", "phase Lobby", "phase InProgress",
                                                                 "phase EndOfGame", "phase Lobby"});
        })) << window.shown();
        window.RunningAfter(std::chrono::seconds(2));
      },
      [&](const std::vector<std::string>&) { sim_->SetInputSettings(testsupport::ClientWithJannasKeys()); });
  const std::string& shown = kept.shown;
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << shown;
  bool ready = false;
  std::vector<std::string> restoredWhile;
  for (const auto& [phase, r] : testsupport::WithPhases(kept.outcome.requests)) {
    if (r.answer == "ready true") ready = true;
    if (r.server == "client" && r.path == "/lol-game-settings/v1/input-settings") {
      EXPECT_TRUE(ready) << r.method << " at " << r.at;
    }
    if (r.method == "PATCH" && testsupport::SpellEvents(r.body) == testsupport::SpellEvents(changed.dump())) {
      restoredWhile.push_back(phase);
    }
  }
  EXPECT_THAT(shown, HasSubstr("the client holds the profile \"janna\" that champbinds sent earlier; set your own keys "
                               "in the client's settings and champbinds keeps them from then on"));
  EXPECT_THAT(shown, HasSubstr("the game put the profile back; your own key bindings are back again"));
  ASSERT_EQ(restoredWhile.size(), 2u) << shown;
  EXPECT_EQ(restoredWhile[0], "phase EndOfGame") << "once the game had closed";
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(changed.dump()));
  EXPECT_FALSE(ownKeys.pending());
}

// A copy of the player's keys that cannot be read back is left for the player to look at,
// and nothing is sent; the profiles file edited during the evening gives its new profile at
// the next champion select.
TEST_F(WindowsExe, AnUnreadableCopySendsNothingAndAnEditedFileIsLoadedAgain) {
  testsupport::TempDir home;
  const fs::path file = home.path() / "profiles.json";
  testsupport::WriteFile(file, R"({"profiles": {"Ahri": {"evtCastSpell1": "[a]"}}})");
  {
    const OwnKeysFile ownKeys;
    fs::create_directories(ownKeys.path().parent_path());
    testsupport::WriteFile(ownKeys.path(), "not json");
    const Kept kept = keepRunning("1 Lobby\n3 ChampSelect champion=103\n60 Lobby\n", file, [&](testsupport::TerminalRun& window) {
      EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("changes no key binding") != std::string::npos; }))
          << window.shown();
      window.RunningAfter(std::chrono::seconds(5));
    });
    EXPECT_EQ(kept.outcome.run.exitCode, 0) << kept.shown;
    EXPECT_TRUE(kept.outcome.client("PATCH").empty()) << kept.shown;
    EXPECT_EQ(testsupport::ReadFile(ownKeys.path()), "not json");
    EXPECT_THAT(kept.shown, testing::ContainsRegex("\\\\AppData\\\\Roaming\\\\champbinds\\\\own-key-bindings\\.json "
                                              "cannot be read back as key bindings"));
  }
  const OwnKeysFile ownKeys;
  const Kept kept = keepRunning(
      "1 Lobby\n3 ChampSelect champion=103\n5 Lobby\n3 ChampSelect champion=103\n60 Lobby\n", file,
      [&](testsupport::TerminalRun& window) {
        const auto restores = [&] { return testsupport::Occurrences(window.shown(), "key bindings are back"); };
        EXPECT_TRUE(Eventually(window, [&] { return restores() >= 1; })) << window.shown();
        testsupport::WriteFile(file, R"({"profiles": {"Ahri": {"evtCastSpell1": "[b]"}}})");
        EXPECT_TRUE(Eventually(window, [&] { return restores() >= 2; })) << window.shown();
      });
  std::vector<std::string> sent;  // the first profile of each champion select
  std::string before;
  for (const auto& [phase, r] : testsupport::WithPhases(kept.outcome.requests)) {
    if (r.method == "PATCH" && phase == "phase ChampSelect" && before != phase) sent.push_back(r.body);
    if (r.method == "PATCH") before = phase;
  }
  ASSERT_EQ(sent.size(), 2u) << kept.shown;
  EXPECT_EQ(testsupport::SpellEvents(sent[0])["evtCastSpell1"], "[a]");
  EXPECT_EQ(testsupport::SpellEvents(sent[1])["evtCastSpell1"], "[b]");
}

// Ctrl+C while the client does not answer the session request: the request is abandoned and
// the program ends at once; the phase was never known, so nothing is put back.
TEST_F(WindowsExe, AStopDuringAStalledRequestEndsAtOnce) {
  const OwnKeysFile ownKeys;
  std::string shown;
  int status = -2;
  std::chrono::steady_clock::duration took{};
  const Outcome o = withSimulator("0 stall\n", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
    testsupport::TerminalRun window(environment("CHAMPBINDS_WINE_RUN"),
                                    {environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--keep-running"}, env);
    EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("keeps running") != std::string::npos; }))
        << window.shown();
    // In the session request that stalls (or before it: the same for the player).
    window.RunningAfter(std::chrono::seconds(4));
    const auto typed = std::chrono::steady_clock::now();
    window.Type("\x03");
    status = window.Wait(std::chrono::seconds(20));
    took = std::chrono::steady_clock::now() - typed;
    shown = window.shown();
    return testsupport::RunResult{};
  });
  EXPECT_EQ(status, 0) << shown;
  EXPECT_LT(took, std::chrono::seconds(10)) << "the request's own bound is 30 s";
  EXPECT_TRUE(o.client("PATCH").empty());
  EXPECT_THAT(shown, Not(HasSubstr("stopped answering")));
}

// While no LeagueClientUx.exe process runs, no listing program is started, in either mode
// (the wmic stand-in leaves wmic.calls when it runs), and a keeping run says it waits once.
TEST_F(WindowsExe, NoListingProgramRunsWhileNoClientRuns) {
  client_.reset();
  const OwnKeysFile ownKeys;
  std::string shown;
  withSimulator("0 Lobby\n", {}, CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
    const fs::path errFile = dir_.path() / "keeper.err";
    testsupport::TerminalRun keeper(environment("CHAMPBINDS_WINE_RUN"),
                                    {environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--keep-running"}, env, errFile);
    EXPECT_TRUE(keeper.RunningAfter(std::chrono::seconds(23)));
    keeper.Type("\x03");
    EXPECT_EQ(keeper.Wait(std::chrono::seconds(30)), 0);
    EXPECT_THAT(testsupport::ReadFile(errFile),
                FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n"));
    shown = keeper.shown();
    const auto plain = testsupport::RunFor(environment("CHAMPBINDS_WINE_RUN"), {environment("CHAMPBINDS_WINDOWS_SIM_BIN")},
                                           "", std::chrono::seconds(15), env);
    EXPECT_TRUE(plain.timedOut);
    EXPECT_EQ(plain.out, "Please open the League of Legends client\n");
    return testsupport::RunResult{};
  });
  EXPECT_THAT(shown, HasSubstr("Please open the League of Legends client"));
  EXPECT_FALSE(fs::exists(dir_.path() / "wmic.calls")) << "a listing program ran without a client";
  client_ = std::make_unique<ClientProcess>();
}

// The player's keys saved as the default profile stay the player's, and the game's write-back
// of Janna's profile with a key changed in the game is undone: the evening ends on their keys.
TEST_F(WindowsExe, KeepingOwnKeysThatAreAProfileAndUndoingAnEditedWriteBack) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  const auto phaseNow = [&] {
    const auto all = testsupport::WithPhases(sim_->requests());
    return all.empty() ? std::string() : all.back().first;
  };
  const Kept kept = keepRunning(
      "writeback 2 evtCastSpell1=[y]\n1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n3 EndOfGame running=1\n"
      "10 EndOfGame\n90 Lobby\n",
      home.path() / "profiles.json",
      [&](testsupport::TerminalRun& window) {
        EXPECT_TRUE(Eventually(window, [&] {
          return window.shown().find("back again") != std::string::npos && phaseNow() == "phase Lobby";
        })) << window.shown();
        window.RunningAfter(std::chrono::seconds(2));
      },
      [&](const std::vector<std::string>& env) {
        const auto saved = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                                            {environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--save", "default", "--profiles",
                                             clientsim::WinePath(home.path() / "profiles.json")},
                                            "", std::chrono::seconds(60), env);
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
      });
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << kept.shown;
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(kept.shown, Not(HasSubstr("sent earlier")));
  EXPECT_THAT(kept.shown, HasSubstr("the game put the profile back; your own key bindings are back again"));
  EXPECT_FALSE(ownKeys.pending());
}

// Keys a killed run left to put back go back before the champion data, with Data Dragon
// down; a session that cannot be read keeps the client (said once, no listing meanwhile).
TEST_F(WindowsExe, KeepingWithoutDataDragonAndWithASessionThatCannotBeRead) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  background::OwnKeys known;
  known.own = keybindings::FromInputSettings(clientsim::InputSettingsDocument()).value();
  known.restorePending = true;
  fs::create_directories(ownKeys.path().parent_path());
  testsupport::WriteFile(ownKeys.path(), background::FormatOwnKeys(known));
  const Kept kept = keepRunning(
      "versions []\n2 Lobby\n8 mistyped as=Lobby\n90 Lobby\n", home.path() / "profiles.json",
      [&](testsupport::TerminalRun& window) {
        EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("can be read again") != std::string::npos; }))
            << window.shown();
      },
      [&](const std::vector<std::string>&) { sim_->SetInputSettings(testsupport::ClientWithJannasKeys()); });
  const std::string& shown = kept.shown;
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << shown;
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_FALSE(ownKeys.pending());
  std::string ddragon;
  for (const auto& r : kept.outcome.requests) {
    if (r.server == "ddragon") ddragon += r.path + " " + std::to_string(r.status) + "\n";
  }
  EXPECT_THAT(shown, HasSubstr("unable to get most recent datadragon version")) << ddragon;
  EXPECT_EQ(testsupport::Occurrences(shown, "could not be read"), 1u) << shown;
  EXPECT_EQ(std::stoi(testsupport::ReadFile(dir_.path() / "wmic.calls")), 1) << "one listing, when the client was found";
}

// A run without options writes down the profile it sends (its folder exists); a keeping run
// started after the file was edited knows it for champbinds' own, not the player's keys.
TEST_F(WindowsExe, KeepingKnowsAPlainRunsLeftoverFromAnOlderFile) {
  const UsualProfiles usual(R"({"profiles": {"Ahri": {"evtCastSpell1": "[a]"}}})");
  const OwnKeysFile ownKeys;
  std::string leftover;
  withSimulator("1 Lobby\n3 ChampSelect champion=103\n0 InProgress\n", {}, CHAMPBINDS_CHAMPION_FIXTURE,
                [&](const std::vector<std::string>& env) {
                  const auto plain = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                                                      {environment("CHAMPBINDS_WINDOWS_SIM_BIN")}, "",
                                                      std::chrono::seconds(60), env);
                  EXPECT_EQ(plain.exitCode, 0) << plain.err;
                  leftover = sim_->InputSettings();
                  return plain;
                });
  EXPECT_TRUE(fs::exists(ownKeys.path().parent_path() / "sent-bodies.json"));
  testsupport::WriteFile(ownKeys.path().parent_path() / "profiles.json", R"({"profiles": {"Ahri": {"evtCastSpell1": "[b]"}}})");
  const Kept kept = keepRunning(
      "1 Lobby\n3 ChampSelect champion=40\n1 InProgress\n90 Lobby\n", std::nullopt,
      [&](testsupport::TerminalRun& window) {
        EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("that champbinds sent earlier") != std::string::npos; }))
            << window.shown();
      },
      [&](const std::vector<std::string>&) { sim_->SetInputSettings(leftover); });
  EXPECT_THAT(kept.shown, HasSubstr("the client holds the profile \"Ahri\" that champbinds sent earlier"));
  EXPECT_FALSE(ownKeys.pending()) << "nothing of the player's to put back";
}

// New keys set in the lobby and saved as a profile beside a keeping run (a second exe's
// --save Ahri) are the player's: the next game sends them as Ahri's profile, and they are the
// ones back after it. The lobby lasts until the save is done.
TEST_F(WindowsExe, KeysSavedBesideAKeeperComeBackAfterTheNextGame) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  auto mine = nlohmann::ordered_json::parse(clientsim::InputSettingsDocument());
  mine["GameEvents"]["evtCastSpell1"] = "[b]";
  const auto settingsReads = [&] {
    std::size_t n = 0;
    for (const auto& r : sim_->requests()) n += r.method == "GET" && r.path == "/lol-game-settings/v1/input-settings";
    return n;
  };
  std::vector<std::string> env;
  const Kept kept = keepRunning(
      "1 Lobby\n3 ChampSelect champion=40\n1 InProgress\n2 Lobby hold\n3 ChampSelect champion=103\n1 InProgress\n90 Lobby\n",
      home.path() / "profiles.json",
      [&](testsupport::TerminalRun& window) {
        // The first game's keys back and checked in the lobby: a change from now on is the player's.
        EXPECT_TRUE(Eventually(window, [&] {
          return window.shown().find("are back") != std::string::npos && settingsReads() >= 2;
        })) << window.shown();
        sim_->SetInputSettings(mine.dump());
        const auto saved = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                                            {environment("CHAMPBINDS_WINDOWS_SIM_BIN"), "--save", "Ahri", "--profiles",
                                             clientsim::WinePath(home.path() / "profiles.json")},
                                            "", std::chrono::seconds(60), env);
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
        sim_->Release();
        EXPECT_TRUE(Eventually(window, [&] { return testsupport::Occurrences(window.shown(), "are back") >= 2; }))
            << window.shown();
        window.RunningAfter(std::chrono::seconds(2));
      },
      [&](const std::vector<std::string>& exeEnvironment) { env = exeEnvironment; });
  const std::string& shown = kept.shown;
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << shown;
  std::vector<std::string> sentForAhri;
  for (const auto& [phase, r] : testsupport::WithPhases(kept.outcome.requests)) {
    if (r.method == "PATCH" && testsupport::SpellEvents(r.body) == testsupport::SpellEvents(mine.dump())) {
      sentForAhri.push_back(phase);
    }
  }
  ASSERT_FALSE(sentForAhri.empty()) << shown;
  EXPECT_EQ(sentForAhri.front(), "phase ChampSelect") << "the profile saved, sent in the next champion select";
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(mine.dump()));
  EXPECT_THAT(shown, HasSubstr("sending the profile \"Ahri\" for Ahri"));
  EXPECT_THAT(shown, Not(HasSubstr("sent earlier")));
  EXPECT_FALSE(ownKeys.pending());
}

// Swiftplay: the first game writes its profile back after the next one went out at
// matchmaking (the matchmaking lasts until it has); the profile is sent again before its
// game, and the evening ends on the player's keys, the second game's write-back undone.
TEST_F(WindowsExe, KeepingThroughSwiftplayUndoesTheLastGamesLateWriteBack) {
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{}");
  const OwnKeysFile ownKeys;
  std::string script = "writeback 12\n";
  for (const char* step : {"2 Lobby", "3 Matchmaking slots=103,1", "2 ReadyCheck slots=103,1", "2 GameStart played=103",
                           "2 InProgress played=103", "2 EndOfGame", "2 Lobby", "3 Matchmaking slots=40,40 hold",
                           "3 ReadyCheck slots=40,40", "3 GameStart played=40", "3 InProgress played=40",
                           "16 EndOfGame", "90 Lobby"}) {
    script += std::string(step) + " queue=480\n";
  }
  const auto jannasSent = [&] {
    for (const auto& [phase, r] : testsupport::WithPhases(sim_->requests())) {
      if (r.method == "PATCH" && r.body == golden::kJannaBody && phase == "phase Matchmaking") return true;
    }
    return false;
  };
  double wroteBackAt = 0;
  const Kept kept = keepRunning(script, home.path() / "profiles.json", [&](testsupport::TerminalRun& window) {
    EXPECT_TRUE(Eventually(window, jannasSent)) << window.shown();
    // The first game's write-back (the default profile it started with) lands on Janna's.
    EXPECT_TRUE(Eventually(window, [&] {
      return testsupport::SpellEvents(sim_->InputSettings()) != testsupport::SpellEvents(golden::kJannaBody);
    })) << window.shown();
    wroteBackAt = sim_->requests().back().at;
    sim_->Release();
    EXPECT_TRUE(Eventually(window, [&] { return window.shown().find("back again") != std::string::npos; }))
        << window.shown();
    window.RunningAfter(std::chrono::seconds(2));
  });
  const std::string& shown = kept.shown;
  EXPECT_EQ(kept.outcome.run.exitCode, 0) << shown;
  std::vector<std::string> jannaAfterTheWriteBack;
  for (const auto& [phase, r] : testsupport::WithPhases(kept.outcome.requests)) {
    if (r.at > wroteBackAt && r.method == "PATCH" && r.body == golden::kJannaBody) jannaAfterTheWriteBack.push_back(phase);
  }
  ASSERT_FALSE(jannaAfterTheWriteBack.empty()) << shown;
  EXPECT_THAT(jannaAfterTheWriteBack.front(), testing::AnyOf("phase ReadyCheck", "phase GameStart"));
  EXPECT_EQ(testsupport::Occurrences(shown, "sending the profile \"janna\" for Janna and Janna, picked in the lobby"), 1u)
      << shown;
  EXPECT_EQ(testsupport::SpellEvents(kept.held), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_FALSE(ownKeys.pending());
}

// The screen of a virtual X display (Xvfb's XWD image of it, 32 bits a pixel) as a PNG file.
bool SaveScreenAsPng(const fs::path& xwd, const fs::path& png) {
  const std::string image = testsupport::ReadFile(xwd);
  const auto field = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v = (v << 8) | static_cast<unsigned char>(image[i * 4 + b]);
    return v;
  };
  if (image.size() < 100) return false;
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
  const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colors = field(19);
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  const std::size_t start = headerSize + std::size_t{colors} * 12;
  if (bitsPerPixel != 32 || image.size() < start + std::size_t{bytesPerLine} * height) return false;
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = start + std::size_t{y} * bytesPerLine + std::size_t{x} * 4;
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + b]));
        pixel |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (3 - b));
      }
      for (const std::uint32_t mask : masks) {
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1U) == 0) ++shift;
        raw += static_cast<char>((pixel & mask) >> shift);
      }
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  const std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
  fs::create_directories(png.parent_path());
  testsupport::WriteFile(png, "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", ""));
  return true;
}

// Wine's handler of http addresses (what the shell's FileProtocolHandler starts) made the
// listing stand-in, which records the address it is given; Wine's own afterwards.
class BrowserStandIn {
 public:
  BrowserStandIn() {
    fs::copy_file(environment("CHAMPBINDS_WINDOWS_STANDIN"), dir_.path() / "browser.exe");
    set("\"" + clientsim::WinePath(dir_.path() / "browser.exe") + "\" \"%1\"");
  }
  ~BrowserStandIn() { set(R"("C:\windows\system32\winebrowser.exe" -nohome "%1")"); }
  int calls() const { return std::atoi(testsupport::ReadFile(dir_.path() / "browser.calls").c_str()); }
  // The address the stand-in was given last, since `forget`: "" before it was, or part of it
  // while it is being written.
  std::string address() const { return testsupport::ReadFile(dir_.path() / "browser.args"); }
  void forget() const {
    std::error_code ignored;
    fs::remove(dir_.path() / "browser.args", ignored);
  }

 private:
  static void set(const std::string& command) {
    testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                     {"reg", "add", R"(HKCR\http\shell\open\command)", "/ve", "/d", command, "/f"}, "",
                     std::chrono::seconds(60));
  }
  testsupport::TempDir dir_;
};

// The Run value the tray program's Start with Windows sets, as Wine's registry has it.
std::string runValue() {
  const auto query = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                                      {"reg", "query", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)", "/v", "champbinds"},
                                      "", std::chrono::seconds(60));
  return query.exitCode == 0 ? query.out : "";
}

// champbinds-tray.exe through an evening: its icon shown (the screen saved in the test's
// output folder), a champion select, a game and the keys back; a second start opens its
// page, where Start with Windows is set and cleared; "Edit profiles…" twice from the menu
// and a double-click on the icon open the page, each at a fresh address; then Windows logs
// off during the next champion select, and the keys are back before the program ends.
TEST_F(WindowsExe, TheTrayKeepsRunningWithItsIconAndPutsTheKeysBackAtLogoff) {
  const fs::path tray = environment("CHAMPBINDS_WINDOWS_TRAY_BIN");
  if (tray.empty()) GTEST_SKIP() << "run by the Windows build's tests, which name the tray program";
  testsupport::TempDir home;
  testsupport::WriteFile(home.path() / "profiles.json", "{\"profiles\": {}}");
  const OwnKeysFile ownKeys;
  const fs::path log = roamingFolder().parent_path() / "Local" / "champbinds" / "champbinds.log";
  fs::remove(log);
  const BrowserStandIn browser;
  const std::string original = nlohmann::json::parse(clientsim::InputSettingsDocument())["GameEvents"].dump();
  const auto logged = [&] { return fs::exists(log) ? testsupport::ReadFile(log) : std::string(); };
  const auto until = [&](testsupport::TerminalRun& run, const std::function<bool()>& done) {
    for (int i = 0; i < 900 && !done(); ++i) run.RunningAfter(std::chrono::milliseconds(100));
    return done();
  };
  std::string held;
  std::string ended;
  withSimulator(
      "1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n1 EndOfGame\n6 Lobby\n90 ChampSelect champion=40\n", {},
      CHAMPBINDS_CHAMPION_FIXTURE, [&](const std::vector<std::string>& env) {
        testsupport::TerminalRun run(environment("CHAMPBINDS_WINE_RUN"),
                                     {tray.string(), "--profiles", clientsim::WinePath(home.path() / "profiles.json")}, env);
        EXPECT_TRUE(until(run, [&] { return logged().find("the icon is in the notification area") != std::string::npos; }))
            << logged();
        run.RunningAfter(std::chrono::seconds(1));
        const fs::path screen = fs::path(environment("CHAMPBINDS_WINEPREFIX")) / "Xvfb_screen0";
        EXPECT_TRUE(SaveScreenAsPng(screen, fs::path(environment("CHAMPBINDS_TEST_OUTPUT")) / "tray-icon.png"));
        EXPECT_TRUE(until(run, [&] { return logged().find("your own key bindings are back") != std::string::npos; }))
            << logged();

        // The address `act` has the browser stand-in given, once it is all written: its port
        // and token.
        const std::regex whole(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})\r?\n)");
        const auto handed = [&](const std::function<void()>& act) {
          browser.forget();
          act();
          std::string address;
          EXPECT_TRUE(until(run, [&] { return std::regex_match(address = browser.address(), whole); })) << address;
          std::smatch m;
          return std::regex_match(address, m, whole) ? std::pair<int, std::string>{std::stoi(m[1]), m[2]}
                                                     : std::pair<int, std::string>{0, ""};
        };
        // The page opened with `token` by a browser without the run's cookie: the cookie it
        // is given, or "" when it opens nothing.
        const auto open = [&](int port, const std::string& token) -> std::string {
          httplib::Client page("127.0.0.1", port);
          page.set_read_timeout(60, 0);
          auto traded = page.Get("/?token=" + token);
          if (!traded || traded->status != 303) return "";
          const std::string given = traded->get_header_value("Set-Cookie");
          const std::string cookie = given.substr(0, given.find(';'));
          auto html = page.Get("/", {{"Cookie", cookie}});
          return html && html->status == 200 ? cookie : "";
        };

        // A second start: the first one's page opens, and it ends at once.
        const auto [port, token] = handed([&] {
          const auto second = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), {tray.string()}, "", std::chrono::seconds(60), env);
          EXPECT_EQ(second.exitCode, 0);
        });
        if (port != 0) {
          httplib::Client page("127.0.0.1", port);
          page.set_read_timeout(60, 0);
          const std::string cookie = open(port, token);
          EXPECT_FALSE(cookie.empty());
          auto data = page.Get("/api/data", {{"Cookie", cookie}});
          EXPECT_TRUE(data && data->status == 200);
          const auto document = nlohmann::json::parse(data ? data->body : "{}", nullptr, false);
          EXPECT_EQ(document.value("startWithWindows", nlohmann::json()), false) << (data ? data->body : "");
          const httplib::Headers changing{{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + std::to_string(port)},
                                          {"X-Champbinds-Csrf", document.value("csrf", "")}};
          for (const bool on : {true, false}) {
            auto set = page.Post("/api/start", changing, on ? R"({"on": true})" : R"({"on": false})", "application/json");
            EXPECT_TRUE(set && set->status == 200) << (set ? set->body : "no answer");
            if (on) {
              EXPECT_THAT(runValue(), HasSubstr("REG_SZ    \"" + clientsim::WinePath(tray) + "\""));
            } else {
              EXPECT_EQ(runValue(), "");
            }
          }
        }

        // The browser closed since, its cookie gone: "Edit profiles…" from the menu, twice,
        // and a double-click on the icon, each hand the browser a fresh address that opens
        // the page once.
        std::set<std::string> tokens{token};
        for (const std::vector<std::string>& use : {std::vector<std::string>{"menu", "e"}, {"menu", "e"}, {"double-click"}}) {
          std::vector<std::string> args{environment("CHAMPBINDS_WINDOWS_TRAYICON")};
          args.insert(args.end(), use.begin(), use.end());
          const auto [samePort, fresh] = handed([&] {
            const auto used = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"), args, "", std::chrono::seconds(60));
            EXPECT_EQ(used.exitCode, 0) << used.out << used.err;
          });
          const std::string what = use.front() + " (address " + std::to_string(tokens.size() + 1) + ")";
          EXPECT_EQ(samePort, port) << what;
          EXPECT_TRUE(tokens.insert(fresh).second) << what << " is a fresh one";
          EXPECT_FALSE(open(port, fresh).empty()) << what;
          EXPECT_EQ(open(port, fresh), "") << what << ", opened again";
        }
        EXPECT_EQ(open(port, token), "") << "the second start's address, used";
        EXPECT_EQ(browser.calls(), 4) << "one browser for each";

        // Logoff during the next champion select, its profile in the client.
        EXPECT_TRUE(until(run, [&] { return testsupport::Occurrences(logged(), "sending the profile") >= 2; })) << logged();
        EXPECT_TRUE(ownKeys.pending());
        const auto logoff = testsupport::Run(environment("CHAMPBINDS_WINE_RUN"),
                                             {environment("CHAMPBINDS_WINDOWS_ENDSESSION"), tray.filename().string()}, "",
                                             std::chrono::seconds(60));
        EXPECT_EQ(logoff.exitCode, 0) << logoff.out << logoff.err;
        ended = logoff.out;
        held = sim_->InputSettings();
        run.Wait(std::chrono::seconds(30));
        return testsupport::RunResult{};
      });
  EXPECT_THAT(ended, HasSubstr("WM_QUERYENDSESSION answered 1, WM_ENDSESSION returned"));
  EXPECT_FALSE(ownKeys.pending()) << logged();
  const auto now = nlohmann::json::parse(held)["GameEvents"];
  const auto before = nlohmann::json::parse(original);
  for (const auto& [key, value] : before.items()) EXPECT_EQ(now[key], value) << key;
  EXPECT_EQ(testsupport::Occurrences(logged(), "your own key bindings are back"), 2u) << logged();
  fs::remove(log);
}

}  // namespace
