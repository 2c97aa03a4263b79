// The watcher that keeps running beside the client: every champion select gets the locked-in
// champion's profile, and once the game is over the player's own bindings are put back.
#pragma once

#include <filesystem>
#include <string>

#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"

namespace background {

// The phases in which the game itself runs: it reads the settings when it starts and writes
// its own back when it closes, so nothing is sent then.
bool IsGamePhase(const std::string& phase);

class Keeper {
 public:
  // `profiles` must outlive the keeper. The player's own bindings are kept in the file
  // `backupPath` (the input-settings body that puts them back) while a profile is in force.
  Keeper(const champions::ProfileTable& profiles, std::filesystem::path backupPath);

  // Watches one client, once a second, until a stop is requested (nothing) or a session or
  // current-champion request fails (that error: the client closed or restarted). Before the
  // first profile of a champion select it keeps a copy of the player's own bindings; with
  // none it sends nothing. Outside champion select and the game it puts them back.
  util::Status Watch(lolclient::LoLClient& client, const datadragon::ChampionMap& championMap);

  // Whether a copy of the player's own bindings waits to be put back.
  bool RestorePending() const;
  // Whether the last answer of the client said that a game runs.
  bool InGame() const { return inGame_; }
  // Puts the player's own bindings back and removes the copy; false (logged once) when the
  // client does not take them.
  bool Restore(lolclient::LoLClient& client);

 private:
  bool secureBackup(lolclient::LoLClient& client);
  void leaveChampSelect();

  const champions::ProfileTable& profiles_;
  std::filesystem::path backupPath_;
  bool inGame_ = false;
  bool backupFailureLogged_ = false;
  bool restoreFailureLogged_ = false;
  std::string sentChampion_;  // what was sent last in this champion select, for the log
  std::string sentProfile_;
};

}  // namespace background
