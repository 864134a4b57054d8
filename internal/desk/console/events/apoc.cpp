// The final assault: its record's calls, its part of the event form (the
// clock, the horde, how they fight, the earthquake and the end) and its list.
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
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

constexpr std::int64_t kHourMs = 3600000;

// One setting: its box, the label that names it, its typing limit and width.
struct apocField {
  // The part names the box on the page (through apid) and the key names the value in the event's
  // JSON. Drawing, filling and reading a box all go through the same entry, so they cannot
  // disagree on either.
  const char* part;
  const char* key;
  const char* label;
  int max;
  double width;
};
const apocField kWarm{"warm", "warmup_hours", "Warm-up (hours, players are warned)", 4, 330};
const apocField kUnits{"units", "units_per_hour", "Units in each wave at every castle", 4, 300};
const apocField kBoss{"boss", "boss_hours", "A boss at every castle every (waves; 0: none; one more each time)", 4, 560};
const apocField kRamp{"ramp", "tier_ramp_hours", "Waves until only tier 4 comes", 5, 300};
const apocField kBonus{"bonus", "bonus_pct_per_hour", "Bonus a wave once tier 1 is gone (%)", 4, 340};
// The box holds hours while the record holds seconds; apocBoxes and startApocForm convert between
// them.
const apocField kAct{"act", "act_seconds", "They act every (hours; they act again as soon as they land)", 6, 560};
const apocField kMove{"move", "move_factor", "Walking speed (times a player's speed)", 5, 360};
const apocField kQuake{"quake", "quake_pct", "Buildings keep (percent of their hit points)", 5, 560};
const apocField kQuakeC{"quakec", "quake_castle_pct", "Castles keep (percent)", 5, 560};
const apocField kBackup{"backup", "backup_hours", "Backup end (waves after the assault begins; empty: none)", 5, 560};

void input(pane& p, const apocField& f) { p.input(apid(f.part), f.label, f.width, f.max); }

numBox box(const apocField& f) { return {apid(f.part), f.key, f.label}; }

// The rules for reading the boxes back. Each box that drawApocSections draws needs its entry here,
// or what is typed in it never reaches the body.
std::vector<numBox> apocBoxes() {
  numBox act = box(kAct);
  // Hours typed become seconds sent: 2 goes out as 7200. startApocForm divides by the same 3600,
  // and the two must change together, or an event would alter its pace whenever it is opened and
  // saved.
  act.scale = 3600;
  numBox move = box(kMove);
  // A speed is a factor, so a fraction such as 1.5 has to pass.
  move.whole = false;
  numBox backup = box(kBackup);
  backup.emptyIsZero = true;  // empty: no backup end
  return {box(kWarm), box(kUnits), box(kBoss), box(kRamp), box(kBonus), act, move, box(kQuake), box(kQuakeC), backup};
}

// The assault's players: place, player, kills, when their last castle fell.
void playersTable(pane& p, const json& table, std::size_t most) {
  // Shows at most the first most entries, in the order the server sent them; nothing is sorted
  // here. A fall time of 0 or below means no date to show and is drawn as "-".
  std::vector<trow> rows;
  for (std::size_t i = 0; i < table.size() && i < most; ++i) {
    const json& e = table[i];
    const std::int64_t fell = loose::exactWhole(e, "fell_ms");
    rows.push_back(textRow({wholeText(inv::key(e, "rank")), js(inv::key(e, "name")), decimalText(inv::key(e, "kills")), fell > 0 ? fmtMs(static_cast<double>(fell)) : std::string("-")}));
  }
  p.table({"Place", "Player", "Kills (by tier)", "Last castle"}, {0.12, 0.38, 0.22, 0.28}, rows);
}

}  // namespace

// Turns "warm" into "apc.warm". buildApoc also hands this function to readHead, so the boxes of
// the form's head are looked up under the same prefix.
std::string apid(std::string_view part) { return fmt::format("apc.{}", part); }

void loadApoc(adminScene& s, worldsTab& t, const std::string& id) {
  // The result is dropped: the call is made for what it does to t before t.apc is passed on.
  apocOf(t);
  loadEmpire(s, t, t.apc, id, "/apoc");
}

// Its signature has to stay the one askCancel takes, because drawApocList passes this function on
// as the way to send the cancellation.
void apocPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
              afterPost after) {
  apocOf(t);
  postEmpire(s, t.apc, id, "/apoc", std::move(body), std::move(doneText), std::move(after));
}

void startApocForm(worldsTab& t, const nlohmann::json* event) {
  apocTab& r = apocOf(t);
  // Cleared before anything else, so that a new event started after an edit does not go out with
  // the id of the event edited before.
  r.edit.clear();
  if (event) r.edit = js(inv::key(*event, "id"));
  // src may refer to scratch, so scratch has to live until the last box is filled.
  json scratch;
  const json& src = formSource(r, event, scratch);
  for (const apocField* f : {&kWarm, &kUnits, &kBoss, &kRamp, &kBonus, &kQuake, &kQuakeC})
    fillBox(apid(f->part), wholeText(inv::key(src, f->key)), f->max);
  // Seconds are shown as hours, with decimals where needed: 5400 fills the box with 1.5.
  fillBox(apid(kAct.part), decimalText(json(jn(inv::key(src, kAct.key)) / 3600)), kAct.max);
  fillBox(apid(kMove.part), decimalText(inv::key(src, kMove.key)), kMove.max);
  const std::int64_t backup = wholeOf(inv::key(src, kBackup.key));
  // A stored 0 means no backup end and shows as an empty box, which apocBoxes reads back as 0.
  fillBox(apid(kBackup.part), backup == 0 ? std::string() : std::to_string(backup), kBackup.max);
}

// The form's head is checked before the numbers, and the first problem found ends the build with
// its sentence and no body. The id is added only when startApocForm was given an event, and it is
// what marks the body as a change to that event.
eventBuild buildApoc(worldsTab& t) {
  apocTab& r = apocOf(t);
  json out = json::object();
  if (auto problem = readHead(apid, out)) return {std::nullopt, *problem};
  if (auto problem = readNumbers(apocBoxes(), out)) return {std::nullopt, *problem};
  if (!r.edit.empty()) out["id"] = r.edit;
  return {std::move(out), ""};
}

// Draws the boxes that startApocForm fills and buildApoc reads, grouped by subject. Every
// beginNode is closed by the endBox of its own mark before the next one opens.
void drawApocSections(worldsTab& t, pane& p) {
  apocOf(t);
  boxMark clock = p.beginNode("apoc", "The clock", "");
  p.dim("The event is announced at the time above; the assault begins after the warm-up. From that moment nobody "
        "can join, no castle can be founded and every empire is disbanded. It cannot be cancelled once the assault "
        "has begun.");
  input(p, kWarm);
  p.nl();
  p.endBox(clock);
  boxMark horde = p.beginNode("apoc", "The horde", "");
  p.dim("A first wave comes with the assault and a new wave every hour after it (every quarter of an hour in a world "
        "at speed x4: a wave is an hour divided by the world's speed). In each wave every player castle gets this "
        "many Ruined on its free ring cells (never the build area). There is no cap. Their tiers climb from 1 to 4 "
        "over the ramp; once tier 1 is gone every wave adds a bonus to their strength. The ramp, the bosses and the "
        "end by force count waves, not hours.");
  input(p, kUnits);
  input(p, kBoss);
  p.nl();
  input(p, kRamp);
  input(p, kBonus);
  p.nl();
  p.endBox(horde);
  boxMark fight = p.beginNode("apoc", "How they fight", "");
  p.dim("They attack everything, the nearest first, and work their way into the castles.");
  input(p, kAct);
  input(p, kMove);
  p.nl();
  p.endBox(fight);
  boxMark quake = p.beginNode("apoc", "The earthquake", "");
  p.dim("When the assault begins an earthquake strikes the world: every building of a player is shaken down to this "
        "percent of the hit points it has, a castle to the other figure. Nothing mends them, and nothing new can be "
        "built or upgraded from then on. 100 means no damage; the players are told in the announcement.");
  input(p, kQuake);
  input(p, kQuakeC);
  p.nl();
  p.endBox(quake);
  boxMark end = p.beginNode("apoc", "The end", "");
  p.dim("It ends when the last castle falls. Set a backup time and it ends by force that many waves after the assault "
        "begins: every castle that is left is destroyed and the players still standing tie (the most kills wins the "
        "tie).");
  input(p, kBackup);
  p.nl();
  p.endBox(end);
}

// Two limits apply to an event that is not cancelled: the first flag ends when the event is
// announced, the second when the assault begins. With a start at 10:00 and a warm-up of 24 hours,
// editing stops at 10:00 and cancelling at 10:00 the next day. With no warm-up both stop together.
eventButtons apocButtons(const nlohmann::json& event, std::int64_t nowMs) {
  const bool cancelled = inv::yes(event, "cancelled");
  const std::int64_t start = loose::exactWhole(event, "start_ms");
  const std::int64_t assault = start + wholeOf(inv::key(event, "warmup_hours")) * kHourMs;
  return {!cancelled && nowMs < assault && nowMs < start, !cancelled && nowMs < assault};
}

// Draws the assault under way, then the events with their buttons, then the finished ones. The
// data is what loadApoc last fetched; only the clock is read anew at each drawing, so buttons grey
// out by themselves as the limits pass.
void drawApocList(adminScene& s, worldsTab& t, pane& p, const std::string& id) {
  apocTab& r = apocOf(t);
  const json& data = r.data;
  const std::int64_t now = consoleNowMs();
  const json& run = inv::key(data, "run");
  // An absent run and an empty object both count as no assault under way.
  if (run.is_object() && !run.empty()) {
    boxMark b = p.beginNode("apoc", js(inv::key(run, "name")), "ON NOW");
    p.text(js(inv::key(run, "phase")), 14, colGood);
    p.kv("Castles standing", wholeText(inv::key(run, "castles_left")));
    const json table = ja(inv::key(run, "table"));
    if (!table.empty()) playersTable(p, table, 10);
    p.endBox(b);
  }
  for (const json& e : ja(inv::key(data, "events"))) {
    const bool cancelled = inv::yes(e, "cancelled");
    boxMark b = p.beginNode("apoc", js(inv::key(e, "name")), cancelled ? "FINISHED" : "SCHEDULED");
    p.dim(fmt::format("Announced {} (UTC); the assault begins {} hours later; {} units in each wave at every castle, "
                      "a boss every {} waves; tiers climb over {} waves, then +{}% a wave; they act every {}.",
                      utcMinute(loose::exactWhole(e, "start_ms")), wholeOf(inv::key(e, "warmup_hours")),
                      wholeOf(inv::key(e, "units_per_hour")), wholeOf(inv::key(e, "boss_hours")),
                      wholeOf(inv::key(e, "tier_ramp_hours")), wholeOf(inv::key(e, "bonus_pct_per_hour")),
                      fmtDur(wholeOf(inv::key(e, "act_seconds")))));
    const std::int64_t quake = wholeOf(inv::key(e, "quake_pct"));
    if (quake >= 1 && quake <= 99)
      p.dim(fmt::format("Earthquake at the start of the assault: buildings keep {}% of their hit points, castles {}%.",
                        quake, wholeOf(inv::key(e, "quake_castle_pct"))));
    const std::int64_t backup = wholeOf(inv::key(e, "backup_hours"));
    // Without a backup end the value is 0 and the line is left out.
    if (backup > 0) p.dim(fmt::format("Backup end: {} waves after the assault begins.", backup));
    const eventButtons btn = apocButtons(e, now);
    const std::string eid = js(inv::key(e, "id"));
    // The event's id is part of the button's id, which keeps the buttons of several events apart.
    // The button is drawn before openEvent is tested, so it shows even when no form has been
    // linked, and a press then does nothing.
    if (notedButton(p, "Edit...", "apc.edit." + eid, btn.edit && !r.busy && changesWorld(s, id)) && empireLinks.openEvent)
      empireLinks.openEvent(s, t, "apoc", e);
    if (notedButton(p, "Cancel the event...", "apc.cancel." + eid, btn.cancel && !r.busy && changesWorld(s, id), "danger")) {
      // The answer is drawn under this event; an older one is not carried here.
      r.msg.clear();
      // Ties the coming answer to this event, since all events share one msg. Without it the
      // status line below could not tell which event was answered.
      r.msgAt = eid;
      askCancel(s, t, id, e, "Once the assault has begun it can no longer be cancelled.", apocPost);
    }
    p.nl();
    // Only the event whose button was pressed last shows the answer.
    if (r.msgAt == eid) p.status(r.msg, r.bad);
    p.endBox(b);
  }
  for (const json& h : ja(inv::key(data, "history"))) {
    boxMark b = p.beginNode("apoc", js(inv::key(h, "name")), "FINISHED");
    p.dim(fmt::format("Ended {} (UTC): {}. {} players.", utcMinute(loose::exactWhole(h, "ended_ms")), js(inv::key(h, "note")),
                      wholeOf(inv::key(h, "players"))));
    const json table = ja(inv::key(h, "table"));
    // A finished assault lists up to 20 players, the running one above only 10.
    if (!table.empty()) playersTable(p, table, 20);
    p.endBox(b);
  }
}

}  // namespace qm::desk
