/*
 * Reads, changes and draws a world's stages around one shared record, stagesState. A read or a
 * successful change replaces its document whole, and the list is drawn afresh from that document
 * each frame. Buttons send a change through stagePost, which marks the record busy and so greys
 * the buttons until the reply. The text functions turn one stage or run into words without
 * touching the record.
 */
#include "internal/desk/console/events/stagelist.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/select.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/picker.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kStagesTimeout{45};

// False for null, for anything that is not an object and for {}, so a missing schedule or end
// counts as none.
bool anyMember(const json& o) { return o.is_object() && !o.empty(); }

std::string joinWith(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The date must lie strictly ahead: at begin_ms itself the stage counts as begun. Both the
// switch-off and the delete question use this to decide on the mail notice.
bool stageNotBegun(const json& stage, std::int64_t nowMs) {
  return inv::yes(stage, "enabled") && loose::list(stage, "triggers").empty() && nowMs < loose::exactWhole(stage, "begin_ms");
}

std::string stageNodeTag(const json& stage, std::int64_t nowMs) {
  if (!inv::yes(stage, "enabled")) return "OFF";
  // Triggers play no part here, so a stage with triggers and a date ahead reads SCHEDULED although
  // stageNotBegun is false for it.
  if (nowMs < loose::exactWhole(stage, "begin_ms")) return "SCHEDULED";
  return "ON";
}

// ---- the calls ----

void loadStages(adminScene& s, worldsTab& t, const std::string& world) {
  stagesState& st = stagesOf(t);
  auto path = worldCallPath(world, "/stages");
  if (!path) {
    // No request goes out on this path, so the error is filed under the world at once and busy is
    // left alone.
    st.world = world;
    st.err = "This world's id cannot be asked for.";
    return;
  }
  st.busy = true;
  // The number n travels with the request; comparing it with loads.seq in the reply tells whether
  // a newer read has begun since.
  const std::uint64_t n = st.loads.begin(poller::clock::now(), world);
  // Held weakly so that a pending reply does not keep the record alive. The reply first checks
  // s.life, then this record, and only then uses t.
  std::weak_ptr<stagesState> mine = t.stg;
  s.callT(kStagesTimeout, "GET", *path, std::nullopt,
          [&t, world, n, mine, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            auto rec = mine.lock();
            if (!rec) return;
            // A newer read is under way: it will clear busy and bring the data.
            if (n != rec->loads.seq) return;
            // Cleared before the checks below, so a reply for a world no longer selected still
            // ends the wait while its data is dropped.
            rec->busy = false;
            if (!rec->loads.accept(n, r.has_value()) || t.sel != world) return;
            rec->world = world;
            // A failed read sets only the error; the document from an earlier read stays in place.
            if (!r) {
              rec->err = adminError(r.error());
              return;
            }
            rec->data = *r;
            rec->err.clear();
          });
}

void stagePost(adminScene& s, worldsTab& t, const std::string& world, json body, std::string done,
               std::function<void()> after) {
  stagesState& st = stagesOf(t);
  auto path = worldCallPath(world, "/stages");
  if (!path) {
    st.msg = "This world's id cannot be asked for.";
    st.bad = true;
    return;
  }
  st.busy = true;
  // The small function handed to posted picks the busy flag, message and colour flag of this
  // record, so the outcome lands in the same status line the stage rows show.
  s.callT(kStagesTimeout, "POST", *path, std::move(body),
          posted(t.stg, [](stagesState& rec) { return postLine{&rec.busy, &rec.msg, &rec.bad}; }, std::move(done),
                 [after = std::move(after)](stagesState& rec, const json& r) {
                   // Stored before after runs, so the follow-up already sees the new document.
                   rec.data = r;
                   if (after) after();
                 }));
}

// ---- the lines of one stage ----

std::string stageWhereText(const json& stage) {
  std::vector<std::string> zones;
  for (const json& z : loose::list(stage, "zones")) zones.push_back(std::to_string(wholeOf(z)));
  return zones.empty() ? "Where: every zone" : "Where: zone " + joinWith(zones, ", ");
}

std::string stageBeginsText(const json& stage) {
  const json& trigs = loose::list(stage, "triggers");
  if (trigs.empty()) return "Begins: as soon as it is switched on (or when you start it).";
  std::vector<std::string> parts;
  // An entry that is not an object is replaced by an empty one, so the wording function is handed
  // objects only.
  for (const json& tr : trigs) parts.push_back(stageTrigWords(tr.is_object() ? tr : json::object()));
  // Only "any" joins with "or"; a missing or different match reads as "and".
  return "Begins when " + joinWith(parts, inv::str(stage, "match") == "any" ? " or " : " and ") + ".";
}

std::string stageScheduleText(const json& schedule) {
  if (!anyMember(schedule)) return "";
  std::vector<std::string> days;
  for (const json& d : loose::list(schedule, "days")) {
    // The remainder keeps the sign in C++, hence the second step: -1 gives -1, then 6 (Sat); 8
    // gives 1 (Mon). The index thus stays within 0 to 6.
    const std::int64_t n = ((wholeOf(d) % 7) + 7) % 7;
    days.push_back(stDays[std::size_t(n)]);
  }
  std::string out = "Has its effect: " + (days.empty() ? std::string("every day") : joinWith(days, ", "));
  const std::int64_t from = loose::exactWhole(schedule, "from_min"), to = loose::exactWhole(schedule, "to_min");
  // Minutes of the day split into hours and minutes: 1080 gives 18:00. Both at 0 means no hours
  // are set and none are printed. A from later than to is printed as it stands, such as 22:00 to
  // 02:00.
  if (from != 0 || to != 0) out += fmt::format(", {:02d}:{:02d} to {:02d}:{:02d} UTC", from / 60, from % 60, to / 60, to % 60);
  return out + ".";
}

std::string runLineText(const json& run, const json& stage) {
  const std::string w =
      fmt::format("Zone {}: since {}", loose::exactWhole(run, "zone"), fmtMs(double(loose::exactWhole(run, "started_ms"))));
  if (inv::yes(run, "active")) {
    // The goals come from the stage, the counts from the run. A goal of 0 or less leaves its count
    // out, so a running stage without goals shows only zone and start.
    const json& end = inv::key(stage, "end");
    std::string out = "ON in " + w;
    if (loose::exactWhole(end, "kills") > 0) out += fmt::format("; kills {} of {}", loose::exactWhole(run, "kills"), loose::exactWhole(end, "kills"));
    if (loose::exactWhole(end, "conquests") > 0)
      out += fmt::format("; castles taken {} of {}", loose::exactWhole(run, "conquests"), loose::exactWhole(end, "conquests"));
    return out;
  }
  // An ended run shows both counts whether or not the stage had goals for them.
  return fmt::format("Ended in {}, {}; kills {}, castles taken {}", w, inv::str(run, "why"), loose::exactWhole(run, "kills"),
                     loose::exactWhole(run, "conquests"));
}

std::string runEmpireText(const json& e) {
  const std::int64_t place = loose::exactWhole(e, "place");
  return fmt::format("Empire [{}] {}: {} event points from {} member(s){}", inv::str(e, "tag"), inv::str(e, "name"),
                     loose::exactWhole(e, "points"), loose::exactWhole(e, "members"), place > 0 ? fmt::format(", place {}", place) : "");
}

std::vector<trow> runPlayerRows(const json& run) {
  std::vector<trow> rows;
  for (const json& pl : loose::list(run, "players")) {
    // Stops once 25 rows exist; players keep the order of the document, so the ones shown are the
    // first in it.
    if (rows.size() == kRunPlayersShown) break;
    const std::string name = inv::str(pl, "name");
    const std::int64_t place = loose::exactWhole(pl, "place");
    auto n = [&](const char* k) { return cell{.t = std::to_string(loose::exactWhole(pl, k))}; };
    // The order of these ten cells must match the headings and widths in drawStageRun. A player
    // without a name is shown by number, such as #5001, and a place of 0 as "-".
    rows.push_back({.cells = {cell{.t = name.empty() ? "#" + std::to_string(loose::exactWhole(pl, "player")) : name},
                              n("points"), cell{.t = place > 0 ? std::to_string(place) : "-"}, n("kills"),
                              n("conquests"), n("bonus_xp"), n("bonus_energy"), n("moves"), n("trains"),
                              n("settlers")}});
  }
  return rows;
}

std::string stageDeleteQuestion(const json& stage, std::int64_t nowMs) {
  std::string q = "Delete the stage \"" + inv::str(stage, "name") + "\"?\n\nIts runs are ended and its counts are gone.";
  if (stageNotBegun(stage, nowMs)) q += std::string("\n\n") + kMailNotice;
  return q;
}

// ---- the list ----

namespace {

void drawStageRun(stagesState& st, pane& p, const json& run, const json& stage) {
  const std::string line = runLineText(run, stage);
  p.textBlock(line, 14, inv::yes(run, "active") ? colGood : colDim);
  const json& players = inv::key(run, "players");
  if (players.is_array() && !players.empty()) {
    const std::string fold = "stg.runp." + inv::str(run, "id");
    // A reference into the kit's own store, keyed by the run, so the fold outlasts this frame and
    // the replacing of the document.
    bool& open = kit.open[fold];
    // The count is of all the run's players while the table stops at 25: with 40 players the
    // button says 40. A click takes effect in this same frame, since open is tested again below.
    if (notedButton(p, open ? "Hide the players" : fmt::format("Players ({})...", players.size()), fold)) open = !open;
    p.nl();
    if (open) {
      // Whatever the table's height is taken to depend on is in the key: run, number of players
      // and pane width. A run "a1" with 40 players at width 812.6 gives "a1:40:812"; a change in
      // any part leads to a fresh measurement.
      const std::string key = fmt::format("{}:{}:{}", inv::str(run, "id"), players.size(), int(p.w));
      auto known = st.runTableH.find(key);
      const double top = p.cy;
      // A table known to lie out of view is replaced by a gap of its measured height, which spares
      // building the rows and keeps everything below in position. The first drawing has no height
      // yet and must draw in full.
      if (known != st.runTableH.end() && !p.vis(p.abs(0, 0, p.w, known->second))) {
        p.gap(known->second);
      } else {
        p.table({"Player", "Event score", "Place", "Kills", "Castles", "Bonus XP", "Bonus energy", "Moves", "Trainings",
                 "Settlers"},
                {0.18, 0.11, 0.07, 0.07, 0.08, 0.10, 0.11, 0.07, 0.11, 0.10}, runPlayerRows(run));
        // The cursor's advance over the table is its height, so nothing else may be drawn between
        // taking top and this line.
        st.runTableH[key] = p.cy - top;
      }
      for (const json& e : loose::list(run, "empires")) p.dim(runEmpireText(e));
    }
  }
  p.nl();
}

void drawOneStage(adminScene& s, worldsTab& t, pane& p, const std::string& world, const json& stage,
               std::int64_t nowMs) {
  stagesState& st = stagesOf(t);
  const std::string id = inv::str(stage, "id");
  const std::string kind = stageKind(stage);
  // Opens the box that endBox closes at the end; an early return between the two would leave it
  // open.
  boxMark node = p.beginNode(kind, inv::str(stage, "name"), stageNodeTag(stage, nowMs));
  if (const std::string h = inv::str(stage, "headline"); !h.empty()) p.dim("Headline: " + h);
  const bool on = inv::yes(stage, "enabled");
  // This tag shows the switch alone, so a stage whose node reads SCHEDULED carries ON here.
  p.tag(on ? "ON" : "OFF", on ? colGood : colBad);
  if (inv::yes(stage, "repeat")) p.tag("repeats", colDim);
  p.nl();
  p.gap(6);
  p.body(stageWhereText(stage));
  p.body(stageBeginsText(stage));
  for (const json& a : loose::list(stage, "actions"))
    p.textBlock("- " + stageActWords(a.is_object() ? a : json::object()), 14, colText);
  if (const json& end = inv::key(stage, "end"); anyMember(end)) p.body("Ends " + stageEndWords(end) + ".");
  if (const std::string sch = stageScheduleText(inv::key(stage, "schedule")); !sch.empty()) p.body(sch);
  for (const json& run : loose::list(st.data, "runs"))
    if (inv::str(run, "stage") == id) drawStageRun(st, p, run, stage);

  // A moderator reads the stages; what would change them stays greyed.
  const bool idle = !st.busy && changesWorld(s, world);
  // idle is also false while any read or change is under way, so no second change can be started
  // from the list before the first is answered.
  if (notedButton(p, "Edit...", "stg.edit." + id, idle)) openEvent(s, t, kind, &stage);
  if (notedButton(p, on ? "Switch off" : "Switch on", "stg.switch." + id, idle)) {
    json body = {{"action", on ? "disable" : "enable"}, {"id", id}};
    // Only switching off a stage still ahead of its date asks first; every other switch is posted
    // at once.
    if (on && stageNotBegun(stage, nowMs)) {
      // The answer comes in a later frame, when the stage may have been replaced by a reply.
      // World, id and body are therefore copied, and the record is fetched again through t.
      confirm(kMailNotice, "OK", "", [&s, &t, world, id, body] {
        stagesOf(t).msgAt = id;
        stagePost(s, t, world, body, "Done.");
      });
    } else {
      st.msgAt = id;
      stagePost(s, t, world, body, "Done.");
    }
  }
  // One box above the list serves Start and Stop of every stage; its number is read anew at each
  // drawing.
  const std::int64_t zone = atoiOr0(kit.value("stg.zone"));
  // Start needs the stage switched on. Stop does not, so a run can still be stopped once its stage
  // is off.
  if (notedButton(p, "Start now", "stg.start." + id, idle && on, "good")) {
    st.msgAt = id;
    stagePost(s, t, world, {{"action", "start"}, {"id", id}, {"zone", zone}}, "Started.");
  }
  if (notedButton(p, "Stop", "stg.stop." + id, idle, "danger")) {
    st.msgAt = id;
    stagePost(s, t, world, {{"action", "stop"}, {"id", id}, {"zone", zone}}, "Stopped.");
  }
  if (notedButton(p, "Delete...", "stg.delete." + id, idle, "danger"))
    confirm(stageDeleteQuestion(stage, nowMs), "Delete", "danger", [&s, &t, world, id] {
      // Once the stage has no row left its outcome stands at the list's top.
      stagesOf(t).msgAt = id;
      stagePost(s, t, world, {{"action", "delete"}, {"id", id}}, "The stage was deleted.");
    });
  p.nl();
  // The record holds a single message, and msgAt names the stage it is drawn under. Each button
  // therefore sets msgAt before posting.
  if (st.msgAt == id) p.status(st.msg, st.bad);
  p.endBox(node);
}

}  // namespace

void drawStageList(adminScene& s, worldsTab& t, pane& p, const std::string& world) {
  stagesState& st = stagesOf(t);
  p.dim(
      "A boon event does things in a zone when it begins, until it ends or you stop it. A zone it ran in does not run "
      "it again unless the event repeats.");
  p.kv("World age", fmt::format("{:.1f} days", jn(inv::key(st.data, "age_days"))));
  p.nl();
  p.input("stg.zone", "Zone for Start and Stop (empty: every zone of the stage)", 420, 6);
  p.nl();
  p.gap(6);
  const json& defs = loose::list(st.data, "defs");
  // The world's age and the zone box are already drawn by now, so they show even with no stages.
  if (defs.empty()) {
    p.dim("No boon event yet.");
    return;
  }
  // Replies replace the document only between frames (the event queue), so
  // the stages are drawn from it as it stands.
  const std::int64_t now = consoleNowMs();
  // Static because drawOneStage takes a reference: an entry that is not an object is drawn as this
  // empty stage, and proper entries are passed without a copy.
  static const json empty = json::object();
  for (const json& stage : defs) drawOneStage(s, t, p, world, stage.is_object() ? stage : empty, now);
}

}  // namespace qm::desk
