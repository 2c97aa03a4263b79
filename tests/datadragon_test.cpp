/*
 * Tests the Data Dragon client against a local HTTP server that serves canned bodies by path:
 * picking the newest version, reading the champion list, and the error text each kind of failure
 * gives. The fixture file provides a real champion list, and tests change the served bodies under
 * a mutex shared with the server's handler. Further tests check lenient champion building, and
 * that the streamed map builder matches the route through a generic value and BuildChampion over
 * many odd documents.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "datadragon/datadragon.h"
#include "support/servers.h"

namespace {

using testing::StartsWith;
using testsupport::TestServer;

// Reads the whole fixture in binary mode so its bytes are served unchanged; a file that cannot be
// opened gives an empty string.
std::string championFixture() {
  std::ifstream in(CHAMPBINDS_CHAMPION_FIXTURE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Data Dragon's stand-in: canned bodies by path; anything else is a 404 page.
class DataDragon : public testing::Test {
 protected:
  // Paths match exactly. The two seeded paths are the ones asked for on the way to the newest
  // version's champions.
  std::map<std::string, std::string> bodies{
      {"/api/versions.json", R"(["14.24.1","14.23.1"])"},
      {"/cdn/14.24.1/data/en_US/champion.json", championFixture()},
  };
  std::mutex bodiesMutex;
  // Each request looks up its path under the lock. An unknown path answers 404 with an HTML page,
  // which the client then fails to decode as JSON.
  TestServer server{TestServer::Scheme::kHttp, [this](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard lock(bodiesMutex);
                      const auto it = bodies.find(req.path);
                      if (it == bodies.end()) {
                        res.status = 404;
                        res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
                      } else {
                        res.set_content(it->second, "application/json");
                      }
                    }};
  // Declared after `server`, so it is initialised after it and server.url() is ready.
  datadragon::DataDragonClient client = datadragon::NewDataDragonClient(server.url());

  void setBody(const std::string& path, std::string body) {
    std::lock_guard lock(bodiesMutex);
    bodies[path] = std::move(body);
  }
  void removeBody(const std::string& path) {
    std::lock_guard lock(bodiesMutex);
    bodies.erase(path);
  }
};

TEST_F(DataDragon, NewestVersionSelectsTheChampionList) {
  auto version = client.GetMostRecentVersion();
  ASSERT_TRUE(version.ok()) << version.error().message;
  // The first entry of the list, 14.24.1, is the one chosen, and it then appears in the champion
  // list's path.
  EXPECT_EQ(version.value(), "14.24.1");
  auto map = client.GetChampionMapByKey(version.value());
  ASSERT_TRUE(map.ok()) << map.error().message;
  // The map is keyed by each champion's "key" text, so "40" finds Janna.
  EXPECT_EQ(map.value().size(), 6u);
  EXPECT_EQ(map.value().at("40").Name, "Janna");
  EXPECT_EQ(map.value().at("40").ID, "Janna");
  EXPECT_EQ(map.value().at("20").Name, "Nunu & Willump");
  EXPECT_EQ(map.value().at("62").ID, "MonkeyKing");
  EXPECT_EQ(map.value().at("40").Stats.Hp, 570);
  // A fractional stat read into an integer field gives 0 instead of failing.
  EXPECT_EQ(map.value().at("40").Stats.Hpregen, 0) << "5.5 does not fit an integer";
  EXPECT_EQ(map.value().at("40").Stats.Armorperlevel, 4.7);
  const auto seen = server.seen();
  // Exactly two requests, in order: the versions, then that version's champion list.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/api/versions.json");
  EXPECT_EQ(seen[1].path, "/cdn/14.24.1/data/en_US/champion.json");
}

TEST_F(DataDragon, VersionFailures) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Each body is served in turn and its error matched by prefix. An empty list and null both count
  // as no versions, while other shapes fail to decode.
  const Case cases[] = {
      {"[]", "No versions found"},
      {"null", "No versions found"},
      {"{}", "Unable to decode versions from DataDragon response: json: cannot read object into list value"},
      {"[1]", "Unable to decode versions from DataDragon response: json: cannot read number into text field [0]"},
      {"", "Unable to decode versions from DataDragon response: json: "},
  };
  for (const Case& c : cases) {
    setBody("/api/versions.json", c.body);
    auto version = client.GetMostRecentVersion();
    ASSERT_FALSE(version.ok()) << c.body;
    EXPECT_THAT(version.error().message, StartsWith(c.want)) << c.body;
  }
  // With the body gone, the 404 page is served and fails to decode.
  removeBody("/api/versions.json");  // the 404 page
  EXPECT_THAT(client.GetVersions().error().message,
              StartsWith("Unable to decode versions from DataDragon response: json: "));
  // Text after the array is ignored, and the first entry still wins.
  setBody("/api/versions.json", R"(["9.9.9"] and then some)");
  EXPECT_EQ(client.GetMostRecentVersion().value(), "9.9.9");
}

TEST_F(DataDragon, ChampionListFailuresAndOddities) {
  // No body exists for version 1.0.0, so the 404 page fails to parse.
  EXPECT_THAT(client.GetChampionMapByKey("1.0.0").error().message,
              StartsWith("Unable to parse champion list from GetChampionList response: json: "));

  // A list without "data" gives an empty map, not an error.
  setBody("/cdn/v/data/en_US/champion.json", R"({"type":"champion","version":"v"})");
  auto empty = client.GetChampionMapByKey("v");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty()) << "no data, no champions";

  // "A" and "B" share key "7", and only one survives without a set order; "C" is not an object and
  // is dropped; "D" has a numeric key, which reads as the empty key. That leaves two entries.
  setBody("/cdn/v/data/en_US/champion.json",
          R"({"data":{"A":{"key":"7","name":"First"},"B":{"key":"7","name":"Second"},)"
          R"("C":"not an object","D":{"key":7,"name":"Numbered"}}})");
  auto odd = client.GetChampionMapByKey("v");
  ASSERT_TRUE(odd.ok()) << odd.error().message;
  ASSERT_EQ(odd.value().size(), 2u);
  EXPECT_THAT(odd.value().at("7").Name, testing::AnyOf("First", "Second"));
  EXPECT_EQ(odd.value().count(""), 1u) << "champions without a text key share the empty key";

  // "data" as an array is a type mismatch and fails the whole list.
  setBody("/cdn/v/data/en_US/champion.json", R"({"data":[]})");
  EXPECT_THAT(client.GetChampionMapByKey("v").error().message,
              StartsWith("Unable to parse champion list from GetChampionList response: "));
}

TEST(DataDragonFailures, UnreachableService) {
  // ClosedPort gives a port where nothing listens, so both calls fail at the request, before any
  // decoding.
  auto client = datadragon::NewDataDragonClient("http://127.0.0.1:" +
                                                std::to_string(testsupport::ClosedPort()) + "/");
  EXPECT_THAT(client.GetMostRecentVersion().error().message,
              StartsWith("Unable to get version list from DataDragon: "));
  EXPECT_THAT(client.GetChampionMapByKey("1").error().message,
              StartsWith("Unable to get champion list from DataDragon: "));
}

TEST(BuildChampion, WritesThenReadsLeniently) {
  struct Case {
    std::string entry;
    std::string key;
    std::string name;
    std::int64_t hp;
    std::int64_t hpregen;
    std::vector<std::string> tags;
  };
  // Whole-number doubles such as 600.0 and 6e2 become integers, while fractions and numbers out of
  // range such as 1e21 become 0. Misfitting values become empty ("key":3 gives "", a number in
  // tags gives ""). Entries that are not objects give an empty champion, and member names match
  // regardless of case ("KEY", "Name").
  const Case cases[] = {
      {R"({"key":"40","name":"Janna","stats":{"hp":600.0,"hpregen":8.5}})", "40", "Janna", 600, 0, {}},
      {R"({"key":"1","name":"Annie","stats":{"hp":6e2,"hpregen":-0.0}})", "1", "Annie", 600, 0, {}},
      {R"({"key":"2","name":"X","tags":["Mage",1],"stats":{"hp":1e21}})", "2", "X", 0, 0, {"Mage", ""}},
      {R"({"key":3,"name":["n"],"unknown":{"deep":[1]},"stats":{"hp":9007199254740992}})", "", "", 9007199254740992, 0, {}},
      {R"("Janna")", "", "", 0, 0, {}},
      {"40", "", "", 0, 0, {}},
      {"null", "", "", 0, 0, {}},
      {R"({"KEY":"5","Name":"Folded"})", "5", "Folded", 0, 0, {}},
  };
  for (const Case& c : cases) {
    auto value = jsonmap::Read<jsonmap::Any>(c.entry);
    ASSERT_TRUE(value.ok()) << c.entry;
    auto champion = datadragon::models::BuildChampion(value.value());
    ASSERT_TRUE(champion.ok()) << c.entry;
    EXPECT_EQ(champion.value().Key, c.key) << c.entry;
    EXPECT_EQ(champion.value().Name, c.name) << c.entry;
    EXPECT_EQ(champion.value().Stats.Hp, c.hp) << c.entry;
    EXPECT_EQ(champion.value().Stats.Hpregen, c.hpregen) << c.entry;
    EXPECT_EQ(champion.value().Tags, c.tags) << c.entry;
  }
  // Infinity cannot be written as JSON, so the write step fails and BuildChampion returns its
  // format error.
  jsonmap::Any unwritable = jsonmap::Any::object();
  unwritable["stats"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(datadragon::models::BuildChampion(unwritable).error().message,
            "Unable to format champion into champion object");
}

// The map is built straight from the document; it must equal what decoding the list and
// building each champion through BuildChampion (write, then read leniently) gives.
TEST(ChampionMap, StreamedEqualsBuildingEachChampionFromItsGenericValue) {
  // Reference route: decode the whole list into ChampionListUnformatted, then BuildChampionMap,
  // with a decode error worded the way the streamed route words it.
  const auto viaGeneric = [](const std::string& doc) -> std::string {
    auto list = jsonmap::Read<datadragon::models::ChampionListUnformatted>(doc);
    if (!list) return "error Unable to parse champion list from GetChampionList response: " + list.error().message;
    auto map = datadragon::BuildChampionMap(list.value());
    if (!map) return "error " + map.error().message;
    std::string out;
    // Each champion is written back to JSON so the two maps compare as text, entry by entry in key
    // order.
    for (const auto& [key, champion] : map.value()) out += key + "=" + jsonmap::Write(champion).value() + "\n";
    return out;
  };
  const auto streamed = [](const std::string& doc) -> std::string {
    auto map = datadragon::ChampionMapFromList(doc);
    if (!map) return "error " + map.error().message;
    std::string out;
    for (const auto& [key, champion] : map.value()) out += key + "=" + jsonmap::Write(champion).value() + "\n";
    return out;
  };
  const std::string docs[] = {
      championFixture(),
      // Members the writer sorts and deduplicates: folded names, later duplicates, misfits among them.
      R"({"data":{"A":{"name":"x","Name":"y","NAME":5,"key":"1"}}})",
      R"({"data":{"A":{"name":"x","name":5,"key":"1"}}})",
      R"({"data":{"A":{"Key":"2","key":"1","KEY":"3","id":"x","ID":"y"}}})",
      R"({"data":{"A":{"key":"1","info":{"attack":1},"INFO":{"defense":2},"Info":null}}})",
      R"({"data":{"A":{"key":"1","info":{"attack":1},"info":{"defense":2}}}})",
      R"({"data":{"A":{"key":"1","info":{"attack":1,"attack":2.5},"image":{"x":1,"X":2,"w":true,"full":null}}}})",
      R"({"data":{"A":{"key":"1","stats":{"hp":1},"ſtats":{"mp":2}}}})",
      // Lists: mixed elements, null, a later misfit.
      R"({"data":{"A":{"key":"1","tags":["a",1,null,["x"],{"y":1},"b"]}}})",
      R"({"data":{"A":{"key":"1","tags":["a"],"tags":null}}})",
      R"({"data":{"A":{"key":"1","tags":["a"],"TAGS":"x","Tags":["b"]}}})",
      // Numbers as a double writes them: integer members at and past the limits.
      R"({"data":{"A":{"key":"1","stats":{"hp":600.0,"mp":6e2,"hpregen":8.5,"crit":-0.0,)"
      R"("armor":9223372036854775807,"spellblock":9223372036854775808,"movespeed":1e20,"attackrange":1e21,)"
      R"("mpregen":-9223372036854775808,"critperlevel":1e-7,"attackspeed":0.625,"hpperlevel":9007199254740993}}}})",
      // Entries that are no objects, duplicate names and keys, and the document's own misfits.
      R"({"data":{"A":"str","B":5,"C":null,"D":[1],"E":{"key":"1"}}})",
      R"({"data":{"B":{"key":"1","name":"b"},"A":{"key":"1","name":"a"}}})",
      R"({"data":{"A":{"key":"1","name":"a"},"A":{"key":"2","name":"b"}}})",
      R"({"data":{"a":{"key":"1"},"A":{"key":"1","name":"upper"}}})",
      R"({"data":null})", R"({"data":[]})", R"({"type":5,"data":{}})", "{}", "null", "[]", "",
      R"({"data":{"A":{"key":"\ud83d","name":"caf\u00e9 <&>"}}})",
  };
  // Errors count too: both routes must give the same "error ..." text for the same document.
  for (const std::string& doc : docs) EXPECT_EQ(streamed(doc), viaGeneric(doc)) << doc;
  // A top-level array is refused with this exact text.
  EXPECT_EQ(streamed("[]"),
            "error Unable to parse champion list from GetChampionList response: json: cannot read array into "
            "object value");
}

}  // namespace
