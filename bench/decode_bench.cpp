// Decoding benchmarks on realistic documents, each paired with the baseline it is judged
// against; after Google Benchmark's own output a table gives each pair's ratio.
// Run through scripts/bench (Release build); nothing here asserts a time.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "game/game.h"
#include "jsonmap/jsonmap.h"
#include "keybindings/keybindings.h"
#include "profiles/profiles.h"

namespace {

std::string readInput(const char* name) {
  const std::string path = std::string(CHAMPBINDS_BENCH_DATA) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(1);
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& session() {
  static const std::string text = readInput("session.json");
  return text;
}

const std::string& championList() {
  static const std::string text = readInput("champion.json");
  return text;
}

// The same documents as players and a localized client send them: names in several
// scripts, a champion list with accents (pretty-printed, as Data Dragon serves it).
const std::string& internationalSession() {
  static const std::string text = readInput("session-intl.json");
  return text;
}

const std::string& localizedChampionList() {
  static const std::string text = readInput("champion-ptbr.json");
  return text;
}

// The international session with every byte past ASCII replaced by one that is not: the
// same document for the parser, all on the pure-ASCII path.
const std::string& asciiTwinSession() {
  static const std::string text = [] {
    std::string twin = internationalSession();
    for (char& c : twin) {
      if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
    }
    return twin;
  }();
  return text;
}

// A player's profiles file with a profile for each of the 170 champions, each written as
// --save writes it: `events` per slot of slot 1 to 4 bound (4 from the client's usual
// settings: 17 of the 28 events with the smart-cast-with-indicator one on R cleared), two-space
// indents.
std::string makeProfilesFile(int eventsPerSlot) {
  keybindings::KeyBindings captured;
  const char* slots[] = {"q", "w", "e", "r"};
  auto& events = captured.GameEvents;
  keybindings::Binding* cast[] = {&events.Cast1, &events.Cast2, &events.Cast3, &events.Cast4};
  keybindings::Binding* self[] = {&events.SelfCast1, &events.SelfCast2, &events.SelfCast3, &events.SelfCast4};
  keybindings::Binding* smart[] = {&events.SmartCast1, &events.SmartCast2, &events.SmartCast3, &events.SmartCast4};
  keybindings::Binding* both[] = {&events.SmartPlusSelfCast1, &events.SmartPlusSelfCast2, &events.SmartPlusSelfCast3,
                                  &events.SmartPlusSelfCast4};
  for (int slot = 0; slot < 4; ++slot) {
    const std::string key = slots[slot];
    *cast[slot] = keybindings::Binding::FromNotation("[" + key + "]");
    if (eventsPerSlot > 1) *smart[slot] = keybindings::Binding::FromNotation("[Shift][" + key + "],[Button 4]");
    if (eventsPerSlot > 2) *self[slot] = keybindings::Binding::FromNotation("[Alt] [" + key + "]");
    if (eventsPerSlot > 3) *both[slot] = keybindings::Binding::FromNotation("[Alt][Shift][" + key + "]");
  }
  if (eventsPerSlot > 3) captured.GameEvents.SmartCastWithIndicator4 = keybindings::Binding::FromNotation("[<Unbound>]");
  const auto map = datadragon::ChampionMapFromList(championList());
  std::string file;
  std::set<std::string> taken;  // the generated list repeats a few names
  for (const auto& [key, champion] : map.value()) {
    const std::string name = taken.insert(champion.Name).second ? champion.Name : champion.Name + " " + key;
    taken.insert(name);
    auto next = profiles::WithProfile(file, name, captured);
    if (!next) {
      std::cerr << "cannot make the profiles file: " << next.error().message << "\n";
      std::exit(1);
    }
    file = std::move(next.value());
  }
  return file;
}

const std::string& profilesFile() {
  static const std::string text = makeProfilesFile(4);
  return text;
}

// The same with two events of each slot bound (8 in all), as a player writes a file by hand.
const std::string& shortProfilesFile() {
  static const std::string text = makeProfilesFile(2);
  return text;
}

// What the client answers for the locked-in champion (Janna).
constexpr const char* kCurrentChampion = "40";

using Document = const std::string& (*)();

// One operation measured: true when it did its work (an operation on an error path would
// measure nothing useful).
struct Operation {
  const char* name;
  Document document;  // what SetBytesProcessed counts, or nullptr
  bool (*run)(Document);
};

bool parse(Document document) {
  auto doc = nlohmann::json::parse(document());
  benchmark::DoNotOptimize(doc);
  return true;
}

bool strictRead(Document document) {
  auto game = jsonmap::Read<game::Game>(document());
  benchmark::DoNotOptimize(game);
  return game.ok();
}

bool mapBuild(Document document) {
  auto map = datadragon::ChampionMapFromList(document());
  benchmark::DoNotOptimize(map);
  return map.ok();
}

// What the profiles file adds to start-up: reading it and putting its profiles in the table.
bool profilesLoad(Document document) {
  auto file = profiles::Parse(document());
  if (!file) return false;
  champions::ProfileTable table;
  profiles::Apply(file.value(), table);
  benchmark::DoNotOptimize(table);
  return table.profiles().size() >= 170;
}

// The decoding one champion-select iteration does: the session and the current champion.
bool iterationDecodeOnly(Document) {
  auto game = jsonmap::Read<game::Game>(session());
  auto number = jsonmap::Read<std::int64_t>(kCurrentChampion);
  benchmark::DoNotOptimize(game);
  benchmark::DoNotOptimize(number);
  return game.ok() && number.ok();
}

// All of one champion-select iteration's own work, as the watcher and the local API client
// do it, without the requests: decode both answers, find the phase, look the champion up
// and get the profile's body.
bool iterationOwnWork(Document) {
  static const datadragon::ChampionMap championMap = [] {
    auto map = datadragon::ChampionMapFromList(championList());
    return map ? std::move(map.value()) : datadragon::ChampionMap{};
  }();
  static keybindings::EncodedBodies bodies;
  auto game = jsonmap::Read<game::Game>(session());
  if (!game || game.value().GetPhase() != game::Phase_CHAMP_SELECT) return false;
  auto number = jsonmap::Read<std::int64_t>(kCurrentChampion);
  if (!number || number.value() == 0) return false;
  const std::string key = std::to_string(number.value());
  const auto found = championMap.find(key);
  const std::string& name = found != championMap.end() ? found->second.Name : key;
  auto body = bodies.Get(champions::GetChampion(name));
  if (!body) return false;
  std::string sent(body.value());  // the request owns its body
  benchmark::DoNotOptimize(sent);
  return true;
}

constexpr Operation kOperations[] = {
    {"session/nlohmann_parse", session, parse},
    {"session/strict_read", session, strictRead},
    {"session_intl/nlohmann_parse", internationalSession, parse},
    {"session_intl/strict_read", internationalSession, strictRead},
    {"session_intl_ascii_twin/strict_read", asciiTwinSession, strictRead},
    {"champions/nlohmann_parse", championList, parse},
    {"champions/map_build", championList, mapBuild},
    {"champions_ptbr/nlohmann_parse", localizedChampionList, parse},
    {"champions_ptbr/map_build", localizedChampionList, mapBuild},
    {"profiles/nlohmann_parse", profilesFile, parse},
    {"profiles/load", profilesFile, profilesLoad},
    {"profiles_short/nlohmann_parse", shortProfilesFile, parse},
    {"profiles_short/load", shortProfilesFile, profilesLoad},
    {"iteration/decode_only", nullptr, iterationDecodeOnly},
    {"iteration/own_work", nullptr, iterationOwnWork},
};

void measure(benchmark::State& state, const Operation* op) {
  for (auto _ : state) {
    if (!op->run(op->document)) {
      state.SkipWithError("the operation failed on its input");
      return;
    }
  }
  if (op->document != nullptr) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(op->document().size()));
  }
}

// Under callgrind (scripts/bench): runs the named operation `times` times, counting only
// those runs, after one that fills the caches and the static tables.
int countInstructions(const std::string& name, int times) {
  for (const Operation& op : kOperations) {
    if (name != op.name) continue;
    if (!op.run(op.document)) return 1;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < times; ++i) op.run(op.document);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
  }
  std::cerr << "no operation " << name << "\n";
  return 2;
}

// The benchmarks in pairs: {measured, baseline}.
struct Pair {
  const char* measured;
  const char* baseline;
  const char* what;
};
constexpr Pair kPairs[] = {
    {"session/strict_read", "session/nlohmann_parse", "strict session read vs parse"},
    {"session_intl/strict_read", "session_intl/nlohmann_parse", "intl session read vs parse"},
    {"session_intl/strict_read", "session_intl_ascii_twin/strict_read",
     "intl session read vs ASCII twin"},
    {"champions/map_build", "champions/nlohmann_parse", "champion map build vs parse"},
    {"champions_ptbr/map_build", "champions_ptbr/nlohmann_parse", "pt_BR champion map vs parse"},
    {"iteration/own_work", "iteration/decode_only", "watcher iteration vs its decoding"},
    {"profiles/load", "champions/map_build", "170-profile file load vs map build"},
    {"profiles/load", "profiles/nlohmann_parse", "profiles file load vs parse"},
    {"profiles_short/load", "champions/map_build", "170 short profiles vs map build"},
};

// Prints as the console reporter does, keeping each benchmark's CPU time per iteration for
// the ratio table.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With repetitions, the median stands for the benchmark; a single run stands for itself.
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      nanoseconds[name] = run.GetAdjustedCPUTime() * toNanoseconds(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %14s %14s %8s\n", "pair", "measured", "baseline", "ratio");
    for (const Pair& p : kPairs) {
      const auto m = nanoseconds.find(p.measured);
      const auto b = nanoseconds.find(p.baseline);
      if (m == nanoseconds.end() || b == nanoseconds.end()) continue;
      std::printf("%-36s %11.1f us %11.1f us %7.2fx\n", p.what, m->second / 1e3, b->second / 1e3,
                  m->second / b->second);
    }
    std::fflush(stdout);
  }

 private:
  static double toNanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kNanosecond:
        return 1;
    }
    return 1;
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

// decode_bench [BENCHMARK OPTION...]: the benchmarks and the pairs' ratios of CPU time.
// decode_bench --operations | --pairs: their names, one per line (pairs: measured baseline what).
// decode_bench --count NAME [TIMES]: see countInstructions.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--operations") {
    for (const Operation& op : kOperations) std::printf("%s\n", op.name);
    return 0;
  }
  if (mode == "--pairs") {
    for (const Pair& p : kPairs) std::printf("%s %s %s\n", p.measured, p.baseline, p.what);
    return 0;
  }
  if (mode == "--size") {
    std::printf("profiles file %zu bytes, short one %zu bytes\n", profilesFile().size(), shortProfilesFile().size());
    return 0;
  }
  if (mode == "--count" && argc > 2)
    return countInstructions(argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
  for (const Operation& op : kOperations) {
    benchmark::RegisterBenchmark(op.name, measure, &op)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
