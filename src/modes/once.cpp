// The run without options: discovery, the champion data, then the watcher until the game
// starts.
#include "background/background.h"
#include "background/record.h"
#include "console/console.h"
#include "datadragon/datadragon.h"
#include "modes/shared.h"
#include "plog/plog.h"
#include "util/files.h"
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

  // The bodies of a profiles file are written down, so that a keeping run never takes the
  // last one for the player's keys; only in a folder that exists already. The built-in
  // bodies are known without it, so a run with them alone writes nothing.
  std::optional<background::SentRecord> record;
  if (profiles.fileNames) {
    const std::filesystem::path folder = UserFolder(places);
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
      const std::filesystem::path path = folder / background::kRecordFileName;
      auto loaded = background::SentRecord::Load(path);
      record.emplace(loaded ? std::move(loaded.value()) : background::SentRecord(path));
    }
  }

  // Whatever ended the watcher, the program's work is done and the status stays 0; but a
  // player must be able to tell that it stopped, and why.
  if (auto stopped =
          background::NewBackground(lolClient, std::move(championMap.value()), profiles.table,
                                    record ? &*record : nullptr)
              .Loop();
      !stopped) {
    plog::ErrorfWithBackup("watcher-stopped", "champion select watcher stopped: %s",
                           {stopped.error().message});
    console::HoldWindowBeforeExit();
  }
  return 0;
}

}  // namespace modes
