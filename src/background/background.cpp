/*
 * Keeps the client's keybindings on the profile of the champion being played. Each pass of Loop
 * asks the client for the gameflow session and ends when the game is in progress or a request
 * fails. Between those checks it follows a lobby pick through LobbyPicks, and in champion select
 * it sends the locked-in champion's profile, then sleeps kPollInterval. Every send goes through
 * send, which also reports a failed write to the optional SentRecord.
 */
#include "background/background.h"

#include <string>

#include "background/lobbypicks.h"
#include "champions/champions.h"
#include "game/game.h"
#include "plog/plog.h"
#include "util/clock.h"

namespace background {

Background::Background(lolclient::LoLClient& client, datadragon::ChampionMap map,
                       const champions::ProfileTable& table, SentRecord* record)
    : lolClient(client), championMap(std::move(map)), profiles(table), sentRecord(record) {}

Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap) {
  return Background(lolClient, std::move(championMap));
}

Background NewBackground(lolclient::LoLClient& lolClient, datadragon::ChampionMap championMap,
                         const champions::ProfileTable& profiles, SentRecord* record) {
  return Background(lolClient, std::move(championMap), profiles, record);
}

// The result is the patch's status only; a failure to record the send is logged just once per
// Background, through recordFailureLogged, and does not fail the send.
util::Status Background::send(const champions::Profile& profile, const std::string& line) {
  Sent sent = sender.Send(lolClient, sentRecord, profile.bindings, profile.name, line);
  if (sent.notRecorded && !recordFailureLogged) {
    plog::ErrorfWithBackup("record-failed", "unable to record the profile champbinds sends: %s",
                           {sent.notRecorded->message});
    recordFailureLogged = true;
  }
  return sent.patched;
}

// `key` receives the number's text so the returned reference stays valid when the map lacks the
// number: 40 gives the map's name for "40", or "40" itself if absent. The caller must keep `key`
// alive while using the reference.
const std::string& ChampionName(const datadragon::ChampionMap& championMap, std::int64_t number, std::string& key) {
  key = std::to_string(number);
  const auto found = championMap.find(key);
  return found != championMap.end() ? found->second.Name : key;
}

util::Status Background::Loop() {
  LobbyPicks lobby;
  bool lobbyFailureLogged = false;
  // LobbyPicks is handed the same table on every call.
  const LobbyPicks::ProfilesNow table = [this]() -> const champions::ProfileTable& { return profiles; };
  for (;;) {
    auto session = lolClient.GetGameSession();
    if (!session) return session.error();
    const game::Phase phase = session.value().GetPhase();
    if (phase == game::Phase_IN_PROGRESS) return {};

    // A queue that picks in the lobby has no champion select to follow.
    if (auto pick = lobby.Follow(lolClient, session.value(), championMap, table)) {
      if (auto patched = send(pick->profile, plog::Sprintf(pick->format, {pick->profile.name, pick->champions}));
          !patched) {
        // Logged once per Loop call, however many lobby sends fail.
        if (!lobbyFailureLogged) {
          plog::ErrorfWithBackup("keybindings-not-set", "unable to set keybindings to champion %s",
                                 {pick->champions});
          lobbyFailureLogged = true;
        }
      } else if (pick->asGameStarts) {
        // Into the file the game reads as it starts, in case it has not read it yet.
        if (auto saved = lolClient.SaveSettings(); !saved) {
          plog::ErrorfWithBackup("save-failed", "unable to save the client's settings: %s",
                                 {saved.error().message});
        }
      }
    }

    if (phase == game::Phase_CHAMP_SELECT) {
      auto number = lolClient.GetLockedChampion();
      if (!number) return number.error();
      // Zero means no champion is locked in yet, so nothing is sent.
      if (number.value() != 0) {
        std::string key;
        const std::string& name = ChampionName(championMap, number.value(), key);
        if (auto patched = send(profiles.Get(name), ""); !patched) {
          plog::ErrorfWithBackup("keybindings-not-set", "unable to set keybindings to champion %s",
                                 {name});
        }
      }
    }
    util::SleepFor(kPollInterval);
  }
}

}  // namespace background
