/*
 * Builds the command line with CLI11, parses the arguments, and turns help, version and usage
 * errors into a CommandLine that tells the caller what to print and to exit. After parsing, it
 * checks the options against each other: --save, --list, --keep-running and --edit exclude one
 * another, --no-browser needs --edit, and an empty file or profile name is refused. `exit` stays
 * false, so the caller acts on the options, only when every check passes.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace entry {
namespace {

constexpr const char* kUsage =
    "Usage: champbinds [--profiles FILE] [--save NAME | --list | --keep-running | --edit [--no-browser]]\n";

// Every usage error ends with kUsageStatus and writes the reason, the usage line and a pointer to
// --help to standard error.
CommandLine usageError(const std::string& why) {
  CommandLine line;
  line.exit = true;
  line.status = kUsageStatus;
  line.err = "champbinds: " + why + "\n" + kUsage + "Run \"champbinds --help\" for more information.\n";
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& profilesPath,
                             const std::string& version) {
  CommandLine line;
  Options& options = line.options;
  CLI::App app{
      "Sets your League of Legends spell-cast key bindings to the profile of the champion you\n"
      "lock in. Leave it running beside the League client.",
      "champbinds"};
  std::string profiles;
  std::string save;
  CLI::Option* profilesOption =
      app.add_option("--profiles", profiles, "Use the profiles in FILE instead of the usual file")->type_name("FILE");
  CLI::Option* saveOption =
      app.add_option("--save", save,
                     "Save the client's key bindings as the profile NAME\n(a champion's name, or \"default\"), then end")
          ->type_name("NAME");
  app.add_flag("--list", options.list, "Show the profiles in effect, then end");
  app.add_flag("--keep-running", options.keepRunning,
               "Keep running across games and client restarts, putting your own keys\nback after each game");
  app.add_flag("--edit", options.edit,
               "Open the profiles page in your browser, where you see and set every\n"
               "champion's keys; ends a minute after the page is closed");
  app.add_flag("--no-browser", options.noBrowser,
               "With --edit: serve the page without opening a browser (open the\naddress it prints)");
  app.set_version_flag("--version", "champbinds " + version);
  app.footer("Profiles file: " + (profilesPath.empty() ? std::string("none (no folder for it is set)") : profilesPath));

  // CLI11's vector overload of parse consumes arguments from the back, so they are reversed to be
  // read in the order given.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.exit = true;
    line.out = app.help();
    return line;
  } catch (const CLI::CallForVersion& e) {
    line.exit = true;
    line.out = std::string(e.what()) + "\n";
    return line;
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  // count() tells whether --profiles was given at all, so an explicit empty name is refused rather
  // than taken for no option.
  if (profilesOption->count() > 0) {
    if (profiles.empty()) return usageError("--profiles: the file name is empty");
    options.profiles = profiles;
  }
  if (saveOption->count() > 0 && options.list) return usageError("--save and --list cannot be given together");
  if (options.keepRunning && (saveOption->count() > 0 || options.list)) {
    return usageError("--keep-running goes with neither --save nor --list");
  }
  if (options.edit && (saveOption->count() > 0 || options.list || options.keepRunning)) {
    return usageError("--edit goes with neither --save, --list nor --keep-running");
  }
  if (options.noBrowser && !options.edit) return usageError("--no-browser goes with --edit");
  // The name is checked only after the exclusions, so "--save '' --list" reports the conflict, not
  // the empty name.
  if (saveOption->count() > 0) {
    if (save.empty()) return usageError("--save: the profile name is empty");
    options.save = save;
  }
  return line;
}

}  // namespace entry
