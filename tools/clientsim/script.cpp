/*
 * Holds the built-in scripts and the parser that turns script text into a Script. BuiltInScript
 * and BuiltInScriptNames look names up in one fixed table of texts. ParseScript reads a text line
 * by line. Setting lines such as versions, ready, writeback and websocket fill the Script's own
 * fields. Every other line becomes one Step, and the parser returns either a whole Script or an
 * error that names the line.
 */
#include "script.h"

#include <optional>
#include <sstream>
#include <utility>

#include "documents.h"

namespace clientsim {
namespace {

// A script's name paired with its text in the script language. Both are string literals, so the
// pointers stay valid for the whole program.
struct NamedScript {
  const char* name;
  const char* text;
};

// Each text is parsed by ParseScript like any user script: "<seconds> <session> options" per step.
// A step of 0 seconds at the end is the final step, which stays in force. In "janna", for example,
// steps last 1, 1, 1, 1 and 3 seconds before InProgress.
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
    {"nolock",
     "# Champion select without a pick.\n1 Lobby\n3 ChampSelect champion=0\n0 InProgress\n"},
    {"patch204",
     "# The client refuses the key bindings with 204.\n"
     "1 Lobby\n3 ChampSelect champion=40 patch=204\n0 InProgress\n"},
    {"champion-error",
     "# The current-champion request answers an error object.\n"
     "1 Lobby\n0 ChampSelect champion=error\n"},
    {"mistyped-session", "# A session member of the wrong kind.\n1 Lobby\n0 mistyped\n"},
    {"client-gone",
     "# The client closes in champion select.\n1 Lobby\n2 ChampSelect champion=40\n0 gone\n"},
    {"ddragon-empty", "versions []\n1 Lobby\n0 InProgress\n"},
    {"swiftplay",
     "# Swiftplay: Ahri and Janna picked in the lobby (two profiles), Janna played.\n"
     "1 Lobby queue=480\n2 Matchmaking queue=480 slots=103,40\n1 ReadyCheck queue=480 slots=103,40\n"
     "2 GameStart queue=480 played=40\n0 InProgress queue=480 played=40\n"},
    {"practice-tool",
     "# The practice tool: a champion select whose champion is chosen without a lock-in.\n"
     "1 Lobby queue=-1 mode=PRACTICETOOL type=PRACTICETOOL\n"
     "3 ChampSelect champion=40 queue=-1 mode=PRACTICETOOL type=PRACTICETOOL\n"
     "1 GameStart queue=-1 mode=PRACTICETOOL type=PRACTICETOOL played=40\n0 InProgress\n"},
    {"aram-swap",
     "# ARAM: Janna locked in, then swapped for Ahri from the bench.\n"
     "1 Lobby queue=450 mode=ARAM\n2 Matchmaking queue=450 mode=ARAM\n"
     "3 ChampSelect champion=40 queue=450 mode=ARAM\n3 ChampSelect champion=103 queue=450 mode=ARAM\n"
     "0 InProgress queue=450 mode=ARAM\n"},
    {"ddragon-garbage",
     "versions <html><body>Service Unavailable</body></html>\n1 Lobby\n0 InProgress\n"},
};

// Maps a session word to one of the fault sessions. An unknown word gives nullopt, and ParseScript
// then treats that word as a phase text, so "endless" can never be used as a phase.
std::optional<Step::Session> faultNamed(const std::string& name) {
  static const std::pair<const char*, Step::Session> kFaults[] = {
      {"endless", Step::Session::kEndless},       {"oversize", Step::Session::kOversize},
      {"undersize", Step::Session::kUndersize},   {"cut", Step::Session::kCut},
      {"surrogates", Step::Session::kSurrogates}, {"stall", Step::Session::kStall},
      {"trickle", Step::Session::kTrickle},
  };
  for (const auto& [faultName, session] : kFaults) {
    if (name == faultName) return session;
  }
  return std::nullopt;
}

}  // namespace

// Linear search of kScripts by exact name. Returns nullptr for a name that is not in the table.
const char* BuiltInScript(const std::string& name) {
  for (const NamedScript& s : kScripts) {
    if (name == s.name) return s.text;
  }
  return nullptr;
}

// The names in table order, copied into owned strings.
std::vector<std::string> BuiltInScriptNames() {
  std::vector<std::string> names;
  for (const NamedScript& s : kScripts) names.emplace_back(s.name);
  return names;
}

// Fills a local Script and assigns it to `script` only after the whole text has parsed. On any
// error, `script` stays as it was and `error` holds "line N: why".
bool ParseScript(const std::string& text, Script& script, std::string& error) {
  Script parsed;
  std::istringstream lines(text);
  std::string line;
  // Counts every line, blank and comment-only ones too, so N in an error is the line's position in
  // the text.
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Everything from the first '#' on is dropped, wherever it appears, including inside a
    // versions body.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string first;
    // A line that is empty after the comment is removed is skipped without producing a step.
    if (!(words >> first)) continue;
    // Puts the current line number in the message and returns false, so each `return fail(...)`
    // ends the parse.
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
    if (first == "settings") {
      std::string how;
      words >> how;
      if (how != "null") return fail("expected \"settings null\"");
      parsed.unboundAsNull = true;
      continue;
    }
    // ready and writeback share their seconds parsing. "ready none" is the only non-number
    // accepted, and it is checked before stod so it does not throw.
    if (first == "ready" || first == "writeback") {
      std::string value;
      words >> value;
      if (first == "ready" && value == "none") {
        parsed.noReadyEndpoint = true;
        continue;
      }
      // A missing or non-numeric value makes stod throw, and the failure is reported as a missing
      // seconds value. The ternary picks which field receives the number.
      try {
        (first == "ready" ? parsed.readyAfter : parsed.writeBackAfter) = std::stod(value);
      } catch (...) {
        return fail("expected the seconds after \"" + first + "\"");
      }
      // Only writeback reads further words. Each must be event=value and is split at its first
      // '=', so "evt=a=b" gives the value "a=b".
      for (std::string edit; first == "writeback" && words >> edit;) {
        const auto equals = edit.find('=');
        if (equals == std::string::npos) return fail("expected <event>=<value>, not \"" + edit + "\"");
        parsed.writeBackEdits.emplace_back(edit.substr(0, equals), edit.substr(equals + 1));
      }
      continue;
    }
    if (first == "websocket") {
      static const std::pair<const char*, Script::WebSocket> kModes[] = {
          {"serve", Script::WebSocket::kServe},
          {"noprotocol", Script::WebSocket::kNoProtocol},
          {"refuse", Script::WebSocket::kRefuse},
          {"off", Script::WebSocket::kOff},
      };
      std::string how;
      words >> how;
      // The loop runs through all four modes. An unmatched word leaves `known` false and fails the
      // parse.
      bool known = false;
      for (const auto& [name, mode] : kModes) {
        if (how == name) {
          parsed.webSocket = mode;
          known = true;
        }
      }
      if (!known) return fail("expected \"websocket serve|noprotocol|refuse|off\"");
      continue;
    }
    // The rest of the line, leading spaces stripped, becomes the body as given, with no JSON
    // check. A bare "versions" makes find_first_not_of return npos, and the erase then empties the
    // body.
    if (first == "versions") {
      std::string rest;
      std::getline(words, rest);
      rest.erase(0, rest.find_first_not_of(' '));
      parsed.versionsBody = rest;
      continue;
    }
    // Any other first word must be a step's duration. For example, "3 ChampSelect champion=40"
    // gives seconds 3.0.
    Step step;
    try {
      step.seconds = std::stod(first);
    } catch (...) {
      return fail("expected the seconds a step lasts, not \"" + first + "\"");
    }
    // Fixed session words are checked first, then the fault names. Anything else is kept verbatim
    // as the phase text of a kPhase step.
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
    // Options are read in any order. A repeated option overwrites the earlier value, except slots,
    // which appends.
    for (std::string option; words >> option;) {
      if (option.rfind("champion=", 0) == 0) {
        // "champion=error" stands for the client's error object. Any other text after '=' is
        // stored verbatim as the answer body.
        step.champion = option.substr(9) == "error" ? kErrorObject : option.substr(9);
      } else if (option.rfind("patch=", 0) == 0) {
        try {
          step.patchStatus = std::stoi(option.substr(6));
        } catch (...) {
          return fail("bad patch status \"" + option + "\"");
        }
      } else if (option.rfind("save=", 0) == 0 || option.rfind("running=", 0) == 0) {
        // The second letter tells the options apart: 'a' in "save", 'u' in "running".
        const bool save = option[1] == 'a';
        try {
          (save ? step.saveStatus : step.running) = std::stoi(option.substr(option.find('=') + 1));
        } catch (...) {
          return fail("bad value \"" + option + "\"");
        }
      } else if (option.rfind("queue=", 0) == 0 || option.rfind("played=", 0) == 0 ||
                 option.rfind("playedname=", 0) == 0) {
        try {
          const int value = std::stoi(option.substr(option.find('=') + 1));
          // "queue=" starts with 'q'. Both "played=" and "playedname=" set `played`, and
          // playedByName records which of the two was used.
          if (option[0] == 'q') {
            step.queue = value;
          } else {
            step.played = value;
            step.playedByName = option.rfind("playedname=", 0) == 0;
          }
        } catch (...) {
          return fail("bad value \"" + option + "\"");
        }
      } else if (option.rfind("as=", 0) == 0 && step.session == Step::Session::kMistyped) {
        step.phase = option.substr(3);
      } else if (option.rfind("mode=", 0) == 0) {
        step.gameMode = option.substr(5);
      } else if (option.rfind("type=", 0) == 0) {
        step.queueType = option.substr(5);
      } else if (option.rfind("slots=", 0) == 0) {
        // Splits the list on commas, so "slots=103,40" gives {103, 40}. An empty id, as in "1,,2",
        // makes stoi throw and fails the parse.
        std::istringstream ids(option.substr(6));
        for (std::string id; std::getline(ids, id, ',');) {
          try {
            step.slots.push_back(std::stoi(id));
          } catch (...) {
            return fail("bad slots \"" + option + "\"");
          }
        }
      } else if (option == "hold") {
        step.held = true;
      } else if (option.rfind("socket=", 0) == 0) {
        const std::string how = option.substr(7);
        if (how == "close") {
          step.socket = Step::Socket::kClose;
        } else if (how == "oversize") {
          step.socket = Step::Socket::kOversize;
        } else if (how == "garbage") {
          step.socket = Step::Socket::kGarbage;
        } else {
          return fail("bad socket fault \"" + option + "\"");
        }
      } else if (option.rfind("settings=", 0) == 0) {
        try {
          step.settingsStatus = std::stoi(option.substr(9));
        } catch (...) {
          return fail("bad settings status \"" + option + "\"");
        }
      } else {
        return fail("unknown option \"" + option + "\"");
      }
    }
    // The step is appended only after all its options have parsed.
    parsed.steps.push_back(step);
  }
  // A text made only of settings lines, comments or blank lines is rejected, because the simulator
  // needs at least one step.
  if (parsed.steps.empty()) {
    error = "the script has no steps";
    return false;
  }
  script = std::move(parsed);
  return true;
}

}  // namespace clientsim
