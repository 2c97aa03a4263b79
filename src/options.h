// The command line: what the player asks champbinds to do.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace entry {

struct Options {
  std::optional<std::string> profiles;  // --profiles FILE: the profiles file to use (UTF-8)
  std::optional<std::string> save;      // --save NAME: capture the client's bindings as NAME
  bool list = false;                    // --list: show the profiles in effect
  bool keepRunning = false;             // --keep-running: stay beside the client across games
  bool edit = false;                    // --edit: serve the profiles page and open it
  bool noBrowser = false;               // --no-browser: serve the page without opening a browser
};

// The options, or what to print and the status to end with instead (--help, --version, a
// usage error).
struct CommandLine {
  Options options;
  bool exit = false;
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// Exit status of a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

// Parses the arguments after the program's name. `profilesPath` is the profiles file's
// default place, for --help.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& profilesPath,
                             const std::string& version);

}  // namespace entry
