#include "internal/desk/console/ops/servers.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kMonitorTimeout{45};
constexpr const char* kOverviewPath = "/api/admin/monitor/overview";
// The code the login server answers while it has no monitoring service to
// ask: the page then waits as though the first answer were still coming.
constexpr const char* kNotConfigured = "monitor_not_configured";


// "now" of the overview as the local time of day, 24-hour clock.
std::string clockOfDay(double ms) {
  const std::time_t t = static_cast<std::time_t>(wholeOf(ms / 1000));
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void summaryTags(pane& p, const json& sum) {
  p.nl();
  p.tag(fmt::format("{} instances", loose::whole<int>(sum, "Instances")), colDim);
  p.tag(fmt::format("{} up", loose::whole<int>(sum, "Up")), colGood);
  if (int n = loose::whole<int>(sum, "Stale"); n > 0) p.tag(fmt::format("{} stale", n), colGold);
  if (int n = loose::whole<int>(sum, "Down"); n > 0) p.tag(fmt::format("{} down", n), colBad);
  if (const int n = loose::whole<int>(sum, "Attention"); n < 1)
    p.tag("nothing needs attention", colGood);
  else
    p.tag(fmt::format("{} need attention", n), colGold);
  p.nl();
}

void hostRow(pane& p, const json& h) {
  p.nl();
  p.label(loose::text(h, "host"), colGold);
  p.label(fmt::format("{} cores - {} instances", loose::whole<int>(h, "cpus"), loose::whole<int>(h, "instances")), colDim);
  const double cpu = loose::number(h, "cpu_pct");
  p.label(fmt::format("CPU {:.0f}%", cpu), colText);
  p.meter(cpu / 100, 120, loadColour(cpu / 100));
  const double total = loose::number(h, "mem_total"), avail = loose::number(h, "mem_avail");
  p.label("Memory " + bytesFmt(total - avail) + " of " + bytesFmt(total), colText);
  const double used = total > 0 ? 1 - avail / total : 0;
  p.meter(used, 120, loadColour(used));
  p.nl();
}

const std::vector<opt>& kindOpts() {
  static const std::vector<opt> o{{"", "All events"}, {"slow", "Slow (over 10 s)"}, {"capacity", "Capacity (over 80%)"}};
  return o;
}

// The events filter chosen: one of the drop-down's values, else all kinds.
std::string kindChoice() {
  std::string k = kit.choice("sv.evkind");
  for (const opt& o : kindOpts())
    if (o.v == k) return k;
  return "";
}

void moduleEvents(pane& p, const json& m) {
  p.nl();
  p.label(roleName(loose::text(m, "role")), colGold);
  const int slow = loose::whole<int>(m, "slow"), cap = loose::whole<int>(m, "capacity");
  p.tag(fmt::format("{} slow", slow), slow > 0 ? colGold : colDim);
  p.tag(fmt::format("{} over 80%", cap), cap > 0 ? colGold : colDim);
  p.nl();
  const json& evs = loose::at(m, "events");
  if (!evs.is_array() || evs.empty()) {
    p.dim("No lines of this kind.");
    return;
  }
  std::vector<trow> rows;
  rows.reserve(evs.size());
  for (const json& e : evs) {
    const eventLook look = eventCells(e);
    trow r;
    r.cells = {{fmtMs(loose::number(e, "at"))},
               {look.kind, look.colour},
               {loose::text(e, "what")},
               {loose::text(e, "name") + " - " + loose::text(e, "host")},
               {look.size},
               {loose::text(e, "detail")}};
    rows.push_back(std::move(r));
  }
  p.table({"When", "Event", "What", "Server", "Size", "Detail"}, {0.16, 0.13, 0.14, 0.20, 0.17, 0.20}, rows);
}

}  // namespace

// ---- the parts ----

std::string eventsPath(std::string_view kind) {
  if (kind.empty()) return "/api/admin/monitor/events";
  return "/api/admin/monitor/events" + auth::query({{"kind", kind}});
}

std::string instancePath(std::string_view id) { return "/api/admin/monitor/instance" + auth::query({{"id", id}}); }

std::vector<roleGroup> groupByRole(const json& overview) {
  std::vector<roleGroup> groups;
  for (const json& r : ja(loose::at(overview, "roles"))) {
    const std::string role = loose::text(r, "role");
    if (std::none_of(groups.begin(), groups.end(), [&](const roleGroup& g) { return g.role == role; }))
      groups.push_back(roleGroup{role, roleName(role), {}});
  }
  // An instance of a role that "roles" does not list has no heading to go under.
  const json& all = loose::at(overview, "instances");
  if (all.is_array())
    for (const json& i : all)
      for (roleGroup& g : groups)
        if (g.role == loose::text(i, "role")) g.instances.push_back(&i);
  std::erase_if(groups, [](const roleGroup& g) { return g.instances.empty(); });
  return groups;
}

RGBA statusColour(std::string_view status) {
  if (status == "up") return colGood;
  if (status == "stale") return colGold;
  if (status == "down") return colBad;
  return colDim;
}

RGBA flagColour(std::string_view level) {
  if (level == "bad") return colBad;
  if (level == "warn") return colGold;
  return colDim;
}

RGBA loadColour(double fraction) { return fraction >= 0.9 ? colBad : fraction >= 0.7 ? colGold : colGood; }

eventLook eventCells(const json& ev) {
  eventLook l;
  const double value = loose::number(ev, "value");
  const bool open = loose::at(ev, "open") == json(true);
  if (loose::text(ev, "type") == "slow") {
    l.kind = "slow";
    l.colour = colGold;
    l.size = durFmt(value);
    return l;
  }
  l.kind = open ? "over 80% - now" : "over 80%";
  l.colour = open ? colBad : colDim;
  l.size = fmt::format("peak {:.0f}%", value);
  if (const double end = loose::number(ev, "end"); end > 0)
    l.size += ", lasted " + durFmt((end - loose::number(ev, "at")) / 1000);
  else if (!open)
    l.size += ", end unknown";
  return l;
}

// ---- loading ----

serversTab::serversTab() {
  // Every 5 s, after a failure as well.
  ov.period = ov.longest = std::chrono::seconds(5);
  ev.period = ov.period;
  det.period = ov.period;
}

void serversTab::tick(adminScene& s) {
  // The poller's 5 s wait and no call of the
  // console under way: a slow server never gets a pile of reloads.
  if (s.pending == 0 && ov.due(poller::clock::now(), kOverviewPath)) load(s);
}

void serversTab::load(adminScene& s) {
  const auto now = poller::clock::now();
  const std::uint64_t n = ov.begin(now, kOverviewPath);
  auto alive = std::weak_ptr<char>(s.life);
  s.callT(kMonitorTimeout, "GET", kOverviewPath, std::nullopt, [this, &s, n, alive](adminReply r) {
    if (alive.expired() || !ov.accept(n, r.has_value())) return;
    if (!r) {
      overview.reset();
      note = adminError(r.error());
      return;
    }
    overview = std::move(*r);
    note.clear();
    // The page follows the list's rhythm; a detail still on its way for the
    // same instance is not asked for twice.
    if (!sel.empty() && !(det.busy && det.key == instancePath(sel))) loadDetail(s);
  });
  const std::string path = eventsPath(kindChoice());
  const std::uint64_t m = ev.begin(now, path);
  s.callT(kMonitorTimeout, "GET", path, std::nullopt, [this, m, alive](adminReply r) {
    if (alive.expired() || !ev.accept(m, r.has_value())) return;
    events.clear();
    if (!r) {
      evNote = adminError(r.error());
      return;
    }
    evNote.clear();
    for (const json& mod : ja(loose::at(*r, "modules"))) events.push_back(mod.is_object() ? mod : json::object());
  });
}

void serversTab::loadDetail(adminScene& s) {
  const std::string id = sel;
  const std::string path = instancePath(id);
  const std::uint64_t n = det.begin(poller::clock::now(), path);
  s.callT(kMonitorTimeout, "GET", path, std::nullopt,
          [this, id, n, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // A late answer for an instance no longer selected never shows.
            if (alive.expired() || !det.accept(n, r.has_value()) || id != sel) return;
            if (!r) {
              detErr = adminError(r.error());
              detail.reset();
              return;
            }
            detErr.clear();
            setDetail(std::move(*r));
          });
}

// ---- drawing ----

void serversTab::draw(adminScene& s, Image& dst, rect area) {
  const double lw = std::min(640.0, area.w * 0.46);
  auto split = splitView(
      s, dst, !sel.empty(), "Servers",
      [this] {
        sel.clear();
        detail.reset();
      },
      area, lw);
  if (split.showList) drawList(s, dst, split.list);
  if (split.showPage) drawDetail(s, dst, split.page);
}

void serversTab::drawList(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "sv.list", r);
  if (!overview) {
    if (note.empty() || note == kNotConfigured) {
      p.dim("Loading...");
    } else {
      p.textBlockW(note, 14, colBad, p.w);
      p.dim("If no monitoring service is set up yet: start dezor, give every server -monitor-url and "
            "-monitor-key-file, and give this login server -monitor-read-url and -monitor-read-key-file. See "
            "docs/MONITORING.md.");
    }
    p.end();
    return;
  }
  const json& o = *overview;
  summaryTags(p, loose::at(o, "summary"));
  p.dim("updated " + clockOfDay(loose::number(o, "now")));
  for (const json& h : ja(loose::at(o, "hosts"))) hostRow(p, h);

  const json& all = loose::at(o, "instances");
  if (!all.is_array() || all.empty()) {
    p.dim("No server has reported yet.");
  } else {
    for (const roleGroup& g : groupByRole(o)) {
      p.h3(g.title);
      for (const json* i : g.instances) card(s, p, *i);
    }
  }

  p.h3("Events");
  p.dim("Tasks that took over 10 s, and servers or machines that went over 80% CPU or memory, by server module.");
  p.nl();
  // Another choice (by the drop-down, or kept from before) loads at once.
  p.dropdown("sv.evkind", "Show", kindOpts(), "");
  if (ev.asked && eventsPath(kindChoice()) != ev.key) load(s);
  p.nl();
  if (!evNote.empty() && evNote != kNotConfigured)
    p.dim(evNote);
  else if (events.empty())
    p.dim("Nothing logged yet: no task has taken over 10 s and no server has gone over 80%.");
  for (const json& m : events) moduleEvents(p, m);
  p.end();
}

void serversTab::card(adminScene& s, pane& p, const json& inst) {
  p.nl();
  const double top = p.cy;
  const std::string status = loose::text(inst, "status");
  p.tag(status, statusColour(status));
  p.label(loose::text(inst, "name"), colText);
  p.label(loose::text(inst, "addr") + "  " + loose::text(inst, "host"), colDim);
  for (const json& f : ja(loose::at(inst, "flags"))) p.tag(loose::text(f, "text"), flagColour(loose::text(f, "level")));
  if (status == "down") {
    p.label("last heard " + durFmt(loose::number(inst, "silent_s")) + " ago", colDim);
  } else {
    p.nl();
    const double cpu = loose::number(inst, "cpu"), cores = loose::number(inst, "cores");
    p.label("CPU " + num1(cpu) + " cores", colText);
    const double share = cores > 0 ? cpu / cores : 0;
    p.meter(share, 90, loadColour(share));
    p.spark(floats(loose::at(inst, "spark")), 80);
    p.label("Mem " + bytesFmt(loose::number(inst, "mem")), colText);
    const double err = loose::number(inst, "err_rps");
    std::string req = "Req " + rateFmt(loose::number(inst, "rps")) + "/s";
    req += err > 0 ? " (" + rateFmt(err) + " failing/s)" : " p95 " + msFmt(loose::number(inst, "p95_ms"));
    p.label(req, colText);
    p.label("Up " + durFmt(loose::number(inst, "uptime_s")), colDim);
  }
  p.nl();
  const std::string id = loose::text(inst, "id");
  const rect area = p.abs(-p.ind, top - p.cy, p.w, p.cy - top);
  if (!id.empty() && id == sel && p.vis(area))
    strokeRect(p.dst, area.x - 4, area.y - 2, area.w + 8, area.h + 2, 1, colGold);
  if (kit.recording) kit.note("sv.card." + id, area);
  if (p.hit(area)) {
    sel = id;
    kit.resetScroll("sv.det");
    detail.reset();
    loadDetail(s);
  }
  p.gap(4);
}

// ---- wiring ----

void installServersTab() {
  addAreaRecords([](adminScene& s) {
    s.servers = std::make_shared<serversTab>();
    // Each console starts the Servers page's history at its default range.
    kit.setChoice("sv.range", "900");
  });
  adminTabs[tabServers] = {[](adminScene& s) {
                             if (s.servers) s.servers->load(s);
                           },
                           [](adminScene& s) {
                             if (s.servers) s.servers->tick(s);
                           },
                           [](adminScene& s, Image& dst, rect area) {
                             if (s.servers) s.servers->draw(s, dst, area);
                           }};
}

}  // namespace qm::desk
