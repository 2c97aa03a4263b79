/*
 * Gives tests real files and real child processes. TempDir makes a fresh directory and removes it
 * at the end of its scope, and WriteFile writes through a rename so a file never appears half
 * written. Run and RunFor build the child's vectors with ChildCommand, then start the program with
 * posix_spawn, send its output to files in a TempDir and poll it until it exits or a deadline
 * passes. FakeListing writes one shell script as `ps` and `wmic` that keeps its state in files of
 * its directory. SetOutputs and SetExitStatus set what each call prints and how it exits; Calls,
 * LastArguments and LastStdin read back what the calls recorded.
 */
#include "support/support.h"

#include "support/bounds.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

// The process's own environment, which ChildCommand copies for the child.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX inside this buffer, so afterwards templ holds the
  // directory it created.
  std::string templ = (fs::temp_directory_path() / "champbinds-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, const std::string& content, bool executable) {
  // The content goes to a sibling file first, so the rename below puts the whole file at `path` in
  // one step.
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
  }
  if (executable) {
    // The mode is set before the rename, so the file is executable from the moment it appears
    // under its name.
    fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }
  fs::rename(partial, path);  // readers never see half a file
}

// A file that cannot be opened yields an empty string, which Calls relies on before the script has
// ever run.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes after each match, so matches never overlap: "aa" occurs once in "aaa".
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::string PathWith(const fs::path& dir) {
  const char* path = std::getenv("PATH");
  return dir.string() + ":" + (path ? path : "/usr/bin:/bin");
}

ChildCommand::ChildCommand(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& overrides) {
  // Compares names including the '=': for the override "PATH=/x" the prefix is "PATH=", so
  // "PATH=/usr/bin" is dropped while "PATHEXT=.." is kept.
  const auto overridden = [&](std::string_view entry) {
    for (const std::string& o : overrides) {
      if (entry.substr(0, o.find('=') + 1) == std::string_view(o).substr(0, o.find('=') + 1))
        return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env_.emplace_back(*e);
  }
  // Overrides go in after the filtering, so each overridden name appears only with its new value.
  env_.insert(env_.end(), overrides.begin(), overrides.end());
  // Pointers are taken only once env_ is complete; the strings are not changed afterwards and the
  // class cannot be copied, so the pointers stay valid for the object's life.
  for (std::string& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
  args_.push_back(program);
  args_.insert(args_.end(), args.begin(), args.end());
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}

namespace {

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& path, std::chrono::milliseconds limit,
              const std::vector<std::string>& extraEnv) {
  // The output files live here and are removed on return, after both have been read.
  TempDir outputs;
  const std::string outPath = (outputs.path() / "out").string();
  const std::string errPath = (outputs.path() / "err").string();

  std::vector<std::string> overrides = extraEnv;
  if (!path.empty()) overrides.push_back("PATH=" + path);
  const ChildCommand command(program, args, overrides);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from the null device, so the child cannot block waiting for the test's
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn takes `program` as a path without searching PATH, and it returns an error number
  // instead of setting errno.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, command.argv(), command.envp());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (spawned != 0) {
    // exitCode stays -1, and the reason goes in err.
    result.err = "cannot start " + program + ": " + std::strerror(spawned);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Polls with WNOHANG every 20 ms, so the deadline is checked while the child runs.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so it does not remain as a zombie.
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal, including the kill above, keeps exitCode at -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& path, std::chrono::seconds limit,
              const std::vector<std::string>& extraEnv) {
  // Run passes the limit through Bound, as a bound on a hang.
  return run(program, args, path, Bound(limit), extraEnv);
}

RunResult RunFor(const std::string& program, const std::vector<std::string>& args,
                 const std::string& path, std::chrono::seconds time,
                 const std::vector<std::string>& extraEnv) {
  // RunFor keeps `time` unchanged, because the program is expected to still be running when it
  // passes.
  return run(program, args, path, time, extraEnv);
}

// The script counts calls in "calls" and rewrites "args" and "stdin" on each call, so they hold
// only the last call's input.
FakeListing::FakeListing(const fs::path& dir) : dir_(dir) {
  const std::string d = dir_.string();
  // Only shell built-ins and absolute paths, so the stand-in also works with PATH
  // holding nothing but this directory.
  const std::string script =
      "#!/bin/sh\n"
      "n=0\n"
      "[ -f '" + d + "/calls' ] && read n < '" + d + "/calls'\n"
      "echo $((n+1)) > '" + d + "/calls'\n"
      ": > '" + d + "/args'\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + d + "/args'; done\n"
      "/bin/cat > '" + d + "/stdin'\n"
      "echo 'stand-in noise on stderr' >&2\n"
      "f='" + d + "/out.'$n\n"
      "[ -f \"$f\" ] || f='" + d + "/out.last'\n"
      "[ -f \"$f\" ] && /bin/cat \"$f\"\n"
      "st=0\n"
      "[ -f '" + d + "/status' ] && read st < '" + d + "/status'\n"
      "exit $st\n";
  WriteFile(dir_ / "ps", script, true);
  WriteFile(dir_ / "wmic", script, true);
}

// Files are numbered from zero. The script reads its counter before raising it, so the first call
// prints out.0. With {A, B}, calls print A, then B, then B again from out.last.
void FakeListing::SetOutputs(const std::vector<std::string>& outputs) const {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    WriteFile(dir_ / ("out." + std::to_string(i)), outputs[i]);
  }
  // An empty list writes nothing, so files from an earlier call stay in place.
  if (!outputs.empty()) WriteFile(dir_ / "out.last", outputs.back());
}

void FakeListing::SetExitStatus(int status) const {
  WriteFile(dir_ / "status", std::to_string(status) + "\n");
}

int FakeListing::Calls() const {
  const std::string calls = ReadFile(dir_ / "calls");
  // stoi skips the trailing newline the script writes, so "3\n" gives 3.
  return calls.empty() ? 0 : std::stoi(calls);
}

std::string FakeListing::LastArguments() const { return ReadFile(dir_ / "args"); }
std::string FakeListing::LastStdin() const { return ReadFile(dir_ / "stdin"); }

std::string MacClientLine(const std::string& port, const std::string& token) {
  return "  812 ??         3:02.17 /Applications/League of Legends.app/Contents/LoL/"
         "League of Legends.app/Contents/Frameworks/LeagueClientUx.app/Contents/MacOS/"
         "LeagueClientUx --riotclient-auth-token=Zr1x --riotclient-app-port=50607 "
         "--app-port=" + port + " --install-directory=/Applications/League of Legends.app "
         "--remoting-auth-token=" + token + " --locale=en_US\n";
}

std::string MacGrepLine() { return "74123 ttys001    0:00.00 grep LeagueClientUx\n"; }

}  // namespace testsupport
