/*
 * Talks to the client's local HTTPS API. Each public method names an Operation and hands it to
 * send, which builds the request on `url`, adds the Basic authorization header, performs it and
 * records in `answered` whether any response came; the method then checks the status and decodes
 * the body with jsonmap into the small record types below. GetGameSession keeps its last body and
 * record, so an unchanged body is not decoded again. championNumber turns the JSON numbers of
 * lobby slots and selections into whole champion numbers, and WaitForSettings polls
 * GetSettingsReady once a second up to kSettingsReadyBound.
 */
#include "lolclient/lolclient.h"

#include "jsonmap/jsonmap.h"
#include "util/base64.h"
#include "util/stop.h"

#include <tuple>

namespace lolclient {
namespace {

// Only the members read; the others may be anything.
struct LobbySlot {
  // Held as a double and passed through championNumber, so a fractional or out-of-range value
  // becomes 0 and is left out of the picks.
  double ChampionID = 0;
  static constexpr auto jsonFields() { return std::tuple{jsonmap::Field{"championId", &LobbySlot::ChampionID}}; }
};
// Together with Lobby, reads the path localMember.playerSlots[].championId.
struct LobbyMember {
  std::vector<LobbySlot> PlayerSlots;
  static constexpr auto jsonFields() {
    return std::tuple{jsonmap::Field{"playerSlots", &LobbyMember::PlayerSlots}};
  }
};
struct Lobby {
  LobbyMember LocalMember;
  static constexpr auto jsonFields() { return std::tuple{jsonmap::Field{"localMember", &Lobby::LocalMember}}; }
};

// Its two members are moved into a Summoner by GetCurrentSummoner.
struct SummonerRecord {
  std::string Puuid;
  std::string InternalName;
  static constexpr auto jsonFields() {
    return std::tuple{jsonmap::Field{"puuid", &SummonerRecord::Puuid},
                      jsonmap::Field{"internalName", &SummonerRecord::InternalName}};
  }
};

// With SelectionData and SelectionSession, reads gameData.playerChampionSelections[] out of the
// gameflow session.
struct Selection {
  double ChampionID = 0;
  std::string Puuid;
  std::string SummonerInternalName;
  static constexpr auto jsonFields() {
    return std::tuple{jsonmap::Field{"championId", &Selection::ChampionID},
                      jsonmap::Field{"puuid", &Selection::Puuid},
                      jsonmap::Field{"summonerInternalName", &Selection::SummonerInternalName}};
  }
};
struct SelectionData {
  std::vector<Selection> PlayerChampionSelections;
  static constexpr auto jsonFields() {
    return std::tuple{jsonmap::Field{"playerChampionSelections", &SelectionData::PlayerChampionSelections}};
  }
};
struct SelectionSession {
  SelectionData GameData;
  static constexpr auto jsonFields() { return std::tuple{jsonmap::Field{"gameData", &SelectionSession::GameData}}; }
};

// A champion's number as the client writes it (a JSON number); 0 for one that is not whole
// or out of range.
std::int64_t championNumber(double number) {
  // The negated test also sends NaN to 0, since every comparison with NaN is false, and it keeps
  // the cast below within range. For example, 3e9 gives 0.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return 0;
  const auto whole = static_cast<std::int64_t>(number);
  // The round trip keeps only whole values: 157.0 gives 157, while 157.5 truncates to 157,
  // compares unequal and gives 0.
  return static_cast<double>(whole) == number ? whole : 0;
}

}  // namespace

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

::http::WebSocketRequest LoLClient::WebSocketRequest() const {
  ::http::WebSocketRequest request;
  request.url = url.rfind("https://", 0) == 0 ? "wss://" + url.substr(8) : url;
  request.headers.push_back({"Authorization", buildAuthorizationToken()});
  request.subprotocol = "wamp";
  return request;
}

void LoLClient::setAuthorizationHeader(::http::Request& request) const {
  request.headers.push_back({"Authorization", buildAuthorizationToken()});
}

// The request pattern the three operations share: build, authorize, perform, each failure
// in the operation's own words.
util::Result<::http::Response> LoLClient::send(const Operation& op, std::string body,
                                               std::size_t maxBody) {
  // Cleared first, so a request that cannot even be built reports no answer through
  // LastRequestAnswered.
  answered = false;
  auto request = ::http::NewRequest(op.method, url + op.path, std::move(body));
  if (!request) return util::Wrap(op.creationMessage, request.error());
  // The caller's bound. GetGameSession, GetLockedChampion, PatchInputSettings and
  // GetPlayerSelections leave the default 0.
  request.value().maxBody = maxBody;
  setAuthorizationHeader(request.value());
  auto response = http.Do(request.value());
  // True for any response, whatever its status, so a client answering with an error or an
  // unreadable body still counts as present.
  answered = response.ok();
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
  // A byte-for-byte equal body returns the kept record without decoding. Status codes are not
  // checked here.
  if (lastSession && body == lastSessionBody) return *lastSession;
  // Dropped before decoding, so a body that fails to decode leaves no earlier record to be
  // returned later.
  lastSession.reset();
  lastSessionBody.clear();
  auto session = jsonmap::Read<game::Game>(body);
  if (!session) {
    return util::Wrap("Error decoding Game object from GetGameSession response: %s",
                      session.error());
  }
  // Bodies over kMaxKeptSession (1 MiB) are returned but not kept, and the next call decodes
  // again.
  if (body.size() <= kMaxKeptSession) {
    // Moved only after decoding; the returned session is a copy of the kept record.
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
  // No status check: whatever the body is must decode as an integer.
  auto number = jsonmap::Read<std::int64_t>(response.value().body);
  if (!number)
    return util::Wrap("Error champion number from GetCurrentChampion response: %s", number.error());
  return number;
}

util::Status LoLClient::PatchKeyBindings(const keybindings::KeyBindings& bindings) {
  // `bodies` keeps what earlier calls encoded; the result is copied into a string that
  // PatchInputSettings takes.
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
  // Only 200 succeeds; any other status returns an error carrying the status text.
  if (response.value().status != 200) {
    return util::Error{"PatchKeyBindings response code is not 200: " + response.value().statusText};
  }
  return {};
}

util::Result<bool> LoLClient::GetSettingsReady() {
  static const Operation op{"GET", "lol-game-settings/v1/ready",
                            "Error creating GetSettingsReady request: %s",
                            "Error performing GetSettingsReady request: %s"};
  // The same 1 MiB bound as input settings serves this small answer too.
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  // 404 comes before the 200 check, so a client without this endpoint is treated as ready rather
  // than failing.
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
  // Any status from 200 to 299 inclusive succeeds.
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
  // Its error is rebuilt from the message text rather than wrapped with a format.
  auto bindings = keybindings::FromInputSettings(response.value().body);
  if (!bindings) {
    return util::Error{"Error decoding input settings from GetInputSettings response: " + bindings.error().message};
  }
  return bindings;
}

util::Result<std::vector<std::int64_t>> LoLClient::GetLobbyPicks() {
  static const Operation op{"GET", "lol-lobby/v2/lobby", "Error creating GetLobby request: %s",
                            "Error performing GetLobby request: %s"};
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  // No lobby (404) is an empty list, not an error.
  if (response.value().status == 404) return std::vector<std::int64_t>{};
  if (response.value().status != 200) {
    return util::Error{"GetLobby response code is not 200: " + response.value().statusText};
  }
  auto lobby = jsonmap::Read<Lobby>(response.value().body);
  if (!lobby) return util::Wrap("Error decoding GetLobby response: %s", lobby.error());
  std::vector<std::int64_t> picks;
  for (const LobbySlot& slot : lobby.value().LocalMember.PlayerSlots) {
    // Empty slots (0) and unreadable numbers are skipped. For example, slots 0 and 157 give [157].
    if (const std::int64_t number = championNumber(slot.ChampionID); number > 0) picks.push_back(number);
  }
  return picks;
}

util::Result<Summoner> LoLClient::GetCurrentSummoner() {
  static const Operation op{"GET", "lol-summoner/v1/current-summoner",
                            "Error creating GetCurrentSummoner request: %s",
                            "Error performing GetCurrentSummoner request: %s"};
  auto response = send(op, {}, kMaxInputSettings);
  if (!response) return response.error();
  if (response.value().status != 200) {
    return util::Error{"GetCurrentSummoner response code is not 200: " + response.value().statusText};
  }
  auto summoner = jsonmap::Read<SummonerRecord>(response.value().body);
  if (!summoner) return util::Wrap("Error decoding GetCurrentSummoner response: %s", summoner.error());
  return Summoner{std::move(summoner.value().Puuid), std::move(summoner.value().InternalName)};
}

util::Result<std::vector<PlayerSelection>> LoLClient::GetPlayerSelections() {
  // The same endpoint as GetGameSession, but this one requires status 200, reads only the
  // selection members and neither uses nor updates the kept session.
  static const Operation op{"GET", "lol-gameflow/v1/session",
                            "Error creating GetGameSession request: %s",
                            "Error performing GetGameSession request: %s"};
  auto response = send(op);
  if (!response) return response.error();
  if (response.value().status != 200) {
    return util::Error{"GetGameSession response code is not 200: " + response.value().statusText};
  }
  auto session = jsonmap::Read<SelectionSession>(response.value().body);
  if (!session) return util::Wrap("Error decoding the players' champions from GetGameSession response: %s", session.error());
  std::vector<PlayerSelection> players;
  for (Selection& s : session.value().GameData.PlayerChampionSelections) {
    // Unlike the lobby picks, a player whose number reads as 0 is kept, with champion 0.
    players.push_back({championNumber(s.ChampionID), std::move(s.Puuid), std::move(s.SummonerInternalName)});
  }
  return players;
}

util::Status WaitForSettings(LoLClient& client, const std::function<void()>& waiting) {
  // Measured on the steady clock, so wall-clock changes do not move the deadline.
  const auto until = std::chrono::steady_clock::now() + kSettingsReadyBound;
  bool said = false;
  for (;;) {
    auto ready = client.GetSettingsReady();
    if (!ready) return ready.error();
    if (ready.value()) return {};
    // `said` limits `waiting` to the first not-ready answer; a client that is ready at once never
    // calls it.
    if (!said && waiting) waiting();
    said = true;
    // Checked after asking, so at least one request is made. With quick answers, a 30 s bound
    // gives about thirty asks before the error, and a stop during the sleep returns the same error
    // at once.
    if (std::chrono::steady_clock::now() >= until || !util::SleepUnlessStopped(std::chrono::seconds(1))) {
      return util::Error{std::string(kSettingsNotLoaded) + "; try again in a moment"};
    }
  }
}

}  // namespace lolclient
