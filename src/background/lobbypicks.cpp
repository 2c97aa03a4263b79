/*
 * Chooses the profile to send in queues whose champions are picked in the lobby. Follow reads the
 * session's phase on each poll. No game or a lobby clears the round's flags, and a champion select
 * only marks that the usual flow handles the round. Matchmaking or a ready check reads the lobby's
 * picks once and asks SharedProfile whether they share one profile. At game start, when nothing
 * went out earlier, asGameStarts finds the player's champion through PlayersChampion. Read
 * failures are logged once per round through failed.
 */
#include "background/lobbypicks.h"

#include "background/background.h"
#include "plog/plog.h"
#include "util/stop.h"

namespace background {
namespace {

// Picks beyond this count are dropped before any name is looked up, which keeps both the loop and
// the joined line short.
constexpr std::size_t kMostPicks = 5;

// "Ahri", "Ahri and Janna", "Ahri, Janna and Lux".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Every name but the first is preceded by ", ", except the last, which takes " and ": with
    // three names, i=1 adds ", " and i=2 adds " and ". One name gets no separator, and an empty
    // list gives an empty text.
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

bool PicksInLobby(const game::Queue& queue) {
  // A match on either the queue ID or the game mode is enough.
  return queue.ID == 480 || queue.ID == 490 || queue.GameMode == "SWIFTPLAY" || queue.GameMode == "BRAWL";
}

std::optional<LobbySend> SharedProfile(std::vector<std::int64_t> picks, const datadragon::ChampionMap& championMap,
                                       const champions::ProfileTable& profiles) {
  // With no picks there is nothing to send, and the loop below needs at least one pick to set
  // `profile` before it is dereferenced.
  if (picks.empty()) return std::nullopt;
  // A lobby holds two picks; a client answering thousands gets a line of the first few.
  if (picks.size() > kMostPicks) picks.resize(kMostPicks);
  std::vector<std::string> names;
  const champions::Profile* profile = nullptr;
  for (const std::int64_t number : picks) {
    std::string key;
    names.push_back(ChampionName(championMap, number, key));
    const champions::Profile& its = profiles.Get(names.back());
    // The first pick's profile is the one the others are compared to. If pick one maps to profile
    // A and pick two to B, the result is none and the game-start path decides. If both map to A,
    // one send covers both names.
    if (profile != nullptr && its.name != profile->name) return std::nullopt;  // as the game starts
    profile = &its;
  }
  // `profile` points into `profiles`, so the profile is copied into the LobbySend here; false
  // marks it as not sent at game start.
  return LobbySend{*profile, joined(names), false, kSentAtMatchmaking};
}

std::int64_t PlayersChampion(const std::vector<lolclient::PlayerSelection>& players, const lolclient::Summoner& player) {
  for (const lolclient::PlayerSelection& selection : players) {
    // puuids are compared only when both sides have one. Otherwise the internal names must match
    // and be non-empty, so two empty names never count as the same player.
    const bool same = !selection.puuid.empty() && !player.puuid.empty()
                          ? selection.puuid == player.puuid
                          : !selection.internalName.empty() && selection.internalName == player.internalName;
    // The player's own entry ends the search even without a champion yet: zero or a negative
    // number reads as 0, and the caller asks again later.
    if (same) return selection.champion > 0 ? selection.champion : 0;
  }
  return 0;
}

void LobbyPicks::failed(const std::string& what, const util::Error& error) {
  // Only the first failure of a round is logged; failureLogged_ is cleared when the session is
  // back in the lobby or has no game.
  if (failureLogged_ || util::StopRequested()) return;  // a read abandoned for the stop is no failure
  plog::ErrorfWithBackup("lobby-picks", "unable to read %s: %s", {what, error.message});
  failureLogged_ = true;
}

std::optional<LobbySend> LobbyPicks::Follow(lolclient::LoLClient& client, const game::Game& session,
                                            const datadragon::ChampionMap& championMap,
                                            const ProfilesNow& profiles) {
  const game::Phase phase = game::PhaseOf(session.Phase);
  if (phase == game::Phase_NO_GAME || phase == game::Phase_LOBBY) {
    // Between rounds: the next matchmaking reads the picks anew.
    slotsRead_ = champSelect_ = gameStartDone_ = sentAtMatchmaking_ = failureLogged_ = false;
    return std::nullopt;
  }
  // Other queues stop here, before any request reaches the client.
  if (!PicksInLobby(session.GameData.Queue)) return std::nullopt;
  if (phase == game::Phase_CHAMP_SELECT) {
    // A champion select seen in this round blocks the game-start send below.
    champSelect_ = true;
    return std::nullopt;
  }
  if (phase == game::Phase_MATCHMAKING || phase == game::Phase_READY_CHECK) {
    if (slotsRead_) return std::nullopt;
    // Set before the read, so a failed read is not tried again until the next round; matchmaking
    // and the ready check share this one read.
    slotsRead_ = true;
    auto picks = client.GetLobbyPicks();
    if (!picks) {
      failed("the champions picked in the lobby", picks.error());
      return std::nullopt;
    }
    auto shared = SharedProfile(std::move(picks.value()), championMap, profiles());
    // Only a shared profile marks the round as sent, so picks with no profile in common still get
    // the game-start send.
    if (shared) sentAtMatchmaking_ = true;
    return shared;
  }
  // Picks that share a profile sent it already.
  if (phase == game::Phase_GAME_START && !gameStartDone_ && !champSelect_ && !sentAtMatchmaking_) {
    // asGameStarts sets gameStartDone_ once it finds a champion, so later GAME_START polls send
    // nothing more.
    return asGameStarts(client, championMap, profiles);
  }
  return std::nullopt;
}

// The session names every player's champion from GameStart on; until it names the player's,
// it is asked again at the next poll.
std::optional<LobbySend> LobbyPicks::asGameStarts(lolclient::LoLClient& client,
                                                  const datadragon::ChampionMap& championMap,
                                                  const ProfilesNow& profiles) {
  // The player is read once and kept in summoner_; a failed read leaves it empty, so the next poll
  // tries again.
  if (!summoner_) {
    auto summoner = client.GetCurrentSummoner();
    if (!summoner) {
      failed("who is playing", summoner.error());
      return std::nullopt;
    }
    summoner_ = std::move(summoner.value());
  }
  auto players = client.GetPlayerSelections();
  if (!players) {
    failed("the champions of the game", players.error());
    return std::nullopt;
  }
  const std::int64_t champion = PlayersChampion(players.value(), *summoner_);
  if (champion == 0) return std::nullopt;
  // Set only once a champion is found, so each round sends at game start at most once.
  gameStartDone_ = true;
  std::string key;
  const std::string& name = ChampionName(championMap, champion, key);
  // The profile is copied from the table current now into the LobbySend, and true marks it as sent
  // at game start.
  return LobbySend{profiles().Get(name), name, true, kSentAsGameStarts};
}

}  // namespace background
