// The watcher that keeps running beside the client: every champion select gets the locked-in
// champion's profile, and once the game has closed the player's own bindings are put back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "background/lobbypicks.h"
#include "background/ownkeys.h"
#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"

namespace background {

// The phases in which the game itself runs: it reads the settings when it starts and writes
// its own back when it closes, so nothing is sent then.
bool IsGamePhase(const std::string& phase);

// After the player's keys are put back, the client's settings are read again this much later
// (the game may write the profile back as it closes), at most this many times a game.
inline constexpr std::chrono::seconds kRestoreCheckDelay{4};
inline constexpr int kMaxRestoresAfterWriteBack = 3;

inline constexpr const char* kSentInChampSelect = "sending the profile \"%s\" for %s";

// What the watcher sees, for a page that shows it.
struct Observed {
  std::string phase;
  std::string champion;  // of the champion select (or the lobby's round) under way or last
  std::string profile;   // sent for it
  bool ownKeysBack = false;  // the player's own keys were put back after it
};

class Keeper {
 public:
  // The profiles in force: asked for again as each champion select begins (the profiles
  // file may have changed); what it returns must stay valid until the next call.
  using ProfilesNow = std::function<const champions::ProfileTable&()>;

  // What is known of the player's keys is kept in the file `ownKeysPath`. When that file
  // cannot be read back, nothing is ever sent (said once, in the log).
  Keeper(ProfilesNow profiles, std::filesystem::path ownKeysPath);

  // Watches one client, once a second, until a stop is requested (nothing) or a session or
  // current-champion request fails (that error: the client closed or restarted). Before the
  // first profile of a champion select it makes sure of the player's own keys; once the
  // game has closed it puts them back and checks that they stay.
  util::Status Watch(lolclient::LoLClient& client, const datadragon::ChampionMap& championMap);

  // Whether the player's own keys wait to be put back, now that the client's last answer
  // said no game runs (nothing before the client's first answer).
  bool RestoreDueOnStop() const;
  // Puts the player's own keys back and saves the client's settings; false (logged once)
  // when the client does not take them.
  bool Restore(lolclient::LoLClient& client);

  // Called after each look at the client with what was seen.
  void SetObserver(std::function<void(const Observed&)> observer) { observer_ = std::move(observer); }

  // While `*paused` holds, nothing is sent: the player's own keys go back first (once no game
  // runs) if a profile is in the client. The flag must outlive the watcher.
  void SetPause(const std::atomic<bool>* paused) { paused_ = paused; }

 private:
  bool settingsReady(lolclient::LoLClient& client);
  bool makeSureOfOwnKeys(lolclient::LoLClient& client);
  const champions::Profile* profileOfOurs(const keybindings::KeyBindings& keys) const;
  // The champion select under way, or a round of a queue that picks in the lobby, begins.
  void beginRound();
  // Sends `profile` for the champion (or champions) `name`, saying so with `format` (the
  // profile's name, then `name`) when either changed.
  void send(lolclient::LoLClient& client, const champions::Profile& profile, const std::string& name,
            const char* format);
  void afterGame(lolclient::LoLClient& client, const std::string& phase);
  bool store();
  void save(lolclient::LoLClient& client);

  ProfilesNow profilesNow_;
  std::function<void(const Observed&)> observer_;
  const std::atomic<bool>* paused_ = nullptr;
  const champions::ProfileTable* profiles_ = nullptr;
  std::filesystem::path ownKeysPath_;
  OwnKeys keys_;
  bool usable_ = true;

  // Of the client being watched.
  bool phaseKnown_ = false;
  bool inGame_ = false;
  bool ready_ = false;
  bool saveFailureLogged_ = false;
  bool copyFailureLogged_ = false;
  bool restoreFailureLogged_ = false;

  // Of the champion select (or the round of a queue that picks in the lobby) under way.
  bool inChampSelect_ = false;
  bool ownKeysSure_ = false;
  bool patchFailureLogged_ = false;
  bool savedProfile_ = false;  // the profile sent now is in the settings file
  std::string sentChampion_;   // what was sent last in it, for the log
  std::string sentProfile_;
  bool ownKeysBack_ = false;  // put back since sentProfile_ went out

  // The checks after a restore.
  std::optional<std::chrono::steady_clock::time_point> checkAt_;
  bool lobbyCheckDue_ = false;
  int restoresThisGame_ = 0;
  bool writeBackSaid_ = false;
};

}  // namespace background
