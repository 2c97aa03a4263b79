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

util::Result<game::Game> LoLClient::GetGameSession() {
  auto request = ::http::NewRequest("GET", url + "lol-gameflow/v1/session");
  if (!request) return util::Wrap("Error creating GetGameSession request: %s", request.error());
  setAuthorizationHeader(request.value());
  auto response = http.Do(request.value());
  if (!response) return util::Wrap("Error performing GetGameSession request: %s", response.error());
  auto session = jsonmap::Read<game::Game>(response.value().body);
  if (!session) {
    return util::Wrap("Error decoding Game object from GetGameSession response: %s", session.error());
  }
  return session;
}

util::Result<std::int64_t> LoLClient::GetLockedChampion() {
  auto request = ::http::NewRequest("GET", url + "lol-champ-select/v1/current-champion");
  if (!request) return util::Wrap("Error creating GetCurrentChampion request: %s", request.error());
  setAuthorizationHeader(request.value());
  auto response = http.Do(request.value());
  if (!response) return util::Wrap("Error performing GetCurrentChampion request: %s", response.error());
  auto number = jsonmap::Read<std::int64_t>(response.value().body);
  if (!number) return util::Wrap("Error champion number from GetCurrentChampion response: %s", number.error());
  return number;
}

util::Status LoLClient::PatchKeyBindings(const keybindings::KeyBindings& bindings) {
  auto body = keybindings::Marshal(bindings);
  if (!body) return util::Wrap("Unable to marshal keybindings into JSON: %s", body.error());
  auto request =
      ::http::NewRequest("PATCH", url + "lol-game-settings/v1/input-settings", std::move(body.value()));
  if (!request) return util::Wrap("Error creating PatchKeyBindings request: %s", request.error());
  setAuthorizationHeader(request.value());
  auto response = http.Do(request.value());
  if (!response) return util::Wrap("Error performing PatchKeyBindings request: %s", response.error());
  if (response.value().status != 200) {
    return util::Error{"PatchKeyBindings response code is not 200: " + response.value().statusText};
  }
  return {};
}

}  // namespace lolclient
