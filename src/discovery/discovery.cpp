#include "discovery/discovery.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "console/console.h"
#include "plog/plog.h"
#include "process/process.h"
#include "unicode/unicode.h"
#include "util/files.h"
#include "util/stop.h"

namespace discovery {

bool clientErrorDisplayed = false;

namespace {

// The leftmost match of the pattern `option` followed by any run of `allowed` characters
// ("--app-port=([0-9]*)"): the first occurrence of `option` and every allowed character after
// it, or empty. Scanned by hand because a backtracking regex engine recurses once per
// repeated character and overflows the stack on a long enough command line.
template <typename Allowed>
std::string leftmostMatch(const std::string& text, std::string_view option, Allowed allowed) {
  const auto start = text.find(option);
  if (start == std::string::npos) return {};
  auto end = start + option.size();
  while (end < text.size() && allowed(text[end])) ++end;
  return text.substr(start, end - start);
}

constexpr const char* kPowerShell = "powershell.exe";
constexpr const char* kPowerShellListing =
    "Get-CimInstance Win32_Process -Filter \"name = 'LeagueClientUx.exe'\" | "
    "Select-Object -ExpandProperty CommandLine";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isTokenCharacter(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// The second piece of `match` split at every "=" ("--app-port=123" -> "123").
std::string valueAfterEquals(const std::string& match) {
  const auto first = match.find('=');
  if (first == std::string::npos) return {};
  const auto second = match.find('=', first + 1);
  return match.substr(first + 1,
                      second == std::string::npos ? std::string::npos : second - first - 1);
}

constexpr const char* kClientProcess = "LeagueClientUx.exe";
// Real lockfiles hold one short line; a file far past that is not one.
constexpr std::size_t kMaxLockfile = 4096;

// A client run as administrator hides its command line from a program that is not; its
// lockfile, in the client's own folder, carries the same port and token. Empty values when
// no well-formed lockfile can be read.
ClientInfo clientFromLockfile(const std::vector<process::RunningProcess>& running) {
  for (const process::RunningProcess& client : running) {
    if (client.image.empty()) continue;
    // The client deletes its lockfile when it closes, perhaps while it is read here.
    auto content = util::ReadFileBounded(client.image.parent_path() / "lockfile", kMaxLockfile);
    if (!content) continue;
    if (auto info = parseLockfile(content.value())) return std::move(info.value());
  }
  return ClientInfo{};
}

// What the waiting lines of Lines::kOnce have said: the notice once per run, any other line
// once until a client is found.
struct Said {
  bool notice = false;
  std::string line;
};
Said said;

void waitingLine(Lines lines, std::string_view line) {
  if (lines == Lines::kOnce) {
    if (said.line == line) return;
    said.line = std::string(line);
  }
  plog::Periodicf(line);
}

void found() {
  clientErrorDisplayed = false;
  said.line.clear();
}

}  // namespace

util::Result<ClientInfo> parseLockfile(std::string_view content) {
  // One line; a line end after it changes nothing.
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
    content.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto colon = content.find(':', start);
    fields.push_back(content.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  const auto all = [](std::string_view text, bool (*allowed)(char)) {
    if (text.empty()) return false;
    for (const char c : text) {
      if (!allowed(c)) return false;
    }
    return true;
  };
  if (fields.size() != 5) return util::Error{"the lockfile does not hold five fields"};
  if (!all(fields[2], isDigit)) return util::Error{"the lockfile's port is not a number"};
  if (!all(fields[3], isTokenCharacter))
    return util::Error{"the lockfile's password is not an access token"};
  if (fields[4] != "https") return util::Error{"the lockfile's protocol is not https"};
  return ClientInfo{std::string(fields[2]), std::string(fields[3])};
}

util::Result<std::string> getProcessesWindows() {
  util::Result<std::string> out = util::Error{};
  if (auto wmic = process::Find("wmic")) {
    out = process::Output("wmic",
                          {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"});
  } else if (auto powerShell = process::Find(kPowerShell)) {
    // New Windows 11 installations no longer ship wmic; PowerShell answers the same question.
    out = process::Output(kPowerShell,
                          {"-NoProfile", "-NonInteractive", "-Command", kPowerShellListing});
  } else {
    out = util::Error{wmic.error().message + "; " + powerShell.error().message};
  }
  if (!out) return util::Wrap("Unable to get current windows processes: %s", out.error());
  // wmic writes UTF-16 on some systems, where the options would never match its raw bytes.
  return unicode::DecodeCommandOutput(std::move(out.value()));
}

util::Result<std::string> getProcessesMac() {
  auto out = process::Output("bash", {"-c", "ps -A | grep LeagueClientUx"});
  if (!out) return util::Wrap("Unable to get current mac processes: %s", out.error());
  return out;
}

util::Result<ClientInfo> getClientInfo(const opsys::OpSys& os, Lines lines) {
  // A keeping run looks from its own thread while the profiles page may ask for the
  // client's keys from another: one attempt at a time, for the lines said so far.
  static std::mutex oneAtATime;
  std::lock_guard lock(oneAtATime);
  util::Result<std::string> listing = util::Error{};
  // The client processes the system's snapshot shows, where it has one: without a client
  // there is nothing to list, and a listing program (PowerShell above all) started every
  // 10 s all day costs the player a share of a core.
  std::optional<std::vector<process::RunningProcess>> running;
  if (os.opSys == opsys::OpSys_WINDOWS) {
    if (process::SnapshotAvailable()) {
      if (auto snapshot = process::FindRunning(kClientProcess))
        running = std::move(snapshot.value());
    }
    listing = running && running->empty() ? util::Result<std::string>(std::string())
                                          : getProcessesWindows();
  } else if (os.opSys == opsys::OpSys_MAC) {
    listing = getProcessesMac();
  } else {
    return util::Error{"Unrecognized GOOS: " + os.name};
  }
  if (!listing) return listing.error();
  const std::string& output = listing.value();

  const std::string portMatch = leftmostMatch(output, "--app-port=", isDigit);
  if (portMatch.empty() && running && !running->empty()) {
    ClientInfo elevated = clientFromLockfile(*running);
    if (elevated.port.empty()) {
      waitingLine(
          lines,
          "League of Legends client is running, but champbinds cannot read its command line: run "
          "champbinds as administrator\n");
      return ClientInfo{};
    }
    found();
    return elevated;
  }
  if (portMatch.empty()) {
    if (clientErrorDisplayed) {
      if (lines == Lines::kEvery)
        plog::Periodicf("League of Legends client must be running (portMatch)\n");
    } else if (lines == Lines::kEvery || !said.notice) {
      console::Write(console::Stream::kOut, "Please open the League of Legends client\n");
      said.notice = true;
      clientErrorDisplayed = true;
    }
    return ClientInfo{};
  }
  found();
  std::string port = valueAfterEquals(portMatch);

  const std::string authMatch = leftmostMatch(output, "--remoting-auth-token=", isTokenCharacter);
  if (authMatch.empty()) {
    waitingLine(lines, "League of Legends client must be running (authMatch)\n");
    return ClientInfo{};
  }
  return ClientInfo{std::move(port), valueAfterEquals(authMatch)};
}

util::Result<ClientInfo> Wait(const opsys::OpSys& os, Policy policy,
                              std::chrono::milliseconds interval) {
  const Lines lines = policy == Policy::kRetryQuietly ? Lines::kOnce : Lines::kEvery;
  std::chrono::milliseconds wait = interval;
  std::string failureSaid;
  while (!util::StopRequested()) {
    auto info = getClientInfo(os, lines);
    if (!info) {
      if (policy == Policy::kEndAtFirstFailure) return info.error();
      // WMI not ready yet after logon, say: said once, tried again ever less often.
      if (info.error().message != failureSaid) {
        plog::Periodicf(
            "error getting port and auth token (trying again in %s s): %s",
            {std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
             info.error().message});
        failureSaid = info.error().message;
      }
      util::SleepUnlessStopped(wait);
      wait = std::min(wait * 2, std::max(interval, kLongestListingRetry));
      continue;
    }
    failureSaid.clear();
    wait = interval;
    if (!info.value().port.empty() || !info.value().token.empty()) return info;
    util::SleepUnlessStopped(interval);
  }
  return util::Error{"stopped"};
}

util::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& os,
                                             std::chrono::milliseconds retryInterval) {
  return Wait(os, Policy::kEndAtFirstFailure, retryInterval);
}

}  // namespace discovery
