// The event form: opening it on a new or stored event, the kind it makes,
// its begin moment, the body built every frame and its drawing with Save.
#include "internal/desk/console/events/evform.h"

#include <algorithm>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/select.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// The values are matched as plain strings in eventFormKind and drawEventForm, so renaming one
// means changing both. "empire" is a group and not a kind: it becomes "invasion" or "hill" through
// the second choice below.
const std::vector<opt> evCats = {{"boon", "Boon event"},
                                 {"empire", "Empire event"},
                                 {"ruined", "Ruined Surge"},
                                 {"apoc", "Ruined Apocalypse (the end of the world)"}};
const std::vector<opt> evEmps = {{"invasion", "Ruined Relic (an invasion of the Ruined)"}, {"hill", "King of the Hill"}};
// The order matters: drawEventForm offers the first two entries to kinds with their own start
// date, so "triggers" has to stay last.
const std::vector<opt> evBegin = {
    {"immediate", "Immediately"}, {"date", "At a date and time"}, {"triggers", "When triggers hold"}};

namespace {

// A new event's date field starts this far ahead.
constexpr std::int64_t kDateAheadMs = 72 * 3600000LL;
// An empire event or the final assault saved with "Immediately" starts this
// long after the save, so that the players hear of it first.
constexpr std::int64_t kSoonMs = 3 * 60000;

// The form's inputs: id, label, typing limit, width.
struct evInput {
  const char* id;
  const char* label;
  int max;
  double w;
};
constexpr evInput kName{"ev.name", "Name (the players see it)", 60, 420};
constexpr evInput kZones{"ev.zones", "Zones it applies to (numbers like 1, 2, 5; empty: every zone)", 80, 480};
constexpr evInput kHeadline{"ev.headline", "Headline (optional)", 100, 560};
constexpr evInput kStory{"ev.text", "Story (optional)", 2000, 560};
constexpr evInput kDate{"ev.date", "Begins on (UTC, like 2026-11-01 18:00)", 16, 360};
// Shares the id "ev.date" with kDate, so both labels show one stored value. A date typed under "At
// a date and time" is still there after a change to "When triggers hold", where it means the
// earliest begin.
constexpr evInput kNotBefore{"ev.date", "Not before (optional, UTC, like 2026-11-01 18:00)", 16, 460};

// Fills input in with text cut to its typing limit, as typing would have.
void fillEv(const evInput& in, std::string_view text) {
  // The cut counts code points and not bytes, so a multi-byte letter at the limit is kept or
  // dropped whole.
  auto cps = utf8::decode(text);
  kit.field(in.id, in.label, in.max).value = utf8::encode(cps, 0, std::min<std::size_t>(cps.size(), in.max));
}
void drawEvInput(pane& p, const evInput& in) {
  p.input(in.id, in.label, in.w, in.max);
  p.nl();
}

bool isStageKind(std::string_view k) { return k == "boon" || k == "ruined"; }
// Together with isStageKind this splits the five kinds in two: "boon" and "ruined" are posted as
// stages, these three as events that carry a start of their own.
bool hasOwnStart(std::string_view k) { return k == "invasion" || k == "hill" || k == "apoc"; }

// The kind's names: the form's header, and the line after "Kind: ".
std::pair<const char*, const char*> formKindNames(std::string_view k) {
  if (k == "ruined") return {"Ruined Surge", "Ruined Surge"};
  if (k == "apoc") return {"Ruined Apocalypse", "Ruined Apocalypse"};
  if (k == "invasion") return {"Ruined Relic", "Empire event: Ruined Relic"};
  if (k == "hill") return {"King of the Hill", "Empire event: King of the Hill"};
  return {"Boon event", "Boon event"};
}

const char* formKindParagraph(std::string_view k) {
  if (k == "ruined")
    return "A Ruined Surge buffs the Ruined that spawn round the player castles in its zones: stronger, quicker to "
           "come, more of them, faster. Choose which buffs below. Everything goes back to normal when it ends.";
  if (k == "invasion")
    return "Every empire with a headquarters may build a relic in its headquarters area during the setup, then waves "
           "of event Ruined come at it on one shared clock. It is global: it has no zones.";
  if (k == "hill")
    return "Every hour the empire with the most troops in the build area of each Ruined castle in the event gets "
           "points for it. Whoever holds a castle at the end gets a bonus.";
  if (k == "apoc")
    return "The end of the world: a one-time, world-wide event. After a warm-up the Ruined come out of the ground "
           "round every castle, every hour, stronger every hour, and attack everything until every castle has "
           "fallen. Nobody can join, no castle can be founded and every empire is disbanded once it begins.";
  return "A boon event gives the players something while it is on: more settlers, faster movement, faster unit "
         "training, more XP. Choose which below.";
}

// Changes ASCII letters only. The bytes of other UTF-8 characters fall outside a to z and pass
// through as they are.
std::string upperText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Null data without an error also counts as not loaded, which is the state before a first reply.
bool recordLoaded(const empireRecord& r) { return r.err.empty() && !r.data.is_null(); }

// The begin mode, brought to what the kind offers: the kinds with a start
// date of their own never begin by triggers.
std::string formBeginMode(std::string_view kind) {
  std::string mode = kit.choice("ev.begin");
  if (mode.empty()) mode = "immediate";
  // The correction is written back to the choice, not only returned, because evBeginMS reads the
  // choice itself. Example: a new boon event set to "triggers" and then changed to King of the
  // Hill goes on as "date".
  if (mode == "triggers" && hasOwnStart(kind)) {
    mode = "date";
    kit.setChoice("ev.begin", mode);
  }
  return mode;
}

}  // namespace

// Created on first use and held by a shared pointer, so that a save under way can keep a weak one
// to it.
eventsTab& eventsOf(worldsTab& t) {
  if (!t.evt) t.evt = std::make_shared<eventsTab>();
  return *t.evt;
}

// A null rec opens a new event, and anything else opens that stored record for change. The inputs
// live in the kit under fixed ids and outlast a closed form, so each shared field is reset before
// the record fills it.
void openEvent(adminScene&, worldsTab& t, const std::string& kind, const json* rec) {
  eventsTab& ev = eventsOf(t);
  ev.form = true;
  ev.fresh = rec == nullptr;
  ev.kind = kind;
  ev.world = t.sel;
  // Answers from an earlier save are dropped for the four records alike, since drawFormStatus
  // draws every one of them.
  stagesOf(t).msg.clear();
  invOf(t).msg.clear();
  hillOf(t).msg.clear();
  apocOf(t).msg.clear();
  for (const evInput* in : {&kName, &kZones, &kHeadline, &kStory}) fillEv(*in, "");
  // Filled in even though the mode starts as "immediate", so that choosing a date later shows a
  // moment 72 hours ahead and not an empty box.
  fillEv(kDate, utcDateTime(consoleNowMs() + kDateAheadMs));
  kit.setChoice("ev.cat", "boon");
  kit.setChoice("ev.emp", "invasion");
  kit.setChoice("ev.begin", "immediate");
  if (!rec) {
    // While the event is new its kind can still be changed in the form, so the four forms are all
    // made ready. A stored event keeps its kind, and only the form it needs is started further
    // down.
    startStageForm(t, nullptr);
    startInvasionForm(t, nullptr);
    startHillForm(t, nullptr);
    startApocForm(t, nullptr);
    return;
  }
  fillEv(kName, inv::str(*rec, "name"));
  fillEv(kHeadline, inv::str(*rec, "headline"));
  fillEv(kStory, storyEdit(inv::str(*rec, "text")));
  std::string zones;
  // An array such as [1, 4] becomes the text "1, 4". Without an array the box stays empty, which
  // its label explains as every zone.
  if (const json& z = inv::key(*rec, "zones"); z.is_array())
    for (const json& n : z) zones += (zones.empty() ? "" : ", ") + std::to_string(wholeOf(n));
  fillEv(kZones, zones);
  if (hasOwnStart(kind)) {
    if (kind == "apoc") startApocForm(t, rec);
    if (kind == "hill") startHillForm(t, rec);
    if (kind == "invasion") startInvasionForm(t, rec);
    // A stored event of these kinds opens with its own start as a date, even if it was first saved
    // with "Immediately", because that save had already turned into a fixed moment.
    kit.setChoice("ev.begin", "date");
    fillEv(kDate, utcDateTime(wholeOf(inv::key(*rec, "start_ms"))));
  } else if (isStageKind(kind)) {
    startStageForm(t, rec);
    if (kind == "ruined") surgeLoad(t, *rec);
    const json& trigs = inv::key(*rec, "triggers");
    const std::int64_t begin = wholeOf(inv::key(*rec, "begin_ms"));
    // Triggers are looked at before the date: a stage that has both opens as "triggers", and its
    // date is then the "Not before" value.
    if (trigs.is_array() && !trigs.empty())
      kit.setChoice("ev.begin", "triggers");
    else if (begin > 0)
      kit.setChoice("ev.begin", "date");
    if (begin >= 1) fillEv(kDate, utcDateTime(begin));
  }
}

std::string eventFormKind(worldsTab& t) {
  const eventsTab& ev = eventsOf(t);
  // The category choices count for a new event only. openEvent sets them to "boon" for a stored
  // one too, so reading them here would turn a stored surge into a boon event.
  if (!ev.fresh) return ev.kind;
  const std::string cat = kit.choice("ev.cat");
  if (cat == "apoc" || cat == "ruined") return cat;
  if (cat == "empire") {
    const std::string emp = kit.choice("ev.emp");
    return emp.empty() ? "invasion" : emp;
  }
  return "boon";
}

// Gives the begin in UTC milliseconds and a problem text, which is empty when all is well. Zero
// means that no begin is set: the mode is "immediate", or the mode is "triggers" and the optional
// date was left empty. In "date" mode an empty box is a problem.
std::pair<std::int64_t, std::string> evBeginMS() {
  std::string mode = kit.choice("ev.begin");
  if (mode.empty() || mode == "immediate") return {0, ""};
  const std::string text = kit.value("ev.date");
  if (mode == "triggers" && text.empty()) return {0, ""};
  auto ms = readUTCDateTime(text);
  if (!ms) return {0, "The date and time are like 2026-11-01 18:00 (UTC)."};
  return {*ms, ""};
}

// Runs every frame and is not a pure read: it copies the shared inputs into the fields of the
// kind's own form, then lets that form's builder make the body. The result has either a body or a
// problem text, and Save needs the body.
eventBuilt buildEvent(worldsTab& t, std::int64_t nowMs) {
  const std::string kind = eventFormKind(t);
  stagesState& st = stagesOf(t);
  if (st.edit && isStageKind(kind)) normKinds(t, kind == "ruined");
  const std::string mode = formBeginMode(kind);
  const std::string name = kit.value("ev.name");
  if (name.empty()) return {kind, std::nullopt, "Give the event a name."};
  // Has to come after formBeginMode, which may just have changed the choice that evBeginMS reads.
  // For kinds with their own start only the problem matters here, as their builders take the date
  // as text.
  auto [begin, dateProblem] = evBeginMS();
  if (!dateProblem.empty()) return {kind, std::nullopt, dateProblem};
  const std::string headline = kit.value("ev.headline"), story = kit.value("ev.text"),
                    zones = kit.value("ev.zones");
  if (hasOwnStart(kind)) {
    // With "immediate" the start moves along with the clock each frame until Save is pressed.
    // Pressed at 12:00, it gives 12:03 as the start.
    const std::string start = mode == "immediate" ? utcDateTime(nowMs + kSoonMs) : kit.value("ev.date");
    using idOf = std::string (*)(std::string_view);
    // Each empire form names its fields through its own id function. Picking that function once
    // lets the same lines fill whichever form is in use.
    const idOf id = kind == "apoc" ? idOf(apid) : kind == "hill" ? idOf(hlid) : static_cast<idOf>(ivid);
    kit.setValue(id("name"), name);
    kit.setValue(id("start"), start);
    kit.setValue(id("headline"), headline);
    kit.setValue(id("text"), story);
    if (kind == "hill") kit.setValue(id("zones"), zones);
    auto [body, problem] = kind == "apoc" ? buildApoc(t) : kind == "hill" ? buildHill(t) : buildInvasion(t);
    return {kind, problem.empty() ? std::move(body) : std::nullopt, problem};
  }
  if (!st.edit) return {kind, std::nullopt, "Open the event again: its stage form is gone."};
  kit.setValue(cid("name"), name);
  kit.setValue(cid("zones"), zones);
  kit.setValue(cid("headline"), headline);
  kit.setValue(cid("text"), story);
  // Triggers are dropped from a copy only. The rows in the open form stay, so changing the begin
  // mode away from "triggers" and back does not lose them.
  stageEdit copy = *st.edit;
  if (mode != "triggers") copy.trigs = 0;
  auto body = stagePayload(t, copy);
  if (!body) return {kind, std::nullopt, body.error()};
  if (begin > 0) (*body)["begin_ms"] = begin;
  if (kind == "ruined") {
    // Two layers come back: an error stops the build, while a good result without options leaves
    // the "ruined" key unset.
    auto opts = surgeOptions();
    if (!opts) return {kind, std::nullopt, opts.error()};
    if (*opts) (*body)["ruined"] = **opts;
  }
  return {kind, std::move(*body), ""};
}

// True only for a stored, switched-on stage without triggers whose begin is still ahead and
// differs from the one being saved. The form holds minutes, so a stored begin of 18:00:30 reads
// back as 18:00:00 and counts as moved even if nobody touched the date.
bool stageMoveWarning(worldsTab& t, const json& body, std::int64_t nowMs) {
  const std::string id = inv::str(body, "id");
  if (id.empty()) return false;
  const json* def = stageDef(t, id);
  if (!def) return false;
  const json& trigs = inv::key(*def, "triggers");
  if (trigs.is_array() && !trigs.empty()) return false;
  if (!inv::yes(*def, "enabled")) return false;
  const std::int64_t was = wholeOf(inv::key(*def, "begin_ms"));
  if (!(nowMs < was)) return false;
  return wholeOf(inv::key(body, "begin_ms")) != was;
}

namespace {

void closeEventForm(const std::weak_ptr<eventsTab>& ev) {
  // The reply can arrive after the tab is gone. The weak pointer then locks to nothing and the
  // call does nothing.
  if (auto e = ev.lock()) e->form = false;
}

void saveEvent(adminScene& s, worldsTab& t, const std::string& world, const eventBuilt& b) {
  std::weak_ptr<eventsTab> ev = t.evt;
  auto after = [ev] { closeEventForm(ev); };
  // The list shows a saved event's outcome at its top, where the form closes to.
  for (std::string* at : {&stagesOf(t).msgAt, &invOf(t).msgAt, &hillOf(t).msgAt, &apocOf(t).msgAt}) at->clear();
  const char* done = "The event was saved.";
  if (b.kind == "invasion") return invPost(s, t, world, {{"action", "save"}, {"event", *b.body}}, done, after);
  if (b.kind == "hill") return hillPost(s, t, world, {{"action", "save"}, {"event", *b.body}}, done, after);
  if (b.kind == "apoc") return apocPost(s, t, world, {{"action", "save"}, {"event", *b.body}}, done, after);
  json body = {{"action", "save"}, {"stage", *b.body}};
  // Only stages can need this question. The dialog is answered in a later frame, when b no longer
  // exists, so the closure takes its own copies of the body and the world.
  if (stageMoveWarning(t, *b.body, consoleNowMs()))
    confirm(kMailNotice, "OK", "", [&s, &t, world, body, after, done] { stagePost(s, t, world, body, done, after); });
  else
    stagePost(s, t, world, std::move(body), done, after);
}

// All four are drawn whatever the kind is now, so a refusal stays in view when the kind of a new
// event is changed after it.
void drawFormStatus(worldsTab& t, pane& p) {
  p.status(stagesOf(t).msg, stagesOf(t).bad);
  p.status(invOf(t).msg, invOf(t).bad);
  p.status(hillOf(t).msg, hillOf(t).bad);
  p.status(apocOf(t).msg, apocOf(t).bad);
}

}  // namespace

void drawEventForm(adminScene& s, worldsTab& t, pane& p, const std::string& world, bool busy) {
  eventsTab& ev = eventsOf(t);
  const std::string kind = eventFormKind(t);
  const auto [header, line] = formKindNames(kind);

  boxMark top = p.beginNode("neutral", ev.fresh ? "New event" : "Change the event", upperText(header));
  if (ev.fresh) {
    std::vector<opt> cats;
    // The empire category leads to both the invasion and the hill, so it is offered only when both
    // records have loaded.
    const bool empires = recordLoaded(invOf(t)) && recordLoaded(hillOf(t));
    for (const opt& o : evCats) {
      if (o.v == "empire" && !empires) continue;
      if (o.v == "apoc" && !recordLoaded(apocOf(t))) continue;
      cats.push_back(o);
    }
    // A kind the world no longer offers (its load failed since) goes back to a boon.
    const std::string was = kit.choice("ev.cat");
    if (!was.empty() && std::none_of(cats.begin(), cats.end(), [&](const opt& o) { return o.v == was; }))
      kit.setChoice("ev.cat", "boon");
    const std::string cat = drawSelect(p, "ev.cat", "Kind of event", cats, "boon");
    if (cat == "empire") drawSelect(p, "ev.emp", "Which empire event", evEmps, "invasion");
    p.nl();
  } else {
    p.dim(std::string("Kind: ") + line);
  }
  drawEvInput(p, kName);
  p.dim(formKindParagraph(kind));
  p.endBox(top);

  // These two kinds are world-wide and take no zones. buildEvent agrees: of the kinds with their
  // own start, it passes the zones on for the hill alone.
  if (kind != "invasion" && kind != "apoc") {
    boxMark where = p.beginNode("neutral", "Where", "");
    drawEvInput(p, kZones);
    p.endBox(where);
  }

  boxMark paper = p.beginNode("neutral", "The players' newspaper", "");
  p.dim(
      "The headline and the story the players read about this event (empty: the story is written from what the "
      "event does). A new paragraph starts with ||.");
  drawEvInput(p, kHeadline);
  drawEvInput(p, kStory);
  p.endBox(paper);

  boxMark begins = p.beginNode("neutral", "Begins", "");
  const std::string mode0 = formBeginMode(kind);
  const std::vector<opt> modes = hasOwnStart(kind) ? std::vector<opt>(evBegin.begin(), evBegin.begin() + 2) : evBegin;
  const std::string mode = drawSelect(p, "ev.begin", "Begins", modes, mode0.empty() ? "immediate" : mode0);
  p.nl();
  if (mode == "triggers") {
    p.dim("It begins in a zone when its triggers hold.");
    drawEvInput(p, kNotBefore);
    if (stagesOf(t).edit) drawStageTriggers(t, p);
  } else if (mode == "date") {
    drawEvInput(p, kDate);
  } else {
    p.dim(isStageKind(kind) ? "It begins as soon as it is switched on (or you start it)."
                            : "The event is announced a few minutes after you save it.");
  }
  if (isStageKind(kind)) {
    p.checkbox(cid("repeat"), "Begin again in a zone after it has ended, when its triggers hold again", false);
    p.nl();
  }
  p.endBox(begins);

  if (kind == "boon" && stagesOf(t).edit) drawBoonSections(t, p);
  if (kind == "ruined" && stagesOf(t).edit) drawRuinedSections(t, p);
  if (kind == "invasion") drawInvasionSections(t, p);
  if (kind == "hill") drawHillSections(t, p);
  if (kind == "apoc") drawApocSections(t, p);

  const std::int64_t now = consoleNowMs();
  // Built after the inputs above have been drawn, so the body and the problem text match what the
  // form holds when Save is pressed.
  const eventBuilt b = buildEvent(t, now);
  if (notedButton(p, "Save the event", "ev.save", !busy && b.problem.empty() && b.body, "good")) saveEvent(s, t, world, b);
  // Only hides the form. The typed values stay in the kit until openEvent resets them.
  if (notedButton(p, "Cancel", "ev.cancel")) ev.form = false;
  p.nl();
  // Tells why Save is greyed, for example "Give the event a name." while the name is empty.
  if (!b.problem.empty()) p.dim(b.problem);
  drawFormStatus(t, p);
}

}  // namespace qm::desk
