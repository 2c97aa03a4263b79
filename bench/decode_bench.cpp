// Decoding benchmarks on realistic documents, each paired with the baseline it is judged
// against; after Google Benchmark's own output a table gives each pair's ratio.
// Run through scripts/bench (Release build); nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "game/game.h"
#include "jsonmap/jsonmap.h"
#include "keybindings/keybindings.h"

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

// What the client answers for the locked-in champion (Janna).
constexpr const char* kCurrentChampion = "40";

// A benchmark that stops the run when its work fails: a benchmark of an error path would
// measure nothing useful.
void fail(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

void sessionParse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(session());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(session().size()));
}

void sessionStrictRead(benchmark::State& state) {
  for (auto _ : state) {
    auto game = jsonmap::Read<game::Game>(session());
    if (!game) return fail(state, game.error().message);
    benchmark::DoNotOptimize(game);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(session().size()));
}

void championListParse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(championList());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(championList().size()));
}

void championMapBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto map = datadragon::ChampionMapFromList(championList());
    if (!map) return fail(state, map.error().message);
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(championList().size()));
}

// The decoding one champion-select iteration does: the session and the current champion.
void iterationDecodeOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto game = jsonmap::Read<game::Game>(session());
    auto number = jsonmap::Read<std::int64_t>(kCurrentChampion);
    if (!game || !number) return fail(state, "the inputs do not decode");
    benchmark::DoNotOptimize(game);
    benchmark::DoNotOptimize(number);
  }
}

// All of one champion-select iteration's own work, as the watcher and the local API client
// do it, without the requests: decode both answers, find the phase, look the champion up
// and get the profile's body.
void iterationOwnWork(benchmark::State& state) {
  auto map = datadragon::ChampionMapFromList(championList());
  if (!map) return fail(state, map.error().message);
  const datadragon::ChampionMap championMap = std::move(map.value());
  keybindings::EncodedBodies bodies;
  for (auto _ : state) {
    auto game = jsonmap::Read<game::Game>(session());
    if (!game || game.value().GetPhase() != game::Phase_CHAMP_SELECT)
      return fail(state, "no champion select");
    auto number = jsonmap::Read<std::int64_t>(kCurrentChampion);
    if (!number || number.value() == 0) return fail(state, "no champion");
    const std::string key = std::to_string(number.value());
    const auto found = championMap.find(key);
    const std::string& name = found != championMap.end() ? found->second.Name : key;
    auto body = bodies.Get(champions::GetChampion(name));
    if (!body) return fail(state, body.error().message);
    std::string sent(body.value());  // the request owns its body
    benchmark::DoNotOptimize(sent);
  }
}

// The benchmarks in pairs: {measured, baseline}.
struct Pair {
  const char* measured;
  const char* baseline;
  const char* what;
};
constexpr Pair kPairs[] = {
    {"session/strict_read", "session/nlohmann_parse", "strict session read vs parse"},
    {"champions/map_build", "champions/nlohmann_parse", "champion map build vs parse"},
    {"iteration/own_work", "iteration/decode_only", "watcher iteration vs its decoding"},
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

BENCHMARK(sessionParse)->Name("session/nlohmann_parse")->Unit(benchmark::kMicrosecond);
BENCHMARK(sessionStrictRead)->Name("session/strict_read")->Unit(benchmark::kMicrosecond);
BENCHMARK(championListParse)->Name("champions/nlohmann_parse")->Unit(benchmark::kMicrosecond);
BENCHMARK(championMapBuild)->Name("champions/map_build")->Unit(benchmark::kMicrosecond);
BENCHMARK(iterationDecodeOnly)->Name("iteration/decode_only")->Unit(benchmark::kMicrosecond);
BENCHMARK(iterationOwnWork)->Name("iteration/own_work")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
