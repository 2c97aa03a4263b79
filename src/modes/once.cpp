// The run without options: discovery, the champion data, then the watcher until the game
// starts.
#include "background/background.h"
#include "console/console.h"
#include "datadragon/datadragon.h"
#include "modes/shared.h"
#include "plog/plog.h"
#include "util/instance.h"

namespace modes {

int Once(const BuildSettings& build, const Places& places, const Profiles& profiles) {
  // A keeping run puts the player's keys back after each game; profiles sent beside it
  // would be taken for theirs.
  if ((places.usual || places.profiles) &&
      util::InstanceLock::HeldElsewhere(kInstanceName, UserFolder(places))) {
    plog::FatalfWithCode("keeping", kAlreadyKeeping);
  }
  lolclient::LoLClient lolClient = ConnectToClient(build.os);

  datadragon::DataDragonClient dataDragon = datadragon::NewDataDragonClient(build.dataDragonUrl);
  auto version = dataDragon.GetMostRecentVersion();
  if (!version) {
    plog::FatalfWithCode("datadragon-version", "unable to get most recent datadragon version: %s\n",
                         {version.error().message});
  }
  auto championMap = dataDragon.GetChampionMapByKey(version.value());
  if (!championMap) {
    plog::FatalfWithCode("datadragon-champions", "unable to get champion map by key: %s\n",
                         {championMap.error().message});
  }
  if (profiles.fileNames) WarnUnmatched(*profiles.fileNames, *places.profiles, championMap.value());

  // Whatever ended the watcher, the program's work is done and the status stays 0; but a
  // player must be able to tell that it stopped, and why.
  if (auto stopped =
          background::NewBackground(lolClient, std::move(championMap.value()), profiles.table)
              .Loop();
      !stopped) {
    plog::ErrorfWithBackup("watcher-stopped", "champion select watcher stopped: %s",
                           {stopped.error().message});
    console::HoldWindowBeforeExit();
  }
  return 0;
}

}  // namespace modes
