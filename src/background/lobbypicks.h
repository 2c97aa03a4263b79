// The queues where players pick their champions in the lobby (Swiftplay, Quickplay): no
// champion select names the champion played. When the picks share a profile it goes out as
// matchmaking starts; otherwise the one of the champion played goes out as the game starts.
// The choice is the same for the run without options and the keeping run, and so is the
// sending (ProfileSender).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "game/game.h"
#include "lolclient/lolclient.h"

namespace background {

// Whether the session's queue picks champions in the lobby: Swiftplay (480), Quickplay
// (490), and the game modes SWIFTPLAY and BRAWL.
bool PicksInLobby(const game::Queue& queue);

inline constexpr const char* kSentAtMatchmaking = "sending the profile \"%s\" for %s, picked in the lobby";
inline constexpr const char* kSentAsGameStarts =
    "sending the profile \"%s\" for %s as the game starts; if the game had already read its "
    "settings, it takes effect from the next game";

// A profile to send, for the champions named, with the line that says so (its format takes
// the profile's name, then the champions).
struct LobbySend {
  champions::Profile profile;  // a copy: it may wait while the profiles file is loaded again
  std::string champions;       // the picks ("Ahri and Janna"), or the champion played
  bool asGameStarts = false;
  const char* format = nullptr;
};

// The profile the lobby's picks share, sent as matchmaking starts; none when they have none
// in common (or there are none).
std::optional<LobbySend> SharedProfile(std::vector<std::int64_t> picks, const datadragon::ChampionMap& championMap,
                                       const champions::ProfileTable& profiles);

// The player's champion among the game's (0 until the session names it): matched by puuid,
// or by internal name where a client gives no puuid.
std::int64_t PlayersChampion(const std::vector<lolclient::PlayerSelection>& players, const lolclient::Summoner& player);

// Follows one client through the rounds of such queues (lobby, matchmaking, game) for the
// run without options, from each session it reads.
class LobbyPicks {
 public:
  using ProfilesNow = std::function<const champions::ProfileTable&()>;

  // The profile to send now, if any. In a queue that picks in the lobby it reads the lobby
  // once as matchmaking starts, and the player's champion as the game starts (the player
  // once per client); in any other queue it asks the client nothing. `profiles` is asked
  // for only when a profile is chosen.
  std::optional<LobbySend> Follow(lolclient::LoLClient& client, const game::Game& session,
                                  const datadragon::ChampionMap& championMap,
                                  const ProfilesNow& profiles);

 private:
  std::optional<LobbySend> asGameStarts(lolclient::LoLClient& client,
                                        const datadragon::ChampionMap& championMap,
                                        const ProfilesNow& profiles);
  void failed(const std::string& what, const util::Error& error);

  // Of the round under way (from the lobby to the game).
  bool slotsRead_ = false;
  bool champSelect_ = false;  // the client showed one: the usual flow has the champion
  bool gameStartDone_ = false;
  bool sentAtMatchmaking_ = false;
  bool failureLogged_ = false;

  std::optional<lolclient::Summoner> summoner_;
};

}  // namespace background
