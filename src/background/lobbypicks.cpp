#include "background/lobbypicks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "background/background.h"
#include "plog/plog.h"
#include "util/stop.h"

namespace background {
namespace {

constexpr std::size_t kMostPicks = 5;

// "Ahri", "Ahri and Janna", "Ahri, Janna and Lux".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

bool PicksInLobby(const game::Queue& queue) {
  return queue.ID == 480 || queue.ID == 490 || queue.GameMode == "SWIFTPLAY" || queue.GameMode == "BRAWL";
}

void LobbyPicks::failed(const std::string& what, const util::Error& error) {
  if (failureLogged_ || util::StopRequested()) return;  // a read abandoned for the stop is no failure
  plog::ErrorfWithBackup("lobby-picks", "unable to read %s: %s", {what, error.message});
  failureLogged_ = true;
}

std::optional<LobbySend> LobbyPicks::Follow(lolclient::LoLClient& client, const game::Game& session,
                                            const datadragon::ChampionMap& championMap,
                                            const ProfilesNow& profiles) {
  const std::string& phase = session.Phase;
  if (phase.empty() || phase == "None" || phase == "Lobby") {
    // Between rounds: the next matchmaking reads the picks anew.
    slotsRead_ = champSelect_ = gameStartDone_ = sentAtMatchmaking_ = failureLogged_ = false;
    return std::nullopt;
  }
  if (!PicksInLobby(session.GameData.Queue)) return std::nullopt;
  if (phase == "ChampSelect") {
    champSelect_ = true;
    return std::nullopt;
  }
  if (phase == "Matchmaking" || phase == "ReadyCheck") {
    if (slotsRead_) return std::nullopt;
    slotsRead_ = true;
    auto picks = client.GetLobbyPicks();
    if (!picks) {
      failed("the champions picked in the lobby", picks.error());
      return std::nullopt;
    }
    if (picks.value().empty()) return std::nullopt;
    // A lobby holds two picks; a client answering thousands gets a line of the first few.
    if (picks.value().size() > kMostPicks) picks.value().resize(kMostPicks);
    const champions::ProfileTable& table = profiles();
    std::vector<std::string> names;
    const champions::Profile* profile = nullptr;
    for (const std::int64_t number : picks.value()) {
      std::string key;
      names.push_back(ChampionName(championMap, number, key));
      const champions::Profile& its = table.Get(names.back());
      if (profile != nullptr && its.name != profile->name) return std::nullopt;  // as the game starts
      profile = &its;
    }
    sentAtMatchmaking_ = true;
    return LobbySend{*profile, joined(names), false, kSentAtMatchmaking};
  }
  // Picks that share a profile sent it already.
  if (phase == "GameStart" && !gameStartDone_ && !champSelect_ && !sentAtMatchmaking_) {
    return asGameStarts(client, championMap, profiles);
  }
  return std::nullopt;
}

// The session names every player's champion from GameStart on; until it names the player's,
// it is asked again at the next poll.
std::optional<LobbySend> LobbyPicks::asGameStarts(lolclient::LoLClient& client,
                                                  const datadragon::ChampionMap& championMap,
                                                  const ProfilesNow& profiles) {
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
  const lolclient::PlayerSelection* mine = nullptr;
  for (const lolclient::PlayerSelection& player : players.value()) {
    const bool same = !player.puuid.empty() && !summoner_->puuid.empty()
                          ? player.puuid == summoner_->puuid
                          : !player.internalName.empty() && player.internalName == summoner_->internalName;
    if (same) {
      mine = &player;
      break;
    }
  }
  if (mine == nullptr || mine->champion <= 0) return std::nullopt;
  gameStartDone_ = true;
  std::string key;
  const std::string& name = ChampionName(championMap, mine->champion, key);
  return LobbySend{profiles().Get(name), name, true, kSentAsGameStarts};
}

}  // namespace background
