// wsprobe: follows a client's events through the program's own WebSocket client and prints
// one JSON line for each thing seen, so tests on the build host can hold the client of any
// platform (the Windows one under Wine) to one table of expectations.
//
//   wsprobe PORT TOKEN SECONDS
//
// Lines: {"upgraded":"<subprotocol>"} once subscribed, {"event":"session <phase>"},
// {"event":"champion <n>"} or {"event":"settings <first binding>"} for each event, and last
// {"error":"..."} when the socket failed, or {"end":"time"} after SECONDS.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "lolclient/events.h"

namespace {

void print(const nlohmann::json& line) {
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: wsprobe PORT TOKEN SECONDS\n", stderr);
    return 2;
  }
  auto client = lolclient::NewLoLClient(argv[2], "https://127.0.0.1:%s/", argv[1]);
  lolclient::Events events(client);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[3]));
  bool said = false;
  while (std::chrono::steady_clock::now() < until) {
    auto next = events.Next(std::chrono::milliseconds(50));
    if (!said && events.Subscribed()) {
      print({{"upgraded", "subscribed"}});
      said = true;
    }
    if (!next) {
      print({{"error", next.error().message}});
      return 0;
    }
    if (!next.value()) continue;
    const lolclient::Event& e = *next.value();
    switch (e.kind) {
      case lolclient::Event::Kind::kSession:
        print({{"event", "session " + e.session.Phase}});
        break;
      case lolclient::Event::Kind::kLockedChampion:
        print({{"event", "champion " + std::to_string(e.champion)}});
        break;
      case lolclient::Event::Kind::kInputSettings:
        print({{"event", "settings " + e.settings.GameEvents.Cast1.Notation()}});
        break;
    }
  }
  print({{"end", "time"}});
  return 0;
}
