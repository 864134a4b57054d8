// The world model's cost per pushed entity change: 100,000 changes applied to
// a Map holding 5,000 entities, as the link's reader task applies them (each
// message decoded from its text, then stored under the writer lock). Once as
// single "change" messages, once packed 100 to a "change_batch".
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/game/map.h"

namespace {

constexpr int kChanges = 100000;
constexpr int kEntities = 5000;

std::string entityJSON(int i) {
  int id = 1 + i % kEntities;
  // A marching unit: the fields a real change carries, with a journey.
  return fmt::format(
      R"({{"id":{},"type":{},"class":"unit","owner":{},"x":{},"y":{},"hp":{},"max_hp":120,"level":2,)"
      R"("ready_at":0,"upkeep":1.5,"xp":{},"xp_max":400,"lab_max":5,"energy":{},"max_energy":100,)"
      R"("energy_at":1765000000000,"energy_rate":0.05,"zone":3,"move":{{"to_x":{},"to_y":{},"arrives_at":{}}}}})",
      id, 10 + id % 7, 1000 + id % 40, (id * 37 + i) % 2000, (id * 11 + i / 3) % 2000, 60 + i % 60, i % 400, i % 100,
      id % 2000, (id + 5) % 2000, 1765000000000LL + i);
}

std::vector<std::string> singleMessages() {
  std::vector<std::string> out;
  out.reserve(kChanges);
  for (int i = 0; i < kChanges; ++i)
    out.push_back(fmt::format(R"({{"type":"change","kind":"{}","entity":{}}})", i % 50 == 49 ? "remove" : "update",
                              entityJSON(i)));
  return out;
}

std::vector<std::string> batchMessages() {
  std::vector<std::string> out;
  for (int i = 0; i < kChanges; i += 100) {
    std::string m = R"({"type":"change_batch","changes":[)";
    for (int k = i; k < i + 100; ++k) {
      if (k > i) m += ',';
      m += fmt::format(R"({{"kind":"{}","entity":{}}})", k % 50 == 49 ? "remove" : "update", entityJSON(k));
    }
    m += "]}";
    out.push_back(std::move(m));
  }
  return out;
}

void run(benchmark::State& state, const std::string& type, const std::vector<std::string>& msgs) {
  for (auto _ : state) {
    state.PauseTiming();
    qm::game::Map m;
    for (int i = 0; i < kEntities; ++i) (void)m.Apply("change", fmt::format(R"({{"kind":"add","entity":{}}})", entityJSON(i)));
    state.ResumeTiming();
    for (const auto& raw : msgs) {
      auto r = m.Apply(type, raw);
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
    benchmark::DoNotOptimize(m.Len());
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
  state.counters["changes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChanges, benchmark::Counter::kIsRate);
}

void BM_Apply100kChanges(benchmark::State& state) {
  static const auto msgs = singleMessages();
  run(state, "change", msgs);
}
BENCHMARK(BM_Apply100kChanges)->Unit(benchmark::kMillisecond);

void BM_Apply100kChangesInBatches(benchmark::State& state) {
  static const auto msgs = batchMessages();
  run(state, "change_batch", msgs);
}
BENCHMARK(BM_Apply100kChangesInBatches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
