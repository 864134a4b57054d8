/*
 * Turns the server's list of a castle's buildings into a grouped, foldable table and counts idle
 * and working workers per village. Opening resets the state in s.vg.vl and sends a request; the
 * reply is decoded into rows there, and each drawn frame groups them, derives their texts and
 * marks, and handles the click. Drawing also drives the reloads, so nothing is asked again while
 * the pop-up is not drawn. Times are worked out from the server clock at each call, so countdowns
 * run on between replies. The worker counts at the end use the player record and the world model,
 * not the reply.
 */
#include "internal/desk/play/village_overview.h"

#include <climits>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

const std::vector<std::string_view> villageOrder = {
    "castle",   "house",   "barn",    "windmill", "sawmill", "gold_mine",   "iron_mine", "hotel",
    "market",   "barracks", "archery", "stable",   "workshop", "lab",        "armory",    "scout_tower",
    "bunker",   "gate",    "adventure_center"};

namespace {

// Both periods count from the sending of the last request. The short one applies while a shown
// time has run out, since the reply at hand is then out of date.
constexpr auto villagePeriod = std::chrono::seconds(10);
constexpr auto villageExpiredPeriod = std::chrono::seconds(2);

// The server clock as the overview sees it: the map's clock moved on by as
// much as the overview's own clock runs ahead of the steady clock (nothing,
// unless a test moves villageClock).
int64_t villageServerNow(const playScene& s) {
  // Two reads of the steady clock lie a moment apart; rounding to milliseconds normally makes that
  // gap 0.
  const auto ahead = villageClock() - std::chrono::steady_clock::now();
  return s.m->ServerNow() + std::chrono::round<std::chrono::milliseconds>(ahead).count();
}

// Whole seconds left until the server time t (ms), rounded up.
int64_t villageLeft(int64_t nowMs, int64_t t) {
  // The division is done in floating point because integer division would cut the fraction before
  // it could be rounded up. With 90500 ms left this gives 91, with 1 ms left 1, and at t itself 0,
  // so a result above 0 means that t is still to come.
  return static_cast<int64_t>(std::ceil(static_cast<double>(t - nowMs) / 1000.0));
}

int64_t villageNum(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bound lies just below the largest int64_t, about 9.22e18, because casting a double
    // outside the range is undefined. Fractions are cut off: 1.5 reads as 1.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<int64_t>(d) : 0;
  }
  if (it->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  return it->get<int64_t>();
}
int32_t villageNum32(const json& j, const char* key) {
  // Clamped rather than wrapped, so 3000000000 becomes 2147483647 and not a negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(villageNum(j, key), INT32_MIN, INT32_MAX));
}

std::string villageObjName(const playScene& s, int64_t type) {
  const game::CatObject* o = s.cat ? s.cat->Object(type) : nullptr;
  if (o && !o->Name.empty()) return o->Name;
  return lang::T("scene_play.object_d", type);
}

std::string villageTechName(const playScene& s, int64_t id) {
  const game::Tech* t = s.cat ? s.cat->TechByID(id) : nullptr;
  if (t && !t->Name.empty()) return t->Name;
  return lang::T("actions.tech_d", id);
}

// The display name of one queued job.
std::string villageJobName(const playScene& s, const queueJob& j) {
  // A unit that the catalog does not know leaves the chain and ends at the settler text below, as
  // does a worker type outside 1 to 4.
  if (j.kind == "unit") {
    const game::CatObject* o = s.cat ? s.cat->Object(j.type) : nullptr;
    if (o) return o->Name;
  } else if (j.kind == "worker" && j.type >= 1 && j.type <= 4) {
    return game::WorkerName(static_cast<int>(j.type));
  } else if (j.kind == "research") {
    return villageTechName(s, j.type);
  }
  return lang::T("actions.settler_2");
}

// The own building of a row in the world model; none when it is not there or not the player's.
std::optional<game::Entity> villageOwn(const playScene& s, const game::Player& p, int64_t id) {
  auto e = s.m->Get(id);
  if (!e || e->Owner != p.ID) return std::nullopt;
  return e;
}

// A buildAt that has passed counts as built even while the old reply is still shown, so texts and
// marks change over without waiting for the reload.
bool villageBuilding(int64_t nowMs, const villageRow& r) { return r.buildAt > 0 && villageLeft(nowMs, r.buildAt) > 0; }

// A role that is not listed gets the list's size, 19, as its rank. All such roles tie there and
// villageGroups orders them by name.
size_t villageRank(std::string_view role) {
  auto it = std::find(villageOrder.begin(), villageOrder.end(), role);
  return static_cast<size_t>(it - villageOrder.begin());
}

// What a click on a table row does.
struct villageTarget {
  enum { none, fold, building } kind = none;
  std::string key;  // the fold key
  // Points into the groups that drawVillage holds for one call, so a target must not outlive that
  // call.
  const villageRow* row = nullptr;
  std::optional<speedupAsk> speed;
};

}  // namespace

// Rows that are no objects are dropped, while a row with missing fields is kept with zeros. Text
// that does not parse ends in none as well, since the result is then no object.
std::optional<std::vector<villageRow>> villageRows(std::string_view rawData) {
  json j = jsontext::Parse(rawData);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("rows");
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<villageRow> out;
  for (const json& r : *it) {
    if (!r.is_object()) continue;
    villageRow v;
    v.id = villageNum(r, "id");
    v.type = villageNum(r, "type");
    v.role = loose::stringOnly(r, "role");
    v.x = villageNum32(r, "x");
    v.y = villageNum32(r, "y");
    v.level = villageNum32(r, "level");
    v.buildAt = villageNum(r, "build_at");
    if (auto q = r.find("queue"); q != r.end() && q->is_array())
      for (const json& job : *q) {
        // A job that is no object is still added, empty, so the queue keeps its length for the
        // count in the details text.
        queueJob qj;
        if (job.is_object()) {
          qj.kind = loose::stringOnly(job, "kind");
          qj.type = villageNum(job, "type");
          qj.readyAt = villageNum(job, "ready_at");
        }
        v.queue.push_back(std::move(qj));
      }
    auto site = r.find("site");
    // Only a JSON true makes a site; a number such as 1 does not.
    v.site = site != r.end() && site->is_boolean() && site->get<bool>();
    v.workers = villageNum32(r, "workers");
    v.maxWorkers = villageNum32(r, "max_workers");
    out.push_back(std::move(v));
  }
  return out;
}

RGBA villageTint(std::string_view role) {
  if (role == "castle") return {201, 162, 54, 255};
  for (std::string_view r : {"barn", "hotel", "house", "sawmill", "windmill", "gold_mine", "iron_mine"})
    if (role == r) return {122, 92, 28, 255};
  for (std::string_view r : {"lab", "stable", "archery", "barracks", "workshop"})
    if (role == r) return {122, 51, 40, 255};
  return {90, 74, 48, 255};
}

RGBA villageHeadText(RGBA tint) {
  // The castle's tint is the brightest that villageTint gives, 201 + 162 = 363, so it still gets
  // the light text. From 369 on the text is dark.
  return int(tint.r) + int(tint.g) < 369 ? RGBA{248, 238, 208, 255} : RGBA{28, 23, 16, 255};
}

// Groups are formed by object type, not by role, so two types that share a role become two groups.
// The rows are copied, and the result does not depend on the vector passed in.
std::vector<villageGroup> villageGroups(const playScene& s, const std::vector<villageRow>& rows) {
  std::vector<villageGroup> groups;
  for (const villageRow& r : rows) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const villageGroup& g) { return g.typ == r.type; });
    if (it == groups.end()) {
      groups.push_back({r.type, r.role, villageObjName(s, r.type), {}});
      // push_back may move the vector's storage, so the iterator has to be taken anew before it is
      // used.
      it = groups.end() - 1;
    }
    it->rows.push_back(r);
  }
  for (villageGroup& g : groups)
    std::stable_sort(g.rows.begin(), g.rows.end(), [](const villageRow& a, const villageRow& b) {
      // Highest level first, then the cell from top to bottom and left to right. A fixed order
      // keeps rows from jumping when a reload lists them differently.
      if (a.level != b.level) return a.level > b.level;
      if (a.y != b.y) return a.y < b.y;
      return a.x < b.x;
    });
  std::stable_sort(groups.begin(), groups.end(), [](const villageGroup& a, const villageGroup& b) {
    const size_t ra = villageRank(a.role), rb = villageRank(b.role);
    if (ra != rb) return ra < rb;
    return a.name < b.name;
  });
  return groups;
}

bool villageExpired(const playScene& s, const std::vector<villageRow>& rows) {
  const int64_t now = villageServerNow(s);
  for (const villageRow& r : rows) {
    if (r.buildAt > 0 && villageLeft(now, r.buildAt) <= 0) return true;
    // Looking at the first job is enough, as it is the one that runs.
    if (!r.queue.empty() && villageLeft(now, r.queue.front().readyAt) <= 0) return true;
  }
  return false;
}

std::string villageQueue(const playScene& s, const villageRow& r) {
  const int64_t now = villageServerNow(s);
  if (villageBuilding(now, r)) return fmtDur(villageLeft(now, r.buildAt));
  if (r.queue.empty()) return "-";
  // Held at 0 between the end of a job and the next reply: a job that ended 4 seconds ago shows
  // "0s", not a negative time.
  return fmtDur(std::max<int64_t>(0, villageLeft(now, r.queue.front().readyAt)));
}

// Construction hides everything else. Otherwise the running job and the worker line are joined
// with ". ", as in "Training Settler. 2 out of 4 workers assigned", and idle is left for a row
// with neither.
std::string villageDetails(const playScene& s, const villageRow& r) {
  const int64_t now = villageServerNow(s);
  if (villageBuilding(now, r)) return lang::T("village.under_construction");
  std::vector<std::string> parts;
  if (!r.queue.empty()) {
    const queueJob& first = r.queue.front();
    const std::string name = villageJobName(s, first);
    parts.push_back(first.kind == "research" ? lang::T("village.researching_s", name)
                                             : lang::T("village.training_s", name));
    if (r.queue.size() >= 2) {
      // The last job's time stands for the whole queue. With jobs ready in 5, 65 and 125 seconds
      // the text counts 3 and says 2m 05s.
      const int64_t last = std::max<int64_t>(0, villageLeft(now, r.queue.back().readyAt));
      parts.back() += ". " + lang::T("village.d_in_the_queue_all_done_in", static_cast<int64_t>(r.queue.size()),
                                     fmtDur(last));
    }
  }
  if (r.site) parts.push_back(lang::T("village.d_out_of_d_workers_assigned", r.workers, r.maxWorkers));
  if (parts.empty()) return lang::T("village.idle");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ". " : "") + parts[i];
  return out;
}

// Runs for each row shown in each frame, so the checks on the row and the model come first and the
// inventory is asked last. The building must be the player's in the world model; the row alone is
// not enough.
std::optional<speedupAsk> villageSpeedup(playScene& s, const villageRow& r) {
  auto p = s.player();
  if (!p || s.superAdmin) return std::nullopt;
  auto e = villageOwn(s, *p, r.id);
  if (!e) return std::nullopt;
  const int64_t now = villageServerNow(s);
  speedupAsk a;
  a.entity = r.id;
  if (villageBuilding(now, r)) {
    const game::CatObject* o = s.cat ? s.cat->Object(r.type) : nullptr;
    a.kind = "build";
    a.seconds = villageLeft(now, r.buildAt);
    a.text = lang::T("speedup_use.construction_of_the_s", o && !o->Name.empty() ? o->Name : lang::T("village.unit"));
  } else if (!r.queue.empty() && villageLeft(now, r.queue.front().readyAt) > 0) {
    const queueJob& first = r.queue.front();
    a.seconds = villageLeft(now, first.readyAt);
    if (first.kind == "research") {
      a.kind = "research";
      a.text = lang::T("actions.research_of_s", villageJobName(s, first));
    } else {
      a.kind = "train";
      a.text = lang::T("village.training_queue_of_the_building");
      // The whole queue goes along, though seconds covers the first job alone: jobs ready in 5.5
      // and 65 seconds give 6.
      a.queue = r.queue;
    }
  } else {
    return std::nullopt;
  }
  // The inventory is polled before the items are counted, so the count below can follow what the
  // poll brings in.
  slot(playHook.tickInventory, s);
  if (slot(playHook.speedupItems, s) <= 0) return std::nullopt;
  return a;
}

// Tells whether an upgrade could be started right now: a catalog step for this role and level, a
// building that is neither under construction nor busy, the needed tech and enough of all four
// resources.
bool villageCanUpgrade(const playScene& s, const villageRow& r) {
  auto p = s.player();
  if (!p || s.superAdmin || !s.cat) return false;
  if (r.role.empty() || r.role == "castle" || (r.level != 1 && r.level != 2)) return false;
  if (villageBuilding(villageServerNow(s), r) || !r.queue.empty()) return false;
  auto e = villageOwn(s, *p, r.id);
  if (!e) return false;
  auto step = s.cat->UpgradeOf(r.role, r.level);
  if (!step) return false;
  game::Resources cost = step->Cost;
  // The scout tower's price replaces the step's cost and depends on the entity's Bonus, which the
  // reply's row does not carry. The tech of the step still applies.
  if (r.role == "scout_tower") cost = s.cat->ScoutTowerUpgradeCost(e->Bonus, r.level + 1);
  if (step->Tech != 0) {
    // Techs are read from the castle whose overview is open, so a step that needs one is refused
    // while no castle is set.
    auto castle = s.m->Get(s.vg.vl.castle);
    if (!castle || std::find(castle->Techs.begin(), castle->Techs.end(), step->Tech) == castle->Techs.end())
      return false;
  }
  return cost.Food <= p->Food && cost.Iron <= p->Iron && cost.Gold <= p->Gold && cost.Wood <= p->Wood;
}

void villageButton(playScene& s, pane& p, const game::Entity& castle) {
  if (p.button(lang::T("village.village_overview_2"))) openVillage(s, castle);
}

void openVillage(playScene& s, const game::Entity& castle) {
  // A fresh state also drops the busy flag, so a request still in flight for another castle cannot
  // hold back the one sent below.
  s.vg.vl = villageState{};
  s.vg.vl.castle = castle.ID;
  loadVillage(s);
  auto pp = std::make_shared<playPop>();
  pp->key = "village";
  const std::string name = castle.DisplayName();
  pp->title = lang::T("village.village_overview") +
              (name.empty() ? lang::T("village.at_d_d", castle.X, castle.Y) : ": " + name);
  playScene* sp = &s;
  pp->draw = [sp](pane& p) { drawVillage(*sp, p); };
  s.pop = std::move(pp);
}

void loadVillage(playScene& s) {
  villageState& v = s.vg.vl;
  if (v.busy || v.castle == 0) return;
  // Set before the command goes out. If a completion ran inside that call, setting the flag
  // afterwards would leave it on for good.
  v.busy = true;
  v.at = villageClock();
  const int64_t castle = v.castle;
  playScene* sp = &s;
  // busy is cleared by the order's completion alone: the order path calls
  // every completion exactly once.
  s.command("village_overview", json{{"entity", castle}}, [sp, castle](const game::Result& r) {
    villageState& vl = sp->vg.vl;
    // A reply for a castle shown earlier is dropped whole. Busy stays as it is, because it now
    // belongs to the newer castle's request.
    if (vl.castle != castle) return;
    vl.busy = false;
    if (!r.OK) {
      vl.err = game::Sentence(r);
      return;
    }
    // A reply that cannot be decoded changes neither the rows nor the error; the next reload tries
    // again.
    if (auto rows = villageRows(r.Data)) {
      vl.data = std::move(*rows);
      vl.err.clear();
    }
  });
}

void drawVillage(playScene& s, pane& p) {
  villageState& v = s.vg.vl;
  if (v.castle != 0 && !v.busy) {
    // With a job that ends 5 seconds after a request, a frame at 4 seconds asks nothing and one at
    // 6 seconds reloads. While the new rows still hold a time that has run out, requests follow
    // every 2 seconds, otherwise every 10.
    const auto since = villageClock() - v.at;
    if (since >= villagePeriod || (since >= villageExpiredPeriod && v.data && villageExpired(s, *v.data)))
      loadVillage(s);
  }
  // A refusal hides the rows even when older ones are held. The reload above has had its turn
  // already, so asking goes on and the next good reply clears the text.
  if (!v.err.empty()) {
    p.textBlockW(v.err, 14, colBad, p.w);
    return;
  }
  if (!v.data) {
    p.dim(lang::T("village.reading_the_village"));
    return;
  }
  if (v.data->empty()) {
    p.dim(lang::T("village.there_are_no_buildings_in_this"));
    return;
  }
  // Must stay alive and unchanged until the click is handled, as the targets point into its rows.
  const std::vector<villageGroup> groups = villageGroups(s, *v.data);
  p.dim(lang::T("village.click_a_row_to_see_the"));

  std::vector<trow> rows;
  // Runs in step with rows: whatever is pushed to one needs its partner in the other, or a click
  // would act on the wrong row. Gaps get an empty target, whose kind none ignores the click.
  std::vector<villageTarget> targets;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const villageGroup& g = groups[gi];
    if (gi > 0) {
      trow gap;
      gap.cells = {cell{}};
      gap.span = gap.gap = true;
      gap.h = 10;
      rows.push_back(gap);
      targets.push_back({});
    }
    const RGBA tint = villageTint(g.role);
    std::string head = lang::T("village.s_d", g.name, static_cast<int64_t>(g.rows.size()));
    bool anySite = false;
    int64_t workers = 0, places = 0;
    for (const villageRow& r : g.rows)
      if (r.site) {
        // Kept apart from the sums so that sites with 0 of 0 workers still show the worker count.
        anySite = true;
        workers += r.workers;
        places += r.maxWorkers;
      }
    if (anySite) head += "  -  " + lang::T("village.d_of_d_workers", workers, places);
    // The key is built from the role, so groups of different types with the same role fold
    // together.
    const std::string key = "village." + g.role;
    const bool shut = folded(s, key);
    trow band;
    cell hc;
    hc.t = head;
    hc.c = villageHeadText(tint);
    hc.fold = shut ? 2 : 1;
    band.cells = {hc};
    band.span = band.band = true;
    band.tint = tint;
    band.h = 28;
    rows.push_back(band);
    targets.push_back({villageTarget::fold, key});
    // The heading and its target are in place by now, so a shut group can still be opened; its
    // rows cost no further work.
    if (shut) continue;
    for (size_t ri = 0; ri < g.rows.size(); ++ri) {
      const villageRow& r = g.rows[ri];
      // The ask is worked out once and serves both the mark in the queue cell and the click, so
      // the two cannot disagree within a frame.
      villageTarget t{villageTarget::building, "", &r, villageSpeedup(s, r)};
      trow row;
      cell lv, co, qu, de;
      lv.t = std::to_string(r.level);
      lv.up = villageCanUpgrade(s, r);
      co.t = lang::T("village.d_d", r.x, r.y);
      co.link = true;
      qu.t = villageQueue(s, r);
      qu.speed = t.speed.has_value();
      de.t = villageDetails(s, r);
      row.cells = {lv, co, qu, de};
      row.h = 24;
      // Counted within the group, so the shading starts afresh under each heading.
      row.alt = ri % 2 == 1;
      row.tint = tint;
      row.sel = r.id == s.sel;
      rows.push_back(std::move(row));
      targets.push_back(std::move(t));
    }
  }
  const tableClick c =
      p.table({lang::T("village.level"), lang::T("village.coords"), lang::T("village.queue"), lang::T("village.details")},
              {0.105, 0.19, 0.25, 0.455}, rows);
  if (c.row < 0 || c.row >= static_cast<int>(targets.size())) return;
  const villageTarget& t = targets[static_cast<size_t>(c.row)];
  if (t.kind == villageTarget::fold) {
    setFolded(s, t.key, !folded(s, t.key));
    return;
  }
  if (t.kind != villageTarget::building) return;
  // The queue cell opens the speed-up only when there is one; otherwise the click falls through
  // and selects the building like the level and details cells.
  if (c.col == 2 && t.speed) {
    slot(playHook.askSpeedup, s, *t.speed);
    return;
  }
  const bool coords = c.col == 1;
  // A click on the coordinates also moves the camera, and the building is selected in either case.
  if (coords) {
    s.cx = t.row->x;
    s.cy = t.row->y;
  }
  s.sel = t.row->id;
  s.selCell = {};
  // On the phone the pop-up closes after the choice. The sheet is raised for a plain selection but
  // not after a jump to the cell.
  if (s.g && s.g->cfg.Mobile) {
    s.pop.reset();
    if (!coords) slot(playHook.raiseSheet, s);
  }
}

// ---- worker counts ----

namespace {

// Indexed by kind - 1, in the order farmer, gold miner, iron miner, lumberjack.
const char* const villageSiteRole[4] = {"windmill", "gold_mine", "iron_mine", "sawmill"};

// The record keeps its counts as food, iron, gold, wood, so kinds 1 to 4 read places 0, 2, 1, 3.
// With {1, 2, 3, 4} a gold miner, kind 2, gives 3. The kind is not checked here; callers must have
// kept it within 1 to 4.
int32_t villageOverallIdle(const game::Player& p, int kind) {
  return p.Idle[static_cast<size_t>(game::workerSlot[static_cast<size_t>(kind - 1)])];
}

int32_t villageRadius(const playScene& s) {
  // Never negative: without a catalog the radius is 0 and the area shrinks to the castle's own
  // cell.
  return s.cat ? static_cast<int32_t>(std::clamp<int64_t>(s.cat->Book.Castle.Radius, 0, INT32_MAX)) : 0;
}

}  // namespace

// With villages in the record, x and y must be the exact cell of one: for a village at (20, 20),
// asking at (21, 20) gives 0. A record without villages gives the overall count wherever it is
// asked.
int32_t villageIdle(const playScene&, const game::Player* p, int32_t x, int32_t y, int kind) {
  if (!p || kind < 1 || kind > 4) return 0;
  if (!p->Villages.empty()) return p->IdleAt(x, y, kind);
  return villageOverallIdle(*p, kind);
}

namespace {

// One castle area's own buildings with workers (type and workers), read from
// the model again only when the model (the object and its generation), the
// player, the cell or the radius is another: the castle column asks for
// every worker kind every frame. Roles are looked up at each ask, so that
// they follow the catalog as it is then. Nothing else goes into the list,
// so one list serves every scene (UI thread).
struct villageSiteList {
  // Weak, so the list does not keep a replaced model alive, and a model that is gone can never be
  // taken for the current one.
  std::weak_ptr<const game::Map> map;
  uint64_t gen = 0;
  int64_t owner = 0;
  int32_t x = 0, y = 0;
  int64_t radius = -1;  // -1: not read yet
  std::vector<std::pair<int64_t, int32_t>> sites;
};

}  // namespace

int32_t villageWorking(const playScene& s, const game::Player* p, int32_t x, int32_t y, int kind) {
  if (!p || kind < 1 || kind > 4 || !s.cat || !s.m) return 0;
  const int64_t r = villageRadius(s);
  static villageSiteList l;
  // The generation is read before the cells, so that a write meanwhile leaves
  // the list older than its stamp and it is read again.
  const uint64_t gen = s.m->Generation();
  // On the first call lock() gives null while s.m is set, so the list is read then too. The kind
  // is not part of the test, as one list answers for all four.
  if (l.map.lock() != s.m || l.gen != gen || l.owner != p->ID || l.x != x || l.y != y || l.radius != r) {
    l.map = s.m;
    l.gen = gen, l.owner = p->ID, l.x = x, l.y = y, l.radius = r;
    l.sites.clear();
    auto add = [&](const game::Entity& e) {
      if (e.Owner != p->ID || e.Class != "building" || e.Workers <= 0) return;
      // The area is a square with its edges included: radius 6 around (20, 20) takes in (26, 14)
      // but not (27, 20). The differences are taken in 64 bits so that far cells cannot overflow.
      if (std::llabs(int64_t{e.X} - x) > r || std::llabs(int64_t{e.Y} - y) > r) return;
      l.sites.emplace_back(e.Type, e.Workers);
    };
    // A small area is read cell by cell through the model's cell index
    // rather than by walking (and copying) every entity of the world.
    const int64_t side = 2 * r + 1;
    // Radius 6 gives 13 x 13 = 169 cells, so the cells are read when the model holds more than 169
    // entities; otherwise walking them all is no more work.
    if (r >= 0 && side * side < static_cast<int64_t>(s.m->Len())) {
      for (int64_t cy = int64_t{y} - r; cy <= int64_t{y} + r; ++cy)
        for (int64_t cx = int64_t{x} - r; cx <= int64_t{x} + r; ++cx) {
          // Near the edge of the 32-bit range the square reaches past it. Such cells are skipped,
          // since the cast below would turn them into other cells.
          if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
          for (const game::Entity& e : s.m->At(static_cast<int32_t>(cx), static_cast<int32_t>(cy))) add(e);
        }
    } else {
      s.m->Each([&](const game::Entity& e) { add(e); });
    }
  }
  const std::string_view role = villageSiteRole[kind - 1];
  int32_t sum = 0;
  for (const auto& [type, workers] : l.sites)
    if (s.cat->Role(type) == role) sum += workers;
  return sum;
}

// Takes the workplace's cell, not the castle's, and first finds the village whose area holds it.
// With radius 6 a site at (26, 14) draws on the village at (20, 20), while one outside every
// village area gets 0.
int32_t workplaceIdle(const playScene& s, const game::Player* p, int kind, const game::Entity& site) {
  if (!p || kind < 1 || kind > 4) return 0;
  if (p->Villages.empty()) return villageOverallIdle(*p, kind);
  auto c = p->VillageOf(site.X, site.Y, villageRadius(s));
  return c ? p->IdleAt(c->X, c->Y, kind) : 0;
}

}  // namespace qm::desk
