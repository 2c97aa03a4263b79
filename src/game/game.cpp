#include "game/game.h"

namespace game {

Phase Game::GetPhase() const {
  if (Phase.empty()) return Phase_NO_GAME;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  return Phase_UNKNOWN;
}

}  // namespace game
