// What champbinds can be asked to do, one function each: the run without options, keeping
// running beside the client, saving the client's keys as a profile, and listing profiles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "champions/champions.h"
#include "opsys/opsys.h"

namespace modes {

// What the executable was built for.
struct BuildSettings {
  opsys::OpSys os;
  std::string dataDragonUrl;  // base address of the static-data service, ends in "/"
};

// Where the player's files are.
struct Places {
  std::optional<std::filesystem::path> profiles;  // the profiles file in use, if any folder is set
  bool named = false;                             // named by --profiles: it must be there
  std::optional<std::filesystem::path> usual;     // the profiles file's usual place
};

// The profiles in effect: the built-in ones, and those of the profiles file when there is one.
struct Profiles {
  champions::ProfileTable table;
  std::optional<std::vector<std::string>> fileNames;  // the names in the file, when there is one
  bool keepRunning = false;                           // the file's "keepRunning" setting
};

// The profiles in effect for `places`; ends the program with its fatal line when the file
// does not load.
Profiles LoadProfiles(const Places& places);

// Each returns the exit status; fatal failures end the process with status 1 after their
// log line.
int Once(const BuildSettings& build, const Places& places, const Profiles& profiles);
int KeepRunning(const BuildSettings& build, const Places& places, Profiles profiles);
int Save(const BuildSettings& build, const Places& places, const std::string& name);
int List(const Places& places, const Profiles& profiles);
// Serves the profiles page (opened in the browser when `openBrowser`) until a stop, or until
// the page has been away for a minute.
int Edit(const BuildSettings& build, const Places& places, bool openBrowser);

}  // namespace modes
