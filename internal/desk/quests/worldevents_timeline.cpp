// The newspaper's tabs, the timeline of scheduled steps, and the coming
// events with their seen marks and announcement pages.
#include <algorithm>
#include <cctype>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Cuts blanks and line ends from both ends. Text of nothing but blanks gives an empty string,
// which callers use as their "nothing to show" test. The end index is inclusive, hence the +1: for
// " ab " the bounds are 1 and 2, so two characters are copied.
std::string stepTrimmed(std::string_view t) {
  const auto b = t.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = t.find_last_not_of(" \t\r\n");
  return std::string(t.substr(b, e - b + 1));
}

std::string stepZones(const json& zones) {
  std::string out;
  for (const auto& z : ja(zones)) out += (out.empty() ? "" : ", ") + std::to_string(wholeOf(jn(z)));
  return out;
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for a
// negative char, which bytes of non-ASCII text can be.
std::string stepUpper(std::string t) {
  for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// An empty or absent headline falls back to the step's name.
std::string stepTitle(const json& step) {
  std::string t = inv::str(step, "headline");
  return t.empty() ? inv::str(step, "name") : t;
}

}  // namespace

void drawEventTabs(playScene& s, pane& p) {
  eventsState& e = eventsOf(s);
  // The highlight is chosen before the click is handled, so a newly picked tab lights up on the
  // next draw.
  if (p.button(lang::T("worldevents.newspaper"), true, e.tab == 0 ? "good" : "")) e.tab = 0;
  if (p.button(lang::T("worldevents.timeline"), true, e.tab == 1 ? "good" : "")) e.tab = 1;
  p.gap(4);
}

// Returns copies in time order, leaving the shared list in eventsState as it was. A zone of 0 or
// less turns the filter off.
std::vector<json> timelineSteps(playScene& s, int zone) {
  std::vector<json> out;
  for (const auto& st : eventsOf(s).up) {
    if (zone > 0) {
      const json zs = ja(inv::key(st, "zones"));
      // A step that lists no zones concerns the whole world and passes for every zone. With zones
      // 3 and 5 listed, zone 5 keeps the step and zone 4 drops it.
      bool in = zs.empty();
      for (const auto& z : zs) in = in || wholeOf(jn(z)) == zone;
      if (!in) continue;
    }
    out.push_back(st);
  }
  // The stable sort keeps steps with the same at_ms in their incoming order, so rows do not swap
  // places between draws.
  std::stable_sort(out.begin(), out.end(),
                   [](const json& a, const json& b) { return inv::num(a, "at_ms") < inv::num(b, "at_ms"); });
  return out;
}

void drawTimeline(playScene& s, pane& p, int zone) {
  p.text(stepUpper(lang::T("worldevents.timeline")), 26, colGold);
  p.dim(lang::T("worldevents.timeline_intro"));
  const std::vector<json> steps = timelineSteps(s, zone);
  if (steps.empty()) {
    p.gap(10);
    p.text(lang::T("worldevents.nothing_is_scheduled"), 14, colText);
    return;
  }
  p.gap(6);
  // Read once, so that all rows count down from the same moment.
  const int64_t now = eventsWallMs();
  for (const auto& st : steps) {
    p.nl();
    // The row's start in screen coordinates: pane origin plus cursor, less the scroll offset. It
    // is taken before the text, because the row's height is known only once its wrapped blocks
    // have moved the cursor.
    const double top = p.r.y + p.cy - p.sc->y;
    p.ind += 30;
    const double w = p.w - 30;
    p.textBlockW(showWeekDayClock(inv::num(st, "at_ms")) + "   " +
                     lang::T("worldevents.in_s", untilWords(inv::num(st, "at_ms"), now)),
                 15, colGold, w);
    p.textBlockW(inv::str(st, "what"), 14, colText, w);
    const json zs = ja(inv::key(st, "zones"));
    p.textBlockW(inv::str(st, "name") + "  -  " +
                     (zs.empty() ? lang::T("worldevents.the_whole_world")
                                 : lang::T("worldevents.zone_s", stepZones(zs))),
                 13, colDim, w);
    // Headline and overall end belong to the event as a whole, so they appear on its first step
    // only instead of on each one.
    const bool first = inv::yes(st, "first");
    if (const std::string h = stepTrimmed(inv::str(st, "headline")); first && !h.empty()) p.textBlockW(h, 13, colDim, w);
    std::vector<std::string> more;
    if (inv::yes(st, "recurs")) {
      more.push_back(lang::T("worldevents.comes_round_again"));
      // The duration is multiplied by 60 before formatting: 90 is passed on as 5400. Zero or
      // absent adds nothing.
      if (const int64_t d = inv::num(st, "duration"); d > 0) more.push_back(lang::T("worldevents.open_for_s", fmtDur(d * 60)));
    }
    if (const int64_t end = inv::num(st, "ends_ms"); end > 0 && first)
      more.push_back(lang::T("worldevents.the_whole_event_ends_s", showWeekDayClock(end)));
    if (!more.empty()) {
      std::string t;
      for (const auto& m : more) t += (t.empty() ? "" : "  -  ") + m;
      p.textBlockW(t, 13, colDim, w);
    }
    // Undoes the indent added at the top of the row; without it each row would sit 30 further
    // right than the last.
    p.ind -= 30;
    p.nl();
    const double bottom = p.r.y + p.cy - p.sc->y;
    // The line and square are painted straight onto the target, so rows wholly outside the pane
    // are skipped unless paneShowAll is set. The 6 added to the height carries the line into the
    // gap below, towards the next row.
    if (paneShowAll || (top < p.r.y + p.r.h && bottom > p.r.y)) {
      const double left = p.r.x + 14;
      fillRect(p.dst, left + 11, top, 2, bottom - top + 6, colLine);
      fillRect(p.dst, left + 6, top + 4, 12, 12, colGold);
    }
    p.gap(8);
  }
}

// ---- coming events ----

std::vector<comingEvent> comingEvents(playScene& s, int zone) {
  const eventsState& e = eventsOf(s);
  std::vector<std::string> running;
  for (const auto& ev : e.list) running.push_back(inv::str(ev, "id"));
  std::vector<comingEvent> out;
  for (const auto& st : timelineSteps(s, zone)) {
    const std::string id = inv::str(st, "event");
    if (!inv::yes(st, "first") || id.empty() || std::count(running.begin(), running.end(), id)) continue;
    if (const json& d = inv::key(st, "details"); d.is_null()) continue;
    comingEvent c{id, st, inv::num(st, "at_ms"), {}};
    for (const auto& z : ja(inv::key(st, "zones"))) c.zones.push_back(wholeOf<int>(jn(z)));
    out.push_back(std::move(c));
  }
  return out;
}

// Reads the saved marks on first use and then answers from memory, since the drawing code asks on
// each draw. The flag is raised before the load, so the preferences are read no more than once for
// this state.
const std::map<std::string, int64_t>& eventsSeen(playScene& s) {
  eventsState& e = eventsOf(s);
  if (!e.seenLoaded) {
    e.seenLoaded = true;
    e.seen.clear();
    if (s.g) e.seen = loadPrefs(s.g->cfg.StateDir).EventsSeen;
  }
  return e.seen;
}

// The mark holds the start time that was seen, not just a yes. If an event seen at 1000 moves to
// 2000, the two differ and it counts as new again. A missing mark compares as 0.
bool eventUnseen(playScene& s, const comingEvent& c) {
  const auto& seen = eventsSeen(s);
  auto it = seen.find(markKey(s, c.id));
  return (it == seen.end() ? 0 : it->second) != c.atMS;
}

void markEventSeen(playScene& s, const comingEvent& c) {
  // The event page calls this on each draw; this early return keeps it from rewriting the
  // preferences every time.
  if (!eventUnseen(s, c)) return;
  const std::string key = markKey(s, c.id);
  eventsOf(s).seen[key] = c.atMS;
  if (!s.g) return;
  // The record is loaded afresh before the one mark is added, so other settings saved in the
  // meantime survive.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.EventsSeen[key] = c.atMS;
  p.save(s.g->cfg.StateDir);
}

// Zone 0 makes the dot cover the whole world, whatever zone the newspaper is showing.
bool eventsDot(playScene& s) {
  for (const auto& c : comingEvents(s, 0))
    if (eventUnseen(s, c)) return true;
  return false;
}

namespace {

std::string stepStarts(const comingEvent& c, int64_t now) {
  return lang::T("worldevents.starts_s_in_s", showWeekDayClock(c.atMS), untilWords(c.atMS, now));
}

}  // namespace

void drawComing(playScene& s, pane& p, int zone) {
  const std::vector<comingEvent> list = comingEvents(s, zone);
  if (list.empty()) return;
  p.gap(14);
  p.text(stepUpper(lang::T("worldevents.coming_up")), 20, colGold);
  p.dim(lang::T("worldevents.coming_intro"));
  const int64_t now = eventsWallMs();
  for (const auto& c : list) {
    p.gap(8);
    // Only notes the chosen id; drawComingPage finds the event from it. Listing an event does not
    // mark it seen, opening its page does.
    if (p.link(stepTitle(c.step))) eventsOf(s).detail = c.id;
    p.nl();
    p.dim((eventUnseen(s, c) ? lang::T("worldevents.new") + "  -  " : std::string()) + stepStarts(c, now));
  }
}

void drawComingPage(playScene& s, pane& p, int zone) {
  eventsState& e = eventsOf(s);
  std::optional<comingEvent> found;
  // Searches all zones, so a change of the zone filter does not close an open page.
  for (auto& c : comingEvents(s, 0))
    if (c.id == e.detail) {
      found = std::move(c);
      break;
    }
  // An event that has begun running or left the schedule is no longer found. The stale id is
  // cleared and the newspaper drawn in its place.
  if (!found) {
    e.detail.clear();
    drawGazette(s, p, zone);
    return;
  }
  if (p.button(lang::T("worldevents.back_to_the_newspaper"))) {
    e.detail.clear();
    return;
  }
  markEventSeen(s, *found);
  const json& st = found->step;
  p.gap(6);
  p.text(stepUpper(lang::T("worldevents.announced_event")), 13, colGold);
  p.h3(stepTitle(st));
  const json zs = ja(inv::key(st, "zones"));
  p.dim(lang::T("worldevents.event_s", inv::str(st, "name")) + "  -  " +
        (zs.empty() ? lang::T("worldevents.the_whole_world") : lang::T("worldevents.in_zone_s", stepZones(zs))));
  p.gap(4);
  p.text(stepStarts(*found, eventsWallMs()), 14, colText);
  if (const int64_t end = inv::num(st, "ends_ms"); end > 0)
    p.text(lang::T("worldevents.ends_s", showWeekDayClock(end)), 14, colText);
  p.gap(6);
  const json d = jm(inv::key(st, "details"));
  bool told = false;
  if (const std::string t = stepTrimmed(inv::str(d, "text")); !t.empty()) {
    std::size_t at = 0;
    // Prints line by line and skips blank ones: "a\n\nb" gives two rows. The text is trimmed, so
    // it cannot end in a line break, and the last line leaves through the break below.
    while (at <= t.size()) {
      const std::size_t nl = t.find('\n', at);
      const std::string line = t.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      if (!stepTrimmed(line).empty()) p.text(line, 14, colText);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    p.gap(4);
    told = true;
  }
  if (const json fx = ja(inv::key(d, "effects")); !fx.empty()) {
    p.label(lang::T("worldevents.what_it_does"), colGold);
    p.nl();
    for (const auto& f : fx) p.text("- " + js(f), 14, colText);
    told = true;
  }
  if (const json sc = ja(inv::key(d, "scores")); !sc.empty()) {
    p.gap(4);
    p.label(lang::T("worldevents.event_score"), colGold);
    p.nl();
    for (const auto& x : sc) p.text("- " + js(x), 14, colText);
  } else if (!told) {
    p.text(lang::T("worldevents.no_description_yet"), 14, colText);
  }
  // Points into e.up to avoid copies, so that list must not change before the rows are drawn.
  std::vector<const json*> steps;
  for (const auto& x : e.up)
    if (inv::str(x, "event") == found->id) steps.push_back(&x);
  // A lone "Begins" step would only repeat the start time shown above, so the section needs a
  // second step or a different one. At most 12 rows are drawn.
  if (steps.size() >= 2 || (steps.size() == 1 && inv::str(*steps[0], "what") != "Begins")) {
    p.gap(8);
    p.label(lang::T("worldevents.what_happens_and_when"), colGold);
    p.nl();
    for (std::size_t i = 0; i < steps.size() && i < 12; ++i)
      p.text(showWeekDayClock(inv::num(*steps[i], "at_ms")) + "  -  " + inv::str(*steps[i], "what"), 14, colText);
  }
}

}  // namespace qm::desk
