/*
 * Checks that game::Game, decoded from the client's session JSON by jsonmap::Read, turns the phase
 * string into a game::Phase, fills its nested tables from a fixture document, and reports a
 * mistyped member by its full path. Each test either builds documents inline or loads one with
 * fixture() from the CHAMPBINDS_FIXTURES directory, asserts that decoding succeeded or failed, and
 * only then looks at the value or the message. Member names match whatever their letter case,
 * while phase values must match exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/game.h"

namespace {

// Reads the whole file in binary mode so no line endings are translated. If the file cannot be
// opened, nothing is streamed and the result is an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(CHAMPBINDS_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the exact phase names map to their phases. An empty string, null, an absent member or a
// null document all give NO_GAME. A wrong-case value, a trailing space or an unlisted name such as
// ReadyCheck give UNKNOWN. A phase nested under gameDodge is not the top-level phase, while the
// member name PHASE folds onto phase.
TEST(GameSession, PhaseCodes) {
  struct Case {
    std::string doc;
    game::Phase want;
  };
  const Case cases[] = {
      {R"({"phase":"ChampSelect"})", game::Phase_CHAMP_SELECT},
      {R"({"phase":"Lobby"})", game::Phase_LOBBY},
      {R"({"phase":"InProgress"})", game::Phase_IN_PROGRESS},
      {R"({"phase":"Matchmaking"})", game::Phase_MATCHMAKING},
      {R"({"phase":""})", game::Phase_NO_GAME},
      {R"({"phase":null})", game::Phase_NO_GAME},
      {R"({})", game::Phase_NO_GAME},
      {"null", game::Phase_NO_GAME},
      {R"({"phase":"lobby"})", game::Phase_UNKNOWN},
      {R"({"phase":"ReadyCheck"})", game::Phase_UNKNOWN},
      {R"({"phase":"InProgress "})", game::Phase_UNKNOWN},
      {R"({"gameDodge":{"phase":"InProgress"}})", game::Phase_NO_GAME},
      {R"({"PHASE":"Lobby"})", game::Phase_LOBBY},
      // What the client answers with status 404 outside a game.
      {R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},)"
       R"("message":"No active delegate"})",
       game::Phase_NO_GAME},
  };
  for (const Case& c : cases) {
    // The 404 error document decodes without error because its members are not declared on Game;
    // with no phase member present it gives NO_GAME.
    auto g = jsonmap::Read<game::Game>(c.doc);
    // ASSERT stops the test at the first document that fails to decode, printing it with the
    // decoder's message.
    ASSERT_TRUE(g.ok()) << c.doc << ": " << g.error().message;
    EXPECT_EQ(g.value().GetPhase(), c.want) << c.doc;
  }
}

// Checks one member at each level of the fixture, so a field left unfilled anywhere in the nesting
// fails this test.
TEST(GameSession, FullDocumentFillsEveryTable) {
  auto g = jsonmap::Read<game::Game>(fixture("session_champselect.json"));
  ASSERT_TRUE(g.ok()) << g.error().message;
  const game::Game& s = g.value();
  EXPECT_EQ(s.GetPhase(), game::Phase_CHAMP_SELECT);
  EXPECT_EQ(s.GameClient.ObserverServerPort, 8088);
  // The value is above 2^32, so a 32-bit field would not hold it.
  EXPECT_EQ(s.GameData.GameID, 4827364512);
  ASSERT_EQ(s.GameData.PlayerChampionSelections.size(), 1u);
  EXPECT_EQ(s.GameData.PlayerChampionSelections[0].ChampionID, 40.0);
  EXPECT_EQ(s.GameData.Queue.AllowablePremadeSizes.size(), 5u);
  EXPECT_EQ(s.GameData.Queue.GameTypeConfig.PickMode, "DraftModeSinglePickStrategy");
  EXPECT_EQ(s.GameData.Queue.LastToggledOnTime, 1700000000000);
  EXPECT_TRUE(s.GameData.Queue.QueueRewards.IsIPEnabled);
  ASSERT_EQ(s.GameData.TeamOne.size(), 1u);
  EXPECT_EQ(s.GameData.TeamOne[0].GameCustomization.Regalia, R"({"bannerType":2})");
  EXPECT_EQ(s.GameData.TeamOne[0].Locale, "en_US");
  EXPECT_EQ(s.GameData.TeamOne[0].SelectedPosition, "UTILITY");
  // This member holds a generic value, and generic numbers decode as doubles even when they are
  // whole.
  EXPECT_TRUE(s.GameData.TeamOne[0].TeamParticipantID.is_number_float());
  ASSERT_EQ(s.GameData.TeamTwo.size(), 1u);
  EXPECT_EQ(s.GameData.TeamTwo[0].TeamID, "200");
  EXPECT_EQ(s.GameDodge.State, "Invalid");
  EXPECT_EQ(s.Map.Assets.SocialIconVictory, "social-victory.png");
  EXPECT_EQ(s.Map.Assets.ChampSelectBackgroundSound,
            "lol-game-data/assets/content/sound/champ-select.ogg");
  EXPECT_EQ(s.Map.Name, "Summoner's Rift");
  EXPECT_FALSE(s.Map.Properties.SuppressRunesMasteriesPerks);
}

// Each document has exactly one member of the wrong JSON kind. Decoding must fail, and the message
// must end with that member's path: dotted names with [i] for list items, or "value" for the whole
// document. The integer cases refuse both 1.5 and 1e1, because an exponent is not allowed even
// when the number is whole.
TEST(GameSession, MistypedMembersAnywhereFailTheDecoding) {
  struct Case {
    std::string doc;
    std::string where;
  };
  const Case cases[] = {
      {R"({"phase":"ChampSelect","gameData":{"gameId":1.5}})", "gameData.gameId"},
      {R"({"gameClient":{"serverPort":"5000"},"phase":"Lobby"})", "gameClient.serverPort"},
      {R"({"map":{"categorizedContentBundles":[]}})", "map.categorizedContentBundles"},
      {R"({"gameData":{"teamTwo":[{"gameCustomization":[]}]}})", "gameData.teamTwo[0].gameCustomization"},
      {R"({"gameData":{"teamOne":[{},{"minor":"no"}]}})", "gameData.teamOne[1].minor"},
      {R"({"gameData":{"queue":{"gameTypeConfig":{"id":1e1}}}})", "gameData.queue.gameTypeConfig.id"},
      {R"({"phase":5})", "phase"},
      {R"([])", "value"},
  };
  for (const Case& c : cases) {
    auto g = jsonmap::Read<game::Game>(c.doc);
    ASSERT_FALSE(g.ok()) << c.doc;
    EXPECT_THAT(g.error().message, testing::EndsWith(c.where)) << c.doc;
  }
}

// Locale accepts every JSON kind (string, number, object, null and array), so it behaves as a
// generic value. categorizedContentBundles takes an object of anything here but refuses an array
// in the previous test.
TEST(GameSession, AnyValueAndEmptyObjectMembersAcceptWhatTheyShould) {
  for (const std::string locale : {R"("en_US")", "7", R"({"a":[1]})", "null", "[true]"}) {
    auto g = jsonmap::Read<game::Game>(R"({"gameData":{"teamOne":[{"locale":)" + locale + "}]}}");
    EXPECT_TRUE(g.ok()) << locale;
  }
  EXPECT_TRUE(jsonmap::Read<game::Game>(
                  R"({"map":{"categorizedContentBundles":{"a":{"b":[1,"x",null]}}}})")
                  .ok());
  // Member names fold at every level, both the outer GAMEDATA and the nested GameId and TEAMONE.
  auto folded = jsonmap::Read<game::Game>(R"({"GAMEDATA":{"GameId":7,"TEAMONE":[{"Locale":"x"}]}})");
  ASSERT_TRUE(folded.ok());
  EXPECT_EQ(folded.value().GameData.GameID, 7);
  EXPECT_EQ(folded.value().GameData.TeamOne.at(0).Locale, "x");
}

}  // namespace
