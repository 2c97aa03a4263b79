// The client's events: its WebSocket on the API's port (WAMP 1.0), subscribed to the
// gameflow session, the locked-in champion and the input settings, each change read with
// the same records as the answers to the API's requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "game/game.h"
#include "http/websocket.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "util/result.h"

namespace lolclient {

inline constexpr const char* kSessionTopic = "OnJsonApiEvent_lol-gameflow_v1_session";
inline constexpr const char* kChampionTopic = "OnJsonApiEvent_lol-champ-select_v1_current-champion";
inline constexpr const char* kInputSettingsTopic = "OnJsonApiEvent_lol-game-settings_v1_input-settings";

// One change the client told of.
struct Event {
  enum class Kind { kSession, kLockedChampion, kInputSettings };
  Kind kind = Kind::kSession;
  game::Game session;         // kSession; a Delete is no session (a record with no phase)
  std::int64_t champion = 0;  // kLockedChampion; a Delete is 0
  keybindings::KeyBindings settings;  // kInputSettings
};

// Reads one message of the client's WebSocket: an event of ours, none for any other
// message (another WAMP message, an event of a resource below ours), or an error when it
// is not JSON, or an event of ours whose data does not read as the API's answer would.
util::Result<std::optional<Event>> ReadEventMessage(std::string_view message);

class Events {
 public:
  // Starts connecting to `client`'s WebSocket with its credentials; does not wait for it.
  explicit Events(const LoLClient& client);

  // The next event, waiting for at most `timeout` (less when a stop is requested); none
  // when none came in that time. Fails for good as the socket does (the upgrade refused,
  // the connection closed or failed, a message over the bound) or on a message
  // ReadEventMessage refuses; the socket is closed then.
  util::Result<std::optional<Event>> Next(std::chrono::milliseconds timeout);

  // Whether the upgrade is done and the subscriptions are sent.
  bool Subscribed() const { return socket_ && socket_->Upgraded(); }

 private:
  std::unique_ptr<http::WebSocket> socket_;
  std::optional<util::Error> failed_;
};

}  // namespace lolclient
