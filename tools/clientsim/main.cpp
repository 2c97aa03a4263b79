// clientsim: runs the League client and Data Dragon stand-ins, optionally with a program
// (champbinds) beside them, and prints what they received.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "simulator.h"

// The process environment, copied into the child's environment except for PATH and WINEPATH.
extern char** environ;

namespace {

constexpr const char* kUsage =
    "usage: clientsim [--script NAME|FILE] [--listing-dir DIR] [--ddragon-port N]\n"
    "                 [--champions FILE] [--session FILE] [--run PROGRAM] [--time-limit SECONDS]\n"
    "                 [--windows-standin EXE --wine RUNNER]\n"
    "Without --run it serves until interrupted, then prints the requests it received.\n"
    "With --run it starts PROGRAM with DIR first on PATH, waits for it, prints the\n"
    "requests and exits with PROGRAM's status. With --wine, PROGRAM is a Windows exe run\n"
    "as RUNNER PROGRAM with DIR first on Wine's PATH, where EXE stands in for wmic.\n"
    "--session FILE serves that session document, with its phase set by the script.\n";

// Set from the signal handler and polled by the waits in runProgram and main.
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

int runProgram(const std::string& program, const std::string& wine, const std::string& listingDir,
               int timeLimitSeconds) {
  const char* path = std::getenv("PATH");
  // Without a PATH in the environment, the child still gets the usual system directories after the
  // listing directory.
  const std::string newPath = "PATH=" + listingDir + ":" + (path ? path : "/usr/bin:/bin");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0 && std::strncmp(*e, "WINEPATH=", 9) != 0) env.emplace_back(*e);
  }
  env.push_back(newPath);
  if (!wine.empty()) env.push_back("WINEPATH=" + clientsim::WinePath(listingDir));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The copies give posix_spawn writable char buffers that live until the call returns.
  std::string programCopy = program;
  std::string wineCopy = wine;
  char* direct[] = {programCopy.data(), nullptr};
  char* throughWine[] = {wineCopy.data(), programCopy.data(), nullptr};
  const std::string& started = wine.empty() ? program : wine;
  pid_t pid = -1;
  // posix_spawn does not search PATH, so program or wine must name the executable by its path.
  if (const int rc = posix_spawn(&pid, started.c_str(), nullptr, nullptr, wine.empty() ? direct : throughWine,
                                 envp.data());
      rc != 0) {
    std::cerr << "clientsim: cannot start " << started << ": " << std::strerror(rc) << "\n";
    return 127;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (interrupted || std::chrono::steady_clock::now() > deadline) {
      std::cerr << "clientsim: stopping " << program << "\n";
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by SIGTERM gives 128 + 15 = 143; a status that is neither exited nor signaled
  // gives 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scriptName = "janna";
  std::string listingDir;
  std::string run;
  std::string wine;
  int timeLimit = 60;
  clientsim::Options options;
  options.championsFile = CLIENTSIM_DEFAULT_CHAMPIONS;
  options.ddragonPort = CLIENTSIM_DEFAULT_DDRAGON_PORT;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value; a missing value ends the run with status
    // 2 and the usage text.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "clientsim: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--script") {
      scriptName = value();
    } else if (arg == "--listing-dir") {
      listingDir = value();
    } else if (arg == "--ddragon-port") {
      // atoi turns a value that is not a number into 0.
      options.ddragonPort = std::atoi(value().c_str());
    } else if (arg == "--champions") {
      options.championsFile = value();
    } else if (arg == "--session") {
      options.sessionFile = value();
    } else if (arg == "--run") {
      run = value();
    } else if (arg == "--windows-standin") {
      options.windowsStandIn = value();
    } else if (arg == "--wine") {
      wine = value();
    } else if (arg == "--time-limit") {
      timeLimit = std::atoi(value().c_str());
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << "Built-in scripts:";
      for (const auto& name : clientsim::BuiltInScriptNames()) std::cout << " " << name;
      std::cout << "\n";
      return 0;
    } else {
      std::cerr << "clientsim: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }

  std::string scriptText;
  // A built-in script name wins over a file of the same name.
  if (const char* builtIn = clientsim::BuiltInScript(scriptName)) {
    scriptText = builtIn;
  } else {
    std::ifstream in(scriptName);
    if (!in) {
      std::cerr << "clientsim: no built-in script or file named " << scriptName << "\n";
      return 2;
    }
    std::stringstream s;
    s << in.rdbuf();
    scriptText = s.str();
  }
  std::string error;
  if (!clientsim::ParseScript(scriptText, options.script, error)) {
    std::cerr << "clientsim: " << scriptName << ": " << error << "\n";
    return 2;
  }

  // mkdtemp fills in the XXXXXX in place, so templ is a writable array; the directory is removed
  // at the end only when it was made here.
  char templ[] = "/tmp/clientsim-XXXXXX";
  const bool ownDir = listingDir.empty();
  if (ownDir) {
    if (mkdtemp(templ) == nullptr) {
      std::cerr << "clientsim: cannot make a temporary directory\n";
      return 1;
    }
    listingDir = templ;
  }
  options.listingDir = listingDir;

  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  // Ignoring SIGPIPE keeps a write to a peer that has gone from ending the simulator.
  signal(SIGPIPE, SIG_IGN);

  clientsim::Simulator sim(options);
  if (!sim.Start(error)) {
    std::cerr << "clientsim: " << error << "\n";
    return 1;
  }
  std::cerr << "clientsim: League client API on https://127.0.0.1:" << sim.clientPort()
            << "/, Data Dragon on http://127.0.0.1:" << sim.ddragonPort()
            << "/, process listing in " << listingDir << " (script: " << scriptName << ")\n";

  int status = 0;
  if (!run.empty()) {
    std::cerr << "clientsim: running " << run << "\n";
    status = runProgram(run, wine, listingDir, timeLimit);
    std::cerr << "clientsim: " << run << " ended with status " << status << "\n";
  } else {
    while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Stops serving first, then prints the requests to stdout, while diagnostics stay on stderr.
  sim.Stop();
  std::cout << sim.Report() << std::flush;
  if (ownDir) std::filesystem::remove_all(listingDir);
  // Exits with the program's status, or 0 when serving until interrupted.
  return status;
}
