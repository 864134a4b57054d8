// The Empire tab's Diplomacy and Marks pages, a frame each at 1600 × 900:
// Diplomacy with 40 wars (20 declared, 20 on us), 30 pacts with their
// members and invitations, 20 offers and every pending list full, the
// search's card on show; Marks with 200 marks and a full list to set. Two
// figures each: our own code with the renderer's rasterising switched off,
// and the total with it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "bench/desk_game.h"
#include "bench/empire_window.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace {

using namespace qm;
using nlohmann::json;

// The index is put straight after the stem, so tagOf("P", 7) gives "P7". The lists in busyEmpire()
// use different letters, which keeps an empire in one of them from turning up in another by
// accident.
std::string tagOf(const char* stem, int i) { return std::string(stem) + std::to_string(i); }

json busyEmpire() {
  json wars = json::array(), onUs = json::array(), pacts = json::array(), offers = json::array(), marks = json::array();
  for (int i = 0; i < 20; ++i) {
    wars.push_back({{"tag", tagOf("W", i)}, {"name", "Warband " + std::to_string(i)}});
    onUs.push_back({{"tag", tagOf("R", i)}, {"name", "Raiders " + std::to_string(i)}});
  }
  // Every fifth pact is still forming and the others are active, 6 against 24. Odd ones are naps
  // and even ones alliances, so both kinds occur in both states: pact 0 is a forming alliance and
  // pact 5 a forming nap.
  for (int i = 0; i < 30; ++i) {
    json members = json::array({{{"tag", "IRON"}, {"leaving", 0}}});
    // i * 4 + m gives 120 different partners, P0 to P119, so IRON is the one member the pacts
    // share. Pact 2 holds P8 to P11, and of these P11 alone has a leaving time.
    for (int m = 0; m < 4; ++m) members.push_back({{"tag", tagOf("P", i * 4 + m)}, {"leaving", m == 3 ? 1765003600000 : 0}});
    pacts.push_back({{"id", 23000 + i}, {"kind", i % 2 ? "nap" : "alliance"}, {"forming", i % 5 == 0}, {"active", i % 5 != 0},
                     {"members", members},
                     {"invites", json::array({{{"tag", tagOf("I", i)}, {"waiting", {"IRON"}}, {"mine_approved", false}}})}});
  }
  for (int i = 0; i < 20; ++i)
    offers.push_back({{"pact", 24000 + i}, {"kind", i % 2 ? "nap" : "alliance"}, {"forming", i % 2 == 0},
                      {"sender", tagOf("S", i)}, {"members", {tagOf("S", i), tagOf("T", i)}}, {"invited", {"IRON", "OAK"}}});
  // Odd rows mark players by handle and id, even rows mark empires by tag. As 2 and 3 have no
  // common factor, both sides get all three kinds: rows 0, 2 and 4 are friendly, hostile and
  // do_not_attack.
  for (int i = 0; i < 200; ++i) {
    const char* kinds[] = {"friendly", "do_not_attack", "hostile"};
    if (i % 2) marks.push_back({{"handle", "player " + std::to_string(i)}, {"player", 7000 + i}, {"mark", kinds[i % 3]}});
    else marks.push_back({{"tag", tagOf("M", i)}, {"name", "Marked " + std::to_string(i)}, {"mark", kinds[i % 3]}});
  }
  return {{"empire",
           {{"tag", "IRON"}, {"name", "Iron Pact"}, {"is_leader", true}, {"my_powers", "IDKFPX"}, {"leader", "ada"},
            {"diplomacy", wars}, {"at_war_with_us", onUs}, {"pacts", pacts}, {"pact_offers", offers}, {"marks", marks},
            {"changes", json::array()}}}};
}

void runPage(benchmark::State& state, bool raster, const std::string& page) {
  bench::empireWindow w(state);
  if (!w.ok) return;
  desk::Game& g = w.g;
  desk::playScene& s = w.s;
  desk::applyLayout(g, &s);
  bench::openEmpireTab(s, page, busyEmpire());
  desk::empireTab& t = desk::empireOf(s);
  // This must be the id of a pact in busyEmpire(), 23000 to 23029. 23001 is the one built for i =
  // 1, an active nap.
  t.invPact = 23001;
  t.dipLook = {"empire", {{"tag", "MOSS"}, {"name", "Moss Gate"}, {"leader", "mossy"}, {"members", 3}}, ""};
  // REED is not among the marks built above, which agrees with its empty relation.
  t.markLook = {"empire", {{"tag", "REED"}, {"name", "Reed Bank"}, {"relation", ""}}, ""};
  // Every pending list full.
  for (const char* list : {"war", "nap", "alliance", "pact"})
    for (int i = 0; i < 12; ++i) {
      // The same tags, L0 to L11, go into all four lists, which makes 48 entries.
      const std::string tag = tagOf("L", i);
      desk::empAdd(s, list, tag, "[" + tag + "] Listed " + std::to_string(i), "", false);
    }
  for (int i = 0; i < 12; ++i) {
    // The K tags differ from the M tags of the 100 marked empires, so nothing waiting to be set
    // repeats a mark already held.
    const std::string tag = tagOf("K", i);
    desk::empAdd(s, "mark", tag, "Hostile: [" + tag + "] Kept " + std::to_string(i), "hostile", false);
  }
  bench::timeSocial(state, raster, g, s);
}

void BM_Diplomacy40Wars30Pacts20OffersOwnCode(benchmark::State& state) { runPage(state, false, "diplomacy"); }
void BM_Diplomacy40Wars30Pacts20OffersWithRenderer(benchmark::State& state) { runPage(state, true, "diplomacy"); }
void BM_Marks200OwnCode(benchmark::State& state) { runPage(state, false, "marks"); }
void BM_Marks200WithRenderer(benchmark::State& state) { runPage(state, true, "marks"); }

}  // namespace

// The library may call a benchmark function several times while it settles the iteration count, so
// runPage() builds its window and data anew on each call.
BENCHMARK(BM_Diplomacy40Wars30Pacts20OffersOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diplomacy40Wars30Pacts20OffersWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Marks200OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Marks200WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
