// A program run with a pseudo-terminal of its own as its standard streams, as a player's
// console window would be: under Wine, a Windows program then gets a console of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TerminalRun {
 public:
  // Starts `program` with `args`, the test's environment with the "NAME=value" entries of
  // `extraEnv` set, and a terminal 400 columns wide (so no line wraps) as standard input,
  // output and error; with `stderrFile` set, standard error goes to that file instead.
  TerminalRun(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv = {},
              const std::filesystem::path& stderrFile = {});
  ~TerminalRun();  // ends the program if it still runs
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads what the terminal shows until `text` appears (true) or `limit` passes (false).
  // The limits of WaitFor and Wait are bounds on a hang: stretched as Bound says.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit);
  // Keeps reading for `time` (as it is: a wait, not a bound); true when the program still
  // runs after it.
  bool RunningAfter(std::chrono::milliseconds time);
  // Types `keys` into the terminal.
  void Type(const std::string& keys);
  // Sends the program the signal `signal` (SIGINT, SIGTERM, SIGKILL ...).
  void Signal(int signal);
  // Waits for the program to end, for at most `limit` (then ends it): its exit status, or
  // -1 when it did not exit by itself.
  int Wait(std::chrono::milliseconds limit);
  // Everything the terminal has shown so far.
  const std::string& shown() const { return shown_; }

 private:
  void readFor(std::chrono::milliseconds time);
  bool reap();

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string shown_;
};

}  // namespace testsupport
