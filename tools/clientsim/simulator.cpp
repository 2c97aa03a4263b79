#include "simulator.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "faults.h"
#include "front.h"
#include "selfsigned.h"

namespace clientsim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The simulated player.
constexpr const char* kPuuid = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
// The same internal name appears in the session's selections, the lobby and current-summoner, so
// they all describe one player.
constexpr const char* kInternalName = "player";

// EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL. For an 8-byte
// input the buffer is 4*3+1 = 13 bytes, n is 12, and the resize drops the NUL.
std::string base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The alphabet has 64 symbols. sizeof counts the terminating NUL, so the range 0..sizeof-2 covers
// exactly indices 0..63, and 22 of them are drawn.
std::string randomToken() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string token;
  for (int i = 0; i < 22; ++i) token += kChars[pick(device)];
  return token;
}

}  // namespace

// All state the handlers, the front's hooks and the monitor share. Members listed after `mutex`,
// and those marked "under `mutex`", need it held.
struct Simulator::State {
  Options options;
  SelfSigned identity;
  // The API's HTTP server, behind the front that ends TLS and serves the WebSocket.
  std::unique_ptr<httplib::Server> client;
  std::unique_ptr<Front> front;
  std::unique_ptr<httplib::Server> ddragon;
  std::thread clientThread;
  std::thread ddragonThread;
  std::thread monitor;
  // Ends the monitor's loop, and is handed to AnswerFault for the long-running fault answers.
  std::atomic<bool> stopping{false};
  // Set once, when the monitor reaches a gone step, so the client server and the front are shut
  // only once.
  std::atomic<bool> clientClosed{false};
  int clientPort = 0;
  int ddragonPort = 0;
  // The exact Authorization header the API accepts: "Basic " plus base64 of "riot:<token>".
  std::string authorization;
  std::string champions;
  std::optional<nlohmann::ordered_json> sessionTemplate;  // from Options::sessionFile
  nlohmann::ordered_json inputSettings =
      nlohmann::ordered_json::parse(InputSettingsDocument());  // under `mutex`
  Clock::time_point started = Clock::now();

  mutable std::mutex mutex;
  std::vector<Recorded> requests;
  std::vector<std::string> webSocketMessages;
  // Stays false until the first session GET. Until then, every handler sees the first step.
  bool timelineStarted = false;
  Clock::time_point timelineStart;
  std::map<std::size_t, Clock::time_point> releasedAt;  // of the held steps, by index
  std::map<std::size_t, Clock::time_point> seenAt;      // by index, with stepsUntilSeen

  // The game's defaults, answered until the account's settings have loaded; under `mutex`.
  nlohmann::ordered_json defaultSettings = defaults();
  // The settings the game started with, which it writes back as it closes; under `mutex`.
  std::optional<nlohmann::ordered_json> gameSettings;
  // When set, the write-back is pending and is applied by the first settingsNow call at or after
  // this time.
  std::optional<Clock::time_point> writeBackAt;

  // The shipped document with every GameEvents binding whose key contains "Spell" cleared to "".
  // Keys that begin with "evtCastSpell" keep their values.
  static nlohmann::ordered_json defaults() {
    auto doc = nlohmann::ordered_json::parse(InputSettingsDocument());
    for (auto& [key, value] : doc["GameEvents"].items()) {
      if (key.find("Spell") != std::string::npos && key.rfind("evtCastSpell", 0) != 0) value = "";
    }
    return doc;
  }

  // Under `mutex`.
  bool ready() const {
    // Compares seconds since Start with readyAfter. With the default of 0, the settings are ready
    // at once.
    return std::chrono::duration<double>(Clock::now() - started).count() >=
           options.script.readyAfter;
  }
  // Applies a due write-back: the game's GameEvents replace the current ones, then the script's
  // edits go on top, once per game. Before ready it returns defaultSettings, so writes made then
  // land in the defaults and never reach inputSettings.
  nlohmann::ordered_json& settingsNow() {
    if (writeBackAt && Clock::now() >= *writeBackAt) {
      inputSettings["GameEvents"] = (*gameSettings)["GameEvents"];
      for (const auto& [event, value] : options.script.writeBackEdits) inputSettings["GameEvents"][event] = value;
      writeBackAt.reset();
      gameSettings.reset();  // once per game
    }
    return ready() ? inputSettings : defaultSettings;
  }

  // The phases in which the game itself is considered open for the write-back.
  static bool isGamePhase(const std::string& phase) {
    return phase == "GameStart" || phase == "InProgress" || phase == "Reconnect" ||
           phase == "WaitingForStats" || phase == "PreEndOfGame";
  }

  // The game starts with the settings the client holds, and writes them back a while
  // after it has closed.
  void followGame(const std::string& phase, bool running) {
    // A negative writeBackAfter turns this tracking off. While in game or running, the settings
    // are captured once and any pending write-back is cancelled. Once out of game, the write-back
    // is scheduled once. For example, with writeBackAfter 2, InProgress at t=10 captures the
    // settings, Lobby at t=15 schedules them for t=17, and any later read applies them. The caller
    // must not hold `mutex`, because this locks it.
    if (options.script.writeBackAfter < 0) return;
    std::lock_guard lock(mutex);
    if (isGamePhase(phase) || running) {
      if (!gameSettings) gameSettings = settingsNow();
      writeBackAt.reset();
    } else if (gameSettings && !writeBackAt) {
      writeBackAt =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(options.script.writeBackAfter));
    }
  }

  // The session document of a client in `phase`: the given one with its phase set, or the
  // built-in one.
  std::string session(const Step& step) {
    // running is the step's explicit 1 or 0, or else true only for InProgress and Reconnect. It
    // also drives followGame, so building a session advances the write-back tracking.
    const std::string& phase = step.phase;
    const bool running =
        step.running >= 0 ? step.running == 1 : phase == "InProgress" || phase == "Reconnect";
    followGame(phase, running);
    nlohmann::ordered_json doc =
        sessionTemplate ? *sessionTemplate : nlohmann::ordered_json::parse(SessionDocument(phase));
    doc["phase"] = phase;
    doc["gameClient"]["running"] = running;
    auto& queue = doc["gameData"]["queue"];
    // Queue fields are overwritten only when the step sets them, so 0 or "" keeps whatever the
    // template or built-in document has.
    if (step.queue != 0) queue["id"] = step.queue;
    if (!step.gameMode.empty()) queue["gameMode"] = step.gameMode;
    if (!step.queueType.empty()) queue["type"] = step.queueType;
    if (step.played != 0) {
      // Everyone's champion, the player among them (another player's first).
      auto selections = nlohmann::ordered_json::array();
      selections.push_back({{"championId", 1}, {"puuid", "another-players-puuid"}, {"selectedSkinIndex", 0},
                            {"spell1Id", 4}, {"spell2Id", 14}, {"summonerInternalName", "another player"}});
      nlohmann::ordered_json mine = {{"championId", step.played}, {"selectedSkinIndex", 0}, {"spell1Id", 4},
                                     {"spell2Id", 7}, {"summonerInternalName", kInternalName}};
      // With playedname, the player's entry has no puuid, so it matches only by
      // summonerInternalName.
      if (!step.playedByName) mine["puuid"] = kPuuid;
      selections.push_back(std::move(mine));
      doc["gameData"]["playerChampionSelections"] = std::move(selections);
    }
    return doc.dump();
  }

  // The lobby of a client in `step`: the player's picks in their slots.
  static std::string lobby(const Step& step) {
    auto slots = nlohmann::ordered_json::array();
    for (const int champion : step.slots) {
      slots.push_back({{"championId", champion}, {"perks", "{}"}, {"positionPreference", "UNSELECTED"},
                       {"skinId", champion * 1000}, {"spell1", 4}, {"spell2", 7}});
    }
    nlohmann::ordered_json member = {{"isLeader", true}, {"playerSlots", slots}, {"puuid", kPuuid},
                                     {"summonerInternalName", kInternalName}};
    return nlohmann::ordered_json{{"gameConfig", {{"queueId", step.queue != 0 ? step.queue : 400}}},
                                  {"localMember", member},
                                  {"members", nlohmann::ordered_json::array({member})}}
        .dump();
  }
  // Used only for fault answers. It sets the phase and nothing else, and it does not touch the
  // write-back tracking.
  std::string session(const std::string& phase) const {
    if (!sessionTemplate) return SessionDocument(phase);
    nlohmann::ordered_json doc = *sessionTemplate;
    doc["phase"] = phase;
    return doc.dump();
  }

  // The step in force now; the timeline starts with the first session request. `look`: the
  // program looks at it (see Options::stepsUntilSeen).
  const Step& currentStep(bool startTimeline, bool look = false) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    if (!timelineStarted) {
      if (!startTimeline) return options.script.steps.front();
      timelineStarted = true;
      timelineStart = now;
    }
    const std::size_t i = stepIndexNow(now);
    if (look) seenAt.emplace(i, now);
    return options.script.steps[i];
  }
  // The program has seen `step` (of the script) now, told of it by events.
  void seen(const Step& step) {
    std::lock_guard lock(mutex);
    seenAt.emplace(static_cast<std::size_t>(&step - options.script.steps.data()), Clock::now());
  }
  // The index of the step in force at `now`, each from the end of the one before (a held one
  // lasts until it is released too); under `mutex`, the timeline started.
  std::size_t stepIndexNow(Clock::time_point now) const {
    Clock::time_point begins = timelineStart;
    for (std::size_t i = 0; i + 1 < options.script.steps.size(); ++i) {
      const Step& step = options.script.steps[i];
      const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.seconds));
      Clock::time_point ends = begins + length;
      if (step.held) {
        const auto released = releasedAt.find(i);
        if (released == releasedAt.end()) return i;
        ends = std::max(ends, released->second);
      }
      if (options.stepsUntilSeen) {
        const auto seen = seenAt.find(i);
        if (seen == seenAt.end()) return i;
        ends = std::max(ends, seen->second + length);
      }
      if (now < ends) return i;
      begins = ends;
    }
    return options.script.steps.size() - 1;
  }

  // Runs as httplib's logger after the handler, so it sees the final status and body. It adds a
  // short summary of the answer for the paths the report cares about. Times are seconds since
  // Start.
  void record(const char* server, const httplib::Request& req, const httplib::Response& res) {
    Recorded r;
    r.at = std::chrono::duration<double>(Clock::now() - started).count();
    r.server = server;
    r.method = req.method;
    r.path = req.path;
    r.httpVersion = req.version;
    r.authorization = req.get_header_value("Authorization");
    r.contentType = req.get_header_value("Content-Type");
    r.body = req.body;
    r.status = res.status;
    r.remotePort = req.remote_port;
    if (req.path == "/lol-gameflow/v1/session") {
      const auto doc = nlohmann::json::parse(res.body, nullptr, false);
      // A body that is an object with a string phase reads as that phase. A 503 reads as shutting
      // down, and anything else counts as no game.
      r.answer = doc.is_object() && doc.contains("phase") && doc["phase"].is_string()
                     ? "phase " + doc["phase"].get<std::string>()
                 : res.status == 503 ? "shutting down"
                                     : "no game";
    } else if (req.path == "/lol-game-settings/v1/ready") {
      r.answer = "ready " + res.body;
    } else if (req.path == "/lol-lobby/v2/lobby" && res.status == 200) {
      std::string picks;
      const auto lobby = nlohmann::json::parse(res.body);  // kept alive for the loop
      for (const auto& slot : lobby["localMember"]["playerSlots"]) {
        picks += (picks.empty() ? "" : ",") + slot["championId"].dump();
      }
      r.answer = "slots " + picks;
    } else if (req.path == "/lol-champ-select/v1/current-champion") {
      r.answer = IsJsonNumberOrNull(res.body) ? "champion " + res.body : "an error object";
    }
    std::lock_guard lock(mutex);
    requests.push_back(std::move(r));
  }

  // An exact string match against the stored header. Otherwise the answer is 401 with
  // kUnauthorized.
  bool authorized(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == authorization) return true;
    res.status = 401;
    res.set_content(kUnauthorized, "application/json");
    return false;
  }

  void routeClient() {
    client->Get(
        "/lol-gameflow/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
          if (!authorized(req, res)) return;
          // The only handler that starts the timeline, and it marks the step as looked at.
          const Step& step = currentStep(true, true);
          switch (step.session) {
            case Step::Session::kNoGame:
              res.status = 404;
              res.set_content(kErrorObject, "application/json");
              break;
            case Step::Session::kPhase:
              res.set_content(session(step), "application/json");
              break;
            case Step::Session::kMistyped: {
              // The right shape, a member of the wrong kind: a client newer than the record.
              if (step.phase.empty()) {
                // A mistyped step without `as=` answers this fixed document, in which serverPort
                // is a string.
                res.set_content(R"({"gameClient":{"serverPort":"5000"},"phase":"ChampSelect"})", "application/json");
                break;
              }
              nlohmann::ordered_json doc = nlohmann::ordered_json::parse(session(step));
              doc["gameClient"]["serverPort"] = "5000";
              res.set_content(doc.dump(), "application/json");
              break;
            }
            case Step::Session::kGone:
              // The server is closed by now, but a connection kept alive may still bring one
              // last request; answer it like a client shutting down, then drop the connection.
              res.status = 503;
              res.set_header("Connection", "close");
              break;
            default:
              // The fault sessions are answered by AnswerFault, given a ChampSelect session body
              // and the stopping flag.
              AnswerFault(step, session("ChampSelect"), stopping, res);
              break;
          }
        });
    client->Get("/lol-champ-select/v1/current-champion",
                [this](const httplib::Request& req, httplib::Response& res) {
                  if (!authorized(req, res)) return;
                  // 200 only when the step's champion text is a JSON number or null. Otherwise the
                  // text itself is sent with 404, as with the default error object.
                  const Step& step = currentStep(false, true);
                  res.status = IsJsonNumberOrNull(step.champion) ? 200 : 404;
                  res.set_content(step.champion, "application/json");
                });
    client->Patch("/lol-game-settings/v1/input-settings", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
      if (!authorized(req, res)) return;
      // A non-200 patch status, such as 204, ends here with no body and leaves the settings
      // unchanged.
      const Step& step = currentStep(false);
      res.status = step.patchStatus;
      if (step.patchStatus != 200) return;
      // The client takes the GameEvents members it is sent and keeps the rest.
      const auto patch = nlohmann::ordered_json::parse(req.body, nullptr, false);
      std::lock_guard lock(mutex);
      nlohmann::ordered_json& settings = settingsNow();
      if (patch.is_object() && patch.contains("GameEvents") && patch["GameEvents"].is_object()) {
        for (const auto& [key, value] : patch["GameEvents"].items()) {
          settings["GameEvents"][key] = value;
        }
      }
      res.set_content(settings.dump(), "application/json");
    });
    client->Get("/lol-game-settings/v1/input-settings",
                [this](const httplib::Request& req, httplib::Response& res) {
                  if (!authorized(req, res)) return;
                  const Step& step = currentStep(false);
                  // Any settings status other than 200 answers the error object with that status,
                  // and the settings are not read.
                  if (step.settingsStatus != 200) {
                    res.status = step.settingsStatus;
                    res.set_content(kErrorObject, "application/json");
                    return;
                  }
                  std::lock_guard lock(mutex);
                  res.set_content(settingsNow().dump(), "application/json");
                });
    client->Get("/lol-game-settings/v1/ready",
                [this](const httplib::Request& req, httplib::Response& res) {
                  if (!authorized(req, res)) return;
                  // "ready none" removes the endpoint. Otherwise the answer is the JSON literal
                  // true or false from ready().
                  if (options.script.noReadyEndpoint) {
                    res.status = 404;
                    res.set_content(kErrorObject, "application/json");
                    return;
                  }
                  std::lock_guard lock(mutex);
                  res.set_content(ready() ? "true" : "false", "application/json");
                });
    client->Get("/lol-lobby/v2/lobby", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      // 404 unless the step is a kPhase step whose phase is not "None", which includes nogame and
      // all fault steps.
      const Step& step = currentStep(false, true);
      if (step.session != Step::Session::kPhase || step.phase == "None") {
        res.status = 404;
        res.set_content(R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"LOBBY_NOT_FOUND"})", "application/json");
        return;
      }
      res.set_content(lobby(step), "application/json");
    });
    client->Get("/lol-summoner/v1/current-summoner", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      res.set_content(nlohmann::ordered_json{{"gameName", "Player"}, {"internalName", kInternalName},
                                             {"puuid", kPuuid}, {"summonerId", 1234}, {"tagLine", "SIM"}}
                          .dump(),
                      "application/json");
    });
    client->Post(
        "/lol-game-settings/v1/save", [this](const httplib::Request& req, httplib::Response& res) {
          if (!authorized(req, res)) return;
          // The body is the literal true on 200, or the error object for any other save status.
          const Step& step = currentStep(false);
          res.status = step.saveStatus;
          res.set_content(step.saveStatus == 200 ? "true" : kErrorObject, "application/json");
        });
    // Every client request, answered or refused, goes into the log through record.
    client->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      record("client", req, res);
    });
  }

  void routeDataDragon() {
    // The body is served exactly as the script gives it, even when it is not JSON.
    ddragon->Get("/api/versions.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(options.script.versionsBody, "application/json");
    });
    ddragon->Get(R"(/cdn/([^/]+)/data/en_US/champion.json)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // Only the first version listed in versionsBody has a champion list. Any other
                   // version gets an HTML 404.
                   if (req.matches[1] == FirstVersion(options.script.versionsBody)) {
                     if (options.script.endlessChampions) return SendEndlessly(res, champions);
                     res.set_content(champions, "application/json");
                   } else {
                     res.status = 404;
                     res.set_content("<html><body>Not Found</body></html>", "text/html");
                   }
                 });
    // Square icons, as the image service gives them: here a coloured square with the
    // name's first letters (an SVG, which an <img> shows whatever the name's extension).
    // A file whose name begins with "Missing" is not there, as for a champion too new.
    ddragon->Get(R"(/cdn/([^/]+)/img/champion/([A-Za-z0-9]+)\.png)",
                 [](const httplib::Request& req, httplib::Response& res) {
                   const std::string id = req.matches[2];
                   if (id.rfind("Missing", 0) == 0) {
                     res.status = 404;
                     return;
                   }
                   // A base-31 hash of the id's bytes, taken mod 360 as the hue. For "Ah":
                   // 65*31+104 = 2119, and 2119 mod 360 = 319.
                   unsigned hue = 0;
                   for (const char c : id) hue = hue * 31 + static_cast<unsigned char>(c);
                   res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='120'>"
                                   "<rect width='120' height='120' fill='hsl(" + std::to_string(hue % 360) +
                                       ",45%,42%)'/><text x='60' y='78' font-size='52' text-anchor='middle' "
                                       "fill='white' font-family='sans-serif'>" + id.substr(0, 2) + "</text></svg>",
                                   "image/svg+xml");
                 });
    ddragon->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      record("ddragon", req, res);
    });
  }

  static constexpr const char* kSessionTopic = "OnJsonApiEvent_lol-gameflow_v1_session";
  static constexpr const char* kChampionTopic = "OnJsonApiEvent_lol-champ-select_v1_current-champion";
  static constexpr const char* kSettingsTopic = "OnJsonApiEvent_lol-game-settings_v1_input-settings";

  Front::Hooks frontHooks() {
    Front::Hooks hooks;
    // When off, it returns 0. When refused, the right credentials get 403 and others 401.
    // Otherwise the right credentials get 101 and others 401.
    hooks.upgradeStatus = [this](const std::string& given) {
      switch (options.script.webSocket) {
        case Script::WebSocket::kOff:
          return 0;
        case Script::WebSocket::kRefuse:
          return given == authorization ? 403 : 401;
        default:
          return given == authorization ? 101 : 401;
      }
    };
    hooks.answerSubprotocol = [this] { return options.script.webSocket != Script::WebSocket::kNoProtocol; };
    // Logs the upgrade as a client GET of "/" so it appears in the report beside the requests,
    // including which subprotocols were offered.
    hooks.onUpgrade = [this](int status, const std::string& given, const std::string& protocols) {
      Recorded r;
      r.at = std::chrono::duration<double>(Clock::now() - started).count();
      r.server = "client";
      r.method = "GET";
      r.path = "/";
      r.httpVersion = "HTTP/1.1";
      r.authorization = given;
      r.status = status;
      r.answer = protocols.empty() ? "websocket" : "websocket, offering " + protocols;
      std::lock_guard lock(mutex);
      requests.push_back(std::move(r));
    };
    // Keeps each message the program sends over a WebSocket, in order, for WebSocketMessages.
    hooks.onMessage = [this](const std::string& message) {
      std::lock_guard lock(mutex);
      webSocketMessages.push_back(message);
    };
    return hooks;
  }

  // What the client's events say of the session and the current champion: the data and
  // event type published last.
  struct Published {
    std::string session;   // "" for none
    std::string champion;  // "" for none
    std::string settings;
  };

  // An event sent to the program, recorded beside the requests (server "events", method
  // "EVENT") with the answer a request would have had. Recorded before it is sent, so that
  // nothing the program does about it can be recorded ahead of it.
  void publish(const char* topic, const char* uri, const char* eventType, const std::string& data,
               const std::string& answer) {
    // Logged only when someone is subscribed to the topic, but handed to the front either way.
    if (front->Subscribed(topic) > 0) {
      Recorded r;
      r.at = std::chrono::duration<double>(Clock::now() - started).count();
      r.server = "events";
      r.method = "EVENT";
      r.path = uri;
      r.answer = answer;
      std::lock_guard lock(mutex);
      requests.push_back(std::move(r));
    }
    front->Publish(topic, uri, eventType, data);
  }

  // A kPhase step publishes its full session, and a mistyped step a fixed document. Fault and gone
  // steps keep the last session, so they publish nothing. A nogame step gives "", which publishes
  // a Delete. Create is used when nothing was published before, and Update otherwise.
  void publishStep(const Step& step, Published& last) {
    std::string session;
    if (step.session == Step::Session::kPhase) {
      session = this->session(step);
    } else if (step.session == Step::Session::kMistyped) {
      session = R"({"gameClient":{"serverPort":"5000"},"phase":"ChampSelect"})";
    } else if (step.session != Step::Session::kNoGame) {
      session = last.session;  // the faults of the session's answers are for requests
    }
    if (session != last.session) {
      // A topic also brings the changes of what lies below its resource.
      front->Publish(kSessionTopic, "/lol-gameflow/v1/session/sub-resource", "Update", R"("not a session")");
      if (session.empty()) {
        publish(kSessionTopic, "/lol-gameflow/v1/session", "Delete", "null", "no game");
      } else {
        const auto doc = nlohmann::json::parse(session, nullptr, false);
        publish(kSessionTopic, "/lol-gameflow/v1/session", last.session.empty() ? "Create" : "Update", session,
                doc.is_object() && doc.contains("phase") && doc["phase"].is_string()
                    ? "phase " + doc["phase"].get<std::string>()
                    : "no game");
      }
      last.session = session;
    }
    // A champion that is not a JSON number or null, such as an error object, counts as no champion
    // and publishes a Delete.
    const std::string champion = IsJsonNumberOrNull(step.champion) ? step.champion : "";
    if (champion != last.champion) {
      if (champion.empty()) {
        publish(kChampionTopic, "/lol-champ-select/v1/current-champion", "Delete", "null", "an error object");
      } else {
        publish(kChampionTopic, "/lol-champ-select/v1/current-champion", last.champion.empty() ? "Create" : "Update",
                champion, "champion " + champion);
      }
      last.champion = champion;
    }
    if (step.socket != Step::Socket::kAsUsual) {
      Recorded r;
      r.at = std::chrono::duration<double>(Clock::now() - started).count();
      r.server = "events";
      r.method = "FAULT";
      r.answer = step.socket == Step::Socket::kClose ? "socket closed" : step.socket == Step::Socket::kOversize ? "an oversize frame" : "a text that is not JSON";
      std::lock_guard lock(mutex);
      requests.push_back(std::move(r));
    }
    switch (step.socket) {
      case Step::Socket::kClose:
        front->CloseSockets();
        break;
      case Step::Socket::kOversize:
        // One frame of 4 MiB of spaces plus "0": 4,194,305 bytes.
        front->SendRaw(std::string(std::size_t{4} << 20, ' ') + "0");
        break;
      case Step::Socket::kGarbage:
        front->SendRaw("<html><body>not JSON</body></html>");
        break;
      case Step::Socket::kAsUsual:
        break;
    }
  }

  // Follows the script: an event for each change it makes, to the WebSockets subscribed
  // (the phase, the champion, the input settings however they change); the client's API
  // closes once the script reaches a "gone" step. The game is followed on the script's time:
  // its write-back lands when it is due, whatever is asked meanwhile.
  void follow() {
    // Polls every 10 ms until Stop. Each pass does three things: it runs the write-back tracking
    // even when no request comes, publishes the step once when it changes (compared by address),
    // and publishes the settings when their dump differs. It reads the step without holding
    // `mutex`, because currentStep and followGame lock it themselves.
    Published last;
    const Step* stepNow = nullptr;
    while (!stopping) {
      bool running;
      {
        std::lock_guard lock(mutex);
        running = timelineStarted;
      }
      // Tracking is done here too, so a write-back falls due on the script's time even if the
      // program never asks for the session.
      if (running && options.script.writeBackAfter >= 0) {
        const Step& step = currentStep(false);
        if (step.session == Step::Session::kPhase) {
          followGame(step.phase, step.running >= 0 ? step.running == 1
                                                   : step.phase == "InProgress" || step.phase == "Reconnect");
        }
      }
      if (running && !clientClosed) {
        const Step& step = currentStep(false);
        // A gone step stops the client's HTTP server and closes the front once. After that, no
        // further steps are published.
        if (step.session == Step::Session::kGone) {
          seen(step);  // nothing to look at any more
          clientClosed = true;
          client->stop();
          front->Close();
        } else if (&step != stepNow) {
          // Whatever the step changed, the program on events is told of it by now.
          if (front->Subscribed(kSessionTopic) > 0) seen(step);
          publishStep(step, last);
        }
        stepNow = &step;
      }
      std::string settings;
      {
        std::lock_guard lock(mutex);
        settings = settingsNow().dump();
      }
      if (settings != last.settings) {
        // The first snapshot only sets the baseline. Only later changes are published.
        if (!last.settings.empty())
          publish(kSettingsTopic, "/lol-game-settings/v1/input-settings", "Update", settings, "settings");
        last.settings = std::move(settings);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// An empty token is replaced by a random one before the Authorization value is built from it. With
// unboundAsNull, only inputSettings' empty spell bindings become "null"; the pre-ready defaults
// keep "".
Simulator::Simulator(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.token.empty()) state_->options.token = randomToken();
  state_->authorization = "Basic " + base64("riot:" + state_->options.token);
  if (state_->options.script.unboundAsNull) {
    for (auto& [key, value] : state_->inputSettings["GameEvents"].items()) {
      if (key.find("Spell") != std::string::npos && value == "") value = "null";
    }
  }
}

Simulator::~Simulator() { Stop(); }

// The order is: check the steps, read the champion file and the optional session template, check
// the identity, and build the servers and routes. Then it binds the backend, starts the front on
// its own TLS port in front of it, and binds Data Dragon. Finally it writes the listing with the
// front's port and starts the three threads. Each failure returns false with `error` set.
bool Simulator::Start(std::string& error) {
  State& s = *state_;
  if (s.options.script.steps.empty()) {
    error = "the script has no steps";
    return false;
  }
  std::ifstream in(s.options.championsFile, std::ios::binary);
  if (!in) {
    error = "cannot read " + s.options.championsFile.string();
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  s.champions = content.str();
  if (!s.options.sessionFile.empty()) {
    std::ifstream sessionIn(s.options.sessionFile, std::ios::binary);
    auto doc = nlohmann::ordered_json::parse(sessionIn, nullptr, false);
    if (!sessionIn || !doc.is_object()) {
      error = "cannot read a session object from " + s.options.sessionFile.string();
      return false;
    }
    s.sessionTemplate = std::move(doc);
  }

  if (!s.identity.ok()) {
    error = "cannot make a self-signed certificate";
    return false;
  }
  s.client = std::make_unique<httplib::Server>();
  // Lets a single kept-alive connection carry up to 100000 requests before httplib closes it.
  s.client->set_keep_alive_max_count(100000);
  s.ddragon = std::make_unique<httplib::Server>();
  s.routeClient();
  s.routeDataDragon();

  // The backend listens on any free loopback port and is reached only through the front, whose
  // port is the one published.
  const int backendPort = s.client->bind_to_any_port("127.0.0.1");
  if (backendPort <= 0) {
    error = "cannot listen on 127.0.0.1";
    return false;
  }
  s.front = std::make_unique<Front>(s.frontHooks());
  if (!s.front->Start(s.identity, backendPort, error)) return false;
  s.clientPort = s.front->port();
  // A Data Dragon port of 0 means any free port. bind_to_port reports only success, so a failure
  // leaves ddragonPort at 0.
  if (s.options.ddragonPort == 0) {
    s.ddragonPort = s.ddragon->bind_to_any_port("127.0.0.1");
  } else if (s.ddragon->bind_to_port("127.0.0.1", s.options.ddragonPort)) {
    s.ddragonPort = s.options.ddragonPort;
  }
  if (s.ddragonPort <= 0) {
    error =
        "cannot listen on 127.0.0.1:" + std::to_string(s.options.ddragonPort) + " for Data Dragon";
    return false;
  }
  // The listing names the front's port and the token, so the program connects over TLS with the
  // same credentials the handlers check.
  WriteListing(s.options.listingDir, s.clientPort, s.options.token, s.options.windowsStandIn);
  // The clock is reset here, so log times and readyAfter count from the moment the servers start.
  s.started = Clock::now();
  s.clientThread = std::thread([&s] { s.client->listen_after_bind(); });
  s.ddragonThread = std::thread([&s] { s.ddragon->listen_after_bind(); });
  s.monitor = std::thread([&s] { s.follow(); });
  // httplib ignores stop() until a server runs; wait so that Stop() always takes effect.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!s.client->is_running() || !s.ddragon->is_running()) {
    if (Clock::now() > deadline) {
      error = "the servers did not start";
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The monitor is joined first, so it no longer touches the front or the client while they stop.
// Every member is checked, which makes this safe after a partial Start and on a second call from
// the destructor.
void Simulator::Stop() {
  State& s = *state_;
  s.stopping = true;
  if (s.monitor.joinable()) s.monitor.join();
  if (s.front) s.front->Stop();
  if (s.client) s.client->stop();
  if (s.ddragon) s.ddragon->stop();
  if (s.clientThread.joinable()) s.clientThread.join();
  if (s.ddragonThread.joinable()) s.ddragonThread.join();
}

int Simulator::clientPort() const { return state_->clientPort; }
int Simulator::ddragonPort() const { return state_->ddragonPort; }
const std::string& Simulator::token() const { return state_->options.token; }

// Returns a copy taken under the lock, so callers can read it while the servers keep logging.
std::vector<Recorded> Simulator::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<std::string> Simulator::WebSocketMessages() const {
  std::lock_guard lock(state_->mutex);
  return state_->webSocketMessages;
}

// 0 before Start has made the front.
int Simulator::Subscribed(const std::string& topic) const {
  return state_->front ? state_->front->Subscribed(topic) : 0;
}

// Reads through settingsNow, so a due write-back is applied here too, and before ready the
// defaults are returned.
std::string Simulator::InputSettings() const {
  std::lock_guard lock(state_->mutex);
  return state_->settingsNow().dump();
}

// Releases only the held step in force now, and does nothing before the timeline starts. emplace
// keeps the first release time of each step.
void Simulator::Release() {
  std::lock_guard lock(state_->mutex);
  if (!state_->timelineStarted) return;
  const auto now = Clock::now();
  const std::size_t i = state_->stepIndexNow(now);
  if (state_->options.script.steps[i].held) state_->releasedAt.emplace(i, now);
}

// Replaces the whole document, even before ready. The defaults are still what gets answered until
// ready.
void Simulator::SetInputSettings(const std::string& document) {
  std::lock_guard lock(state_->mutex);
  state_->settingsNow();  // a write-back already due lands first: the player's change comes after
  state_->inputSettings = nlohmann::ordered_json::parse(document);
}

// Events are counted apart from requests. Each entry is printed as its time, a server padded to 9
// characters, a method padded to 6, and the path. The status is shown only for requests. Client
// entries, upgrades included, whose credentials differ from the expected ones are flagged. Each
// PATCH adds a line describing the settings it sent.
std::string Simulator::Report() const {
  const auto all = requests();
  std::ostringstream out;
  const auto events = std::count_if(all.begin(), all.end(), [](const Recorded& r) { return r.server == "events"; });
  out << "The simulated client and Data Dragon received " << all.size() - static_cast<std::size_t>(events)
      << " requests";
  if (events > 0) out << " and sent " << events << " events";
  out << ":\n";
  int patches = 0;
  for (const Recorded& r : all) {
    out << "  +" << std::fixed << std::setprecision(2) << r.at << "s  " << std::left << std::setw(9)
        << r.server << std::setw(6) << r.method << r.path;
    if (r.server != "events") out << " -> " << r.status;
    if (!r.answer.empty()) out << " (" << r.answer << ")";
    if (r.server == "client" && r.authorization != state_->authorization)
      out << "  (wrong credentials)";
    if (r.method == "PATCH") {
      ++patches;
      out << "\n             " << DescribeInputSettings(r.body);
    }
    out << "\n";
  }
  out << "Key-binding updates received: " << patches << "\n";
  return out.str();
}

}  // namespace clientsim
