// The New world tab's server build: the list of builds, the current record
// and its poll, step 1 (the world), the progress, failure and ready pages,
// and going back to step 1.
#include "internal/desk/console/ops/build.h"

#include <ctime>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Walks one server build from a typed world name to a machine that is ready for the world's
// settings, as pages redrawn from a record the server holds. Requests store the record in t.bld,
// lookOfStage turns its stage into a page, and drawBuild polls before it picks that page. Changes
// to a build go out through buildCall, which holds t.buildBusy so that polling and the buttons
// pause until the reply. Replies can drop t.bld, so code that runs later works on copies or checks
// t.bld again. installBuildWizard must run before the tab can reach the list, the page or the
// poll.
constexpr auto kPollEvery = std::chrono::seconds(3);


// Wall clock time, used only to animate the dots of the progress heading; the poll waits on
// buildClock instead, which tests can replace.
std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The stage of the current record, "" without one.
std::string stageOf(const newWorldTab& t) { return t.bld ? loose::text(*t.bld, "stage") : std::string(); }

// The last n entries of a record's steps, the last one first.
void drawSteps(const json& rec, pane& p, size_t n) {
  const json steps = ja(inv::key(rec, "steps"));
  // The check against steps.size() also keeps the unsigned index below from wrapping. With 10
  // steps and n = 6 the entries 9 down to 4 are drawn; with 2 steps, just 1 and 0.
  for (size_t i = 0; i < n && i < steps.size(); ++i) {
    const json st = jm(steps[steps.size() - 1 - i]);
    p.dim(stepClock(loose::whole(st, "at")) + "  " + loose::text(st, "note"));
  }
}

// Draws nothing for a record without an offer, so pages can call it at any stage.
void drawServerRow(const json& rec, pane& p) {
  const json offer = jm(inv::key(rec, "offer"));
  if (offer.empty()) return;
  p.kv("Server", fmt::format("{}, {} vCPU, {} GB", loose::text(offer, "label"), loose::whole(offer, "vcpu"), loose::whole(offer, "ram_gb")));
}

// Leaves t.bld alone, so after a refused request the same page stays up with the reason on its
// status line, and the button can be pressed again.
void failWith(newWorldTab& t, const auth::Error& e) {
  t.msg = adminError(e);
  t.bad = true;
}

}  // namespace

// ---- the stages ----

stageLook lookOfStage(std::string_view stage) {
  struct row {
    std::string_view stage;
    stageLook look;
  };
  // The stages marked true are those where the server is working and the record changes by itself.
  // The others wait for the staff member or end the build, so asking again would bring nothing
  // new.
  static constexpr row kStages[] = {
      {"", {buildPage::start, "", false}},
      {"sized", {buildPage::sized, "", false}},
      {"offers", {buildPage::offers, "", false}},
      {"launching", {buildPage::progress, "Starting the machine", true}},
      {"booting", {buildPage::progress, "Preparing the server", true}},
      {"wiping", {buildPage::progress, "Wiping the world", true}},
      {"created", {buildPage::progress, "Starting the world", true}},
      {"ready", {buildPage::ready, "", false}},
      {"failed", {buildPage::failed, "", false}},
      {"started", {buildPage::dropped, "", false}},
      {"cancelled", {buildPage::dropped, "", false}},
  };
  for (auto& r : kStages)
    if (r.stage == stage) return r.look;
  // A stage missing from the table still gets a page to show, but is not polled, so an unknown
  // word cannot keep requests going.
  return {buildPage::progress, "Starting the world", false};
}

std::optional<std::string> buildPath(const std::string& id, std::string_view rest) {
  // The escaping keeps an id such as "b/1?x#y" in one segment; raw, its slash would split the path
  // and its question mark would start a query.
  auto seg = auth::pathSeg(id);
  if (!seg) return std::nullopt;
  // rest is appended unescaped, because its slash has to stay a separator, as in "/cancel".
  return "/api/admin/builds/" + *seg + std::string(rest);
}

// ---- texts ----

std::string startProblem(const std::optional<json>& answer, bool answerIsForTyped, std::string_view maxText,
                         std::string_view initialText, std::string_view speed) {
  // An answer for other text says nothing about what is typed now, so it counts as no answer. The
  // checks run in the order of the form and the first problem found is the one shown.
  if (!answer || !answerIsForTyped) return "Waiting for the id and name to be checked.";
  if (!inv::yes(*answer, "available")) return "Choose a world id that is free.";
  if (!inv::yes(*answer, "name_available")) return "Choose a world name that is free.";
  const auto most = atoiTrim(maxText);
  if (!most || *most < 1 || *most > 50000) return "The most players must be a whole number from 1 to 50,000.";
  const auto first = atoiTrim(initialText);
  // Needs the value of most, which is why that is checked first. With most = 10000, "1500" passes
  // and "20000" is refused.
  if (!first || *first < 1 || *first > *most)
    return "The players expected at the start must be a whole number from 1 to the most players.";
  const auto sp = atoiTrim(speed);
  if (!sp || *sp < 1 || *sp > 4) return "Choose a speed.";
  // Empty means that all three numbers parsed; drawBuildStart relies on this when it dereferences
  // them for the request.
  return "";
}

std::string buildCancelWords(const json& rec) {
  std::string out = "Cancel the build of " + loose::text(rec, "name") + " (" + loose::text(rec, "world_id") + ")?\n\n";
  // The machine id decides which consequence is told: a record with "m2" warns that the machine is
  // deleted, one without an id says that nothing is billed.
  out += loose::text(rec, "machine_id").empty()
             ? "No machine has been made for it, so nothing is billed and nothing is deleted at the provider. Only "
               "the build's record is removed."
             : "Its machine is deleted at the provider and its name is removed. Nothing is kept.";
  if (inv::yes(rec, "registered")) out += "\n\nThe world that was registered for it is unregistered too.";
  // A draft is the plan of a scheduled world, stored in the build's record, so cancelling the
  // build loses it as well.
  if (!jm(inv::key(rec, "draft")).empty())
    out += "\n\nThe plan of the scheduled world that is kept with it (its date, premium stages and rules) goes with it.";
  return out;
}

// An offer with vcpu 4 and ram_gb 24 reads "4 vCPU with 24 GB of memory".
std::string offerWords(const json& offer) {
  if (jm(offer).empty()) return "the one that was made for the old world";
  return fmt::format("{} vCPU with {} GB of memory", loose::whole(offer, "vcpu"), loose::whole(offer, "ram_gb"));
}

// The division drops the milliseconds, so 1800000001000 and 1800000001999 give the same text. The
// result follows the time zone of the computer the console runs on.
std::string stepClock(std::int64_t ms) {
  std::time_t t = std::time_t(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---- the list, the current record and the poll ----

void loadBuilds(adminScene& s, newWorldTab& t) {
  s.call("GET", "/api/admin/builds", {}, [&t](adminReply r) {
    t.builds.clear();
    t.buildsErr.clear();
    // A list that did not come, or a service that is off: the manual form,
    // with no line about it.
    if (!r || !inv::yes(*r, "enabled")) {
      // Falls back to the form for entering every setting by hand. A build already held in t.bld
      // is not touched here.
      t.manual = true;
      t.enabled = false;
      return;
    }
    t.manual = false;
    t.enabled = true;
    // An entry that is not an object becomes an empty one instead of being skipped, so the list
    // keeps the server's length and order.
    for (auto& b : ja(inv::key(*r, "builds"))) t.builds.push_back(b.is_object() ? b : json::object());
    // A single build is continued at once. With two or more none is chosen, and drawBuildStart
    // lists them with their buttons.
    if (t.builds.size() == 1) setBuild(t, t.builds[0]);
  });
}

void setBuild(newWorldTab& t, const json& rec) {
  // The old stage has to be read before t.bld is replaced, since the change to "ready" is found by
  // comparing the two.
  const std::string before = stageOf(t), stage = loose::text(rec, "stage");
  if (stage == "cancelled" || stage == "started") {
    // live is set only when a world was created from this tab and has now started. A cancelled
    // build, or a started one with no created world here, clears it.
    t.live = stage == "started" && t.created.has_value();
    t.bld.reset();
    // The chosen offer and the hidden fields belong to the build that ended; kept, they would
    // carry over to the next one.
    t.sel.reset();
    t.hide.clear();
    return;
  }
  t.bld = rec;
  // Going from "booting" to "ready" fills the form. A further "ready" record only replaces t.bld,
  // so settings typed in the meantime are not overwritten.
  if (stage == "ready" && before != "ready") applyReady(t);
}

void applyReady(newWorldTab& t) {
  if (!t.bld) return;
  const json& b = *t.bld;
  t.hide.clear();
  // After a wipe the server is kept but the world is new: its id, name and size are asked again,
  // and only the two address fields are hidden.
  if (inv::yes(b, "reset")) {
    for (const char* k : {"public_url", "addr"}) t.hide[k] = true;
    kit.setValue("nw.world_id", "");
    kit.setValue("nw.name", "");
    kit.setValue("nw0.initial", "100");
    return;
  }
  // These values were settled in step 1 or come from the server, so their fields are hidden. They
  // are still filled in below, because the form sends them with the rest.
  for (const char* k : {"world_id", "name", "max_players", "speed", "public_url", "addr"}) t.hide[k] = true;
  kit.setValue("nw.world_id", loose::text(b, "world_id"));
  kit.setValue("nw.name", loose::text(b, "name"));
  kit.setValue("nw.max_players", std::to_string(loose::whole(b, "max_players")));
  // The speed is a choice in the settings list; a server that lists it as a
  // number box reads the text.
  kit.setChoice("nw.speed", std::to_string(loose::whole(b, "speed")));
  kit.setValue("nw.speed", std::to_string(loose::whole(b, "speed")));
  if (const std::string fqdn = loose::text(b, "fqdn"); !fqdn.empty()) kit.setValue("nw.public_url", "https://" + fqdn);
  kit.setValue("nw.addr", ":8080");
  // Cleared before the draft is looked at, so that the early return for a build without a plan
  // leaves it false.
  t.fromPlan = false;
  const json draft = jm(inv::key(b, "draft"));
  if (draft.empty()) return;
  // A missing or zero time leaves the date as it was. The record counts milliseconds and the form
  // seconds: 1900000000000 becomes 1900000000.
  if (const std::int64_t at = loose::whole(draft, "opens_at_ms"); at > 0) {
    t.dt.clear();
    t.dt.set = true;
    t.dt.t = utcTime(std::chrono::seconds(at / 1000));
  }
  if (t.access) t.access->set(int(loose::whole(draft, "premium_min")), ja(inv::key(draft, "phases")));
  t.fromPlan = true;
}

void pollBuild(adminScene& s, newWorldTab& t) {
  // Nothing is sent while a change to the build is under way, nor in a stage that waits for the
  // staff member. Since drawing calls this on each frame, the early returns are the usual outcome.
  if (!t.bld || t.buildBusy || !lookOfStage(stageOf(t)).polled) return;
  // Copied into the reply handler, which may run after another build has become current.
  const std::string id = loose::text(*t.bld, "id");
  const auto path = buildPath(id);
  if (!path) return;
  poller& pl = t.buildPoll;
  pl.period = pl.longest = kPollEvery;  // a failed poll is asked again after the same wait
  // The page asks at once when it cleared the time of the last poll.
  if (t.pollAt == std::chrono::steady_clock::time_point{}) pl.reset();
  const auto now = buildClock();
  if (!pl.due(now, *path)) return;
  // The number n ties the reply to this request; accept is given it together with the outcome, and
  // when it says no the record stays as it was.
  const auto n = pl.begin(now, *path);
  t.polling = true;
  t.pollAt = now;
  s.call("GET", *path, {}, [&t, n, id](adminReply r) {
    t.polling = false;
    if (!t.buildPoll.accept(n, r.has_value()) || !r) return;
    // A reply for a build that is no longer the one shown is dropped.
    if (!t.bld || loose::text(*t.bld, "id") != id) return;
    setBuild(t, *r);
  });
}

void buildCall(adminScene& s, newWorldTab& t, std::chrono::seconds limit, const json& rec, std::string_view rest,
               std::optional<json> body, std::function<void(adminReply&)> done) {
  // The path is made before the busy flag is set, so an id that is refused cannot leave the
  // buttons greyed with no reply to free them.
  const auto path = buildPath(loose::text(rec, "id"), rest);
  if (!path) {
    t.msg = "This build's id cannot be sent to the server.";
    t.bad = true;
    return;
  }
  // Set before the request goes out, because the reply handler is what clears it; the other way
  // round, a reply that came at once would leave the flag stuck.
  t.buildBusy = true;
  s.callT(limit, "POST", *path, std::move(body), [&t, done = std::move(done)](adminReply r) {
    t.buildBusy = false;
    done(r);
  });
}

void discard(adminScene& s, newWorldTab& t) {
  if (!t.bld) return;
  // A copy, because the reply handler still needs the values for step 1 after t.bld may have been
  // replaced or dropped.
  const json gone = *t.bld;
  buildCall(s, t, std::chrono::seconds(45), gone, "/cancel", std::nullopt, [&s, &t, gone](adminReply& r) {
    // On a refusal the build is still there, so the record is kept and step 1 is not filled.
    if (!r) return failWith(t, r.error());
    kit.setValue("nw0.id", loose::text(gone, "world_id"));
    kit.setValue("nw0.name", loose::text(gone, "name"));
    kit.setValue("nw0.max", std::to_string(loose::whole(gone, "max_players")));
    kit.setValue("nw0.initial", std::to_string(loose::whole(gone, "initial_players")));
    const std::int64_t speed = loose::whole(gone, "speed");
    // The speed list starts at 1, so a record holding 0 is shown as the standard speed.
    kit.setChoice("nw0.speed", std::to_string(speed == 0 ? 1 : speed));
    // Has to come before loadBuilds: if exactly one other build is left, its reply makes that one
    // current, and clearing afterwards would throw it away.
    t.bld.reset();
    t.sel.reset();
    t.hide.clear();
    t.msg.clear();
    t.bad = false;
    loadBuilds(s, t);
  });
}

void cancelBuild(adminScene& s, newWorldTab& t, const json& rec) {
  // Copied because the handler outlives this call, and rec is only a reference to the caller's
  // record.
  const std::string name = loose::text(rec, "name");
  buildCall(s, t, std::chrono::seconds(45), rec, "/cancel", std::nullopt, [&s, &t, name](adminReply& r) {
    if (!r) return failWith(t, r.error());
    // loadBuilds does not touch the status line, so this text is still there once the new list has
    // come.
    t.msg = "The build of " + name + " was cancelled.";
    t.bad = false;
    loadBuilds(s, t);
  });
}

// ---- the pages ----

void drawBuild(adminScene& s, newWorldTab& t, pane& p) {
  // Without a current build the tab shows step 1, which also carries the list when several builds
  // are under way.
  if (!t.bld) return drawBuildStart(s, t, p);
  pollBuild(s, t);
  // Checked again because a poll's reply can end the build through setBuild, and the pages below
  // dereference t.bld without asking.
  if (!t.bld) return drawBuildStart(s, t, p);
  switch (lookOfStage(stageOf(t)).page) {
    case buildPage::ready: return drawBuildReady(s, t, p);
    case buildPage::sized: return drawSized(s, t, p);
    case buildPage::failed: return drawBuildFailed(s, t, p);
    case buildPage::offers: return drawOffers(s, t, p);
    default: return drawBuildProgress(s, t, p);
  }
}

void drawBuildSummary(const json& rec, pane& p) {
  p.kv("World", loose::text(rec, "name") + " (" + loose::text(rec, "world_id") + ")");
  p.kv("Most players", std::to_string(loose::whole(rec, "max_players")));
  p.kv("Expected at the start", std::to_string(loose::whole(rec, "initial_players")));
  p.kv("Speed", fmt::format("{}x", loose::whole(rec, "speed")));
}

void drawBuildStart(adminScene& s, newWorldTab& t, pane& p) {
  p.dim("Step 1 of 3: the world. Say what the world is called and how big it will be; the program then works out "
        "the server it needs. Nothing else is asked until the server exists.");
  // A single build is already current by way of loadBuilds, so the choice is offered only from two
  // up.
  if (t.builds.size() >= 2) {
    p.h3("Worlds being built");
    for (size_t i = 0; i < t.builds.size(); ++i) {
      // A copy, since the dialog's answer comes later, when t.builds may have been filled anew.
      const json b = t.builds[i];
      p.nl();
      p.label(loose::text(b, "name") + " (" + loose::text(b, "world_id") + ") - " + loose::text(b, "stage"), colText);
      if (notedButton(p, "Continue", fmt::format("nwb.continue.{}", i), !t.buildBusy, "good")) setBuild(t, b);
      // Greyed when the server would refuse changes. Continue above is not, because it only picks
      // a record and sends nothing.
      if (notedButton(p, "Cancel", fmt::format("nwb.cancel.{}", i), !t.buildBusy && s.changeRefusal().empty(),
                      "danger"))
        confirm(buildCancelWords(b), "Cancel build", "danger", [&s, &t, b] { cancelBuild(s, t, b); });
      p.nl();
      p.dim(loose::text(b, "machine_id").empty()
                ? "No machine has been made for this build: nothing is billed, and cancelling removes only the record."
                : "A machine exists for this build and is billed by the provider until it is removed.");
    }
  }
  p.h3("The world");
  p.nl();
  p.input("nw0.id", "World id", 300, 32);
  p.nl();
  p.dim("Short and permanent: lowercase letters, digits and dashes (for example alpha02). It names the world's data "
        "and its key, and cannot be changed later.");
  // The same trimmed texts go to the check, to startProblem and into the request, so what was
  // checked is exactly what is sent.
  const std::string id = trimmedInput("nw0.id"), name = trimmedInput("nw0.name");
  t.checkFor(id, name);
  t.showID(p, id);
  p.nl();
  p.input("nw0.name", "World name", 420, 60);
  p.nl();
  p.dim("What players see in the list of worlds (1 to 60 characters).");
  t.showName(p, name);
  p.h3("How big, how fast");
  p.nl();
  p.input("nw0.max", "Most players", 200, 6);
  p.nl();
  p.dim("The most accounts that may join. 50,000 is the most one world can hold today.");
  p.input("nw0.initial", "Players expected at the start", 200, 6);
  p.nl();
  p.dim("How many you expect in the first days. They all arrive and build at once, which is the busiest time for the "
        "server.");
  p.dropdown("nw0.speed", "Speed", {{"1", "1x - the standard speed"}, {"2", "2x"}, {"3", "3x"}, {"4", "4x"}}, "1");
  p.nl();
  p.dim("How many times faster than the standard the world runs: building, training, research, marching, production "
        "and recharging take 1/speed of the time.");
  const std::string maxText = kit.value("nw0.max"), initialText = kit.value("nw0.initial");
  const std::string speed = kit.choice("nw0.speed").empty() ? "1" : kit.choice("nw0.speed");
  // The check's answer counts only for this very pair. The line break keeps pairs apart: "ab" with
  // "c" would otherwise look the same as "a" with "bc". After one more letter the button stays
  // grey until the new answer is in.
  const std::string problem =
      startProblem(t.ids.idRes, t.ids.idSeen == id + "\n" + name, maxText, initialText, speed);
  p.nl();
  p.gap(8);
  if (notedButton(p, "Clear", "nwb.clear")) {
    for (const char* f : {"nw0.id", "nw0.name", "nw0.max", "nw0.initial"}) kit.setValue(f, "");
    kit.setChoice("nw0.speed", "1");
    t.msg.clear();
    t.bad = false;
  }
  // Working out the server is the build's first change on the server: it is
  // refused without two-factor sign-in, so greyed, the reason under it.
  const std::string refused = s.changeRefusal();
  if (notedButton(p, "Work out the server I need", "nwb.size", problem.empty() && !t.buildBusy && refused.empty(),
                  "good")) {
    t.msg.clear();
    t.bad = false;
    t.buildBusy = true;
    // The numbers can be dereferenced because the button works only while startProblem returns "",
    // which means that each of them parsed.
    const json body = {{"world_id", id},
                       {"name", name},
                       {"max_players", *atoiTrim(maxText)},
                       {"initial_players", *atoiTrim(initialText)},
                       {"speed", *atoiTrim(speed)}};
    s.call("POST", "/api/admin/builds", body, [&t](adminReply r) {
      t.buildBusy = false;
      if (!r) return failWith(t, r.error());
      // Storing the record is what leaves step 1: the next drawBuild finds t.bld set and picks the
      // page for its stage.
      t.bld = *r;
    });
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  // Shown only once the id, the name and the most players are filled in, so an empty form does not
  // open with a complaint.
  if (!problem.empty() && !id.empty() && !name.empty() && !trimSpace(maxText).empty()) p.dim(problem);
  p.status(t.msg, t.bad);
  p.nl();
  kit.note("nwb.manual", p.abs(0, 0, 200, 20));  // the link's first words
  if (p.link("I already have a machine: enter every setting at once")) t.manual = true;
}

void drawBuildProgress(adminScene& s, newWorldTab& t, pane& p) {
  const json& b = *t.bld;
  const std::string stage = loose::text(b, "stage");
  p.dim("Step 2 of 3: the server is being made. You can leave this page and come back; it carries on.");
  drawBuildSummary(b, p);
  const stageLook look = lookOfStage(stage);
  // Adds 0 to 3 dots, one more every 400 ms, starting over after 1.6 s: at 1300 ms there are
  // three, at 1600 ms none.
  p.h3(std::string(look.heading) + std::string(size_t((wallMs() / 400) % 4), '.'));
  std::string text;
  if (stage == "booting")
    text = "The machine is running at " + loose::text(b, "public_ip") + " and its name " + loose::text(b, "fqdn") +
           " points to it. It is installing the game server and the web server and opening its ports. This takes a "
           "few minutes.";
  else if (stage == "launching")
    text = "The provider is creating the machine. This usually takes a minute or two.";
  else if (stage == "wiping")
    text = "The server is stopping the world and deleting everything of it, and the world is then taken out of every "
           "list. When it is done, this page opens a blank form for a new world on the same server.";
  else
    text = "The world has been created. The machine is starting the world and its gateway and getting the "
           "certificate for https://" +
           loose::text(b, "fqdn") +
           ". The world is ready for players when this page says so; the certificate can take a few minutes.";
  p.textBlockW(text, 14, colText, p.w);
  drawServerRow(b, p);
  p.nl();
  drawSteps(b, p, 8);
  // Once the world has been created this page no longer offers to remove the machine; in the other
  // stages drawn here it does.
  if (stage != "created") {
    p.nl();
    p.gap(8);
    // The poll goes on while the dialog is open and may end the build, so discard checks t.bld
    // itself and nothing of the record is captured.
    if (notedButton(p, "Cancel and remove the machine", "nwb.remove", !t.buildBusy && s.changeRefusal().empty(),
                    "danger"))
      confirm("Cancel this world and remove its machine?\n\nThe machine is deleted at the provider and nothing is kept.",
              "Remove", "danger", [&s, &t] { discard(s, t); });
  }
  p.nl();
  p.status(t.msg, t.bad);
}

void drawBuildFailed(adminScene& s, newWorldTab& t, pane& p) {
  const json& b = *t.bld;
  p.h3("The server could not be made");
  p.bad(loose::text(b, "error"));
  drawBuildSummary(b, p);
  p.nl();
  drawSteps(b, p, 6);
  p.nl();
  p.gap(8);
  // Acts at once, without the question the ready page asks. b refers into t.bld, which discard's
  // reply can drop, so b must not be read after this.
  if (notedButton(p, "Back to step 1 (removes the machine)", "nwb.back", !t.buildBusy && s.changeRefusal().empty(),
                  "danger"))
    discard(s, t);
  p.nl();
  p.status(t.msg, t.bad);
}

void drawBuildReady(adminScene& s, newWorldTab& t, pane& p) {
  // An empty hide means the form has not been filled for this build. applyReady always adds
  // entries to it, so later frames skip the call and keep what was typed.
  if (t.hide.empty()) applyReady(t);
  // A copy, so the texts below stay valid even if t.bld changes while the page is being drawn.
  const json b = *t.bld;
  const bool reset = inv::yes(b, "reset");
  if (reset) {
    p.good("The world was wiped and removed from every list, as though it had never existed. Its server (" +
           loose::text(b, "public_ip") + ") is ready for a new world.");
    p.dim("A new world on the same server: choose its id, name and size below, then the rest of its settings. The "
          "server is " +
          offerWords(inv::key(b, "offer")) +
          ", so the size of the world it can carry is limited; the new world's address is made from its id.");
    p.nl();
    // A wiped server skips step 1, the only other place that asks for this number, so it is asked
    // here, starting from the 100 set by applyReady.
    p.input("nw0.initial", "Players expected at the start", 200, 6);
    p.nl();
  } else {
    p.good("The server is ready at " + loose::text(b, "public_ip") + ".");
    p.dim("Step 3 of 3: the world's settings. Fill in the rest; creating the world starts it on the server, with its "
          "gateway and its certificate. Players will connect at https://" +
          loose::text(b, "fqdn") + ".");
    drawBuildSummary(b, p);
  }
  drawServerRow(b, p);
  // Draws the remaining settings of the world, leaving out the fields named in t.hide.
  t.drawManual(s, p, true);
  p.nl();
  p.gap(8);
  if (notedButton(p, "Back to step 1 (removes the machine)...", "nwb.back", !t.buildBusy && s.changeRefusal().empty(),
                  "danger"))
    confirm("Go back to step 1?\n\nThe server that was made for this world is deleted at the provider and nothing is "
            "kept. The id, name and size you chose stay filled in.",
            "Go back", "danger", [&s, &t] { discard(s, t); });
  p.nl();
}

// ---- wiring ----

void installBuildWizard() {
  // The tab reaches this code only through these slots. Each of them checks newworld first,
  // because the scene may not have that tab's state, and then does nothing.
  worldsLater.loadBuilds = [](adminScene& s) {
    if (s.newworld) loadBuilds(s, *s.newworld);
  };
  worldsLater.drawBuild = [](adminScene& s, pane& p) {
    if (s.newworld) drawBuild(s, *s.newworld, p);
  };
  worldsLater.pollBuild = [](adminScene& s) {
    if (s.newworld) pollBuild(s, *s.newworld);
  };
}

}  // namespace qm::desk
