#include "background/background.h"

#include <string>

#include "champions/champions.h"
#include "game/game.h"
#include "plog/plog.h"
#include "util/clock.h"

namespace background {

Background::Background(lolclient::LoLClient& client, datadragon::ChampionMap map,
                       const champions::ProfileTable& table)
    : lolClient(client), championMap(std::move(map)), profiles(table) {}

Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap) {
  return Background(lolClient, std::move(championMap));
}

Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap,
                         const champions::ProfileTable& profiles) {
  return Background(lolClient, std::move(championMap), profiles);
}

util::Status Background::Loop() {
  for (;;) {
    auto session = lolClient.GetGameSession();
    if (!session) return session.error();
    const game::Phase phase = session.value().GetPhase();
    if (phase == game::Phase_IN_PROGRESS) return {};

    if (phase == game::Phase_CHAMP_SELECT) {
      auto number = lolClient.GetLockedChampion();
      if (!number) return number.error();
      if (number.value() != 0) {
        const std::string key = std::to_string(number.value());
        // A champion newer than the loaded data has no entry: it is named by its number,
        // which has no profile, so it gets the default one.
        const auto found = championMap.find(key);
        const std::string& name = found != championMap.end() ? found->second.Name : key;
        if (auto patched = lolClient.PatchKeyBindings(profiles.Get(name).bindings); !patched) {
          plog::ErrorfWithBackup("keybindings-not-set", "unable to set keybindings to champion %s",
                                 {name});
        }
      }
    }
    util::SleepFor(kPollInterval);
  }
}

}  // namespace background
