// The scripted game the simulator plays: its steps, the built-in scripts and the script
// language.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace clientsim {

// One stretch of the scripted game.
struct Step {
  enum class Session {
    kNoGame,    // 404 with the client's error object
    kPhase,     // a session document with `phase`
    kMistyped,  // a session document with a member of the wrong kind (in `phase`, ChampSelect by default)
    kGone,      // the client has closed: its API stops answering
    // Faults of a broken or hostile client:
    kEndless,     // a chunked session body that never ends
    kOversize,    // a valid session padded to one byte over the 4 MiB bound
    kUndersize,   // the same padded to exactly the bound: still read
    kCut,         // half a session document, then the connection drops
    kSurrogates,  // lone surrogate escapes in members beside "phase" and in undeclared ones
    kStall,       // takes the request and answers nothing for 31 s
    kTrickle,     // sends the session's body a byte every half second, without end
  };
  double seconds = 0;  // how long the stretch lasts; the last one lasts for ever
  Session session = Session::kNoGame;
  std::string phase;  // for kPhase
  std::string champion =
      R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})";
  int patchStatus = 200;
  int settingsStatus = 200;  // the input-settings GET: anything else answers an error object
  int saveStatus = 200;      // the settings save (POST lol-game-settings/v1/save)
  int running = -1;  // gameClient.running: 1, 0, or -1 for the phase's own (InProgress, Reconnect)
  // The session's queue: its id (0: the draft pick queue, 400), game mode and type ("" for
  // the queue's own).
  int queue = 0;
  std::string gameMode;
  std::string queueType;
  std::vector<int> slots;  // the champions the player picked in the lobby
  int played = 0;          // the player's champion in playerChampionSelections (0: none)
  bool playedByName = false;  // that entry without a puuid, as older clients give it
  bool held = false;  // the stretch lasts until the test releases it (Simulator::Release)
  // What the WebSocket does as the stretch begins: nothing, or a fault.
  enum class Socket {
    kAsUsual,
    kClose,    // closes every WebSocket (the client's side of the connection stays)
    kOversize, // sends each subscriber one frame of 4 MiB and a byte
    kGarbage,  // sends each subscriber a text that is not JSON
  };
  Socket socket = Socket::kAsUsual;
};

struct Script {
  std::vector<Step> steps;
  std::string versionsBody = R"(["14.24.1","14.23.1","14.22.1"])";
  bool endlessChampions = false;  // the champion list is a chunked body that never ends
  // The account's settings load this long after the client starts: until then ready is
  // false, the input settings are the game's defaults, and what is sent to them is lost.
  double readyAfter = 0;
  bool noReadyEndpoint = false;  // ready answers 404, as a client without it would
  // The game writes the settings it started with back this long after it has closed
  // (a phase outside the game and gameClient.running false), on its own time whatever is
  // asked meanwhile; negative: never. `writeBackEdits` are keys the player changed in the
  // game, written back with the rest (event, value).
  double writeBackAfter = -1;
  std::vector<std::pair<std::string, std::string>> writeBackEdits;
  // The player's settings write each spell-cast event without a key as "null", as a
  // player's settings file of 2023 does.
  bool unboundAsNull = false;
  // How the API's port answers a WebSocket upgrade.
  enum class WebSocket {
    kServe,       // with the subprotocol "wamp" when it is offered
    kNoProtocol,  // served, but the answer names no subprotocol
    kRefuse,      // 403
    kOff,         // not at all: the upgrade is an HTTP request as any other (404)
  };
  WebSocket webSocket = WebSocket::kServe;
};

// The built-in scripts by name ("janna" is the default), or nullptr.
const char* BuiltInScript(const std::string& name);
std::vector<std::string> BuiltInScriptNames();

// Parses a script. Lines: "<seconds> <session> [champion=<json>] [patch=<status>]
// [settings=<status>] [save=<status>] [running=<0|1>] [queue=<id>] [mode=<game mode>]
// [type=<queue type>] [slots=<id>,<id>] [played=<id>] [playedname=<id>] [hold]
// [socket=close|oversize|garbage]", where
// <session> is nogame, mistyped, gone, a fault (endless, oversize, undersize, cut,
// surrogates, stall, trickle: the session answers of a broken client, phase ChampSelect where it
// has one) or a phase text (ChampSelect, InProgress, ...); "mistyped as=<phase>" is a session of
// that phase with a member of the wrong kind; "versions <json>" sets Data Dragon's
// versions body, "champions endless" makes its champion list endless, "ready <seconds>" (or
// "ready none") sets when the account's settings load, "writeback <seconds>
// [<event>=<value>...]" makes the game write its settings back after it closes, with those keys
// changed in the game, "settings null" writes the player's unbound spell-cast events as "null";
// "websocket serve|noprotocol|refuse|off" sets how the API's port answers an upgrade; "#"
// starts a comment. slots are the lobby's
// picks; played (playedname: matched by name only) is the player's champion in the game; a
// held stretch lasts its seconds and until the test releases it.
bool ParseScript(const std::string& text, Script& script, std::string& error);

}  // namespace clientsim
