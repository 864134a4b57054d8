// The side panel's sections for the empire's own structures on the map: the
// headquarters and outposts (workers, pool and hourly income) and the four
// resource sites (their workers and the buttons that move workers in and out
// of them), both read from the buildings reply, refreshed at most every 10 s.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Position matters as much as the names: worker_income, tax_income and idle in the reply are read
// by index in this order, while pool is read by name.
constexpr const std::array<const char*, 4>& kResources = empireResources;

// The entry i of a per-resource list of the reply; 0 when it is missing.
int64_t entryOf(const json& list, size_t i) { return list.is_array() && i < list.size() ? empWhole(list[i]) : 0; }

// The empty check comes first: without it a player in no empire would match a building whose tag
// reads as empty. Tags compare byte for byte.
bool mine(playScene& s, const game::Entity& e) {
  const auto me = s.player();
  return me && !me->Empire.empty() && e.Class == "building" && isEmpireOwner(e.Owner) && empireTagOf(e.Name) == me->Empire;
}

// With resIconSource unset the image is empty, and iconLine then draws the text alone.
Image resPicture(const char* res) { return resIconSource ? resIconSource(res) : Image(); }

}  // namespace

void iconLine(panel& p, const Image& pic, std::string_view text, RGBA c) {
  // Only the drawing depends on the row being in view. The note and the step of 22 px happen
  // regardless, so the section's height stays the same while it scrolls.
  if (p.shows(p.y, 22)) {
    if (pic) drawIconAt(p.dst, &pic, p.x, p.y);
    drawText(p.dst, text, p.x + 28, p.y + 2, 13, c);
  }
  kit.note(text, {p.x, p.y, p.w, 22});
  p.y += 22;
}

void empirePanelFresh(playScene& s, std::chrono::steady_clock::time_point now) {
  empireTab& t = empireOf(s);
  // A default time point means nothing was asked yet. At exactly empirePanelEvery the test fails
  // and a new request goes out.
  if (t.panelAt != std::chrono::steady_clock::time_point{} && now - t.panelAt < empirePanelEvery) return;
  // Set before the answer: a failed request is not repeated for 10 s either.
  t.panelAt = now;
  empireBldReload(s);
}

bool isMyEmpireStructure(playScene& s, const game::Entity& e) { return (e.Type == 317 || e.Type == 318) && mine(s, e); }

void empireStructurePanel(playScene& s, panel& p, const game::Entity&) {
  empirePanelFresh(s, panelOf(s).clock());
  p.heading(lang::Text("empirepanel.your_empire"));
  const json b = empireBld(s);
  // Leaves before the figures, which would otherwise read as zeros from a reply without them.
  if (!loose::flag(b, "enabled")) {
    p.note(lang::Text("empirepanel.reading_the_empire"), colDim);
    return;
  }
  p.note(lang::T("empirepanel.workers_d_at_work_d", empWhole(loose::at(b, "workers")), empWhole(loose::at(b, "active_workers"))),
         colText);
  p.y += 6;
  p.note(lang::Text("empirepanel.current_resources"), colGold);
  const json& pool = loose::at(b, "pool");
  for (const char* r : kResources)
    iconLine(p, resPicture(r),
             lang::T("empirepanel.resource_amount", lang::Text(std::string("res.") + r), fmtNum(empWhole(loose::at(pool, r)))),
             colText);
  // The food entry stands for the four resources here.
  p.note(lang::T("empirepanel.capacity_s_each", fmtNum(empWhole(loose::at(loose::at(b, "capacity"), "food")))), colDim);
  p.y += 6;
  p.note(lang::Text("empirepanel.income_per_hour"), colGold);
  const int64_t cycle = empWhole(loose::at(b, "cycle_seconds"));
  const json &wi = loose::at(b, "worker_income"), &ti = loose::at(b, "tax_income");
  // Income is counted per cycle in the reply, so both lists go through empHourly together with
  // cycle_seconds.
  for (size_t i = 0; i < kResources.size(); ++i)
    iconLine(p, resPicture(kResources[i]),
             lang::T("empirepanel.income_line", lang::Text(std::string("res.") + kResources[i]),
                     fmtNum(empHourly(entryOf(wi, i), cycle)), fmtNum(empHourly(entryOf(ti, i), cycle))),
             colText);
}

// ---- resource sites ----

std::string_view empSiteRole(int64_t type) {
  // The empty role of other types makes empireBuildingPanel draw nothing.
  switch (type) {
    case 321: return "gold_mine";
    case 322: return "iron_mine";
    case 323: return "sawmill";
    case 324: return "windmill";
    default: return "";
  }
}

std::string_view empSiteResource(std::string_view role) {
  if (role == "gold_mine") return "gold";
  if (role == "iron_mine") return "iron";
  if (role == "sawmill") return "wood";
  if (role == "windmill") return "food";
  return "";
}

// For type 323 the chain is "sawmill", then "wood", then its place in kResources. The caller casts
// the result to size_t, so -1 turns into a huge index, for which entryOf gives 0.
int empWorkingIndex(std::string_view res) {
  for (size_t i = 0; i < kResources.size(); ++i)
    if (res == kResources[i]) return static_cast<int>(i);
  return -1;
}

std::array<int64_t, 4> empSiteTargets(int64_t workers, int64_t slots, int64_t waiting) {
  std::array<int64_t, 4> out{};
  for (size_t i = 0; i < empSiteSteps.size(); ++i) {
    const int64_t d = empSiteSteps[i];
    // Taking out stops at 0; putting in stops at the slots and at the workers waiting. With 3
    // workers, 10 slots and 2 waiting, a step of +5 gives min(10, 8, 5) = 5 and one of -5 gives 0.
    // The result has four places, so empSiteSteps may hold no more.
    out[i] = d < 0 ? std::max<int64_t>(0, workers + d) : std::min({slots, workers + d, workers + waiting});
  }
  return out;
}

bool isMyEmpireBuilding(playScene& s, const game::Entity& e) { return mine(s, e); }

// Returns the building first and its structure second, as copies, since the parsed reply b ends
// with this function.
std::optional<std::pair<json, json>> empireAreaBuilding(playScene& s, int64_t id) {
  const json b = empireBld(s);
  for (const json& st : empList(b, "structures"))
    for (const json& x : empList(st, "buildings"))
      if (chatInt(loose::at(x, "id")) == id) return std::pair{x, st};
  return std::nullopt;
}

void empireBuildingPanel(playScene& s, panel& p, const game::Entity& e) {
  const std::string_view role = empSiteRole(e.Type);
  if (role.empty()) return;
  empirePanelFresh(s, panelOf(s).clock());
  const auto found = empireAreaBuilding(s, e.ID);
  if (!found) {
    p.note(lang::Text("empirepanel.reading_the_empire"), colDim);
    return;
  }
  const auto& [bld, st] = *found;
  const json& emp = myEmpire(s);
  const bool may = mayDo(loose::text(emp, "my_powers"), loose::flag(emp, "is_leader"), 'G');
  const int64_t workers = empWhole(loose::at(bld, "workers")), slots = empWhole(loose::at(bld, "max_workers"));
  const std::string res(empSiteResource(role));
  // Waiting workers belong to the structure, not the site, and are counted by resource index.
  const int64_t waiting = entryOf(loose::at(st, "idle"), static_cast<size_t>(empWorkingIndex(res)));
  p.heading(lang::T("actions.workers_d_of_d", workers, slots));
  p.note(lang::N("empirepanel.waiting_in_the_area", waiting, waiting), colDim);
  if (may && empWhole(loose::at(bld, "ready_at")) == 0 && slots > 0) {
    const auto targets = empSiteTargets(workers, slots, waiting);
    std::vector<std::string> labels;
    std::vector<bool> on;
    // While a workers request for this site is under way the buttons are off, because the next
    // target would be reckoned from an outdated count.
    const bool sending = empPosting(s, "workers", {{"structure", e.ID}});
    for (size_t i = 0; i < targets.size(); ++i) {
      labels.push_back(fmt::format("{:+d}", empSiteSteps[i]));
      // A step that changes nothing is off too: with 0 workers, the negative ones.
      on.push_back(targets[i] != workers && !sending);
    }
    if (const int hit = p.buttons(labels, on); hit >= 0) {
      // The request carries the new total, not the step.
      const int64_t n = targets[static_cast<size_t>(hit)];
      // One plural text per resource naming its worker ("5 gold miners at work.").
      empPost(s, "workers", {{"structure", e.ID}, {"n", n}}, lang::N("empirepanel.at_work." + res, n, n));
    }
  }
  // Reached without the right to move workers too, but not before the reply holds this building.
  slot(playHook.productionActions, s, p, std::string(role), e);
}

}  // namespace qm::desk
