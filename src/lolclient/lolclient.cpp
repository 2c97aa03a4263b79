#include "lolclient/lolclient.h"

#include "jsonmap/jsonmap.h"
#include "util/base64.h"

namespace lolclient {

LoLClient::LoLClient(::http::Client client, std::string token, std::string baseUrl)
    : http(std::move(client)), authToken(std::move(token)), url(std::move(baseUrl)) {}

LoLClient NewLoLClient(std::string token, std::string_view urlFormat, std::string_view port) {
  return LoLClient(::http::Client(::http::Profile::kLocalApi), std::move(token),
                   util::Format(urlFormat, port));
}

std::string LoLClient::buildAuthorizationToken() const {
  const std::string preEncode = "riot:" + authToken;
  return "Basic " + util::Base64Encode(preEncode);
}

void LoLClient::setAuthorizationHeader(::http::Request& request) const {
  request.headers.push_back({"Authorization", buildAuthorizationToken()});
}

// The request pattern the three operations share: build, authorize, perform, each failure
// in the operation's own words.
util::Result<::http::Response> LoLClient::send(const Operation& op, std::string body,
                                               std::size_t maxBody) {
  auto request = ::http::NewRequest(op.method, url + op.path, std::move(body));
  if (!request) return util::Wrap(op.creationMessage, request.error());
  request.value().maxBody = maxBody;
  setAuthorizationHeader(request.value());
  auto response = http.Do(request.value());
  if (!response) return util::Wrap(op.performingMessage, response.error());
  return response;
}

util::Result<game::Game> LoLClient::GetGameSession() {
  static const Operation op{"GET", "lol-gameflow/v1/session",
                            "Error creating GetGameSession request: %s",
                            "Error performing GetGameSession request: %s"};
  auto response = send(op);
  if (!response) return response.error();
  std::string& body = response.value().body;
  if (lastSession && body == lastSessionBody) return *lastSession;
  lastSession.reset();
  lastSessionBody.clear();
  auto session = jsonmap::Read<game::Game>(body);
  if (!session) {
    return util::Wrap("Error decoding Game object from GetGameSession response: %s",
                      session.error());
  }
  if (body.size() <= kMaxKeptSession) {
    lastSessionBody = std::move(body);
    lastSession = session.value();
  }
  return session;
}

util::Result<std::int64_t> LoLClient::GetLockedChampion() {
  static const Operation op{"GET", "lol-champ-select/v1/current-champion",
                            "Error creating GetCurrentChampion request: %s",
                            "Error performing GetCurrentChampion request: %s"};
  auto response = send(op);
  if (!response) return response.error();
  auto number = jsonmap::Read<std::int64_t>(response.value().body);
  if (!number)
    return util::Wrap("Error champion number from GetCurrentChampion response: %s", number.error());
  return number;
}

util::Status LoLClient::PatchKeyBindings(const keybindings::KeyBindings& bindings) {
  auto body = bodies.Get(bindings);
  if (!body) return util::Wrap("Unable to marshal keybindings into JSON: %s", body.error());
  return PatchInputSettings(std::string(body.value()));
}

util::Status LoLClient::PatchInputSettings(std::string body) {
  static const Operation op{"PATCH", "lol-game-settings/v1/input-settings",
                            "Error creating PatchKeyBindings request: %s",
                            "Error performing PatchKeyBindings request: %s"};
  auto response = send(op, std::move(body));
  if (!response) return response.error();
  if (response.value().status != 200) {
    return util::Error{"PatchKeyBindings response code is not 200: " + response.value().statusText};
  }
  return {};
}

util::Result<bool> LoLClient::GetSettingsReady() {
  static const Operation op{"GET", "lol-game-settings/v1/ready",
                            "Error creating GetSettingsReady request: %s",
                            "Error performing GetSettingsReady request: %s"};
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  if (response.value().status == 404) return true;
  if (response.value().status != 200) {
    return util::Error{"GetSettingsReady response code is not 200: " + response.value().statusText};
  }
  auto ready = jsonmap::Read<bool>(response.value().body);
  if (!ready) return util::Wrap("Error decoding GetSettingsReady response: %s", ready.error());
  return ready;
}

util::Status LoLClient::SaveSettings() {
  static const Operation op{"POST", "lol-game-settings/v1/save",
                            "Error creating SaveSettings request: %s",
                            "Error performing SaveSettings request: %s"};
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  if (response.value().status < 200 || response.value().status > 299) {
    return util::Error{"SaveSettings response code is not 2xx: " + response.value().statusText};
  }
  return {};
}

util::Result<keybindings::KeyBindings> LoLClient::GetInputSettings() {
  static const Operation op{"GET", "lol-game-settings/v1/input-settings",
                            "Error creating GetInputSettings request: %s",
                            "Error performing GetInputSettings request: %s"};
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  // An error object would read as a player without a single key bound.
  if (response.value().status != 200) {
    return util::Error{"GetInputSettings response code is not 200: " + response.value().statusText};
  }
  auto bindings = keybindings::FromInputSettings(response.value().body);
  if (!bindings) {
    return util::Error{"Error decoding input settings from GetInputSettings response: " + bindings.error().message};
  }
  return bindings;
}

}  // namespace lolclient
