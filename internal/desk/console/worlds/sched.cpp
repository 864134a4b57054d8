// The planned-world form, its checks and body, and a planned world's page.
#include "internal/desk/console/worlds/sched.h"

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Creates the stage editor on the first call and keeps it afterwards, so stages already typed
// survive. openSchedForm, drawSchedForm and body each call this before they dereference access,
// which starts out null. "sc.acc" is the prefix of the editor's input names, as in "sc.acc.h0" for
// the first stage's hours.
void makeEditor(schedState& st) {
  if (!st.access) st.access = stageEditor("sc.acc");
}

// POSTs a step of plan id without a body; a failure goes to the world
// page's status line, a success to ok.
void planStep(worldsTab& t, adminScene& s, const std::string& id, const char* rest, std::function<void()> ok) {
  auto path = worldPlanPath(id, rest);
  if (!path) {
    t.msg = "This plan's id cannot be sent.";
    t.msgBad = true;
    return;
  }
  // The reply arrives after this function has returned, so ok is moved into the callback. The tab
  // is held by reference and has to outlive the request.
  s.call("POST", *path, std::nullopt, [&t, ok = std::move(ok)](adminReply r) {
    if (!r) {
      t.msg = adminError(r.error());
      t.msgBad = true;
      return;
    }
    ok();
  });
}

// The first of each pair is the text body() parses into the speed number, so it has to stay a
// plain whole number.
const std::vector<opt> kSpeeds = {{"1", "1x (standard)"}, {"2", "2x"}, {"3", "3x"}, {"4", "4x"}};

}  // namespace

// Rounds down to whole units: 1 h 59 min 59 s is 7,199,000 ms, and divided by 60,000 gives "in 119
// minutes". Hours take over at exactly 2 hours and days at exactly 48, so the smallest counts in
// those units are 2.
std::string schedUntil(std::int64_t ms, utcTime now) {
  // The clock value counts seconds while ms is in milliseconds, hence the factor of 1000.
  const std::int64_t d = ms - std::int64_t(now.time_since_epoch().count()) * 1000;
  if (d <= 0) return "the date has passed";
  constexpr std::int64_t kMin = 60'000, kHour = 60 * kMin;
  if (d < 2 * kHour) return fmt::format("in {} minutes", d / kMin);
  if (d < 48 * kHour) return fmt::format("in {} hours", d / kHour);
  // One millisecond short of 10 days is 239 whole hours, and 239 / 24 gives 9 days.
  return fmt::format("in {} days", d / kHour / 24);
}

void schedState::check(adminScene& s, const std::string& id, const std::string& name) {
  ids.checkFor(form == "edit" ? nullptr : &s, id, name);
}

// Goes through the whole form before deciding, so one press of Save marks the wrong inputs
// together. Errors are keyed by input name, which is where drawSchedForm looks them up. The
// half-filled object is thrown away if there is an error.
std::optional<json> schedState::body() {
  // Drawing the form reads fieldEr with operator[], which inserts empty strings for inputs without
  // an error. Without this clear, those entries would make the emptiness test at the end refuse a
  // correct form.
  fieldEr.clear();
  makeEditor(*this);
  json b = json::object();
  // Only a new plan sends its id. A change names the plan in the request path instead, see
  // saveSched.
  if (form != "edit") {
    if (trimmedInput("sc.id").empty()) fieldEr["sc.id"] = "Give the world an id.";
    b["world_id"] = trimmedInput("sc.id");
  }
  if (trimmedInput("sc.name").empty()) fieldEr["sc.name"] = "Give the world a name.";
  b["name"] = trimmedInput("sc.name");
  const std::pair<const char*, const char*> numbers[] = {{"sc.max", "The player limit"},
                                                         {"sc.initial", "The players expected at the start"}};
  for (auto& [id, what] : numbers) {
    // Text that is not a number and numbers below 1 get the same message: "0" is marked, "5000"
    // goes out as max_players 5000.
    const auto n = atoiTrim(kit.value(id));
    if (!n || *n < 1)
      fieldEr[id] = std::string(what) + " is a whole number, 1 or more.";
    else
      b[std::string(id) == "sc.max" ? "max_players" : "initial_players"] = *n;
  }
  // The speed has no error message: a choice that does not parse, or is not above 0, is sent as 1.
  const auto speed = atoiTrim(kit.choice("sc.speed")).value_or(0);
  b["speed"] = speed > 0 ? speed : 1;
  if (!dt.set)
    fieldEr["opens_at_ms"] = "Set the date and time the world opens.";
  else if (dt.t <= utcNow())
    fieldEr["opens_at_ms"] = "The opening date must be in the future.";
  // Seconds to milliseconds. The 0 for an unset date does not leave this function, because the
  // missing date has already been marked above.
  b["opens_at_ms"] = dt.set ? std::int64_t(dt.t.time_since_epoch().count()) * 1000 : 0;
  b["premium_min"] = atoiTrim(access->level).value_or(0);
  b["access_schedule"] = access->schedule();
  // Stage errors share the key of the opening date, and since this loop runs last its message
  // replaces one about the date. With a past date and a stage of 0 hours, the user first sees the
  // stage message and then, once that is mended, the date message.
  for (auto& ph : access->phases)
    if (const auto h = atoiTrim(ph.hours); !h || *h < 1)
      fieldEr["opens_at_ms"] = "Every stage needs its hours: a whole number, 1 or more.";
  if (!fieldEr.empty()) {
    msg = "Check the settings marked in red.";
    bad = true;
    return std::nullopt;
  }
  return b;
}

// Starts a form from nothing: without rec for a new plan, with rec for a change to that plan. The
// old state is replaced rather than reused, so marks, messages and the id check of an earlier form
// do not carry over. A save still on its way holds its own pointer to the old state.
void worldsTab::openSchedForm(adminScene&, const json* rec) {
  sch = std::make_shared<schedState>();
  sch->form = "new";
  makeEditor(*sch);
  // The typed values live in kit, not in schedState, so a new state alone would still show what
  // was typed last time. The defaults go in first, and a change then overwrites them.
  kit.setValue("sc.id", "");
  kit.setValue("sc.name", "");
  kit.setValue("sc.max", "5000");
  kit.setValue("sc.initial", "100");
  kit.setChoice("sc.speed", "1");
  if (rec) {
    sch->form = "edit";
    sch->editID = js(inv::key(*rec, "id"));
    kit.setValue("sc.id", sch->editID);
    kit.setValue("sc.name", js(inv::key(*rec, "name")));
    kit.setValue("sc.max", std::to_string(loose::whole(*rec, "cap")));
    kit.setValue("sc.initial", std::to_string(loose::whole(*rec, "initial_players")));
    const std::int64_t speed = loose::whole(*rec, "speed");
    kit.setChoice("sc.speed", std::to_string(speed > 0 ? speed : 1));
    // The opening date and premium stages sit in the nested draft, while name, limit and speed are
    // read from the record itself.
    const json draft = jm(inv::key(*rec, "draft"));
    // A time of 0 or less leaves the picker unset, and body() then asks for a date. The division
    // drops the part below a second.
    if (const std::int64_t at = loose::exactWhole(draft, "opens_at_ms"); at > 0) {
      sch->dt.set = true;
      sch->dt.t = utcTime(std::chrono::seconds(at / 1000));
      sch->dt.view = utcTime(std::chrono::floor<std::chrono::days>(sch->dt.t));
      // The picker's view is put on the first day of the opening month: an opening on 17 October
      // gives a view of 1 October.
      const auto ymd = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(sch->dt.t));
      sch->dt.view = utcTime(std::chrono::sys_days(ymd.year() / ymd.month() / 1));
    }
    sch->access->set(wholeOf<int>(jn(inv::key(draft, "premium_min"))), ja(inv::key(draft, "phases")));
  }
  // The form takes the place of the world's page, so the selection and its loaded detail are
  // dropped and the pane scrolls back to its top.
  sel.clear();
  detail.reset();
  kit.resetScroll("w.det");
}

// Draws the form and handles its buttons in the same pass. sch must be set before this is called,
// which openSchedForm does.
void worldsTab::drawSchedForm(adminScene& s, pane& p) {
  schedState& st = *sch;
  makeEditor(st);
  const bool fresh = st.form != "edit";
  p.h2(fresh ? "Schedule a world" : "Change the plan of " + st.editID);
  p.dim("A planned world has no server yet. Everyone sees it in their world list with its opening date and the "
        "premium stages, so they know how early premium members get in. When you are ready, its page has a Launch "
        "button that builds the machine; the world stays closed until the opening date, and then the stages begin "
        "by themselves. The rest of its settings are the standard ones; its rules are set after saving, with the "
        "Rules button.");
  const std::string id = trimmedInput("sc.id"), name = trimmedInput("sc.name");
  if (fresh) {
    p.nl();
    p.input("sc.id", "World id *", 260, 32);
    p.nl();
    // Runs on each draw with the id and name as typed now, so the lines under both inputs follow
    // the typing.
    st.check(s, id, name);
    showIDLine(p, st.ids, id);
    if (!st.fieldEr["sc.id"].empty()) p.bad(st.fieldEr["sc.id"]);
  }
  p.nl();
  p.input("sc.name", "Name *", 420, 60);
  p.nl();
  if (fresh) showNameLine(p, st.ids, name, false);
  if (!st.fieldEr["sc.name"].empty()) p.bad(st.fieldEr["sc.name"]);
  p.nl();
  p.input("sc.max", "Player limit (players)", 260, 7);
  p.input("sc.initial", "Players expected at the start (sizes the machine)", 260, 7);
  p.nl();
  for (const char* k : {"sc.max", "sc.initial"})
    if (!st.fieldEr[k].empty()) p.bad(st.fieldEr[k]);
  p.dropdown("sc.speed", "Speed", kSpeeds, "1");
  p.nl();
  p.h3("When it opens");
  // This error slot also carries the message about stage hours, see body().
  drawDT(p, st.dt, "Opening date",
         "The world opens to players by itself at this date and time (UTC). Until then it is closed, whether or not "
         "its machine exists.",
         st.fieldEr["opens_at_ms"]);
  p.nl();
  p.gap(8);
  p.h3("Who may join: the premium stages");
  st.access->draw(p);
  p.nl();
  p.gap(10);
  // An empty text means the user may save. Otherwise it is the reason, which greys the button here
  // and is printed below the buttons. busy greys it too, so a second press cannot send the plan
  // twice.
  const std::string refused = fullRefusal(s);
  if (notedButton(p, fresh ? "Save the plan" : "Save the changes", "sc.save", !st.busy && refused.empty(), "good")) {
    if (auto b = st.body())
      saveSched(s, *b);
  }
  if (notedButton(p, "Cancel", "sc.cancel")) {
    // editID is empty for a new plan, which has no page to return to.
    const std::string back = st.editID;
    st.form.clear();
    if (!back.empty()) open(s, back, true);
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  if (!st.msg.empty()) p.status(st.msg, st.bad);
}

// Creates and changes through the same POST, and the path tells them apart: the bare address
// creates, the address with the escaped id changes that plan.
void worldsTab::saveSched(adminScene& s, const json& b) {
  // The callback keeps this pointer, so the reply writes into the form that sent it even if
  // another form has replaced sch by then.
  std::shared_ptr<schedState> st = sch;
  std::string path = "/api/admin/scheduled";
  if (st->form == "edit") {
    const std::string seg = esc(st->editID);
    // Stops before busy is set, so the form stays usable.
    if (seg.empty()) {
      st->msg = "This plan's id cannot be sent.";
      st->bad = true;
      return;
    }
    path += "/" + seg;
  }
  st->busy = true;
  st->msg.clear();
  // The page to show after saving is fixed now, because the reply handler clears the form mode
  // this choice depends on.
  const std::string target = st->form == "edit" ? st->editID : js(inv::key(b, "world_id"));
  s.call("POST", path, b, [this, &s, st, target](adminReply r) {
    st->busy = false;
    // On failure the form stays open with its inputs, so the user can correct them and save again.
    if (!r) {
      st->msg = adminError(r.error());
      st->bad = true;
      return;
    }
    st->form.clear();
    st->msg.clear();
    loadList(s);
    open(s, target, true);
  });
}

void worldsTab::drawScheduled(adminScene& s, pane& p, const json& m) {
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  const std::string stage = js(inv::key(m, "build_stage"));
  // An empty stage and "scheduled" both mean that no build has begun; other stages count as
  // building. This decides the launch button's label and action, and whether the plan can still be
  // changed or deleted.
  const bool building = !stage.empty() && stage != "scheduled";
  const json draft = jm(inv::key(m, "draft"));
  const std::int64_t opensAt = loose::exactWhole(draft, "opens_at_ms");
  p.h2(name);
  p.tag("scheduled", colGold);
  if (building) p.tag("machine being built: " + stage, colGold);
  if (loose::flag(m, "overdue")) p.tag("THE DATE HAS COME: LAUNCH IT NOW", colBad);
  p.nl();
  if (opensAt > 0)
    p.body("Opens: " + dtText(utcTime(std::chrono::seconds(opensAt / 1000))) + "  (" + schedUntil(opensAt) + ")");
  p.body("Who may join: " + js(inv::key(draft, "access_words")) + ".");
  const std::int64_t speed = loose::whole(m, "speed");
  p.dim(fmt::format("{}  -  player limit {}  -  {} expected at the start  -  speed {}x", id,
                    commas(jn(inv::key(m, "cap"))), loose::whole(m, "initial_players"), speed < 1 ? 1 : speed));
  if (const std::int64_t rules = loose::whole(draft, "rules_count"); rules < 1)
    p.dim("Its rule book is the standard one.");
  else {
    p.tag(fmt::format("{} custom rule(s)", rules), colGold);
    p.nl();
  }
  p.nl();
  p.gap(10);
  const bool busy = (sch && sch->busy) || kit.modal || s.openOverlay();
  // Launching, changing or deleting a plan is a change the server takes only
  // from full staff signed in with two-factor: greyed before, the reason under.
  const std::string refused = fullRefusal(s);
  const bool may = refused.empty();
  {
    const double w = std::min(p.w - 20, 420.0);
    rect r = p.place(w, 64);
    const std::string label = building ? "Continue building this world" : "Launch this world";
    // The large button is drawn straight into a placed rectangle, so its position is recorded by
    // hand under the name the tests press.
    kit.note("sc.launch", r);
    // Carrying on a build only opens the New world tab, so it needs no rights here. Launching
    // does.
    if (p.vis(r) && greenButton(p.dst, r, label, !busy && (building || may))) {
      if (building)
        s.openTab(tabNewWorld);
      else
        askLaunchSched(s, id, name, opensAt);
    }
  }
  p.nl();
  p.dim(building ? "Its machine is being built on the New world page. The world stays closed until its opening date."
                 : "Launching starts the build of the machine on the New world page (you choose the machine and see "
                   "its price there). The world stays closed until its opening date; then the premium stages begin "
                   "by themselves.");
  p.nl();
  p.gap(8);
  if (notedButton(p, "Rules...", "sc.rules")) {
    togglePanel("rules");
    if (panel == "rules") loadRules(s, id);  // every opening reads the plan's rule book afresh
  }
  if (!building) {
    if (notedButton(p, "Change the plan...", "sc.change", may)) {
      // openSchedForm resets detail, so it is given its own copy of the record and does not depend
      // on where m is stored.
      const json rec = m;
      openSchedForm(s, &rec);
    }
    if (notedButton(p, "Delete this plan...", "sc.delete", may, "danger"))
      confirm("Delete the plan of \"" + name +
                  "\"?\n\nNo machine has been made, so nothing else is removed. The world disappears from the "
                  "players' list and its id and name are free again.",
              "Delete the plan", "danger", [this, &s, id] {
                // This runs when the dialog is confirmed, after the draw has ended, hence the
                // copied id. The page of the deleted plan is closed before the list is read again.
                planStep(*this, s, id, "/delete", [this, &s] {
                  sel.clear();
                  detail.reset();
                  loadList(s);
                });
              });
  }
  p.nl();
  if (!may) p.dim(refused);
  drawStatus(p);
}

void worldsTab::askLaunchSched(adminScene& s, const std::string& id, const std::string& name, std::int64_t opensAt) {
  const std::string moment =
      opensAt > 0 ? dtText(utcTime(std::chrono::seconds(opensAt / 1000))) : std::string("its opening date");
  confirm("Launch \"" + name +
              "\"?\n\nThis starts building the machine for the world; you choose the machine and see its price on "
              "the next page, and nothing is charged until you confirm it there. The world stays CLOSED until " +
              moment + ", then it opens by itself and the premium stages begin.",
          "Launch this world", "good", [this, &s, id] {
            // The tab changes only once the server has accepted the start. On a failure the user
            // stays on the plan's page, where planStep puts the error.
            planStep(*this, s, id, "/start-build", [this, &s] {
              loadList(s);
              s.openTab(tabNewWorld);
            });
          });
}

// The id is escaped and rest is appended as it stands, so rest brings its own leading slash:
// "spring cup" with "/delete" gives "/api/admin/scheduled/spring%20cup/delete". An id that escapes
// to nothing gives no path, as the address would then name no plan.
std::optional<std::string> worldPlanPath(const std::string& id, std::string_view rest) {
  const std::string seg = esc(id);
  if (seg.empty()) return std::nullopt;
  return "/api/admin/scheduled/" + seg + std::string(rest);
}

}  // namespace qm::desk
