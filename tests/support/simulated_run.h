// What a run of champbinds against the client simulator left behind, and the checks the
// Linux and the Windows end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "keybindings/keybindings.h"
#include "simulator.h"
#include "support/golden_bodies.h"
#include "support/support.h"

namespace testsupport {

struct SimOutcome {
  RunResult run;
  std::vector<clientsim::Recorded> requests;
  std::string token;

  // The requests the client's API received, all or those of one method.
  std::vector<clientsim::Recorded> client(const std::string& method = "") const {
    std::vector<clientsim::Recorded> out;
    for (const auto& r : requests) {
      if (r.server == "client" && (method.empty() || r.method == method)) out.push_back(r);
    }
    return out;
  }
};

// The simulator's options for playing `script` (a built-in script's name, or a script), with
// its listing stand-ins in `listingDir`, Data Dragon on `ddragonPort` and `championsFile` as
// the champion list.
inline clientsim::Options SimulatorOptions(const std::string& script, const std::filesystem::path& listingDir,
                                           int ddragonPort, const std::string& championsFile) {
  clientsim::Options options;
  const char* builtIn = clientsim::BuiltInScript(script);
  std::string error;
  EXPECT_TRUE(clientsim::ParseScript(builtIn ? builtIn : script, options.script, error)) << error;
  options.listingDir = listingDir;
  options.championsFile = championsFile;
  options.ddragonPort = ddragonPort;
  return options;
}

// The Janna script as the simulator saw it: the champion data first, Janna's body on every
// PATCH, the InProgress session last, one HTTP/1.1 connection with the listing's credentials.
inline void ExpectJannaFlow(const SimOutcome& o) {
  ASSERT_GE(o.requests.size(), 2u);
  EXPECT_EQ(o.requests[0].path, "/api/versions.json");
  EXPECT_EQ(o.requests[1].path, "/cdn/14.24.1/data/en_US/champion.json");
  const auto patches = o.client("PATCH");
  EXPECT_GE(patches.size(), 2u);
  for (const auto& p : patches) {
    EXPECT_EQ(p.body, golden::kJannaBody);
    EXPECT_EQ(p.contentType, "");
    EXPECT_EQ(p.status, 200);
  }
  const auto all = o.client();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().path, "/lol-gameflow/v1/session") << "InProgress ends it at once";
  for (const auto& r : all) {
    EXPECT_EQ(r.httpVersion, "HTTP/1.1");
    EXPECT_NE(r.status, 401) << "credentials from the listing";
    EXPECT_EQ(r.remotePort, all.front().remotePort) << "one connection for the whole run";
  }
}

// Each request with the phase of the session answer the program had last ("" before the
// first), the session requests themselves with the phase they answered.
inline std::vector<std::pair<std::string, clientsim::Recorded>> WithPhases(const std::vector<clientsim::Recorded>& requests) {
  std::vector<std::pair<std::string, clientsim::Recorded>> out;
  std::string phase;
  for (const auto& r : requests) {
    if (r.path == "/lol-gameflow/v1/session") phase = r.answer;
    out.emplace_back(phase, r);
  }
  return out;
}

// Whether the client answered each of `answers` (a phase, "ready true", ...) in this order,
// with any others between them: a condition that stays true once it holds, unlike "the last
// request answered X". Two of the same in a row ("phase Lobby" twice) mean the program has
// finished with the first: it asks for the next one only when it has.
inline bool AnsweredInOrder(const std::vector<clientsim::Recorded>& requests, const std::vector<std::string>& answers) {
  std::size_t next = 0;
  for (const auto& r : requests) {
    if (next == answers.size()) break;
    if (r.answer == answers[next]) ++next;
  }
  return next == answers.size();
}

// The 28 spell-cast events of an input-settings document ("" for one it lacks).
inline nlohmann::json SpellEvents(const std::string& document) {
  const auto all = nlohmann::json::parse(document)["GameEvents"];
  nlohmann::json spells = nlohmann::json::object();
  for (const keybindings::Event& event : keybindings::kEvents) {
    const std::string key(event.key);
    spells[key] = all.contains(key) ? all[key] : nlohmann::json("");
  }
  return spells;
}

// A client that kept the last champion's profile (Janna's): what a player has after a game
// without champbinds putting their keys back.
inline std::string ClientWithJannasKeys() {
  auto doc = nlohmann::ordered_json::parse(clientsim::InputSettingsDocument());
  const auto janna = nlohmann::json::parse(golden::kJannaBody);
  for (const auto& [key, value] : janna["GameEvents"].items()) doc["GameEvents"][key] = value;
  return doc.dump();
}

}  // namespace testsupport
