// A world's activity packs: its document, the form and the save.
#include "internal/desk/console/quests/worldpacks.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::chrono::seconds kWorldPacksTimeout{45};
constexpr const char* kDateFormat = "A date is written like 2026-12-01.";

std::string fieldOf(const std::string& pack, const char* f) { return "wp." + pack + "." + f; }

// Sets a date field (at most 10 characters): the day of shownMs, or empty
// when nothing is stored.
void showDate(const std::string& id, std::int64_t stored, std::int64_t shownMs) {
  kit.field(id, "", 10).value = stored > 0 ? apDayOf(shownMs) : "";
}

// A date field's moment to send: the typed day's first millisecond plus
// after, so a stored moment inside a day goes back as that day's edge.
// None: the field is empty. False in ok: the text is no date.
std::optional<std::int64_t> dateToSend(const std::string& id, std::int64_t after, bool& ok) {
  const std::string text(trimSpace(kit.value(id)));
  if (text.empty()) return std::nullopt;
  const auto ms = apDate(text);
  if (!ms) {
    ok = false;
    return std::nullopt;
  }
  return *ms + after;
}

// The box of a date field: 140 px, or wider when its label needs it.
void dateInput(pane& p, const std::string& id, std::string_view label) {
  p.input(id, label, std::max(140.0, textWidth(label, 13) + 10), 10);
}

void worldPacksCall(adminScene& s, worldPacks& w, const std::string& id, std::string method, std::optional<json> body,
                    std::function<void(worldPacks&, adminReply&)> done) {
  const auto path = worldCallPath(id, "/global-packs");
  if (!path) {
    w.world = id;
    w.err = "This world's id cannot be asked for.";
    return;
  }
  const auto n = w.loads.begin(poller::clock::now(), *path);
  w.busy = true;
  std::weak_ptr<worldPacks> weak = s.worlds->wpk;
  s.callT(kWorldPacksTimeout, std::move(method), *path, std::move(body),
          [weak, n, done = std::move(done)](adminReply r) {
            auto w = weak.lock();
            if (!w) return;
            const bool take = w->loads.accept(n, r.has_value());
            w->busy = w->loads.busy;
            if (take) done(*w, r);
          });
}

}  // namespace

std::optional<std::int64_t> apDate(std::string_view text) {
  using namespace std::chrono;
  text = trimSpace(text);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int v[3] = {0, 0, 0};
  const std::pair<int, int> parts[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int k = 0; k < 3; ++k)
    for (int i = parts[k].first; i < parts[k].first + parts[k].second; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v[k] = v[k] * 10 + (text[i] - '0');
    }
  const year_month_day ymd{year{v[0]}, month{unsigned(v[1])}, day{unsigned(v[2])}};
  if (!ymd.ok()) return std::nullopt;
  return duration_cast<milliseconds>(sys_days{ymd}.time_since_epoch()).count();
}

std::string apDayOf(std::int64_t ms) {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(sys_time<milliseconds>{milliseconds{ms}})};
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

void worldPacks::load(adminScene& s, const std::string& id) {
  worldPacksCall(s, *this, id, "GET", std::nullopt, [id](worldPacks& w, adminReply& r) {
    w.world = id;
    if (!r) {
      w.err = adminError(r.error());
      return;
    }
    w.err.clear();
    w.data = r->is_object() ? *r : json::object();
    w.loaded = true;
    w.fill();
  });
}

void worldPacks::fill() {
  const json& settings = inv::key(data, "settings");
  for (const json& pack : ja(inv::key(data, "packs"))) {
    const std::string id = js(inv::key(pack, "id"));
    const json& set = inv::key(settings, id.c_str());
    kit.setCheck(fieldOf(id, "on"), inv::key(set, "enabled") == json(true));
    const std::int64_t start = wholeOf(inv::key(set, "start_ms")), end = wholeOf(inv::key(set, "end_ms"));
    showDate(fieldOf(id, "start"), start, start);
    // The last day included is shown: the one before the first moment past it.
    showDate(fieldOf(id, "end"), end, end - 1);
  }
}

std::optional<json> worldPacks::settingsOfForm() {
  json out = json::object();
  bool ok = true;
  for (const json& pack : ja(inv::key(data, "packs"))) {
    const std::string id = js(inv::key(pack, "id"));
    auto on = kit.checks.find(fieldOf(id, "on"));
    json set = {{"enabled", on != kit.checks.end() && on->second}};
    if (auto ms = dateToSend(fieldOf(id, "start"), 0, ok)) set["start_ms"] = *ms;
    if (auto ms = dateToSend(fieldOf(id, "end"), kDayMs, ok)) set["end_ms"] = *ms;
    out[id] = std::move(set);
  }
  if (!ok) return std::nullopt;
  return out;
}

void worldPacks::save(adminScene& s, const std::string& id) {
  auto settings = settingsOfForm();
  if (!settings) {
    msg = kDateFormat;
    bad = true;
    return;
  }
  worldPacksCall(s, *this, id, "POST", json{{"settings", std::move(*settings)}}, [](worldPacks& w, adminReply& r) {
    if (!r) {
      w.msg = adminError(r.error());
      w.bad = true;
      return;
    }
    // The form keeps what is typed: it is filled from loads only.
    w.data = r->is_object() ? *r : json::object();
    w.msg = "Saved. The world gets it within a few minutes.";
    w.bad = false;
  });
}

void worldPacks::draw(adminScene& s, pane& p, const json& rec) {
  const std::string id = js(inv::key(rec, "id"));
  // The world now shown is the one asked for: a reply for another is dropped.
  if (const auto path = worldCallPath(id, "/global-packs")) loads.due(poller::clock::now(), *path);
  if (world != id || (!loaded && err.empty())) {
    if (!busy) load(s, id);
    p.dim("Loading...");
    return;
  }
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    if (notedButton(p, "Try again", "wp.retry", !busy)) {
      err.clear();
      load(s, id);
    }
    return;
  }
  p.dim("The global activity packs this world runs. A pack that is on is offered to the players who meet its "
        "criteria; the dates (UTC, the last day included) limit when it is available: leave them empty for no limit. "
        "For example, a daily pack from 2026-12-01 to 2026-12-12 runs for twelve days.");
  const json& packs = inv::key(data, "packs");
  if (!packs.is_array() || packs.empty()) {
    p.dim("There are no packs yet. They are made in Config > Global activity rewards.");
    return;
  }
  for (const json& pack : packs) {
    const std::string pid = js(inv::key(pack, "id"));
    p.h3(js(inv::key(pack, "name")) + " (" + js(inv::key(pack, "cycle")) + ")");
    p.checkbox(fieldOf(pid, "on"), "On in this world", false);
    p.nl();
    dateInput(p, fieldOf(pid, "start"), "From (YYYY-MM-DD)");
    dateInput(p, fieldOf(pid, "end"), "Until (YYYY-MM-DD, included)");
    p.nl();
  }
  // Only the world's Server Admin changes its packs: for other staff Save
  // stays greyed with the server's reason, and the form keeps its ticks.
  const bool mine = changesWorld(s, id);
  if (notedButton(p, "Save", "wp.save", !busy && mine, "good")) save(s, id);
  p.nl();
  if (!mine) p.dim("Only a Server Admin of this world may change its packs.");
  p.status(msg, bad);
}

void installWorldPacks() {
  worldsLater.drawPacks = [](adminScene& s, pane& p, const json& world) {
    worldsTab& t = *s.worlds;
    if (!t.wpk) t.wpk = std::make_shared<worldPacks>();
    t.wpk->draw(s, p, world);  // the pop-up draws the Worlds tab's status line under it
  };
}

}  // namespace qm::desk
