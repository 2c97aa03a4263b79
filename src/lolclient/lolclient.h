// The League client's local API: the gameflow session, the locked-in champion, the input
// settings, and for the queues that pick champions in the lobby the lobby and the player.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "http/http.h"
#include "http/websocket.h"
#include "keybindings/keybindings.h"
#include "util/result.h"

namespace lolclient {

// The player as the client knows them.
struct Summoner {
  std::string puuid;
  std::string internalName;
};

// One player's champion in the game being made (the session's playerChampionSelections).
struct PlayerSelection {
  std::int64_t champion = 0;
  std::string puuid;  // "" from clients that do not give it
  std::string internalName;
};

class LoLClient {
 public:
  // Session bodies up to this size are kept with their record until the next one differs;
  // larger ones are decoded and dropped, so no outsized document stays for the run.
  static constexpr std::size_t kMaxKeptSession = std::size_t{1} << 20;

  LoLClient(::http::Client client, std::string token, std::string baseUrl);

  // The gameflow session, whatever the status code; fails when the body does not decode.
  util::Result<game::Game> GetGameSession();

  // The locked-in champion's number; 0 (or null) when none is locked in.
  util::Result<std::int64_t> GetLockedChampion();

  // Replaces the spell-cast key bindings; only status 200 counts as success.
  util::Status PatchKeyBindings(const keybindings::KeyBindings& bindings);

  // The same with an input-settings body already encoded (a copy of the player's own).
  util::Status PatchInputSettings(std::string body);

  // The spell-cast key bindings the client holds now, each in the client's own notation as
  // it wrote it (an event it does not list is ""). Fails unless the status is 200 and the
  // body is an object whose GameEvents object holds a text in the key notation for each
  // spell-cast event it lists.
  util::Result<keybindings::KeyBindings> GetInputSettings();

  // Whether the client has loaded the account's own settings (before, it answers the game's
  // defaults, and a change made then does not last). A client without the endpoint (404)
  // counts as ready. Fails on any other answer than true or false.
  util::Result<bool> GetSettingsReady();

  // Writes the client's settings to the files the game reads when it starts; any 2xx status
  // counts as success.
  util::Status SaveSettings();

  // The champions the player has picked in the lobby (lol-lobby/v2/lobby, the local member's
  // player slots), in slot order, slots without one left out; none when there is no lobby
  // (404).
  util::Result<std::vector<std::int64_t>> GetLobbyPicks();

  // The player logged in (lol-summoner/v1/current-summoner).
  util::Result<Summoner> GetCurrentSummoner();

  // Every player's champion in the game being made, read from the gameflow session (filled
  // from GameStart on); only these members are read.
  util::Result<std::vector<PlayerSelection>> GetPlayerSelections();

  // Whether the latest request got a response at all (whatever its status or body): a
  // client that answers in a form that cannot be read is still there.
  bool LastRequestAnswered() const { return answered; }

  // The upgrade to the client's WebSocket on the API's port ("wss://127.0.0.1:<port>/"), with
  // the API's credentials and the subprotocol "wamp" offered; no greeting.
  ::http::WebSocketRequest WebSocketRequest() const;

  // Far above the client's real input settings (about 10 KB).
  static constexpr std::size_t kMaxInputSettings = std::size_t{1} << 20;

 private:
  // "Basic " + Base64("riot:" + token), formed anew for every request.
  std::string buildAuthorizationToken() const;
  void setAuthorizationHeader(::http::Request& request) const;

  struct Operation {
    const char* method;
    const char* path;
    const char* creationMessage;
    const char* performingMessage;
  };
  util::Result<::http::Response> send(const Operation& op, std::string body = {},
                                      std::size_t maxBody = 0);

  ::http::Client http;
  std::string authToken;              // never logged or shown
  std::string url;                    // ends in "/"; each operation's path follows directly
  bool answered = false;
  keybindings::EncodedBodies bodies;  // what PatchKeyBindings has encoded so far

  // The latest session body and its record. Through champion select the client answers the
  // same bytes every second, and decoding them again would give the same record.
  std::string lastSessionBody;
  std::optional<game::Game> lastSession;
};

// How long the account's settings are waited for after the client starts: the one bound of
// --save, Take and a keeping run.
inline constexpr std::chrono::seconds kSettingsReadyBound{30};
inline constexpr const char* kSettingsNotLoaded = "the client has not loaded your settings yet";

// Asks once a second until the client has loaded the account's settings, calling `waiting`
// once at the first answer that it has not. Fails with the client's error, or with
// kSettingsNotLoaded and "; try again in a moment" once kSettingsReadyBound has passed or a
// stop is requested.
util::Status WaitForSettings(LoLClient& client, const std::function<void()>& waiting = {});

// A client for the API at `urlFormat` with its "%s" replaced by `port`.
LoLClient NewLoLClient(std::string token, std::string_view urlFormat, std::string_view port);

}  // namespace lolclient
