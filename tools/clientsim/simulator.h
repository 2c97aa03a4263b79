// A stand-in for everything champbinds talks to: the League client's local API (HTTPS on
// 127.0.0.1 with a self-signed certificate), its process listing, and Data Dragon (HTTP on
// 127.0.0.1). It plays a scripted game and records every request it receives.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clientsim {

// One stretch of the scripted game.
struct Step {
  enum class Session {
    kNoGame,    // 404 with the client's error object
    kPhase,     // a session document with `phase`
    kMistyped,  // a session document with a member of the wrong kind
    kGone,      // the client has closed: its API stops answering
    // Faults of a broken or hostile client:
    kEndless,     // a chunked session body that never ends
    kOversize,    // a valid session padded to one byte over the 4 MiB bound
    kUndersize,   // the same padded to exactly the bound: still read
    kCut,         // half a session document, then the connection drops
    kSurrogates,  // lone surrogate escapes in members beside "phase" and in undeclared ones
    kStall,       // takes the request and answers nothing for 31 s
    kTrickle,     // sends the session's body a byte every half second, without end
  };
  double seconds = 0;  // how long the stretch lasts; the last one lasts for ever
  Session session = Session::kNoGame;
  std::string phase;                                                // for kPhase
  std::string champion = R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})";
  int patchStatus = 200;
};

struct Script {
  std::vector<Step> steps;
  std::string versionsBody = R"(["14.24.1","14.23.1","14.22.1"])";
  bool endlessChampions = false;  // the champion list is a chunked body that never ends
};

// The built-in scripts by name ("janna" is the default), or nullptr.
const char* BuiltInScript(const std::string& name);
std::vector<std::string> BuiltInScriptNames();

// Parses a script. Lines: "<seconds> <session> [champion=<json>] [patch=<status>]", where
// <session> is nogame, mistyped, gone, a fault (endless, oversize, undersize, cut,
// surrogates, stall, trickle: the session answers of a broken client, phase ChampSelect where it has one)
// or a phase text (ChampSelect, InProgress, ...); "versions <json>" sets Data Dragon's
// versions body, "champions endless" makes its champion list endless; "#" starts a comment.
bool ParseScript(const std::string& text, Script& script, std::string& error);

struct Recorded {
  double at = 0;        // seconds since the simulator started
  std::string server;   // "client" or "ddragon"
  std::string method;
  std::string path;
  std::string httpVersion;
  std::string authorization;
  std::string contentType;
  std::string body;
  int status = 0;       // what the simulator answered
  std::string answer;   // for people: the phase or champion it answered
  int remotePort = 0;   // the connection it came on
};

struct Options {
  Script script;
  std::filesystem::path listingDir;     // where the ps and wmic stand-ins are written
  std::filesystem::path championsFile;  // Data Dragon's champion list
  std::filesystem::path sessionFile;    // empty: the built-in session document
  int ddragonPort = 0;                  // 0: any free port
  std::string token;                    // empty: a random one
  // A Windows listing stand-in (the test program "standin.exe"): when set, it is copied
  // into listingDir as wmic.exe, printing the listing in UTF-16 as wmic does.
  std::filesystem::path windowsStandIn;
};

// `path` as a Windows program under Wine names it (drive Z: is the root).
std::string WinePath(const std::filesystem::path& path);

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts both servers and writes the listing stand-ins; false (with `error`) on failure.
  bool Start(std::string& error);
  void Stop();

  int clientPort() const;
  int ddragonPort() const;
  const std::string& token() const;
  std::vector<Recorded> requests() const;

  // The requests for people: one line each, input settings shown as the events they bind.
  std::string Report() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The events an input-settings body binds ("evtSmartCastSpell1=[q]"), or why it is not one.
std::string DescribeInputSettings(const std::string& body);

}  // namespace clientsim
