/*
 * Maps the session's phase text to a phase code by an exact, case-sensitive search of a fixed
 * table, and says which codes are game phases; Game::GetPhase keeps only codes 0 to 5.
 */
#include "game/game.h"

#include <utility>

namespace game {

Phase PhaseOf(std::string_view text) {
  static constexpr std::pair<std::string_view, Phase> kNames[] = {
      {"", Phase_NO_GAME},
      {"None", Phase_NO_GAME},
      {"Lobby", Phase_LOBBY},
      {"Matchmaking", Phase_MATCHMAKING},
      {"ReadyCheck", Phase_READY_CHECK},
      {"ChampSelect", Phase_CHAMP_SELECT},
      {"GameStart", Phase_GAME_START},
      {"InProgress", Phase_IN_PROGRESS},
      {"Reconnect", Phase_RECONNECT},
      {"WaitingForStats", Phase_WAITING_FOR_STATS},
      {"PreEndOfGame", Phase_PRE_END_OF_GAME},
      {"EndOfGame", Phase_END_OF_GAME},
  };
  for (const auto& [name, phase] : kNames) {
    if (text == name) return phase;
  }
  return Phase_UNKNOWN;
}

bool IsGamePhase(Phase phase) {
  return phase == Phase_GAME_START || phase == Phase_IN_PROGRESS || phase == Phase_RECONNECT ||
         phase == Phase_WAITING_FOR_STATS || phase == Phase_PRE_END_OF_GAME;
}

Phase Game::GetPhase() const {
  if (Phase.empty()) return Phase_NO_GAME;
  const game::Phase code = PhaseOf(Phase);
  // "None" becomes unknown here even though PhaseOf gives Phase_NO_GAME, so only empty text is no
  // game. Example: "Lobby" gives 4 and is kept; "ReadyCheck" gives 6, above 5, and becomes
  // unknown.
  return code <= Phase_MATCHMAKING && Phase != "None" ? code : Phase_UNKNOWN;
}

}  // namespace game
