// The champion-select watcher: polls the client once a second and, while a champion is
// locked in during champion select, sends that champion's key-binding profile.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "background/record.h"
#include "background/sender.h"
#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"
#include "util/result.h"

namespace background {

// Between the end of one iteration's requests and the start of the next.
inline constexpr std::chrono::seconds kPollInterval{1};

// The name of the champion numbered `number` in `championMap`. A champion newer than the
// loaded data has no entry: it is named by its number (kept in `key`), which has no
// profile, so it gets the default one. The name lives as long as the map and `key`.
const std::string& ChampionName(const datadragon::ChampionMap& championMap, std::int64_t number, std::string& key);

class Background {
 public:
  // `profiles` is only read, and must outlive the watcher; so must `record`, where each
  // distinct body goes before it is first sent (none: nothing is recorded).
  Background(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap,
             const champions::ProfileTable& profiles = champions::BuiltInTable(), SentRecord* record = nullptr);

  // Runs until the game is in progress (no error) or a session or current-champion request
  // fails (that error). A failed key-binding update is logged and polling goes on.
  util::Status Loop();

 private:
  // Sends `profile`, saying `line` first (empty: nothing); a record that cannot be written
  // is said once, and the profile is sent all the same.
  util::Status send(const champions::Profile& profile, const std::string& line);

  lolclient::LoLClient& lolClient;
  const datadragon::ChampionMap championMap;
  const champions::ProfileTable& profiles;
  SentRecord* sentRecord = nullptr;
  ProfileSender sender{ProfileSender::Unrecorded::kSent};
  bool recordFailureLogged = false;
};

// A watcher sending the built-in profiles, or those of `profiles`.
Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap);
Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap,
                         const champions::ProfileTable& profiles, SentRecord* record = nullptr);

}  // namespace background
