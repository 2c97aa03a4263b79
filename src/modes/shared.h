// What the modes have in common: the client, the champion data, the profiles file's warnings,
// and the keeping run's lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"
#include "modes/modes.h"
#include "page/api.h"

namespace modes {

// Discovery: the port and the token of the running client, or the fatal end.
lolclient::LoLClient ConnectToClient(const opsys::OpSys& os);

// A warning for each profile of the file whose name matches no champion of the list: a typo,
// or a champion newer than the data.
void WarnUnmatched(const std::vector<std::string>& profileNames, const std::filesystem::path& path,
                   const datadragon::ChampionMap& map);

// The folder of the user's own files (the lock, what is known of their keys): the usual
// place's, or the profiles file's where no usual place is set.
std::filesystem::path UserFolder(const Places& places);

// The lock a keeping run holds for as long as it runs.
inline constexpr const char* kInstanceName = "champbinds-keep-running";

// The line of a run that would send profiles while a keeping run holds the lock.
inline constexpr const char* kAlreadyKeeping =
    "champbinds already keeps running beside the client; this one ends\n";

// What the profiles page is served with: the profiles file, the newest champion list (asked
// for aside; a keeping run offers the one it gets itself), the client's keys when asked, and
// `live` (a keeping run's state, or none).
page::Setup PageSetup(const BuildSettings& build, const Places& places, page::LiveBoard* live);
// The champions of Data Dragon's `version`, as the page shows them.
page::ChampionList PageChampions(const std::string& version, const datadragon::ChampionMap& map);

// The line that gives the page's address.
std::string PageLine(const std::string& address);

}  // namespace modes
