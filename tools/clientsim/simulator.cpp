#include "simulator.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "selfsigned.h"

namespace clientsim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kErrorObject =
    R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No active delegate"})";
constexpr const char* kUnauthorized =
    R"({"errorCode":"RPC_ERROR","httpStatus":401,"implementationDetails":{},"message":"Unauthorized"})";

struct NamedScript {
  const char* name;
  const char* text;
};

constexpr NamedScript kScripts[] = {
    {"janna",
     "# No game, a lobby, the queue, then champion select where Janna is locked in.\n"
     "1 nogame\n1 Lobby\n1 Matchmaking\n1 ChampSelect champion=0\n"
     "3 ChampSelect champion=40\n0 InProgress\n"},
    {"default-profile",
     "# Ahri (103) has no profile of her own.\n"
     "1 Lobby\n3 ChampSelect champion=103\n0 InProgress\n"},
    {"unknown-champion",
     "# A champion newer than the champion data.\n"
     "1 Lobby\n3 ChampSelect champion=9999\n0 InProgress\n"},
    {"nolock", "# Champion select without a pick.\n1 Lobby\n3 ChampSelect champion=0\n0 InProgress\n"},
    {"patch204",
     "# The client refuses the key bindings with 204.\n"
     "1 Lobby\n3 ChampSelect champion=40 patch=204\n0 InProgress\n"},
    {"champion-error",
     "# The current-champion request answers an error object.\n"
     "1 Lobby\n0 ChampSelect champion=error\n"},
    {"mistyped-session", "# A session member of the wrong kind.\n1 Lobby\n0 mistyped\n"},
    {"client-gone", "# The client closes in champion select.\n1 Lobby\n2 ChampSelect champion=40\n0 gone\n"},
    {"ddragon-empty", "versions []\n1 Lobby\n0 InProgress\n"},
    {"ddragon-garbage", "versions <html><body>Service Unavailable</body></html>\n1 Lobby\n0 InProgress\n"},
};

std::string base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string randomToken() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string token;
  for (int i = 0; i < 22; ++i) token += kChars[pick(device)];
  return token;
}

std::string sessionDocument(const std::string& phase) {
  nlohmann::ordered_json doc = {
      {"gameClient",
       {{"observerServerIp", ""}, {"observerServerPort", 0}, {"running", false},
        {"serverIp", ""}, {"serverPort", 0}, {"visible", false}}},
      {"gameData",
       {{"gameId", 0}, {"gameName", ""}, {"isCustomGame", false}, {"password", ""},
        {"playerChampionSelections", nlohmann::json::array()},
        {"queue",
         {{"allowablePremadeSizes", {1, 2, 3, 4, 5}}, {"category", "PvP"}, {"gameMode", "CLASSIC"},
          {"id", 400}, {"mapId", 11}, {"name", "Normal (Draft Pick)"}, {"type", "NORMAL"},
          {"gameTypeConfig", {{"id", 18}, {"name", "GAME_CFG_DRAFT_STD"}, {"pickMode", "DraftModeSinglePickStrategy"}}},
          {"queueRewards", {{"isIpEnabled", true}, {"partySizeIpRewards", nlohmann::json::array()}}}}},
        {"spectatorsAllowed", true},
        {"teamOne", {{{"summonerInternalName", "player"}, {"locale", "en_US"}, {"selectedPosition", "UTILITY"}}}},
        {"teamTwo", nlohmann::json::array()}}},
      {"gameDodge", {{"dodgeIds", nlohmann::json::array()}, {"phase", "None"}, {"state", "Invalid"}}},
      {"map",
       {{"assets", {{"map-north", "lol-game-data/assets/content/src/leagueclient/gamemodeassets/classic_sru/img/map-north.png"}}},
        {"categorizedContentBundles", nlohmann::json::object()}, {"gameMode", "CLASSIC"}, {"id", 11},
        {"isRGM", false}, {"mapStringId", "SR"}, {"name", "Summoner's Rift"},
        {"properties", {{"suppressRunesMasteriesPerks", false}}}}},
      {"phase", phase},
  };
  return doc.dump();
}

std::optional<Step::Session> faultNamed(const std::string& name) {
  static const std::pair<const char*, Step::Session> kFaults[] = {
      {"endless", Step::Session::kEndless},     {"oversize", Step::Session::kOversize},
      {"undersize", Step::Session::kUndersize}, {"cut", Step::Session::kCut},
      {"surrogates", Step::Session::kSurrogates}, {"stall", Step::Session::kStall},
      {"trickle", Step::Session::kTrickle},
  };
  for (const auto& [faultName, session] : kFaults) {
    if (name == faultName) return session;
  }
  return std::nullopt;
}

// The local API's bound on a body, which the oversize and undersize faults straddle.
constexpr std::size_t kLocalApiMaxBody = std::size_t{4} << 20;

// A chunked body that repeats `chunk` until the reader goes away.
void sendEndlessly(httplib::Response& res, std::string chunk) {
  res.set_chunked_content_provider("application/json", [chunk](std::size_t, httplib::DataSink& sink) {
    return sink.write(chunk.data(), chunk.size());
  });
}

// A session document with lone surrogate escapes beside "phase", the member the watcher
// reads, and in members the session record does not declare.
std::string sessionWithSurrogates(const std::string& phase) {
  std::string doc = sessionDocument(phase);
  const std::string phaseMember = "\"phase\":\"" + phase + "\"";
  doc.replace(doc.find(phaseMember), phaseMember.size(),
              "\"nickname\":\"Ahri \\ud83d\",\"" "phase\":\"" + phase + "\",\"zzz\":\"\\udc00\"");
  const std::string dodge = "\"state\":\"Invalid\"";
  doc.replace(doc.find(dodge), dodge.size(), "\"state\":\"Inv\\ud800alid\"");
  return doc;
}

bool isJsonNumberOrNull(const std::string& text) {
  const auto v = nlohmann::json::parse(text, nullptr, false);
  return !v.is_discarded() && (v.is_number() || v.is_null());
}

std::string firstVersion(const std::string& versionsBody) {
  const auto v = nlohmann::json::parse(versionsBody, nullptr, false);
  if (v.is_array() && !v.empty() && v[0].is_string()) return v[0].get<std::string>();
  return {};
}

void writeExecutable(const fs::path& path, const std::string& content) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::rename(partial, path);
}

}  // namespace

std::string WinePath(const fs::path& path) {
  std::string out = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

const char* BuiltInScript(const std::string& name) {
  for (const NamedScript& s : kScripts) {
    if (name == s.name) return s.text;
  }
  return nullptr;
}

std::vector<std::string> BuiltInScriptNames() {
  std::vector<std::string> names;
  for (const NamedScript& s : kScripts) names.emplace_back(s.name);
  return names;
}

bool ParseScript(const std::string& text, Script& script, std::string& error) {
  Script parsed;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (first == "champions") {
      std::string how;
      words >> how;
      if (how != "endless") return fail("expected \"champions endless\"");
      parsed.endlessChampions = true;
      continue;
    }
    if (first == "versions") {
      std::string rest;
      std::getline(words, rest);
      rest.erase(0, rest.find_first_not_of(' '));
      parsed.versionsBody = rest;
      continue;
    }
    Step step;
    try {
      step.seconds = std::stod(first);
    } catch (...) {
      return fail("expected the seconds a step lasts, not \"" + first + "\"");
    }
    std::string session;
    if (!(words >> session)) return fail("missing the session (nogame, mistyped, gone or a phase)");
    if (session == "nogame") {
      step.session = Step::Session::kNoGame;
    } else if (session == "mistyped") {
      step.session = Step::Session::kMistyped;
    } else if (session == "gone") {
      step.session = Step::Session::kGone;
    } else if (const auto fault = faultNamed(session)) {
      step.session = *fault;
    } else {
      step.session = Step::Session::kPhase;
      step.phase = session;
    }
    for (std::string option; words >> option;) {
      if (option.rfind("champion=", 0) == 0) {
        step.champion = option.substr(9) == "error" ? kErrorObject : option.substr(9);
      } else if (option.rfind("patch=", 0) == 0) {
        try {
          step.patchStatus = std::stoi(option.substr(6));
        } catch (...) {
          return fail("bad patch status \"" + option + "\"");
        }
      } else {
        return fail("unknown option \"" + option + "\"");
      }
    }
    parsed.steps.push_back(step);
  }
  if (parsed.steps.empty()) {
    error = "the script has no steps";
    return false;
  }
  script = std::move(parsed);
  return true;
}

std::string DescribeInputSettings(const std::string& body) {
  // In the order sent, so the report reads like the body.
  const auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded()) return "not JSON";
  if (!doc.is_object() || !doc.contains("GameEvents") || !doc["GameEvents"].is_object()) {
    return "not input settings";
  }
  std::string bound;
  std::size_t total = 0;
  for (const auto& [name, value] : doc["GameEvents"].items()) {
    ++total;
    if (value.is_string() && !value.get<std::string>().empty()) {
      if (!bound.empty()) bound += ", ";
      bound += name + "=" + value.get<std::string>();
    }
  }
  return (bound.empty() ? std::string("binds nothing") : "binds " + bound) + " (" +
         std::to_string(total) + " events sent)";
}

struct Simulator::State {
  Options options;
  SelfSigned identity;
  std::unique_ptr<httplib::SSLServer> client;
  std::unique_ptr<httplib::Server> ddragon;
  std::thread clientThread;
  std::thread ddragonThread;
  std::thread monitor;
  std::atomic<bool> stopping{false};
  std::atomic<bool> clientClosed{false};
  int clientPort = 0;
  int ddragonPort = 0;
  std::string authorization;
  std::string champions;
  std::optional<nlohmann::ordered_json> sessionTemplate;  // from Options::sessionFile
  Clock::time_point started = Clock::now();

  mutable std::mutex mutex;
  std::vector<Recorded> requests;
  bool timelineStarted = false;
  Clock::time_point timelineStart;

  // The session document of a client in `phase`: the given one with its phase set, or the
  // built-in one.
  std::string session(const std::string& phase) const {
    if (!sessionTemplate) return sessionDocument(phase);
    nlohmann::ordered_json doc = *sessionTemplate;
    doc["phase"] = phase;
    return doc.dump();
  }

  // The step in force now; the timeline starts with the first session request.
  const Step& currentStep(bool startTimeline) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    if (!timelineStarted) {
      if (!startTimeline) return options.script.steps.front();
      timelineStarted = true;
      timelineStart = now;
    }
    double elapsed = std::chrono::duration<double>(now - timelineStart).count();
    for (const Step& step : options.script.steps) {
      if (elapsed < step.seconds || &step == &options.script.steps.back()) return step;
      elapsed -= step.seconds;
    }
    return options.script.steps.back();
  }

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
      r.answer = doc.is_object() && doc.contains("phase") && doc["phase"].is_string()
                     ? "phase " + doc["phase"].get<std::string>()
                     : res.status == 503 ? "shutting down" : "no game";
    } else if (req.path == "/lol-champ-select/v1/current-champion") {
      r.answer = isJsonNumberOrNull(res.body) ? "champion " + res.body : "an error object";
    }
    std::lock_guard lock(mutex);
    requests.push_back(std::move(r));
  }

  bool authorized(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == authorization) return true;
    res.status = 401;
    res.set_content(kUnauthorized, "application/json");
    return false;
  }

  void routeClient() {
    client->Get("/lol-gameflow/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      const Step& step = currentStep(true);
      switch (step.session) {
        case Step::Session::kNoGame:
          res.status = 404;
          res.set_content(kErrorObject, "application/json");
          break;
        case Step::Session::kPhase:
          res.set_content(session(step.phase), "application/json");
          break;
        case Step::Session::kMistyped:
          res.set_content(R"({"gameClient":{"serverPort":"5000"},"phase":"ChampSelect"})",
                          "application/json");
          break;
        case Step::Session::kEndless:
          sendEndlessly(res, "                                                                ");
          break;
        case Step::Session::kOversize:
        case Step::Session::kUndersize: {
          std::string doc = session("ChampSelect");
          const std::size_t size = kLocalApiMaxBody + (step.session == Step::Session::kOversize ? 1 : 0);
          doc.resize(size, ' ');  // trailing whitespace: the same document, just larger
          res.set_content(doc, "application/json");
          break;
        }
        case Step::Session::kCut: {
          const std::string doc = session("ChampSelect");
          res.set_content_provider(doc.size(), "application/json",
                                   [half = doc.substr(0, doc.size() / 2)](std::size_t offset, std::size_t,
                                                                          httplib::DataSink& sink) {
                                     if (offset == 0) sink.write(half.data(), half.size());
                                     return offset == 0;  // then the connection drops
                                   });
          break;
        }
        case Step::Session::kSurrogates:
          res.set_content(sessionWithSurrogates("ChampSelect"), "application/json");
          break;
        case Step::Session::kStall:
          // Past the program's 30 s bound on a request, then an answer nobody waits for.
          for (int i = 0; i < 310 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          res.set_content(session("ChampSelect"), "application/json");
          break;
        case Step::Session::kTrickle:
          res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return !stopping && sink.write(" ", 1);
          });
          break;
        case Step::Session::kGone:
          // The server is closed by now, but a connection kept alive may still bring one
          // last request; answer it like a client shutting down, then drop the connection.
          res.status = 503;
          res.set_header("Connection", "close");
          break;
      }
    });
    client->Get("/lol-champ-select/v1/current-champion",
                [this](const httplib::Request& req, httplib::Response& res) {
                  if (!authorized(req, res)) return;
                  const Step& step = currentStep(false);
                  res.status = isJsonNumberOrNull(step.champion) ? 200 : 404;
                  res.set_content(step.champion, "application/json");
                });
    client->Patch("/lol-game-settings/v1/input-settings",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    if (!authorized(req, res)) return;
                    const Step& step = currentStep(false);
                    res.status = step.patchStatus;
                    if (step.patchStatus == 200) res.set_content(req.body, "application/json");
                  });
    client->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      record("client", req, res);
    });
  }

  void routeDataDragon() {
    ddragon->Get("/api/versions.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(options.script.versionsBody, "application/json");
    });
    ddragon->Get(R"(/cdn/([^/]+)/data/en_US/champion.json)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   if (req.matches[1] == firstVersion(options.script.versionsBody)) {
                     if (options.script.endlessChampions) return sendEndlessly(res, champions);
                     res.set_content(champions, "application/json");
                   } else {
                     res.status = 404;
                     res.set_content("<html><body>Not Found</body></html>", "text/html");
                   }
                 });
    ddragon->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      record("ddragon", req, res);
    });
  }

  // Closes the client's API once the script reaches a "gone" step.
  void watchForGone() {
    while (!stopping) {
      bool running;
      {
        std::lock_guard lock(mutex);
        running = timelineStarted;
      }
      if (running && currentStep(false).session == Step::Session::kGone && !clientClosed.exchange(true)) {
        client->stop();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void writeListing() {
    const std::string port = std::to_string(clientPort);
    const std::string ps =
        "#!/bin/sh\n"
        "# ps -A as macOS shows it with the League client running (written by clientsim)\n"
        "cat <<'LIST'\n"
        "    1 ??         0:12.34 /sbin/launchd\n"
        "  640 ??         0:45.10 /Applications/League of Legends.app/Contents/LoL/League of "
        "Legends.app/Contents/MacOS/LeagueClient --riotclient-app-port=50607\n"
        "  812 ??         3:02.17 /Applications/League of Legends.app/Contents/LoL/League of "
        "Legends.app/Contents/Frameworks/LeagueClientUx.app/Contents/MacOS/LeagueClientUx "
        "--riotclient-auth-token=qk2Xs9 --riotclient-app-port=50607 --app-port=" + port +
        " --install-directory=/Applications/League of Legends.app/Contents/LoL "
        "--remoting-auth-token=" + options.token + " --locale=en_US\n"
        "74123 ttys001    0:00.00 grep LeagueClientUx\n"
        "LIST\n";
    const std::string wmic =
        "#!/bin/sh\n"
        "# wmic PROCESS WHERE name='LeagueClientUx.exe' GET commandline (written by clientsim)\n"
        "printf 'CommandLine\\r\\n'\n"
        "printf '%s\\r\\n' '\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
        "\"--riotclient-auth-token=qk2Xs9\" \"--riotclient-app-port=50607\" \"--app-port=" + port +
        "\" \"--remoting-auth-token=" + options.token + "\" \"--locale=en_US\"'\n"
        "printf '\\r\\n'\n";
    fs::create_directories(options.listingDir);
    writeExecutable(options.listingDir / "ps", ps);
    writeExecutable(options.listingDir / "wmic", wmic);
    if (!options.windowsStandIn.empty()) {
      fs::copy_file(options.windowsStandIn, options.listingDir / "wmic.exe", fs::copy_options::overwrite_existing);
      const std::string listing = "CommandLine\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
                                  "\"--riotclient-auth-token=qk2Xs9\" \"--riotclient-app-port=50607\" "
                                  "\"--app-port=" + port + "\" \"--remoting-auth-token=" + options.token +
                                  "\" \"--locale=en_US\"\r\n\r\n";
      std::string utf16 = "\xFF\xFE";
      for (const char c : listing) utf16 += {c, '\0'};
      std::ofstream(options.listingDir / "wmic.out", std::ios::binary | std::ios::trunc) << utf16;
    }
  }
};

Simulator::Simulator(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.token.empty()) state_->options.token = randomToken();
  state_->authorization = "Basic " + base64("riot:" + state_->options.token);
}

Simulator::~Simulator() { Stop(); }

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
  s.client = std::make_unique<httplib::SSLServer>(s.identity.cert(), s.identity.key());
  if (!s.client->is_valid()) {
    error = "cannot set up TLS";
    return false;
  }
  s.client->set_keep_alive_max_count(100000);
  s.ddragon = std::make_unique<httplib::Server>();
  s.routeClient();
  s.routeDataDragon();

  s.clientPort = s.client->bind_to_any_port("127.0.0.1");
  if (s.clientPort <= 0) {
    error = "cannot listen on 127.0.0.1";
    return false;
  }
  if (s.options.ddragonPort == 0) {
    s.ddragonPort = s.ddragon->bind_to_any_port("127.0.0.1");
  } else if (s.ddragon->bind_to_port("127.0.0.1", s.options.ddragonPort)) {
    s.ddragonPort = s.options.ddragonPort;
  }
  if (s.ddragonPort <= 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(s.options.ddragonPort) + " for Data Dragon";
    return false;
  }
  s.writeListing();
  s.started = Clock::now();
  s.clientThread = std::thread([&s] { s.client->listen_after_bind(); });
  s.ddragonThread = std::thread([&s] { s.ddragon->listen_after_bind(); });
  s.monitor = std::thread([&s] { s.watchForGone(); });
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

void Simulator::Stop() {
  State& s = *state_;
  s.stopping = true;
  if (s.monitor.joinable()) s.monitor.join();
  if (s.client) s.client->stop();
  if (s.ddragon) s.ddragon->stop();
  if (s.clientThread.joinable()) s.clientThread.join();
  if (s.ddragonThread.joinable()) s.ddragonThread.join();
}

int Simulator::clientPort() const { return state_->clientPort; }
int Simulator::ddragonPort() const { return state_->ddragonPort; }
const std::string& Simulator::token() const { return state_->options.token; }

std::vector<Recorded> Simulator::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::string Simulator::Report() const {
  const auto all = requests();
  std::ostringstream out;
  out << "The simulated client and Data Dragon received " << all.size() << " requests:\n";
  int patches = 0;
  for (const Recorded& r : all) {
    out << "  +" << std::fixed << std::setprecision(2) << r.at << "s  " << std::left
        << std::setw(9) << r.server << std::setw(6) << r.method << r.path << " -> " << r.status;
    if (!r.answer.empty()) out << " (" << r.answer << ")";
    if (r.server == "client" && r.authorization != state_->authorization) out << "  (wrong credentials)";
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
