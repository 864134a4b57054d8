// An event's kind, its card in the newspaper and its own page.
#include <algorithm>
#include <cctype>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/store/memberoffer.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Text made up wholly of the characters in ws, and empty text as well, gives an empty string; the
// callers use that as their test for a blank line.
std::string pageTrimmed(std::string_view t, const char* ws = " \t\r\n") {
  const auto b = t.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = t.find_last_not_of(ws);
  return std::string(t.substr(b, e - b + 1));
}

// Splits at each newline and keeps blank lines. Empty text still gives one empty line and "a\n"
// gives "a" and "", so callers skip the blanks themselves.
std::vector<std::string> pageLines(const std::string& t) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t nl = t.find('\n', at);
    out.push_back(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// Bytes of the first n code points.
std::size_t pageRuneBytes(const std::string& t, std::size_t n) {
  std::size_t i = 0;
  while (i < t.size() && n > 0) {
    // Steps over one lead byte and then over its continuation bytes (10xxxxxx), so a cut at the
    // result never splits a UTF-8 character. With fewer than n code points the whole length comes
    // back.
    ++i;
    while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

std::size_t pageRunes(const std::string& t) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, which is one for each code point.
  for (unsigned char c : t) n += (c & 0xC0) != 0x80;
  return n;
}

std::string pageZones(const json& zones) {
  std::string out;
  for (const auto& z : ja(zones)) out += (out.empty() ? "" : ", ") + std::to_string(wholeOf(jn(z)));
  return out;
}

std::string pageTitle(const json& ev) {
  const std::string h = inv::str(ev, "headline");
  return h.empty() ? inv::str(ev, "name") : h;
}

// The pointer leads into the scene's event list and holds only until that list is replaced; copy
// the event before doing anything that may load a new one.
const json* pageEvent(playScene& s, const std::string& id) {
  for (const auto& ev : eventsOf(s).list)
    if (inv::str(ev, "id") == id) return &ev;
  return nullptr;
}

}  // namespace

// The effects are joined into one text and the first match wins, so the order of the tests
// matters: an event that names both the relic and the apocalypse is "apoc". Only "surge" is
// matched in any case; "Ruined" needs its capital, so "ruined surge" ends as "boon".
eventKind eventKindOf(const json& ev) {
  std::string joined;
  for (const auto& f : ja(inv::key(ev, "effects"))) joined += (joined.empty() ? "" : " ") + js(f);
  std::string lower = joined;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](std::string_view n) { return joined.find(n) != std::string::npos; };
  if (has("Ruined Apocalypse")) return {"apoc", "THE FINAL ASSAULT"};
  if (has("Ruined Relic")) return {"relic", "RUINED RELIC"};
  if (has("King of the Hill")) return {"hill", "KING OF THE HILL"};
  if (has("Ruined") && lower.find("surge") != std::string::npos) return {"ruinedsurge", "RUINED SURGE"};
  return {"boon", "EVENT"};
}

// Takes the first line of the text that is not blank, or the first effect when there is none, then
// cuts it to one sentence and at last to 170 code points.
std::string eventSummary(const json& ev) {
  std::string t;
  for (const auto& l : pageLines(pageTrimmed(inv::str(ev, "text"))))
    if (!pageTrimmed(l).empty()) {
      t = pageTrimmed(l);
      break;
    }
  if (t.empty()) {
    const json fx = ja(inv::key(ev, "effects"));
    if (fx.empty()) return {};
    t = js(fx[0]);
  }
  // The range is in bytes and the full stop is kept: "First one. Second one." becomes "First
  // one.". A stop at the very start or past byte 169 is passed over and leaves the cutting to the
  // next step.
  if (const std::size_t dot = t.find(". "); dot != std::string::npos && dot >= 1 && dot <= 169) t = t.substr(0, dot + 1);
  // 167 code points and three dots make 170 at most. Spaces at the cut are trimmed first, so the
  // dots follow a word directly.
  if (pageRunes(t) > 170) t = pageTrimmed(t.substr(0, pageRuneBytes(t, 167)), " ") + "...";
  return t;
}

// Zone 0 stands for the whole world, and only there are zones named, up to three of them. A start
// or end time of 0 or less leaves its part out.
std::string eventMeta(const json& ev, int zone, int64_t nowMs) {
  std::vector<std::string> parts;
  if (const json zs = ja(inv::key(ev, "zones")); zone == 0 && !zs.empty() && zs.size() <= 3)
    parts.push_back(lang::T("worldevents.in_zone_s", pageZones(zs)));
  if (const int64_t st = inv::num(ev, "started_ms"); st > 0)
    parts.push_back(lang::T("worldevents.began_s", socTime(st / 1000, nowMs)));
  if (const int64_t end = inv::num(ev, "ends_ms"); end > 0)
    parts.push_back(lang::T("worldevents.ends_in_s", untilWords(end, nowMs)));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "  -  ") + p;
  return out;
}

void drawEventCard(playScene& s, pane& p, const json& ev, int zone) {
  const eventKind k = eventKindOf(ev);
  const std::string title = pageTitle(ev);
  const boxMark m = p.beginNode(k.kind, title, k.tag);
  const int64_t now = eventsWallMs();
  if (const std::string meta = eventMeta(ev, zone, now); !meta.empty()) p.dim(meta);
  if (const std::string sum = eventSummary(ev); !sum.empty()) p.text(sum, 14, colText);
  p.label(lang::T("worldevents.read_the_event"), colGold);
  p.nl();
  // Content positions become screen positions by adding the pane's top and taking off the scroll.
  // With the pane at 100, the box begun at 40, p.cy at 160 and a scroll of 30, the card's top is
  // 110 and its height 120.
  const double top = p.r.y + m.y0 - p.sc->y;
  const rect card{p.r.x + 14 + m.ind, top, m.w, p.r.y + p.cy - p.sc->y - top};
  p.endBox(m);
  if (!p.vis(card)) return;
  const auto [mx, my] = pointer();
  // The pointer must be inside the pane too, since a card half scrolled out reaches past the
  // pane's edge.
  if (card.has(mx, my) && p.r.has(mx, my)) strokeRect(p.dst, card.x - 2, card.y - 2, card.w + 4, card.h + 4, 2, colGold);
  if (kit.recording) kit.note(lang::T("worldevents.event_s", title), card);
  if (p.hit(card)) openEventPage(s, inv::str(ev, "id"));
}

void openEventPage(playScene& s, const std::string& id) {
  eventsState& e = eventsOf(s);
  e.pageID = id;
  // A fresh object for each opening, so boards and errors of the page before do not show here. It
  // must be in place before readEventBoards runs.
  e.bd = std::make_shared<eventBoards>();
  auto pop = std::make_shared<playPop>();
  pop->key = "eventpage";
  const json* ev = pageEvent(s, id);
  pop->title = ev && !inv::str(*ev, "name").empty() ? inv::str(*ev, "name") : lang::T("worldevents.the_event");
  // The draw function keeps a bare pointer to the scene, so it must not outlive it. It holds no
  // event: drawEventPage looks that up by e.pageID in each frame and so notices when the event is
  // over.
  playScene* sp = &s;
  pop->draw = [sp](pane& pn) { drawEventPage(*sp, pn); };
  s.pop = std::move(pop);
  readEventBoards(s);
}

void drawEventPage(playScene& s, pane& p) {
  eventsState& e = eventsOf(s);
  const json* ev = pageEvent(s, e.pageID);
  if (!ev) {
    p.text(lang::T("worldevents.this_event_is_over"), 14, colText);
  } else {
    const json shown = *ev;  // the poll may replace the list while the page draws
    const eventKind k = eventKindOf(shown);
    const boxMark m = p.beginNode(k.kind, pageTitle(shown), k.tag);
    drawEventBlock(s, p, shown, 0);
    if (k.kind == "apoc") drawApocWaves(s, p);
    p.endBox(m);
    p.gap(10);
    p.h3(lang::T("worldevents.leaderboard_of_this_event"));
    // This copy of the shared pointer keeps the boards alive to the end of the drawing, even if
    // e.bd is given another object meanwhile.
    const std::shared_ptr<eventBoards> bd = e.bd;
    if (!bd || bd->loading) {
      p.dim(lang::T("worldevents.reading_the_leaderboards"));
    } else if (!bd->err.empty()) {
      p.text(bd->err, 14, colBad);
    } else {
      bool any = false;
      // The answer may carry boards of other events; only those whose stage is this page's id are
      // drawn.
      for (const auto& b : bd->boards)
        if (inv::str(b, "stage") == e.pageID) {
          drawBoardLines(s, p, b);
          any = true;
        }
      if (!any) p.dim(lang::T("worldevents.no_leaderboard_yet"));
    }
    p.gap(6);
    const bool full = p.button(lang::T("worldevents.full_leaderboard"), true, "good");
    if (kit.recording) kit.note(lang::T("worldevents.full_leaderboard"), p.lastBtn);
    if (full) {
      // Leaves at once, as the boards now take this page's place and the button below must not act
      // in the same frame.
      openEventBoardsFor(s, e.pageID);
      return;
    }
  }
  const bool all = p.button(lang::T("worldevents.all_event_leaderboards"));
  if (kit.recording) kit.note(lang::T("worldevents.all_event_leaderboards"), p.lastBtn);
  if (all) openEventBoardsFor(s, "");
}

// With zone 0 the block lists the event's zones and each place with its zone; with a zone above 0
// it shows that zone's places only.
void drawEventBlock(playScene& s, pane& p, const json& ev, int zone) {
  if (inv::yes(ev, "members_only")) paneCrown(s, p, lang::T("worldevents.only_members_event"));
  const int64_t now = eventsWallMs();
  std::string meta = lang::T("worldevents.event_s", inv::str(ev, "name"));
  if (const json zs = ja(inv::key(ev, "zones")); zone == 0 && !zs.empty())
    meta += "  -  " + lang::T("worldevents.in_zone_s", pageZones(zs));
  if (const int64_t st = inv::num(ev, "started_ms"); st > 0)
    meta += "  -  " + lang::T("worldevents.began_s", socTime(st / 1000, now));
  p.dim(meta);
  if (const std::string t = inv::str(ev, "text"); !pageTrimmed(t).empty()) {
    // Blank lines are dropped, but the others are drawn untrimmed, so their indentation stays.
    for (const auto& l : pageLines(t))
      if (!pageTrimmed(l).empty()) p.text(l, 14, colText);
    p.gap(2);
  }
  if (const json fx = ja(inv::key(ev, "effects")); !fx.empty()) {
    p.label(lang::T("worldevents.what_it_does"), colGold);
    p.nl();
    for (const auto& f : fx) p.text("- " + js(f), 14, colText);
  }
  if (const json sc = ja(inv::key(ev, "scores")); !sc.empty()) {
    p.label(lang::T("worldevents.event_score"), colGold);
    p.nl();
    for (const auto& x : sc) p.text("- " + js(x), 14, colText);
    if (eventKindOf(ev).kind != "apoc") p.text(lang::T("worldevents.empire_score_is_sum"), 14, colText);
    if (inv::yes(ev, "rewarded")) p.text(lang::T("worldevents.top_are_rewarded"), 14, colText);
  }
  // The targets belong to the event and the counts to each place, so every place is measured
  // against the same target.
  const int64_t kt = inv::num(ev, "kills_target"), ct = inv::num(ev, "conquests_target");
  for (const auto& raw : ja(inv::key(ev, "places"))) {
    const json pl = jm(raw);
    if (zone > 0 && inv::num(pl, "zone") != zone) continue;
    std::vector<std::string> parts;
    if (zone == 0) parts.push_back(lang::T("worldevents.zone_d", inv::num(pl, "zone")));
    if (const int64_t end = inv::num(pl, "ends_ms"); end > 0)
      parts.push_back(lang::T("worldevents.ends_in_s", untilWords(end, now)));
    if (kt > 0) parts.push_back(lang::T("worldevents.s_of_s_units_fallen", inv::c(inv::num(pl, "kills")), inv::c(kt)));
    if (ct > 0) parts.push_back(lang::T("worldevents.d_of_d_castles", inv::num(pl, "conquests"), ct));
    if (!parts.empty()) {
      std::string line;
      for (const auto& x : parts) line += (line.empty() ? "" : "  -  ") + x;
      p.dim(line);
    }
    // Kills take precedence when both targets are set, so a place has one meter at most. The tests
    // also keep a target of 0 out of the division. 1500 kills of 6000 give 0.25.
    if (kt >= 1) p.meter(jn(inv::key(pl, "kills")) / static_cast<double>(kt), 260, colGood);
    else if (ct > 0) p.meter(jn(inv::key(pl, "conquests")) / static_cast<double>(ct), 260, colGood);
  }
}

}  // namespace qm::desk
