// The events pop-up against the local peer: the four loads, the boon events
// list and its changes, the event form's saves, who may change a world's
// events, and a world switch while a load is under way.
#include <gtest/gtest.h>

#include <optional>

#include <httplib.h>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/events_testing.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/frame/picker.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kEventsPane = "gp.w.events";
constexpr const char* kStagesW1 = "/api/admin/worlds/w1/stages";
constexpr const char* kStagesW2 = "/api/admin/worlds/w2/stages";

class eventsTest : public testing::eventsPeerTest {
 protected:
  void TearDown() override {
    utcNow = savedNow;
    eventsPeerTest::TearDown();
  }
  void openEvents(const char* world = "w1") {
    openWorld(world);
    pressIn("w.det", "w.tool.events");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "w.events");
    ASSERT_TRUE(idle());
  }
  stagesState& st() { return *worlds().stg; }
  eventsTab& ev() { return *worlds().evt; }
  void press(const std::string& note) {
    pressIn(kEventsPane, note);
    ASSERT_TRUE(idle());
  }
  const json* def(const std::string& id) {
    for (const json& d : st().data["defs"])
      if (d.value("id", "") == id) return &d;
    return nullptr;
  }
  json lastPost(const char* path) {
    auto all = requestsTo("POST", path);
    return all.empty() ? json() : all.back()["body"];
  }
  // The next request to path waits at the peer until release() lets it answer.
  void hold(const std::string& path, const char* method = "GET") {
    script({{"path", path}, {"method", method}, {"answer", "hold"}});
  }
  void release() {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post("/__peer/release", "{}", "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // The console's clock set to the peer's, so that "now" means the same on both sides.
  void clockAtPeer() {
    const std::int64_t ms = peer_->nowMs();
    utcNow = [ms] { return utcTime(std::chrono::seconds(ms / 1000)); };
  }
  std::function<utcTime()> savedNow = utcNow;
};

TEST_F(eventsTest, FourLoadsSideBySideThenTheBoonEventsList) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.tool.events");
  frame();
  // The pop-up's first frame for the world asks for all four at once.
  EXPECT_TRUE(worlds().stg && worlds().stg->busy);
  EXPECT_TRUE(worlds().inv && worlds().inv->busy);
  EXPECT_TRUE(worlds().hil && worlds().hil->busy);
  EXPECT_TRUE(worlds().apc && worlds().apc->busy);
  ASSERT_TRUE(idle());
  EXPECT_EQ(st().world, "w1");
  EXPECT_TRUE(st().err.empty()) << st().err;
  ASSERT_EQ(st().data["defs"].size(), 3u);
  for (const char* k : {"stg.edit.st1", "stg.switch.st2", "stg.start.st3", "stg.delete.st3", "ev.new", "ev.refresh"})
    EXPECT_GT(kit.noted[k].w, 0) << k;
  // Drawing again asks nothing more.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(requestsTo("GET", kStagesW1).size(), 1u);
  kit.scroll(kEventsPane).y = 0;
  const auto seen = shotTexts("console/events/events-list");
  for (const char* t : {"Harvest Rush", "Headline: The granaries overflow", "Where: zone 2, 3",
                        "Begins when world age (days) is at least 30 and space left in the zone (%) is between 10 and 40.",
                        "Ends 90 minutes after it begins, or after 500 units are killed in the zone.",
                        "Has its effect: Mon, Wed, 18:00 to 22:00 UTC.", "Winter Fair", "SCHEDULED", "Players (40)..."})
    EXPECT_TRUE(seen.count(t)) << t;

  // A run's players fold open under its line.
  press("stg.runp.7");
  EXPECT_TRUE(kit.open["stg.runp.7"]);
  kit.scroll(kEventsPane).y += kit.noted["stg.runp.7"].y - 200;
  shot("console/events/stage-run-players");
  // Scrolled past it, the table is passed over by its height: what follows
  // stays where it was.
  kit.scroll(kEventsPane).y = 0;
  kit.noted.clear();
  frame();
  const double at0 = kit.noted["stg.runp.3"].y;
  kit.scroll(kEventsPane).y = at0 - 60;  // the table above the window
  kit.noted.clear();
  frame();
  const double scrolled = kit.scroll(kEventsPane).y;
  ASSERT_GT(scrolled, 0);
  EXPECT_DOUBLE_EQ(kit.noted["stg.runp.3"].y, at0 - scrolled);
  press("stg.runp.7");
  EXPECT_FALSE(kit.open["stg.runp.7"]);
}

TEST_F(eventsTest, TheListsButtonsSendTheirChanges) {
  asSigrid();
  openEvents();
  clockAtPeer();
  // A switched-off stage cannot be started.
  press("stg.start.st3");
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());

  // A zone box that holds no number starts the stage in every zone of it.
  kit.setValue("stg.zone", "north");
  press("stg.start.st1");
  EXPECT_EQ(lastPost(kStagesW1), json({{"action", "start"}, {"id", "st1"}, {"zone", 0}}));
  EXPECT_EQ(st().msg, "Started.");
  EXPECT_FALSE(st().bad);
  int active = 0;
  for (const json& r : st().data["runs"]) active += r["stage"] == "st1" && r["active"] == true;
  EXPECT_EQ(active, 2);  // zone 2 was on already; zone 3 began

  kit.setValue("stg.zone", " 2 ");
  press("stg.stop.st1");
  EXPECT_EQ(lastPost(kStagesW1), json({{"action", "stop"}, {"id", "st1"}, {"zone", 2}}));
  EXPECT_EQ(st().msg, "Stopped.");

  // Switching off a dated stage the players were told of asks first.
  press("stg.switch.st2");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, kMailNotice);
  EXPECT_EQ(kit.modal->ok, "OK");
  EXPECT_EQ(kit.modal->kind, "");
  EXPECT_EQ(requestsTo("POST", kStagesW1).size(), 2u);
  confirmModal();
  EXPECT_EQ(lastPost(kStagesW1), json({{"action", "disable"}, {"id", "st2"}}));
  EXPECT_EQ((*def("st2"))["enabled"], false);
  EXPECT_EQ(st().msg, "Done.");

  // A switched-off one is switched on at once.
  press("stg.switch.st3");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(lastPost(kStagesW1), json({{"action", "enable"}, {"id", "st3"}}));

  // Delete asks in the danger kind; its runs go with it.
  press("stg.delete.st1");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Delete");
  EXPECT_EQ(kit.modal->text.find(kMailNotice), std::string::npos);  // it has triggers
  confirmModal();
  EXPECT_FALSE(def("st1"));
  for (const json& r : st().data["runs"]) EXPECT_NE(r["stage"], "st1");
  EXPECT_EQ(st().msg, "The stage was deleted.");
}

TEST_F(eventsTest, OneChangeAtATime) {
  asSigrid();
  openEvents();
  hold(kStagesW1, "POST");
  pressIn(kEventsPane, "stg.switch.st3");
  // The first change is on its way: every button of the list waits for it.
  EXPECT_TRUE(st().busy);
  pressIn(kEventsPane, "stg.start.st1");
  pressIn(kEventsPane, "stg.switch.st3");
  EXPECT_TRUE(st().busy);
  release();
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("POST", kStagesW1).size(), 1u);
  EXPECT_EQ((*def("st3"))["enabled"], true);
}

// A confirmation the list asked stays with its console: when the session
// ends under it, the sign-in screen neither shows it nor lets Enter send
// the change.
TEST_F(eventsTest, AConfirmationOpenWhenTheSessionEndsSendsNothing) {
  asSigrid();
  openEvents();
  press("stg.switch.st2");  // switched on and dated: asks with the mail notice, which Enter confirms
  ASSERT_TRUE(kit.modal);
  ASSERT_EQ(kit.modal->text, kMailNotice);
  script({{"path", kStagesW1},
          {"method", "GET"},
          {"answer", {{"status", 401}, {"body", {{"error", "unauthorized"}, {"message", "Sign in."}}}}}});
  loadStages(console(), worlds(), "w1");
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return g.sceneIs("loginScene");
  }));
  EXPECT_FALSE(kit.modal);
  enter();
  enter();
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());
}

// A moderator reads the events; every button that would change them is
// greyed, with the server's reason under "New event...", before he presses.
TEST_F(eventsTest, AWorldModeratorReadsButChangesNothing) {
  as("moss", testing::kMossPassword, testing::kMossSecret);  // a moderator of w1
  openEvents();
  ASSERT_TRUE(st().err.empty()) << st().err;
  for (const char* note : {"ev.new", "stg.switch.st3", "stg.edit.st1", "stg.stop.st1", "stg.delete.st2"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
    EXPECT_FALSE(ev().form) << note;
  }
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());
  EXPECT_EQ(st().msg, "");
  EXPECT_EQ((*def("st3"))["enabled"], false);
  kit.scroll(kEventsPane).y = 0;
  expectDrawn({"Only a Server Admin of this world may change its events."});

  // The same change straight to the peer with the moderator's token.
  httplib::Client c("127.0.0.1", peer_->port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + g.sess.Token}};
  const json stage = {{"name", "Forged"},     {"enabled", true},  {"match", "all"}, {"repeat", false},
                      {"zones", nullptr},     {"triggers", nullptr},
                      {"actions", {{{"kind", "faster_training"}, {"times", 2}}}}};
  auto r = c.Post(kStagesW1, auth, json{{"action", "save"}, {"stage", stage}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  auto again = c.Get(kStagesW1, auth);
  ASSERT_TRUE(again && again->status == 200);
  EXPECT_EQ(json::parse(again->body)["defs"].size(), 3u);
}

// Signed in without two-factor, a staff member with every right changes
// nothing: the changes are greyed before he presses, with the server's
// sentence drawn once in view, and nothing is asked or sent.
TEST_F(eventsTest, WithoutTwoFactorTheChangesAreGreyedWithTheReason) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  openEvents();
  ASSERT_TRUE(st().err.empty()) << st().err;
  for (const char* note : {"ev.new", "stg.switch.st3", "stg.edit.st1", "stg.start.st1", "stg.delete.st2"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
    EXPECT_FALSE(ev().form) << note;
  }
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());
  EXPECT_EQ((*def("st3"))["enabled"], false);
  kit.scroll(kEventsPane).y = 0;
  expectOnceInView("Turn on two-factor sign-in before you change anything here.");
  EXPECT_TRUE(drawnBoxes("Only a Server Admin of this world may change its events.").empty());
  shot("console/events/refused-without-two-factor");
}

// At 1280 x 720 a change asked from a stage low in the list is answered
// under that stage, in view; a saved event's answer stands at the list's
// top, where the closed form leaves the pop-up.
TEST_F(eventsTest, AChangesAnswerIsDrawnWhereItWasAsked) {
  smallWindow();
  asSigrid();
  openEvents();
  pressIn(kEventsPane, "stg.switch.st3");
  ASSERT_TRUE(idle());
  ASSERT_EQ(st().msg, "Done.");
  const rect button = kit.noted["stg.switch.st3"];
  ASSERT_GT(button.w, 0);
  auto shownAt = [&](const std::string& text) -> std::optional<rect> {
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
      if (n.what == text && n.box.y >= n.clip.y && n.box.y + n.box.h <= n.clip.y + n.clip.h && n.box.y >= 0 &&
          n.box.y + n.box.h <= g.h)
        return n.box;
    return std::nullopt;
  };
  const auto done = shownAt("Done.");
  ASSERT_TRUE(done) << "the answer is out of sight";
  EXPECT_GT(done->y, button.y);
  EXPECT_LT(done->y, button.y + 80);
  shot("console/events/answer-under-its-stage");

  // A saved event: the form closes, and its answer is at the top of the list.
  kit.scroll(kEventsPane).y = 0;
  press("stg.edit.st1");
  ASSERT_TRUE(ev().form);
  press("ev.save");
  ASSERT_FALSE(ev().form) << st().msg;
  ASSERT_EQ(st().msg, "The event was saved.");
  kit.scroll(kEventsPane).y = 0;
  EXPECT_TRUE(shownAt("The event was saved.")) << "the answer is out of sight";

  // The answer is the pop-up's: closed and opened again, it says nothing old.
  console().closePop();
  frame();
  pressIn("w.det", "w.tool.events");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(st().msg, "");
  EXPECT_FALSE(shownAt("The event was saved."));
}

TEST_F(eventsTest, AWorldSwitchMidLoadDropsTheReplyAndClosesTheForm) {
  asSigrid();
  openEvents();
  press("ev.new");
  ASSERT_TRUE(ev().form);
  EXPECT_EQ(ev().world, "w1");

  // w2's stages come slowly; the selection goes back to w1 while they are on their way.
  hold(kStagesW2);
  worlds().open(console(), "w2", true);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return worlds().stg->busy;
  }));
  EXPECT_FALSE(ev().form);  // the pop-up shows w2: w1's form is gone
  worlds().open(console(), "w1", true);
  release();
  // w2's reply comes back to a w1 selection: dropped, and nothing waits any more.
  ASSERT_TRUE(drainUntil([&] { return !worlds().stg->busy; }));
  EXPECT_TRUE(st().data.is_null());
  EXPECT_EQ(st().world, "");
  ASSERT_TRUE(idle());  // the next frame reads w1's
  EXPECT_EQ(st().world, "w1");
  ASSERT_TRUE(st().data.is_object());
  EXPECT_EQ(st().data["defs"][0]["name"], "Harvest Rush");
  EXPECT_EQ(requestsTo("GET", kStagesW2).size(), 1u);
  EXPECT_EQ(requestsTo("GET", kStagesW1).size(), 2u);
  EXPECT_FALSE(ev().form);
}

TEST_F(eventsTest, AFailedStagesReadOffersTryAgain) {
  asSigrid();
  script({{"path", kStagesW1}, {"answer", {{"status", 500}, {"body", {{"error", "down"}, {"message", "The world is down."}}}}}});
  openEvents();
  EXPECT_EQ(st().err, "The world is down.");
  press("ev.retry");
  EXPECT_TRUE(st().err.empty()) << st().err;
  EXPECT_EQ(st().data["defs"].size(), 3u);
}

TEST_F(eventsTest, WithoutTheEmpireEventsTheWorldSaysSo) {
  asSigrid();
  script({{"path", "/api/admin/worlds/w1/invasion"},
          {"answer", {{"status", 404}, {"body", {{"error", "not_found"}, {"message", "No such page."}}}}}});
  openEvents();
  ASSERT_FALSE(worlds().inv->err.empty());
  kit.scroll(kEventsPane).y = 1e6;  // the box sits under the stages
  const auto seen = shotTexts("console/events/events-no-empire");
  for (const char* t : {"This world does not know the empire events yet: it needs the current update, and its rules "
                        "brought up to the current standard.",
                        "The Last Night", "Earthquake at the start of the assault: buildings keep 60% of their hit points, castles 80%.",
                        "Backup end: 72 waves after the assault begins.", "Cancel the event..."})
    EXPECT_TRUE(seen.count(t)) << t;
}

// ---- the event form ----

TEST_F(eventsTest, ABoonEventIsSavedAndListed) {
  asSigrid();
  openEvents();
  press("ev.new");
  ASSERT_TRUE(ev().form && ev().fresh);
  EXPECT_EQ(kit.choice("ev.cat"), "boon");
  EXPECT_EQ(kit.choice("ev.begin"), "immediate");
  EXPECT_EQ(kit.value("ev.date"), utcDateTime(consoleNowMs() + 72 * 3600000LL));
  frame();
  kit.scroll(kEventsPane).y = 0;
  const auto seen = shotTexts("console/events/form-new");
  for (const char* t : {"Boon event", "Immediately", "It begins as soon as it is switched on (or you start it).",
                        "Begin again in a zone after it has ended, when its triggers hold again"})
    EXPECT_TRUE(seen.count(t)) << t;
  // Without a name nothing is sent.
  press("ev.save");
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());

  kit.setValue("ev.name", "  Spring Drive ");
  kit.setValue("ev.zones", "1, 4");
  kit.setValue("ev.headline", "Spring");
  kit.setValue("ev.text", "Roads dry. || Armies march.");
  kit.setChoice("ev.begin", "date");
  kit.setValue("ev.date", "2027-03-01 06:30");
  frame();
  EXPECT_EQ(buildEvent(worlds(), consoleNowMs()).problem, "");
  press("ev.save");
  const json sent = lastPost(kStagesW1);
  ASSERT_EQ(sent["action"], "save");
  const json& s = sent["stage"];
  EXPECT_EQ(s["name"], "Spring Drive");
  EXPECT_EQ(s["zones"], json({1, 4}));
  EXPECT_EQ(s["text"], "Roads dry.\nArmies march.");
  EXPECT_EQ(s["begin_ms"], *readUTCDateTime("2027-03-01 06:30"));
  EXPECT_TRUE(s["triggers"].is_null());  // not begun by triggers
  EXPECT_FALSE(s.contains("id"));
  EXPECT_EQ(st().msg, "The event was saved.");
  EXPECT_FALSE(ev().form);
  ASSERT_EQ(st().data["defs"].size(), 4u);
  EXPECT_EQ(st().data["defs"][3]["name"], "Spring Drive");
  EXPECT_FALSE(st().data["defs"][3]["id"].get<std::string>().empty());
}

// A contest with everything a stage can carry goes to the peer, which
// checks it as a world server would, comes back as it was sent, and opens
// again into a form that builds the same stage.
TEST_F(eventsTest, AContestStageAndARuinedSurgeGoToThePeerAndComeBackWhole) {
  asSigrid();
  openEvents();
  httplib::Client c("127.0.0.1", peer_->port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + g.sess.Token}};
  auto stored = [&](const std::string& id) {
    auto r = c.Get(kStagesW1, auth);
    json found;
    const json doc = r && r->status == 200 ? json::parse(r->body) : json::object();
    const json defs = doc.value("defs", json::array());
    for (const json& d : defs)
        if (d.value("id", "") == id) found = d;
    return found;
  };
  // Saves the open form, then reads the stage back from the peer and opens
  // it again: the form builds what was sent.
  auto saveAndReopen = [&](const char* kind) {
    frame();
    const auto built = buildEvent(worlds(), consoleNowMs());
    ASSERT_EQ(built.problem, "");
    press("ev.save");
    ASSERT_EQ(st().msg, "The event was saved.") << lastPost(kStagesW1).dump();
    ASSERT_FALSE(ev().form);
    json sent = lastPost(kStagesW1)["stage"];
    const std::string id = sent.value("id", st().data["defs"].back().value("id", ""));
    ASSERT_FALSE(id.empty());
    sent["id"] = id;
    EXPECT_EQ(stored(id), sent);
    press(std::string("stg.edit.") + id);
    ASSERT_TRUE(ev().form);
    EXPECT_EQ(ev().kind, kind);
    frame();
    EXPECT_EQ(buildEvent(worlds(), consoleNowMs()).body, sent);
    press("ev.cancel");
  };

  press("ev.new");
  kit.setValue("ev.name", "Border Clash");
  kit.setValue("ev.zones", "2");
  kit.setChoice("ev.begin", "triggers");
  kit.setValue("ev.date", "2027-01-05 12:00");  // not before
  kit.setCheck(cid("repeat"), true);
  stageEdit& e = *st().edit;
  e.trigs = 2;
  kit.setChoice(cid("match"), "any");
  kit.setChoice(cid("t", 0, "kind"), "world_age_days");
  kit.setChoice(cid("t", 0, "op"), "gte");
  kit.setValue(cid("t", 0, "a"), "10");
  kit.setChoice(cid("t", 1, "kind"), "nature_castles");
  kit.setChoice(cid("t", 1, "op"), "between");
  kit.setValue(cid("t", 1, "a"), "2");
  kit.setValue(cid("t", 1, "b"), "5");
  e.acts = {2, 0};
  kit.setChoice(cid("a", 0, "cm"), "any");
  kit.setChoice(cid("a", 0, "c", 0, "attr"), "rank");
  kit.setChoice(cid("a", 0, "c", 0, "op"), "above");
  kit.setValue(cid("a", 0, "c", 0, "a"), "3");
  kit.setChoice(cid("a", 0, "c", 1, "attr"), "score");
  kit.setChoice(cid("a", 0, "c", 1, "op"), "between");
  kit.setValue(cid("a", 0, "c", 1, "a"), "100");
  kit.setValue(cid("a", 0, "c", 1, "b"), "200");
  kit.setChoice(cid("a", 1, "kind"), "xp_bonus");
  kit.setValue(cid("a", 1, "mult"), "1.5");
  kit.setChoice(cid("a", 1, "scope"), "kills");
  kit.setValue(cid("until"), "2027-01-10 18:00");
  kit.setValue(cid("dur"), "90");
  kit.setValue(cid("kills"), "500");
  kit.setValue(cid("conq"), "3");
  kit.setCheck(cid("day", 1), true);
  kit.setCheck(cid("day", 5), true);
  kit.setValue(cid("from"), "18:00");
  kit.setValue(cid("to"), "7:05");
  kit.setChoice(cid("ev", "type"), "combat");
  kit.setValue(cid("ev", "pts", "kill"), "2");
  kit.setChoice(cid("ev", "scale", "kill"), "tier");
  kit.setCheck(cid("ev", "ng", "kill"), true);
  kit.setValue(cid("ev", "pts", "conquest"), "1,000");
  kit.setValue(cid("ev", "cap"), "4");
  kit.setCheck(cid("ev", "nga"), true);
  kit.setValue(cid("rw", "players", 0, "from"), "1");
  kit.setValue(cid("rw", "players", 0, "to"), "3");
  kit.setValue(cid("rw", "players", 0, "gold"), "500");
  kit.setValue(cid("rw", "players", 0, "months"), "1");
  kit.setValue(cid("rw", "players", 0, "item"), "relic");
  kit.setValue(cid("rw", "players", 0, "n"), "2");
  kit.setValue(cid("rw", "empires", 0, "from"), "1");
  kit.setValue(cid("rw", "empires", 0, "wood"), "900");
  frame();
  const json contest = *buildEvent(worlds(), consoleNowMs()).body;
  EXPECT_EQ(contest["triggers"].size(), 2u);
  EXPECT_EQ(contest["actions"][0]["conds"].size(), 2u);
  EXPECT_EQ(contest["end"], (json{{"until_ms", *readUTCDateTime("2027-01-10 18:00")}, {"duration_min", 90}, {"kills", 500}, {"conquests", 3}}));
  EXPECT_EQ(contest["begin_ms"], *readUTCDateTime("2027-01-05 12:00"));
  EXPECT_EQ(contest["schedule"], (json{{"days", {1, 5}}, {"from_min", 1080}, {"to_min", 425}}));
  EXPECT_EQ(contest["points"]["rules"]["conquest"]["points"], 1000);
  EXPECT_EQ(contest["rewards"]["empires"], (json{{{"from", 1}, {"to", 1}, {"reward", {{"wood", 900}}}}}));
  saveAndReopen("boon");

  // A Ruined Surge with three cards and its options.
  press("ev.new");
  kit.setChoice("ev.cat", "ruined");
  kit.setValue("ev.name", "Red Night");
  frame();
  ASSERT_TRUE(st().edit && st().edit->surge);
  kit.setCheck(cid("on", 0), true);
  kit.setValue(cid("a", 0, "pct"), "150");
  kit.setCheck(cid("on", 3), true);
  kit.setValue(cid("a", 3, "cnt"), "7");
  kit.setCheck(cid("on", 6), true);
  kit.setValue(cid("a", 6, "cnt"), "2");
  kit.setValue(cid("rmin"), "100");
  kit.setValue(cid("rmax"), "900");
  kit.setCheck(cid("rnew"), true);
  frame();
  const json surge = *buildEvent(worlds(), consoleNowMs()).body;
  EXPECT_EQ(surge["actions"], (json{{{"kind", "ruined_strength"}, {"percent", 150}},
                                    {{"kind", "ruined_ring_cap"}, {"count", 7}},
                                    {{"kind", "ruined_tier_up"}, {"count", 2}}}));
  EXPECT_EQ(surge["ruined"], (json{{"min_power", 100}, {"max_power", 900}, {"new_only", true}}));
  saveAndReopen("ruined");

  // The stored surge keeps what its cards cannot show when it is saved again.
  press("stg.edit.st3");
  ASSERT_EQ(ev().kind, "ruined");
  saveAndReopen("ruined");
}

TEST_F(eventsTest, MovingADatedSwitchedOnStageAsksWithTheMailNotice) {
  asSigrid();
  openEvents();
  clockAtPeer();
  press("stg.edit.st2");
  ASSERT_TRUE(ev().form);
  EXPECT_FALSE(ev().fresh);
  EXPECT_EQ(ev().kind, "boon");
  EXPECT_EQ(kit.choice("ev.begin"), "date");
  const std::int64_t was = (*def("st2"))["begin_ms"].get<std::int64_t>();
  EXPECT_EQ(kit.value("ev.date"), utcDateTime(was));
  // Saved as it stands: the date does not move (cut to the minute it does,
  // which the server is told of too).
  kit.setValue("ev.date", utcDateTime(was + 24 * 3600000LL));
  frame();
  press("ev.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, kMailNotice);
  EXPECT_TRUE(requestsTo("POST", kStagesW1).empty());
  confirmModal();
  const json sent = lastPost(kStagesW1);
  EXPECT_EQ(sent["stage"]["id"], "st2");
  EXPECT_EQ(sent["stage"]["begin_ms"], *readUTCDateTime(utcDateTime(was + 24 * 3600000LL)));
  EXPECT_FALSE(ev().form);
  EXPECT_EQ(st().msg, "The event was saved.");

  // A stage with triggers saves at once.
  press("stg.edit.st1");
  ASSERT_EQ(kit.choice("ev.begin"), "triggers");
  frame();
  press("ev.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(lastPost(kStagesW1)["stage"]["id"], "st1");
}

TEST_F(eventsTest, EmpireEventsGoThroughTheFormToTheirOwnPosts) {
  asSigrid();
  clockAtPeer();
  openEvents();
  // A planned Ruined Relic opens at a date, its start written in UTC.
  const json* frost = nullptr;
  for (const json& e : worlds().inv->data["events"])
    if (e.value("id", "") == "relic-frost") frost = &e;
  ASSERT_TRUE(frost);
  const std::int64_t start = (*frost)["start_ms"].get<std::int64_t>();
  press("inv.edit.relic-frost");
  ASSERT_TRUE(ev().form);
  EXPECT_EQ(ev().kind, "invasion");
  EXPECT_EQ(kit.value("ev.name"), "Relic of Frost");
  EXPECT_EQ(kit.choice("ev.begin"), "date");
  EXPECT_EQ(kit.value("ev.date"), utcDateTime(start));
  frame();
  press("ev.save");
  const json sent = lastPost("/api/admin/worlds/w1/invasion");
  ASSERT_EQ(sent["action"], "save") << sent.dump();
  EXPECT_EQ(sent["event"]["name"], "Relic of Frost");
  EXPECT_EQ(sent["event"]["start_ms"], *readUTCDateTime(utcDateTime(start)));
  EXPECT_EQ(worlds().inv->msg, "The event was saved.");
  EXPECT_FALSE(ev().form);

  // A new King of the Hill saved "Immediately" starts 3 minutes on.
  press("ev.new");
  kit.setChoice("ev.cat", "empire");
  kit.setChoice("ev.emp", "hill");
  kit.setValue("ev.name", "Hill of Dawn");
  kit.setValue("ev.zones", "1, 2,5");
  frame();
  const std::int64_t now = consoleNowMs();
  press("ev.save");
  const json hill = lastPost("/api/admin/worlds/w1/hill");
  ASSERT_EQ(hill["action"], "save") << hill.dump() << " " << buildEvent(worlds(), now).problem;
  EXPECT_EQ(hill["event"]["zones"], json({1, 2, 5}));
  EXPECT_EQ(hill["event"]["start_ms"], *readUTCDateTime(utcDateTime(now + 180000)));
  EXPECT_FALSE(ev().form);
}

// A save the server refuses (here the role taken away while the form was
// open) shows the refusal in red, and the form stays with what was typed.
TEST_F(eventsTest, ARefusedSaveIsShownInRedAndTheFormStays) {
  asSigrid();
  openEvents();
  press("ev.new");
  kit.setValue("ev.name", "Sigrid's boon");
  frame();
  script({{"path", kStagesW1},
          {"method", "POST"},
          {"answer",
           {{"status", 403},
            {"body", {{"error", "forbidden"}, {"message", "Only a Server Admin of this world may change its events."}}}}}});
  press("ev.save");
  EXPECT_TRUE(ev().form);
  EXPECT_EQ(kit.value("ev.name"), "Sigrid's boon");
  EXPECT_EQ(st().msg, "Only a Server Admin of this world may change its events.");
  EXPECT_TRUE(st().bad);
  EXPECT_EQ(st().data["defs"].size(), 3u);
}

}  // namespace
}  // namespace qm::desk
