/*
 * Runs the client API against a local HTTPS test server that answers each path with a canned
 * status and body and records every request it receives. The tests check the exact requests sent:
 * method, path, Basic authorization, headers, body and one reused connection. They check how each
 * answer is decoded whatever its status, which answers fail and with what message, and that
 * environment proxies, unencodable bodies and the token stay out of the traffic and the errors.
 * Each test sets an answer with answer() and then calls the API, so every check reads the answer
 * set just before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "champions/champions.h"
#include "jsonmap/jsonmap.h"
#include "lolclient/lolclient.h"
#include "support/golden_bodies.h"
#include "support/servers.h"
#include "util/base64.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testsupport::TestServer;

// What the stand-in client answers on each path: status and body.
struct Canned {
  // Defaults to 200, so a path never set answers 200 with an empty body.
  int status = 200;
  std::string body;
};

class LocalApi : public testing::Test {
 protected:
  // The paths the first test calls; other tests replace these or add more with answer().
  std::map<std::string, Canned> answers{
      {"/lol-gameflow/v1/session", {200, R"({"phase":"ChampSelect"})"}},
      {"/lol-champ-select/v1/current-champion", {200, "40"}},
      {"/lol-game-settings/v1/input-settings", {200, "{}"}},
  };
  // The server's handler and answer() both lock this before touching answers.
  std::mutex answersMutex;
  TestServer server{TestServer::Scheme::kHttps, [this](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard lock(answersMutex);
                      // operator[] inserts a default Canned for an unknown path, which answers 200
                      // with an empty body.
                      const Canned& a = answers[req.path];
                      res.status = a.status;
                      res.set_content(a.body, "application/json");
                    }};

  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(answersMutex);
    answers[path] = Canned{status, std::move(body)};
  }
  lolclient::LoLClient client(const std::string& token = "s3cr3t-Tok_en") {
    // The address carries %s where the port goes, and the server's port is passed separately; the
    // token defaults to a fixed test value.
    return lolclient::NewLoLClient(token, "https://127.0.0.1:%s/", std::to_string(server.port()));
  }
};

// Encoding vectors with padding, for the encoder the Authorization header uses; the last two cover
// a user name with its colon and bytes above 0x7f.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"riot:", "cmlvdDo="}, {"\xff\xfe", "//4="},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(util::Base64Encode(in), want) << in;
}

// Four calls over one client. Each request must be HTTP/1.1 with exactly one Basic Authorization
// header of the user name, colon and token, and no Content-Type or Expect header. Each must come
// from the first request's remote port, so one connection carried all four.
TEST_F(LocalApi, SendsExactlyWhatTheClientExpects) {
  auto api = client();
  ASSERT_TRUE(api.GetGameSession().ok());
  ASSERT_TRUE(api.GetLockedChampion().ok());
  // GetChampion with a capital J still gives Janna's profile, so the PATCH body must equal the
  // golden Janna body.
  ASSERT_TRUE(api.PatchKeyBindings(champions::GetChampion("Janna")).ok());
  ASSERT_TRUE(api.GetGameSession().ok());

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  const std::pair<std::string, std::string> want[] = {
      {"GET", "/lol-gameflow/v1/session"},
      {"GET", "/lol-champ-select/v1/current-champion"},
      {"PATCH", "/lol-game-settings/v1/input-settings"},
      {"GET", "/lol-gameflow/v1/session"},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, want[i].first);
    EXPECT_EQ(seen[i].path, want[i].second);
    EXPECT_EQ(seen[i].version, "HTTP/1.1");
    EXPECT_EQ(seen[i].header("Authorization"), "Basic " + util::Base64Encode("riot:s3cr3t-Tok_en"));
    EXPECT_EQ(seen[i].headers.count("Authorization"), 1u);
    EXPECT_FALSE(seen[i].has("Content-Type")) << seen[i].path;
    EXPECT_FALSE(seen[i].has("Expect")) << seen[i].path;
    EXPECT_EQ(seen[i].remotePort, seen[0].remotePort) << "one connection serves every request";
  }
  EXPECT_EQ(seen[2].body, golden::kJannaBody);
  // Content-Length is the exact byte length of that body.
  EXPECT_EQ(seen[2].header("Content-Length"), std::to_string(std::string(golden::kJannaBody).size()));
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(LocalApi, EmptyTokenStillSendsUserAndColon) {
  // The header still holds Basic and the encoding of the user name and colon, with nothing after
  // them.
  ASSERT_TRUE(client("").GetGameSession().ok());
  EXPECT_EQ(server.seen().at(0).header("Authorization"), "Basic cmlvdDo=");
}

TEST_F(LocalApi, ProxySettingsInTheEnvironmentAreIgnored) {
  // Every common proxy variable points at a local port, and the no-proxy lists are cleared, so
  // only a client that ignores them reaches the test server.
  const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* name : names) ::setenv(name, "http://127.0.0.1:9", 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto session = client().GetGameSession();
  // The variables are removed before the asserts, so a failure here does not leave them set for
  // later tests.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_TRUE(session.ok()) << session.error().message;
  EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(LocalApi, SessionIsDecodedWhateverTheStatus) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string phase;
  };
  // A 404 error object and a 500 with a phase decode like any other body, and text after the
  // object is ignored. An empty body, HTML and a fractional gameId fail with the decoding message.
  const Case cases[] = {
      {404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})", true, ""},
      {200, R"({"phase":"Lobby"} trailing text)", true, "Lobby"},
      {500, R"({"phase":"InProgress"})", true, "InProgress"},
      {200, "", false, ""},
      {200, "<html>oops</html>", false, ""},
      {200, R"({"phase":"ChampSelect","gameData":{"gameId":1.5}})", false, ""},
  };
  auto api = client();
  for (const Case& c : cases) {
    answer("/lol-gameflow/v1/session", c.status, c.body);
    auto session = api.GetGameSession();
    ASSERT_EQ(session.ok(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(session.value().Phase, c.phase);
    } else {
      EXPECT_THAT(session.error().message,
                  StartsWith("Error decoding Game object from GetGameSession response: json: "));
    }
  }
}

// The same body twice gives the record a fresh read gives, never an earlier one.
TEST_F(LocalApi, EachSessionIsTheRecordOfItsOwnBody) {
  // Bodies repeat back to back and after others, and include a 404, a cut-off body and one longer
  // than kMaxKeptSession; each result must equal a fresh jsonmap::Read of its body, compared
  // through jsonmap::Write.
  const std::string champSelect =
      R"({"gameData":{"gameId":7,"teamOne":[{"summonerName":"A","locale":"en_US"}]},"phase":"ChampSelect"})";
  const std::string lobby = R"({"gameData":{"gameId":8},"phase":"Lobby"})";
  const std::string big =
      R"({"phase":"Lobby")" + std::string(lolclient::LoLClient::kMaxKeptSession, ' ') + "}";
  const std::pair<int, std::string> bodies[] = {
      {200, champSelect}, {200, champSelect},   {200, lobby},       {200, champSelect},
      {404, champSelect}, {200, "{\"phase\":"}, {200, champSelect}, {200, big},
      {200, big},         {200, champSelect},
  };
  auto api = client();
  // After each comparison the returned record is altered, so a later call for the same body that
  // handed back an earlier record would fail the comparison.
  for (const auto& [status, body] : bodies) {
    answer("/lol-gameflow/v1/session", status, body);
    auto session = api.GetGameSession();
    auto fresh = jsonmap::Read<game::Game>(body);
    ASSERT_EQ(session.ok(), fresh.ok()) << body.substr(0, 60);
    if (!fresh.ok()) continue;
    EXPECT_EQ(jsonmap::Write(session.value()).value(), jsonmap::Write(fresh.value()).value())
        << body.substr(0, 60);
    // What the caller does with its record is its own affair.
    session.value().Phase = "changed";
    session.value().GameData.TeamOne.clear();
  }
}

TEST_F(LocalApi, LockedChampionIsOneJsonInteger) {
  struct Case {
    std::string body;
    bool ok;
    std::int64_t want;
  };
  // null reads as 0, and text after the number is ignored. A fraction, an exponent, a quoted
  // number, an empty body and an error object fail. The failing cases are served with 404, and the
  // message is still the decoding one.
  const Case cases[] = {
      {"40", true, 40},     {"null", true, 0},       {"0", true, 0},
      {"-1", true, -1},     {"103 and more", true, 103}, {"1.0", false, 0},
      {"4e1", false, 0},    {"\"40\"", false, 0},    {"", false, 0},
      {R"({"errorCode":"RPC_ERROR","httpStatus":404})", false, 0},
  };
  auto api = client();
  for (const Case& c : cases) {
    answer("/lol-champ-select/v1/current-champion", c.ok ? 200 : 404, c.body);
    auto number = api.GetLockedChampion();
    ASSERT_EQ(number.ok(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(number.value(), c.want) << c.body;
    } else {
      EXPECT_THAT(number.error().message,
                  StartsWith("Error champion number from GetCurrentChampion response: json: "));
    }
  }
}

// The lobby's picks, the player and the game's champions: only the members read must fit;
// a slot without a whole champion number is left out, no lobby is no picks.
TEST_F(LocalApi, LobbyPicksThePlayerAndTheGamesChampions) {
  const struct {
    int status;
    std::string body;
    bool ok;
    std::vector<std::int64_t> picks;
  } lobbies[] = {
      {200, R"({"localMember":{"playerSlots":[{"championId":103,"perks":"{}"},{"championId":40}]},"members":"?"})", true, {103, 40}},
      {200, R"({"localMember":{"playerSlots":[{"championId":0},{"championId":1.5},{"championId":-1},{"championId":1}]}})", true, {1}},
      {200, R"({"localMember":{}})", true, {}},
      {404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"LOBBY_NOT_FOUND"})", true, {}},
      {200, R"({"localMember":{"playerSlots":[{"championId":"103"}]}})", false, {}},
      {500, "{}", false, {}},
  };
  auto api = client();
  for (const auto& c : lobbies) {
    answer("/lol-lobby/v2/lobby", c.status, c.body);
    auto picks = api.GetLobbyPicks();
    ASSERT_EQ(picks.ok(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(picks.value(), c.picks) << c.body;
    }
  }

  answer("/lol-summoner/v1/current-summoner", 200, R"({"gameName":"P","internalName":"player","puuid":"abc","summonerId":5})");
  auto summoner = api.GetCurrentSummoner();
  ASSERT_TRUE(summoner.ok()) << summoner.error().message;
  EXPECT_EQ(summoner.value().puuid, "abc");
  EXPECT_EQ(summoner.value().internalName, "player");
  // A numeric puuid fails the read.
  answer("/lol-summoner/v1/current-summoner", 200, R"({"puuid":7})");
  EXPECT_FALSE(api.GetCurrentSummoner().ok());

  // Player selections come from the session's gameData. Members not read, such as spell1Id and
  // gameClient, may hold anything, and a missing puuid reads as empty.
  answer("/lol-gameflow/v1/session", 200,
         R"({"phase":"GameStart","gameData":{"playerChampionSelections":[)"
         R"({"championId":40,"puuid":"abc","summonerInternalName":"player","spell1Id":4},)"
         R"({"championId":103,"summonerInternalName":"other"}]},"gameClient":{"serverPort":"not read"}})");
  auto players = api.GetPlayerSelections();
  ASSERT_TRUE(players.ok()) << players.error().message;
  ASSERT_EQ(players.value().size(), 2u);
  EXPECT_EQ(players.value()[0].champion, 40);
  EXPECT_EQ(players.value()[0].puuid, "abc");
  EXPECT_EQ(players.value()[1].champion, 103);
  EXPECT_EQ(players.value()[1].puuid, "");
  EXPECT_EQ(players.value()[1].internalName, "other");
}

TEST_F(LocalApi, PatchSucceedsOnlyWith200) {
  auto api = client();
  // 201 and 204 are refused as well; each message ends with the status and its reason phrase.
  const std::pair<int, std::string> refused[] = {{201, "201 Created"}, {204, "204 No Content"},
                                                 {401, "401 Unauthorized"}, {500, "500 Internal Server Error"}};
  for (const auto& [status, text] : refused) {
    answer("/lol-game-settings/v1/input-settings", status, status == 204 ? "" : "{}");
    auto patched = api.PatchKeyBindings(champions::GetChampion("default"));
    ASSERT_FALSE(patched.ok()) << status;
    EXPECT_EQ(patched.error().message, "PatchKeyBindings response code is not 200: " + text);
  }
  // A 200 with an empty body succeeds.
  answer("/lol-game-settings/v1/input-settings", 200, "");
  EXPECT_TRUE(api.PatchKeyBindings(champions::GetChampion("default")).ok());
}

// The player's keys as the client holds them, verbatim, whatever text it writes (the forms
// of players' own settings files among them); anything that is not a clear answer fails, so
// that a profile is never saved from an error page.
TEST_F(LocalApi, InputSettingsGiveTheSpellEventsVerbatim) {
  // Values arrive as written: spaced, comma-joined and unbracketed texts and the text "null" all
  // pass through FromNotation. A JSON null leaves the binding empty, and evtPlayerPing and
  // Quickbinds are not read.
  answer("/lol-game-settings/v1/input-settings", 200,
         R"({"GameEvents": {"evtCastSpell1": "[q]", "evtSelfCastSpell2": "[Alt] [w]", "evtSmartCastSpell4": null,)"
         R"( "evtSmartCastSpell1": "[Shift][q],[Button 4]", "evtPlayerPing": 5, "evtNormalCastSpell1": "null",)"
         R"( "evtNormalCastSpell2": "", "evtCastSpell2": "[Alt][w],", "evtCastSpell3": "e", "evtCastSpell4": "[TAB]",)"
         R"( "evtSmartCastWithIndicatorSpell4": "[<Unbound>]"}, "Quickbinds": {"x": true}})");
  auto api = client();
  auto settings = api.GetInputSettings();
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  keybindings::KeyBindings want;
  want.GameEvents.Cast1 = keybindings::Binding::FromNotation("[q]");
  want.GameEvents.SelfCast2 = keybindings::Binding::FromNotation("[Alt] [w]");
  want.GameEvents.SmartCast1 = keybindings::Binding::FromNotation("[Shift][q],[Button 4]");
  want.GameEvents.NormalCast1 = keybindings::Binding::FromNotation("null");
  want.GameEvents.Cast2 = keybindings::Binding::FromNotation("[Alt][w],");
  want.GameEvents.Cast3 = keybindings::Binding::FromNotation("e");
  want.GameEvents.Cast4 = keybindings::Binding::FromNotation("[TAB]");
  want.GameEvents.SmartCastWithIndicator4 = keybindings::Binding::FromNotation("[<Unbound>]");
  EXPECT_EQ(settings.value(), want);

  const std::string decoding = "Error decoding input settings from GetInputSettings response: ";
  // The cases, in order: a status other than 200, a body that is not JSON, a body that is not an
  // object, and GameEvents spelled in the wrong case. Then a spell event that is a number or an
  // array, and a body over the limit, which fails as a request error before any decoding.
  const std::pair<Canned, std::string> failures[] = {
      {{404, R"({"errorCode":"RPC_ERROR","httpStatus":404})"}, "GetInputSettings response code is not 200: 404 Not Found"},
      {{200, "not json"}, decoding + "the body is not JSON"},
      {{200, "[]"}, decoding + "the body is not a JSON object"},
      {{200, R"({"gameEvents": {}})"}, decoding + "no GameEvents object"},
      {{200, R"({"GameEvents": {"evtCastSpell3": 1}})"}, decoding + "evtCastSpell3 is not a text"},
      {{200, R"({"GameEvents": {"evtCastSpell3": ["[e]"]}})"}, decoding + "evtCastSpell3 is not a text"},
      {{200, R"({"GameEvents": {"evtCastSpell3": ")" + std::string(lolclient::LoLClient::kMaxInputSettings, 'e') + "\"}}"},
       "Error performing GetInputSettings request: response body exceeds 1048576 bytes"},
  };
  for (const auto& [canned, message] : failures) {
    answer("/lol-game-settings/v1/input-settings", canned.status, canned.body);
    auto failed = api.GetInputSettings();
    ASSERT_FALSE(failed.ok()) << canned.body.substr(0, 80);
    EXPECT_EQ(failed.error().message, message);
  }
}

TEST_F(LocalApi, BodyThatCannotBeEncodedIsNeverSent) {
  // A quote as a key name cannot be encoded, so PatchKeyBindings fails and the server sees no
  // request at all.
  keybindings::KeyBindings broken;
  broken.GameEvents.Cast1 = keybindings::Binding{{"\""}};
  auto patched = client().PatchKeyBindings(broken);
  ASSERT_FALSE(patched.ok());
  EXPECT_THAT(patched.error().message, StartsWith("Unable to marshal keybindings into JSON: "));
  EXPECT_THAT(patched.error().message, HasSubstr("evtCastSpell1"));
  EXPECT_TRUE(server.seen().empty());
}

TEST(LocalApiFailures, ConnectionAndRequestErrorsCarryTheirOperation) {
  // A closed port makes every call fail while performing its request, and each message names the
  // operation.
  auto closed = lolclient::NewLoLClient("t", "https://127.0.0.1:%s/",
                                        std::to_string(testsupport::ClosedPort()));
  auto session = closed.GetGameSession();
  ASSERT_FALSE(session.ok());
  EXPECT_THAT(session.error().message, StartsWith("Error performing GetGameSession request: "));
  auto number = closed.GetLockedChampion();
  ASSERT_FALSE(number.ok());
  EXPECT_THAT(number.error().message, StartsWith("Error performing GetCurrentChampion request: "));
  auto patched = closed.PatchKeyBindings({});
  ASSERT_FALSE(patched.ok());
  EXPECT_THAT(patched.error().message, StartsWith("Error performing PatchKeyBindings request: "));

  // A port that is not a number fails earlier, while the request is being created.
  auto badPort = lolclient::NewLoLClient("t", "https://127.0.0.1:%s/", "12ab");
  auto created = badPort.GetGameSession();
  ASSERT_FALSE(created.ok());
  EXPECT_THAT(created.error().message, StartsWith("Error creating GetGameSession request: "));
  EXPECT_THAT(badPort.PatchKeyBindings({}).error().message,
              StartsWith("Error creating PatchKeyBindings request: "));
}

TEST(LocalApiFailures, ATokenNeverAppearsInErrors) {
  auto closed = lolclient::NewLoLClient("VeryS3cretToken", "https://127.0.0.1:%s/",
                                        std::to_string(testsupport::ClosedPort()));
  // Neither the token nor the encoded credentials may appear in any of the three messages.
  for (const std::string& message : {closed.GetGameSession().error().message,
                                     closed.GetLockedChampion().error().message,
                                     closed.PatchKeyBindings({}).error().message}) {
    EXPECT_THAT(message, testing::Not(HasSubstr("VeryS3cretToken")));
    EXPECT_THAT(message, testing::Not(HasSubstr(util::Base64Encode("riot:VeryS3cretToken"))));
  }
}

}  // namespace
