/*
 * Fetches, keeps and draws what one village has done. openRecord empties the shared recordState,
 * picks the post, sends the first order through loadRecord and puts up the pop-up, whose draw
 * function calls drawRecord every frame. There is no timer: drawRecord itself compares the clock
 * with the last order, so a closed pop-up asks for nothing. Answers come back later through a
 * callback that checks the order's number before touching the state. recordViewOf turns the raw
 * answer into plain strings and uses no scene, so it can be tried with JSON alone.
 */
#include "internal/desk/buildings/villagerecord.h"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr auto recordEvery = std::chrono::seconds(10);
constexpr double recordRowH = 24;

// A member read loosely: a list (anything else is an empty one) whose
// elements are objects (anything else is an empty object).
std::vector<json> recordList(const json& o, const char* key) {
  std::vector<json> out;
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  // An element that is no object keeps its place as an empty one, so it still gives a row: the
  // number 7 among the workers becomes a row with an empty name and two zeros.
  for (const json& e : *it) out.push_back(e.is_object() ? e : json::object());
  return out;
}
trow recordRow(std::vector<std::string> cells, size_t i) {
  trow r;
  for (std::string& c : cells) r.cells.push_back(cell{.t = std::move(c)});
  // Counting from 0, the second, fourth and later even rows get the alternate look.
  r.alt = i % 2 == 1;
  r.h = recordRowH;
  return r;
}

}  // namespace

recordState& recordOf(playScene& s) {
  buildState& b = buildOf(s);
  // Made on first use and held by a shared_ptr, so the callback in loadRecord can keep a weak_ptr
  // and find out whether the state still exists.
  if (!b.rec) b.rec = std::make_shared<recordState>();
  return *b.rec;
}

std::string recordWorkerName(const std::string& kind) {
  if (kind == "farmer") return lang::Of("Farmers");
  if (kind == "gold_miner") return lang::Of("Gold miners");
  if (kind == "iron_miner") return lang::Of("Iron miners");
  if (kind == "lumberjack") return lang::Of("Lumberjacks");
  return kind;
}

std::string recordClassName(const std::string& cls) {
  if (cls == "attack") return lang::Of("Infantry");
  if (cls == "ranged") return lang::Of("Archer");
  if (cls == "cavalry") return lang::Of("Cavalry");
  if (cls == "defense") return lang::Of("Defence");
  if (cls == "science") return lang::Of("Science");
  if (cls == "siege") return lang::Of("Siege");
  return lang::Of("Other");
}

std::string recordWhen(int64_t ms) {
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Whole seconds are enough, as the text stops at minutes. 1709629620000 becomes 1709629620,
  // which in UTC reads "5 Mar 2024, 09:07".
  const std::time_t t = std::time_t(ms / 1000);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  return fmt::format("{} {} {}, {:02}:{:02}", tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min);
}

void recordButton(playScene& s, panel& p, const game::Entity& e) {
  if (p.buttons({lang::Of("Village record...")}, {true}) == 0) openRecord(s, e);
}

void openRecord(playScene& s, const game::Entity& e) {
  recordState& r = recordOf(s);
  // The state is overwritten in place, so an older order's weak_ptr still finds it. Carrying seq
  // over the reset is what lets loadRecord tell that order's answer from the new one's; starting
  // again at 0 would give both the number 1.
  const uint64_t seq = r.seq;
  r = recordState{};
  r.seq = seq;
  r.center = e.ID;
  loadRecord(s);
  auto pop = std::make_shared<playPop>();
  pop->key = "record";
  pop->title = lang::Of("Village record");
  pop->draw = [&s](pane& p) { drawRecord(s, p); };
  s.pop = std::move(pop);
}

void loadRecord(playScene& s) {
  recordState& r = recordOf(s);
  // The reset in openRecord clears busy, so a newly chosen post is asked for even while the order
  // for the previous one is unanswered.
  if (r.busy || r.center == 0) return;
  r.busy = true;
  // Stamped when the order leaves, not when it is answered: if the answer takes 12 seconds, the
  // next drawn frame after it asks again.
  r.at = bldNow();
  const uint64_t mine = ++r.seq;
  const int64_t center = r.center;
  std::weak_ptr<recordState> rec = buildOf(s).rec;
  s.command("village_record", {{"entity", center}}, [rec, mine, center](const game::Result& res) {
    auto r = rec.lock();
    // Only the newest order's answer counts.
    if (!r || r->seq != mine) return;
    // Cleared before the result is looked at, so a refusal or unusable data does not stop later
    // refreshes.
    r->busy = false;
    if (r->center != center) return;
    if (!res.OK) {
      r->err = game::Sentence(res);
      return;
    }
    json d = jsontext::Parse(res.Data);
    if (!d.is_object()) return;
    // Replaced only by an object; after a refusal or other data the previous record stays in
    // memory.
    r->data = std::make_shared<json>(std::move(d));
    r->err.clear();
  });
}

void drawRecord(playScene& s, pane& p) {
  recordState& r = recordOf(s);
  // Comes before the early returns below, so a pop-up that shows a refusal or still waits for its
  // first record keeps asking too.
  if (r.center != 0 && !r.busy && bldNow() - r.at >= recordEvery) loadRecord(s);
  if (!r.err.empty()) {
    p.textBlock(r.err, 14, colBad);
    return;
  }
  if (!r.data) {
    p.dim(lang::Of("Reading the record..."));
    return;
  }
  const recordView v = recordViewOf(*r.data);
  p.h2(v.heading);
  if (!v.since.empty()) p.textBlock(v.since, 13, colDim);
  auto rowsOf = [](const std::vector<std::vector<std::string>>& cells) {
    std::vector<trow> rows;
    // rows.size() is read before the row is added, so it is the new row's own index, from 0.
    for (const auto& c : cells) rows.push_back(recordRow(c, rows.size()));
    return rows;
  };
  p.h3(lang::Of("Workers"));
  p.table({lang::Of("Kind"), lang::Of("Working"), lang::Of("Idle")}, {0.5, 0.25, 0.25}, rowsOf(v.workers));
  p.h3(lang::Of("Buildings"));
  p.table({lang::Of("Building"), lang::Of("Level 1"), lang::Of("Level 2"), lang::Of("Level 3"), lang::Of("Being built")},
          {0.36, 0.16, 0.16, 0.16, 0.16}, rowsOf(v.buildings));
  p.h3(lang::Of("Researches done"));
  if (v.research.empty())
    p.dim(lang::Of("None yet."));
  else
    p.textBlock(v.research, 14, colText);
  p.h3(lang::Of("Troops trained"));
  p.kv(lang::Of("Kings trained"), v.kings);
  p.kv(lang::Of("Thieves trained"), v.thieves);
  p.kv(lang::Of("Settlers trained"), v.settlers);
  if (v.units.empty())
    p.dim(lang::Of("No troops trained since the Excursion Post was built."));
  else
    p.table({lang::Of("Tier"), lang::Of("Troop"), lang::Of("Type"), lang::Of("Trained")}, {0.12, 0.4, 0.28, 0.2},
            rowsOf(v.units));
}

recordView recordViewOf(const json& d) {
  recordView v;
  // Stripped before the emptiness test, so a name made of nothing but picture marks also falls
  // back to the coordinates.
  const std::string village = game::StripPicMarks(loose::text(d, "village"));
  v.heading = village.empty() ? lang::OfF("(%d, %d)", loose::exactWhole(d, "x"), loose::exactWhole(d, "y")) : village;
  if (const int64_t since = loose::exactWhole(d, "since_ms"); since > 0)
    v.since = lang::OfF(
        "Troops and settlers have been counted since %s. What the village has now (workers, buildings, researches) "
        "is read as you look.",
        recordWhen(since));
  for (const json& w : recordList(d, "workers"))
    v.workers.push_back({recordWorkerName(loose::text(w, "kind")), std::to_string(loose::exactWhole(w, "assigned")),
                         std::to_string(loose::exactWhole(w, "idle"))});
  for (const json& b : recordList(d, "buildings")) {
    std::vector<std::string> c{loose::text(b, "name")};
    auto lv = b.find("levels");
    // The table has three level columns, so three cells are made whatever arrives: [4] gives 4, 0,
    // 0, and [1, 0, 1, 9] gives 1, 0, 1 with the last number dropped.
    for (size_t i = 0; i < 3; ++i)
      c.push_back(std::to_string(lv != b.end() && lv->is_array() && i < lv->size() ? wholeOf((*lv)[i]) : 0));
    c.push_back(std::to_string(loose::exactWhole(b, "working")));
    v.buildings.push_back(std::move(c));
  }
  for (const json& t : recordList(d, "research")) v.research += (v.research.empty() ? "" : ", ") + loose::text(t, "name");
  v.kings = commas(double(loose::exactWhole(d, "kings")));
  v.thieves = commas(double(loose::exactWhole(d, "thieves")));
  v.settlers = commas(double(loose::exactWhole(d, "settlers")));
  for (const json& u : recordList(d, "units")) {
    const int64_t tier = loose::exactWhole(u, "tier");
    // The flags come before the class, because a king can also carry the class "attack" and would
    // otherwise be listed as Infantry.
    const std::string type = loose::flag(u, "king")    ? lang::Of("King")
                             : loose::flag(u, "thief") ? lang::Of("Thief")
                                                     : recordClassName(loose::text(u, "class"));
    // Tier 0 or a missing tier shows as a dash.
    v.units.push_back(
        {tier > 0 ? std::to_string(tier) : "-", loose::text(u, "name"), type, commas(double(loose::exactWhole(u, "count")))});
  }
  return v;
}

}  // namespace qm::desk
