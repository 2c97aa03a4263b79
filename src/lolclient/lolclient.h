// The League client's local API: the gameflow session, the locked-in champion and the
// input settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/game.h"
#include "http/http.h"
#include "keybindings/keybindings.h"
#include "util/result.h"

namespace lolclient {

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
  util::Result<::http::Response> send(const Operation& op, std::string body = {});

  ::http::Client http;
  std::string authToken;  // never logged or shown
  std::string url;        // ends in "/"; each operation's path follows directly
  keybindings::EncodedBodies bodies;  // what PatchKeyBindings has encoded so far

  // The latest session body and its record. Through champion select the client answers the
  // same bytes every second, and decoding them again would give the same record.
  std::string lastSessionBody;
  std::optional<game::Game> lastSession;
};

// A client for the API at `urlFormat` with its "%s" replaced by `port`.
LoLClient NewLoLClient(std::string token, std::string_view urlFormat, std::string_view port);

}  // namespace lolclient
