// Peak resident size of reading a 10 MB session strictly, the size of a client document
// far past any real one. The document is made from the realistic session by repeating a
// part of it, as text, so that making it leaves no peak of its own:
//   players:    gameData.teamOne holds player records until the document has 10 MB
//   undeclared: a member the record does not declare holds copies of gameData
// Usage: peak_rss players|undeclared (one shape per process: the peak is the process's)
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "game/game.h"
#include "jsonmap/jsonmap.h"

namespace {

constexpr std::size_t kTarget = std::size_t{10} << 20;
constexpr const char* kMarker = "\"@@repeated@@\"";

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

// The session with `marker` standing where the repeated part goes, and that part as text.
bool splitSession(const std::string& shape, std::string& outer, std::string& part) {
  std::ifstream in(std::string(CHAMPBINDS_BENCH_DATA) + "/session.json", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  auto doc = nlohmann::ordered_json::parse(s.str(), nullptr, false);
  if (!doc.is_object()) return false;
  if (shape == "players") {
    part = doc["gameData"]["teamOne"][0].dump();
    doc["gameData"]["teamOne"] = nlohmann::ordered_json::array({"@@repeated@@"});
  } else if (shape == "undeclared") {
    part = doc["gameData"].dump();
    doc["chatHistory"] = nlohmann::ordered_json::array({"@@repeated@@"});
  } else {
    return false;
  }
  outer = doc.dump();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shape = argc > 1 ? argv[1] : "";
  std::string outer;
  std::string part;
  if (!splitSession(shape, outer, part)) {
    std::cerr << "usage: peak_rss players|undeclared\n";
    return 2;
  }
  const std::size_t at = outer.find(kMarker);
  const std::size_t copies = (kTarget - outer.size()) / (part.size() + 1) + 1;
  std::string text;
  text.reserve(outer.size() + copies * (part.size() + 1));
  text.append(outer, 0, at);
  for (std::size_t i = 0; i < copies; ++i) {
    if (i) text += ',';
    text += part;
  }
  text.append(outer, at + std::strlen(kMarker), std::string::npos);
  outer.clear();
  outer.shrink_to_fit();

  const long before = peakKilobytes();
  auto game = jsonmap::Read<game::Game>(text);
  const long after = peakKilobytes();
  if (!game) {
    std::cerr << "peak_rss: the document does not decode: " << game.error().message << "\n";
    return 1;
  }
  std::printf("%-10s %5.1f MB session (%zu copies): peak %5.1f MB (%5.1f MB before reading)\n",
              shape.c_str(), static_cast<double>(text.size()) / (1 << 20), copies,
              static_cast<double>(after) / 1024, static_cast<double>(before) / 1024);
  return 0;
}
