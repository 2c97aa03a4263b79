// Running another program and collecting what it prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace process {

// Where `program` is found through the executable search path: the directories of PATH in
// order. On Windows only absolute directories count (never the current one), each trying
// the program extensions of PATHEXT (.COM, .EXE); a batch file is never a program. Fails
// with "cannot start <program>: <why>" when it is in none of them.
util::Result<std::string> Find(const std::string& program);

// Bounds on a listing command: a tool that hangs, or closes its output and keeps running,
// must not stop the program for ever; real listings are a few kilobytes.
inline constexpr std::chrono::milliseconds kTimeLimit = std::chrono::seconds(30);
inline constexpr std::size_t kMaxOutput = std::size_t{8} << 20;

struct Limits {
  std::chrono::milliseconds time = kTimeLimit;
  std::size_t output = kMaxOutput;
};

// Runs `program`, found as Find finds it, with `args` as separate arguments (no shell).
// Its standard input is the null device and its standard error is discarded; on Windows
// it starts in the system folder. Waits for it to end and returns everything it wrote
// to standard output. Fails when it cannot be started or ends with a status other than 0,
// and when it runs longer than `limits.time` ("wmic did not finish within 30 s") or writes
// more than `limits.output` bytes ("wmic output exceeds 8388608 bytes"): then it is ended,
// with every process it started.
util::Result<std::string> Output(const std::string& program, const std::vector<std::string>& args,
                                 Limits limits = {});

// The errors for a program past its limits, the same on every platform.
util::Error TimeLimitError(const std::string& program, const Limits& limits);
util::Error OutputLimitError(const std::string& program, const Limits& limits);

// Opens `url` (an http address of this program's own) in the user's default browser, and
// does not wait for it: on Windows through the shell's handler of addresses, started as
// rundll32 from the system folder (so that this process itself loads no window libraries);
// on macOS with open; elsewhere with xdg-open, found through PATH. Fails when that cannot
// be started. Where other users can read a process's arguments (Linux, macOS), the browser
// is given a file in `privateFolder` that only this user can read, which opens `url`; it is
// removed by RemoveOpeningFile once the page is open.
util::Status OpenInBrowser(const std::string& url, const std::filesystem::path& privateFolder);
void RemoveOpeningFile(const std::filesystem::path& privateFolder);

// A running process, as the system's process list shows it.
struct RunningProcess {
  std::uint32_t pid = 0;
  std::filesystem::path image;  // its executable's full path; empty when the system refuses it
};

// Bound on the processes FindRunning returns: far more than one program ever runs of itself.
inline constexpr std::size_t kMaxRunning = 64;

// The running processes whose executable is named `name` (letter case ignored, as Windows
// does: "LeagueClientUx.exe"), at most kMaxRunning of them. Windows lists them from a
// process snapshot, reading each image path with the least access there is, which a
// process run as administrator still grants; elsewhere the list is always empty. Fails
// when the system cannot list processes.
util::Result<std::vector<RunningProcess>> FindRunning(const std::string& name);

// Whether FindRunning sees the system's processes (Windows), rather than always none.
bool SnapshotAvailable();

}  // namespace process
