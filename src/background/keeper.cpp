#include "background/keeper.h"

#include "background/background.h"
#include "plog/plog.h"
#include "util/stop.h"

namespace background {

bool IsGamePhase(const std::string& phase) {
  return phase == "GameStart" || phase == "InProgress" || phase == "Reconnect" ||
         phase == "WaitingForStats" || phase == "PreEndOfGame";
}

Keeper::Keeper(ProfilesNow profiles, std::filesystem::path ownKeysPath)
    : profilesNow_(std::move(profiles)), ownKeysPath_(std::move(ownKeysPath)) {
  profiles_ = &profilesNow_();
  auto loaded = LoadOwnKeys(ownKeysPath_);
  if (!loaded) {
    // Whatever is in it may be the only copy of the player's keys: it stays for them to see.
    usable_ = false;
    plog::ErrorfWithBackup(
        "own-keys-unreadable",
        "%s; it is left as it is for you to look at, and champbinds changes no key binding",
        {loaded.error().message});
    return;
  }
  keys_ = std::move(loaded.value());
}

bool Keeper::RestoreDueOnStop() const {
  return usable_ && phaseKnown_ && !inGame_ && keys_.restorePending;
}

bool Keeper::store() { return StoreOwnKeys(ownKeysPath_, keys_).ok(); }

bool Keeper::settingsReady(lolclient::LoLClient& client) {
  // Once the account's settings have loaded they stay loaded for this client.
  if (!ready_) {
    auto ready = client.GetSettingsReady();
    ready_ = ready && ready.value();
  }
  return ready_;
}

void Keeper::save(lolclient::LoLClient& client) {
  if (auto saved = client.SaveSettings(); !saved) {
    if (!saveFailureLogged_) {
      plog::ErrorfWithBackup("save-failed",
                             "unable to save the client's settings (tried again later): %s",
                             {saved.error().message});
      saveFailureLogged_ = true;
    }
    return;
  }
  saveFailureLogged_ = false;
}

// The name of a profile champbinds sent (the last one it sent, in this run or an earlier
// one, or any it could send) that `keys` are, or nullptr when they are the player's.
const champions::Profile* Keeper::profileOfOurs(const keybindings::KeyBindings& keys) const {
  for (const champions::ProfileTable* table : {profiles_, &champions::BuiltInTable()}) {
    for (const auto& [key, profile] : table->profiles()) {
      if (keybindings::SameKeys(profile.bindings, keys)) return &profile;
    }
  }
  return nullptr;
}

// Before the first profile of a champion select: the player's own keys on disk, so that they
// come back whatever happens next. Keys the client holds that are a profile of champbinds
// are not theirs; then the last keys known to be theirs are put back, or none.
bool Keeper::makeSureOfOwnKeys(lolclient::LoLClient& client) {
  auto fail = [&](const std::string& why) {
    if (!copyFailureLogged_ && !util::StopRequested()) {  // a read abandoned for the stop is no failure
      plog::ErrorfWithBackup(
          "backup-failed",
          "unable to keep a copy of your own key bindings, so none are changed: %s", {why});
      copyFailureLogged_ = true;
    }
    return false;
  };
  // Keys of a game not put back yet (a run killed in it): those are the player's.
  if (keys_.restorePending) return ownKeysSure_ = true;
  auto held = client.GetInputSettings();
  if (!held) return fail(held.error().message);
  OwnKeys next = keys_;
  std::string sentEarlier;
  if (keys_.sent && keybindings::SameKeys(*keys_.sent, held.value())) {
    sentEarlier = keys_.sentProfile;
  } else if (const champions::Profile* ours = profileOfOurs(held.value())) {
    sentEarlier = ours->name;
  }
  if (sentEarlier.empty()) {
    next.own = std::move(held.value());
    next.restorePending = true;
  } else if (keys_.own) {
    next.restorePending = true;
  } else {
    plog::Periodicf(
        "the client holds the profile \"%s\" that champbinds sent earlier; set your own keys in "
        "the client's settings and champbinds keeps them from then on",
        {sentEarlier});
    return ownKeysSure_ = true;  // nothing of the player's to lose, and nothing to put back
  }
  if (auto stored = StoreOwnKeys(ownKeysPath_, next); !stored) return fail(stored.error().message);
  keys_ = std::move(next);
  copyFailureLogged_ = false;
  return ownKeysSure_ = true;
}

void Keeper::beginRound() {
  ownKeysSure_ = false;
  copyFailureLogged_ = false;
  patchFailureLogged_ = false;
  sentChampion_.clear();
  sentProfile_.clear();
  ownKeysBack_ = false;
  checkAt_.reset();
  lobbyCheckDue_ = false;
  restoresThisGame_ = 0;
  writeBackSaid_ = false;
}

void Keeper::send(lolclient::LoLClient& client, const champions::Profile& profile,
                  const std::string& name, const char* format) {
  if (name != sentChampion_ || profile.name != sentProfile_) {
    plog::Periodicf(format, {profile.name, name});
    sentChampion_ = name;
    sentProfile_ = profile.name;
    ownKeysBack_ = false;
    savedProfile_ = false;
    // Known before it is sent, so that a run killed right after never takes it for the
    // player's keys.
    if (!keys_.sent || !keybindings::SameKeys(*keys_.sent, profile.bindings) || keys_.sentProfile != profile.name) {
      keys_.sent = profile.bindings;
      keys_.sentProfile = profile.name;
      store();
    }
  }
  if (auto patched = client.PatchKeyBindings(profile.bindings); !patched) {
    if (!patchFailureLogged_) {
      plog::ErrorfWithBackup("keybindings-not-set", "unable to set keybindings to champion %s",
                             {name});
      patchFailureLogged_ = true;
    }
    return;
  }
  // Into the file the game reads as it starts, once per profile.
  if (!savedProfile_) {
    save(client);
    savedProfile_ = true;
  }
}

bool Keeper::Restore(lolclient::LoLClient& client) {
  auto fail = [&](const std::string& why) {
    if (!restoreFailureLogged_ && !util::StopRequested()) {
      plog::ErrorfWithBackup("restore-failed", "unable to put your own key bindings back yet: %s",
                             {why});
      restoreFailureLogged_ = true;
    }
    return false;
  };
  if (!usable_ || !keys_.restorePending || !keys_.own) return true;
  if (!settingsReady(client)) return fail("the client's settings are not ready yet");
  if (auto patched = client.PatchKeyBindings(*keys_.own); !patched)
    return fail(patched.error().message);
  keys_.restorePending = false;
  // A copy still marked pending is only put back once more: harmless.
  store();
  restoreFailureLogged_ = false;
  save(client);
  plog::Periodicf("your own key bindings are back");
  ownKeysBack_ = !sentProfile_.empty();
  checkAt_ = std::chrono::steady_clock::now() + kRestoreCheckDelay;
  lobbyCheckDue_ = true;
  return true;
}

// Once the game has closed: the player's keys back, then checked a few seconds later and
// once in the next lobby, since the game writes its settings as it closes.
void Keeper::afterGame(lolclient::LoLClient& client, const std::string& phase) {
  if (keys_.restorePending) {
    Restore(client);
    return;
  }
  const bool timed = checkAt_ && std::chrono::steady_clock::now() >= *checkAt_;
  const bool lobby = lobbyCheckDue_ && !checkAt_ && phase == "Lobby";
  if (!timed && !lobby) return;
  if (timed) checkAt_.reset();
  if (lobby) lobbyCheckDue_ = false;
  auto held = client.GetInputSettings();
  if (!held || !keys_.own) return;
  const bool own = keybindings::SameKeys(held.value(), *keys_.own);
  if (!keys_.sent || !keybindings::SameKeys(held.value(), *keys_.sent) || own) {
    // The player's own keys, or keys the player set since: left as they are.
    if (!own) lobbyCheckDue_ = false;
    return;
  }
  if (restoresThisGame_ >= kMaxRestoresAfterWriteBack) return;
  if (auto patched = client.PatchKeyBindings(*keys_.own); !patched) return;
  ++restoresThisGame_;
  save(client);
  if (!writeBackSaid_) {
    plog::Periodicf("the game put the profile back; your own key bindings are back again");
    writeBackSaid_ = true;
  }
  checkAt_ = std::chrono::steady_clock::now() + kRestoreCheckDelay;
  lobbyCheckDue_ = true;
}

util::Status Keeper::Watch(lolclient::LoLClient& client,
                           const datadragon::ChampionMap& championMap) {
  phaseKnown_ = false;
  ready_ = false;
  inChampSelect_ = false;
  LobbyPicks lobby;
  std::optional<LobbySend> waiting;  // a pick not sent yet (the client's settings not ready)
  const LobbyPicks::ProfilesNow profilesForPick = [this]() -> const champions::ProfileTable& {
    profiles_ = &profilesNow_();
    return *profiles_;
  };
  while (!util::StopRequested()) {
    auto session = client.GetGameSession();
    if (!session) return session.error();
    const std::string& phase = session.value().Phase;
    phaseKnown_ = true;
    if (paused_ != nullptr && paused_->load()) {
      inGame_ = IsGamePhase(phase) || session.value().GameClient.Running;
      inChampSelect_ = false;  // a champion select under way gets its profile on resuming
      waiting.reset();
      if (usable_ && !inGame_ && keys_.restorePending && settingsReady(client)) Restore(client);
      if (observer_) observer_({phase, sentChampion_, sentProfile_, ownKeysBack_});
      if (!util::SleepUnlessStopped(kPollInterval)) break;
      continue;
    }
    // A queue that picks in the lobby: its profile goes out as matchmaking starts or as the
    // game starts (the only one ever sent in a game phase).
    if (auto pick = lobby.Follow(client, session.value(), championMap, profilesForPick)) waiting = std::move(pick);
    // Back in the lobby, or a champion select shown after all (the usual flow has it).
    if (phase.empty() || phase == "None" || phase == "Lobby" || phase == "ChampSelect") waiting.reset();
    // The game writes its settings back as it closes: until the session says it has, it runs.
    inGame_ = IsGamePhase(phase) || session.value().GameClient.Running;
    if (phase == "ChampSelect") {
      if (!inChampSelect_) {
        inChampSelect_ = true;
        profiles_ = &profilesNow_();
        beginRound();
      }
      auto number = client.GetLockedChampion();
      if (!number) return number.error();
      if (usable_ && number.value() != 0 && settingsReady(client) &&
          (ownKeysSure_ || makeSureOfOwnKeys(client))) {
        std::string key;
        const std::string& name = ChampionName(championMap, number.value(), key);
        send(client, profiles_->Get(name), name, kSentInChampSelect);
      }
    } else {
      inChampSelect_ = false;
      if (waiting && usable_ && settingsReady(client)) {
        beginRound();
        if (makeSureOfOwnKeys(client)) send(client, waiting->profile, waiting->champions, waiting->format);
        waiting.reset();
      }
      // After the game, in the lobby, with no game at all, or after a dodge; not while a
      // profile sent as matchmaking started waits for its game.
      const bool held = lobby.SentBeforeTheGame() && (phase == "Matchmaking" || phase == "ReadyCheck");
      if (usable_ && !inGame_ && !held && (keys_.restorePending || checkAt_ || lobbyCheckDue_) &&
          settingsReady(client)) {
        afterGame(client, phase);
      }
    }
    if (observer_) observer_({phase, sentChampion_, sentProfile_, ownKeysBack_});
    if (!util::SleepUnlessStopped(kPollInterval)) break;
  }
  return {};
}

}  // namespace background
