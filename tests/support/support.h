// Helpers for tests that use real files, real child processes and the real binaries.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& content, bool executable = false);
std::string ReadFile(const std::filesystem::path& path);

// How many times `what` appears in `text`.
std::size_t Occurrences(const std::string& text, const std::string& what);

// A child's argument and environment vectors, made before it is started (a threaded test
// may not allocate between fork and exec): `program` and `args`, and the test's environment
// with the "NAME=value" entries of `overrides` set.
class ChildCommand {
 public:
  ChildCommand(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& overrides);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// What a finished program printed, and how it ended.
struct RunResult {
  int exitCode = -1;      // -1 when it did not exit normally
  bool timedOut = false;  // killed after the time limit
  std::string out;
  std::string err;
};

// Runs `program` with `args`, the test's environment with PATH replaced by `path` (when not
// empty) and the "NAME=value" entries of `extraEnv` set, standard input from the null
// device. Kills it after `limit`, a bound on a hang (stretched as Bound says).
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& path, std::chrono::seconds limit,
              const std::vector<std::string>& extraEnv = {});
// The same for a program that is to be still running after `time`, which is kept as it is:
// it is ended then, and `timedOut` is set.
RunResult RunFor(const std::string& program, const std::vector<std::string>& args,
                 const std::string& path, std::chrono::seconds time,
                 const std::vector<std::string>& extraEnv = {});

// `dir` followed by the test's own PATH.
std::string PathWith(const std::filesystem::path& dir);

// Stand-ins for the listing tools `ps` and `wmic`, written into one directory. The n-th call
// prints the n-th output given to SetOutputs (the last one repeats) and exits with the
// status given to SetExitStatus. Each call's arguments and standard input are recorded.
class FakeListing {
 public:
  explicit FakeListing(const std::filesystem::path& dir);
  void SetOutputs(const std::vector<std::string>& outputs) const;
  void SetExitStatus(int status) const;
  int Calls() const;
  std::string LastArguments() const;  // one argument per line
  std::string LastStdin() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A line of `ps -A` on macOS for a client serving on `port` with `token`.
std::string MacClientLine(const std::string& port, const std::string& token);
// What `ps -A` also shows while the listing runs: the grep itself, so grep finds a line.
std::string MacGrepLine();

}  // namespace testsupport
