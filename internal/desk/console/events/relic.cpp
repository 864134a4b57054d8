// The Ruined Relic: its record's calls, its part of the event form (the
// relic, the points for surviving and the wave rows) and its list.
#include <fmt/core.h>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/quests/worldevents.h"

namespace qm::desk {

namespace {

// The relic's number boxes in the order the form shows them.
std::vector<numBox> relicBoxes() {
  // The number boxes that buildInvasion gives to readNumbers; the wave rows are read apart from
  // them. The two rows that end in false are the points, which startInvasionForm fills as
  // decimals. The words repeat the labels in drawInvasionSections, so change both together.
  return {{ivid("setup"), "setup_hours", "Setup time (hours)"},
          {ivid("hp"), "relic_hp", "Relic hit points"},
          {ivid("dmg"), "relic_damage_pct", "Damage the Ruined do to a relic (%)"},
          {ivid("power"), "start_power_pct", "Starting power adjustment (%, added to every wave)"},
          {ivid("surv"), "survive_points", "Points for surviving a wave", false},
          {ivid("survboss"), "survive_boss_points", "Points for surviving a boss wave", false}};
}

// The order is that of the ten numbers in a wave row. parseWaveRow uses it by index, while
// waveRowText and the hint texts spell it out again, so a key moved here must be moved there too.
// The first eight are stored as whole numbers, the last two with their fraction.
const char* const kWaveKeys[10] = {"units", "t1",        "t2",       "t3",        "t4",
                                   "boss",  "power_pct", "max_hours", "score_all", "first_bonus"};

// ivid has two overloads, so its bare name does not stand for one function. This gives readHead a
// single one to call, where the hill form can pass hlid itself.
std::string idOf(std::string_view part) { return ivid(part); }

}  // namespace

std::string ivid(std::string_view part) { return fmt::format("inv.{}", part); }
// Indexes count from 0 but the labels from 1: the box labelled "Wave 3" is "inv.w.2".
std::string ivid(std::string_view part, int index) { return fmt::format("inv.{}.{}", part, index); }

void loadInvasion(adminScene& s, worldsTab& t, const std::string& id) {
  // The result is not used: the call is made for its effect on t, before t.inv is handed on.
  invOf(t);
  loadEmpire(s, t, t.inv, id, "/invasion");
}

void invPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
             afterPost after) {
  invOf(t);
  postEmpire(s, t.inv, id, "/invasion", std::move(body), std::move(doneText), std::move(after));
}

// Writes a wave as the line that parseWaveRow reads: ten numbers in the order of kWaveKeys with
// one blank between them, so that a whole wave fits in one box.
std::string waveRowText(const nlohmann::json& wave) {
  auto w = [&](const char* k) { return wholeOf(inv::key(wave, k)); };
  auto d = [&](const char* k) { return decimalText(inv::key(wave, k)); };
  return fmt::format("{} {} {} {} {} {} {} {} {} {}", w("units"), w("t1"), w("t2"), w("t3"), w("t4"), w("boss"),
                     d("power_pct"), w("max_hours"), d("score_all"), d("first_bonus"));
}

// Wants exactly ten numbers, none of them negative, and gives none for anything else. "20 40 30 20
// 10 1 0 12 1.5 2" becomes units 20, t1 40 and so on to max_hours 12, score_all 1.5 and
// first_bonus 2.
std::optional<nlohmann::json> parseWaveRow(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  // The characters are compared directly because std::isspace depends on the locale and is
  // undefined for negative char values, which typed text outside ASCII can contain.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !space(text[i])) ++i;
    // With blanks at the end of the text the second loop does not move, so i equals from and no
    // empty piece is added to the count.
    if (i > from) pieces.push_back(text.substr(from, i - from));
  }
  if (pieces.size() != 10) return std::nullopt;
  json wave = json::object();
  for (std::size_t k = 0; k < 10; ++k) {
    auto d = plainDecimal(pieces[k]);
    if (!d || *d < 0) return std::nullopt;
    // Index 8 is score_all, the first of the two values that keep their fraction.
    if (k < 8)
      wave[kWaveKeys[k]] = wholeOf(*d);
    else
      wave[kWaveKeys[k]] = *d;
  }
  return wave;
}

void startInvasionForm(worldsTab& t, const nlohmann::json* event) {
  invasionState& r = invOf(t);
  // Emptied first, so that a form opened for a new event does not carry the id of the one edited
  // before it into buildInvasion.
  r.edit.clear();
  if (event) r.edit = js(inv::key(*event, "id"));
  json scratch;
  const json& src = formSource(r, event, scratch);
  fillBox(ivid("setup"), wholeText(inv::key(src, "setup_hours")), 5);
  fillBox(ivid("hp"), wholeText(inv::key(src, "relic_hp")), 7);
  fillBox(ivid("dmg"), wholeText(inv::key(src, "relic_damage_pct")), 4);
  fillBox(ivid("power"), wholeText(inv::key(src, "start_power_pct")), 4);
  fillBox(ivid("surv"), decimalText(inv::key(src, "survive_points")), 6);
  fillBox(ivid("survboss"), decimalText(inv::key(src, "survive_boss_points")), 6);
  const json waves = ja(inv::key(src, "waves"));
  // This count decides which rows exist: drawing and building both loop up to it, while the texts
  // live in the kit's boxes. A box past the count may still hold an older form's text, but it is
  // neither drawn nor read.
  r.waves = static_cast<int>(waves.size());
  for (int i = 0; i < r.waves; ++i) fillBox(ivid("w", i), waveRowText(jm(waves[static_cast<std::size_t>(i)])), 60);
}

// Checks the head, then the waves, then the number boxes, and returns the first problem without a
// body. The waves are parsed into their own array, which is put into the body only after
// everything has been read.
eventBuild buildInvasion(worldsTab& t) {
  invasionState& r = invOf(t);
  json out = json::object();
  if (auto problem = readHead(idOf, out)) return {std::nullopt, *problem};
  json waves = json::array();
  for (int i = 0; i < r.waves; ++i) {
    auto wave = parseWaveRow(kit.value(ivid("w", i)));
    if (!wave)
      return {std::nullopt, fmt::format("Wave {} is not ten numbers (units, T1 %, T2 %, T3 %, T4 %, bosses, power %, "
                                        "max hours, kill-all score, first-kill bonus).",
                                        i + 1)};
    waves.push_back(std::move(*wave));
  }
  if (auto problem = readNumbers(relicBoxes(), out)) return {std::nullopt, *problem};
  // Without any wave rows null is sent, not an empty array, as buildHill does for its zones.
  out["waves"] = waves.empty() ? json() : std::move(waves);
  if (!r.edit.empty()) out["id"] = r.edit;
  return {std::move(out), ""};
}

void drawInvasionSections(worldsTab& t, pane& p) {
  invasionState& r = invOf(t);
  boxMark relic = p.beginNode("relic", "The relic", "");
  p.input(ivid("setup"), "Setup time (hours)", 200, 5);
  p.input(ivid("hp"), "Relic hit points", 200, 7);
  p.nl();
  p.input(ivid("dmg"), "Damage the Ruined do to a relic (%)", 280, 4);
  p.input(ivid("power"), "Starting power adjustment (%, added to every wave)", 420, 4);
  p.nl();
  p.endBox(relic);
  boxMark surv = p.beginNode("relic", "Points for surviving", "");
  p.input(ivid("surv"), "Points for surviving a wave", 260, 6);
  p.input(ivid("survboss"), "Points for surviving a boss wave", 280, 6);
  p.nl();
  p.endBox(surv);
  boxMark waves = p.beginNode("relic", "Waves", "");
  p.dim("One row per wave: units, T1 %, T2 %, T3 %, T4 %, bosses, power %, max hours, kill-all score, "
        "first-kill bonus.");
  for (int i = 0; i < r.waves; ++i) {
    p.input(ivid("w", i), fmt::format("Wave {}", i + 1), 560, 60);
    p.nl();
  }
  if (notedButton(p, "Add a wave", "inv.addwave")) {
    // The old count is the new row's index, so the box is filled before the count goes up: with 3
    // rows, "inv.w.3" is filled and becomes Wave 4. Filling it also replaces the text of a row
    // removed earlier. The rows above are already drawn, so the new one appears on the next pass.
    fillBox(ivid("w", r.waves), newWaveRow, 60);
    ++r.waves;
  }
  // Needs two rows, so that one is left after the press. Only the count goes down; the text of the
  // row stays in its box.
  if (notedButton(p, "Remove the last wave", "inv.dropwave", r.waves >= 2)) --r.waves;
  p.nl();
  p.endBox(waves);
}

// Editing ends at the start itself: when nowMs equals start_ms it is already off. Cancelling does
// not look at the time, so an event that has begun can still be cancelled, but not twice.
// hillButtons relies on this rule too.
eventButtons invasionButtons(const nlohmann::json& event, std::int64_t nowMs) {
  const bool cancelled = inv::yes(event, "cancelled");
  return {!cancelled && nowMs < loose::exactWhole(event, "start_ms"), !cancelled};
}

void drawInvasionList(adminScene& s, worldsTab& t, pane& p, const std::string& id) {
  invasionState& r = invOf(t);
  const json& data = r.data;
  const std::int64_t now = consoleNowMs();
  p.dim("The Ruined Relic: every empire with a headquarters may build a relic in its headquarters area during the "
        "setup, then waves of event Ruined come at it on one shared clock. Points come from killing a whole wave, "
        "from being first to do it, and from surviving. An event that has begun can only be cancelled.");
  const json& run = inv::key(data, "run");
  if (run.is_object() && !run.empty()) {
    boxMark box = p.beginNode("relic", js(inv::key(run, "name")), "ON NOW");
    p.text(js(inv::key(run, "phase")), 14, colGood);
    const std::int64_t end = loose::exactWhole(run, "end_ms");
    // Here the timeline changes phase at combat_ms: the setup lies before it and the waves after
    // it.
    if (empireLinks.drawRunTimeline)
      empireLinks.drawRunTimeline(p, "relic", loose::exactWhole(run, "start_ms"), loose::exactWhole(run, "combat_ms"), end, "Setup",
                                  fmt::format("Wave {} of {}", wholeOf(inv::key(run, "wave")),
                                              wholeOf(inv::key(run, "waves"))),
                                  "Ends in " + untilWords(end, now));
    const json table = ja(inv::key(run, "table"));
    if (table.empty()) {
      p.dim("No empire has built its relic yet.");
    } else {
      // An empire that is still alive shows "relic standing"; any other shows the wave it went out
      // in, such as "out in wave 4".
      std::vector<trow> rows;
      for (const json& e : table)
        rows.push_back(textRow({"[" + js(inv::key(e, "tag")) + "] " + js(inv::key(e, "name")), decimalText(inv::key(e, "score")), inv::yes(e, "alive") ? std::string("relic standing")
                                                   : "out in wave " + wholeText(inv::key(e, "out_wave"))}));
      p.table({"Empire", "Score", "State"}, {0.55, 0.20, 0.25}, rows);
    }
    p.endBox(box);
  }
  const json events = ja(inv::key(data, "events"));
  if (events.empty()) p.dim("No event planned.");
  for (const json& e : events) {
    boxMark box = p.beginNode("relic", js(inv::key(e, "name")), tagOf(e));
    if (inv::yes(e, "cancelled")) {
      p.tag("cancelled", colBad);
      p.nl();
    }
    p.dim(fmt::format("Starts {} (UTC); setup {} hours; {} waves; relic {} HP; starting power +{}%.",
                      utcMinute(loose::exactWhole(e, "start_ms")), wholeOf(inv::key(e, "setup_hours")),
                      ja(inv::key(e, "waves")).size(), wholeOf(inv::key(e, "relic_hp")),
                      wholeOf(inv::key(e, "start_power_pct"))));
    const eventButtons b = invasionButtons(e, now);
    // Names this event's buttons and is compared with r.msgAt below, so each event needs an id of
    // its own.
    const std::string eid = js(inv::key(e, "id"));
    if (notedButton(p, "Edit...", "inv.edit." + eid, b.edit && !r.busy && changesWorld(s, id)) && empireLinks.openEvent)
      empireLinks.openEvent(s, t, "invasion", e);
    if (notedButton(p, "Cancel the event...", "inv.cancel." + eid, b.cancel && !r.busy && changesWorld(s, id), "danger")) {
      // The answer is drawn under this event; an older one is not carried here.
      r.msg.clear();
      r.msgAt = eid;
      // invPost is passed on so that the cancellation goes out through the relic's own record and
      // path, not the hill's.
      askCancel(s, t, id, e, "If it is on, every relic is taken down and everything returns to normal.", invPost);
    }
    p.nl();
    // An answer whose event is no longer in the list is not drawn here.
    if (r.msgAt == eid) p.status(r.msg, r.bad);
    p.endBox(box);
  }
  for (const json& h : ja(inv::key(data, "history"))) {
    boxMark box = p.beginNode("relic", js(inv::key(h, "name")), "FINISHED");
    std::vector<trow> rows;
    // The place is the rank in the record, not the row's position, so the rows keep the order and
    // the ranks they came with.
    for (const json& e : ja(inv::key(h, "table")))
      rows.push_back(textRow({wholeText(inv::key(e, "rank")), "[" + js(inv::key(e, "tag")) + "] " + js(inv::key(e, "name")), decimalText(inv::key(e, "score")), inv::yes(e, "alive") ? "relic stood" : "relic destroyed"}));
    p.table({"Place", "Empire", "Score", ""}, {0.12, 0.50, 0.15, 0.23}, rows);
    p.endBox(box);
  }
}

}  // namespace qm::desk
