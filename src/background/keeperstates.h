// The keeping run as one state machine: named stages, and one pure function that takes the
// state and what the client answered and gives the next state and what to ask or send. The
// caller does what it is told and feeds each answer back, whether the answers come from
// polled requests or from events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "background/lobbypicks.h"
#include "background/ownkeys.h"
#include "background/record.h"
#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "game/game.h"
#include "keybindings/keybindings.h"

namespace background {

using Clock = std::chrono::steady_clock;

// After the player's keys are put back, the client's settings are read again this much later
// (the game may write the profile back as it closes); a write-back is undone at most this
// many times a game.
inline constexpr std::chrono::seconds kRestoreCheckDelay{4};
inline constexpr int kMaxRestoresAfterWriteBack = 3;

inline constexpr const char* kSentInChampSelect = "sending the profile \"%s\" for %s";

enum class Stage {
  kWaitingForClient,  // no client has answered yet, or it stopped answering
  kIdle,              // no round under way: the player's own keys in the client
  kChampSelect,       // the locked-in champion's profile sent once a second
  kProfileWaiting,    // a profile sent as matchmaking started waits for its game
  kInGame,            // nothing sent: the game reads the settings, and writes them back
  kAfterGame,         // the player's keys put back, checked until the next lobby's check passes
  kPaused,            // the player's keys put back, nothing sent
};

// "waiting for the League client", "in champion select", ...: for a tooltip or a log.
const char* StageName(Stage stage);

// What the client answered, or what came of something done for the machine.
namespace answer {
struct NoAnswer {};  // the client does not answer at all
struct Session {
  game::Phase phase = game::Phase_NO_GAME;
  std::string phaseText;     // as the client wrote it, for the page
  bool gameRunning = false;  // the game client still runs (it writes its settings as it closes)
  bool picksInLobby = false; // a queue whose champions are picked in the lobby
  Clock::time_point at{};
};
struct SettingsReady {
  bool ready = false;
};
struct Champion {
  std::int64_t number = 0;  // 0: none locked in
};
struct Keys {
  keybindings::KeyBindings keys;
};
struct LobbyPicks {
  std::vector<std::int64_t> champions;
};
struct PlayersChampion {
  std::int64_t champion = 0;  // 0: the session does not name it yet
};
struct Done {};  // the request asked for was done
struct Sent {    // the profile asked for went out (said, written down)
  std::optional<std::string> refused;  // the client's refusal of it
};
struct Failed {
  std::string message;
};
// The client's settings changed (told by an event): the game may have written them back, so a
// check due after a restore is made at the next session.
struct SettingsChanged {};
struct Pause {};   // put the player's keys back, then send nothing
struct Resume {};
}  // namespace answer

using Answer = std::variant<answer::NoAnswer, answer::Session, answer::SettingsReady, answer::Champion,
                            answer::Keys, answer::LobbyPicks, answer::PlayersChampion, answer::Done,
                            answer::Sent, answer::Failed, answer::SettingsChanged, answer::Pause, answer::Resume>;

// What the machine asks the caller to do. Every request but kSay is answered: an ask with its
// answer (or Failed), kSend with Sent (or Failed: nothing went out), anything else with Done
// or Failed.
struct Request {
  enum class Kind {
    kSay,                // a log line: `text`
    kAskReady,           // whether the client has loaded the account's settings
    kAskChampion,        // the locked-in champion
    kAskKeys,            // the spell-cast keys the client holds
    kAskLobbyPicks,      // the champions picked in the lobby
    kAskPlayersChampion, // the player's champion in the game being made
    kStoreOwnKeys,       // `own` into the copy on disk
    kSend,               // `keys` to the client as the profile `profile`, written down in the
                         // record of what was sent first, `text` said (empty: nothing)
    kPatch,              // `keys` (the player's own) to the client
    kSave,               // the client's settings into the files the game reads
  };
  Kind kind = Kind::kSay;
  std::string text;
  std::optional<keybindings::KeyBindings> keys;
  OwnKeys own;
  std::string profile;
};

// What a stage waits for: the answer it gets next is taken as the answer to this.
enum class Await {
  kNothing,
  kReady,
  kChampion,
  kCopyKeys,      // the client's keys before the round's first profile
  kCopyStored,
  kSent,          // a profile
  kSaved,
  kRestorePatched,
  kRestoreStored,
  kCheckKeys,     // after the game: the client's keys, which must be the player's
  kRecheckPatched,
  kRoundKeys,     // a profile sent at matchmaking, checked at ready check and game start
  kLobbyPicks,
  kPlayersChampion,
};

// A profile to send in the round under way, with the line that says so.
struct Wanted {
  champions::Profile profile;
  std::string champions;  // the champion, or the picks ("Ahri and Janna")
  const char* format = kSentInChampSelect;
};

// Of the round under way: a champion select, or a round of a queue that picks in the lobby
// (from its matchmaking to the next lobby).
struct Round {
  bool ownKeysSure = false;    // the copy is made for this round
  bool afterGameWindow = false;// began before the last game's checks passed: other keys are its write-back
  std::string champion;        // sent last, for the log and the page
  std::string profile;
  std::optional<keybindings::KeyBindings> sent;
  bool saved = false;          // the profile sent is in the settings file
  bool ownKeysBack = false;    // the player's keys put back since the profile went out
  std::optional<Wanted> wanted;
  // Of a queue that picks in the lobby.
  bool slotsRead = false;
  bool champSelectSeen = false;  // the client showed one: the usual flow has the champion
  bool gameStartDone = false;
  bool sentAtMatchmaking = false;
  bool readyCheckChecked = false;
  bool gameStartChecked = false;
};

// Lines said once until what they say changes.
struct Said {
  bool copyFailure = false;
  bool restoreFailure = false;
  bool saveFailure = false;
  bool patchFailure = false;
  bool recordFailure = false;
  bool lobbyFailure = false;
  bool writeBack = false;
  bool notReady = false;
};

struct KeeperState {
  Stage stage = Stage::kWaitingForClient;
  Await await = Await::kNothing;
  // Of the player's keys, as the copy on disk holds them; `usable` false when it could not be
  // read back: then nothing is ever sent.
  OwnKeys keys;
  bool usable = true;
  std::optional<OwnKeys> storing;  // being written
  // Of the client watched.
  bool ready = false;
  std::optional<Clock::time_point> notReadySince;  // the settings asked for and not loaded
  std::optional<answer::Session> session;  // its latest
  bool inGame = false;
  // After a restore: the checks until the next lobby's.
  std::optional<Clock::time_point> checkAt;
  bool lobbyCheckDue = false;
  bool windowOpen = false;  // until a lobby check has seen the player's keys
  int restores = 0;
  bool pausing = false;     // a Pause waits for the client's answer
  bool checkingLobby = false;  // the check asked for is the lobby's
  // What to take up again once the client's settings are ready.
  enum class Then { kSession, kChampion, kPause } then = Then::kSession;
  std::int64_t locked = 0;  // the champion locked in, while the settings load
  Round round;
  Said said;
};

// What the machine reads but never changes: the profiles in force, the champion list (none
// while Data Dragon cannot be reached) and the record of what was sent.
struct KeeperContext {
  const champions::ProfileTable* profiles = nullptr;
  const datadragon::ChampionMap* championMap = nullptr;
  const SentRecord* record = nullptr;
};

struct Transition {
  KeeperState next;
  std::vector<Request> requests;
};

// The one step of the keeping run.
Transition Step(const KeeperState& state, const Answer& answer, const KeeperContext& context);

// Whether the player's own keys wait to be put back, now that the client's last answer said
// no game runs (never before the client's first answer).
bool RestoreDue(const KeeperState& state);

}  // namespace background
