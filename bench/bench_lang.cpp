// Translation lookups: Text runs for every label of every frame, T for every
// formatted one. The table has the English table's size, 4,405 keys.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>

#include "internal/lang/lang.h"

namespace {

void loadTable() {
  static const bool loaded = [] {
    std::string en = R"({"_name":"English","list.and":" and ",)"
                     R"("scene_play.farmers_in":"%s has %d idle farmers.","kit_modal.cancel":"Cancel")";
    for (int i = 0; i < 4400; ++i) en += fmt::format(R"(,"feature_{}.some_words_of_text_{}":"Some words of text {}.")", i % 97, i, i);
    en += '}';
    return qm::lang::loadTablesForTest({{"en", en}}).empty();
  }();
  if (!loaded) std::abort();
}

void BM_Text(benchmark::State& state) {
  loadTable();
  for (auto _ : state) benchmark::DoNotOptimize(qm::lang::Text("kit_modal.cancel"));
}
BENCHMARK(BM_Text);

// The phone wording: a ".phone" lookup first, then the word replacement.
void BM_TextPhone(benchmark::State& state) {
  loadTable();
  qm::lang::Mobile(true);
  for (auto _ : state) benchmark::DoNotOptimize(qm::lang::Text("feature_3.some_words_of_text_100"));
  qm::lang::Mobile(false);
}
BENCHMARK(BM_TextPhone);

void BM_TTwoArgs(benchmark::State& state) {
  loadTable();
  const std::string town = "Eastbrook";
  for (auto _ : state) benchmark::DoNotOptimize(qm::lang::T("scene_play.farmers_in", town, 12));
}
BENCHMARK(BM_TTwoArgs);

}  // namespace

BENCHMARK_MAIN();
