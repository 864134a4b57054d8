// The empire events and the final assault against the local peer: saved
// from their forms, the running events with their standings, the windows
// in which an event may still be changed or cancelled, the refusals a world
// moderator meets and a reply for a world no longer selected.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/events_testing.h"
#include "internal/desk/console/frame/picker.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The tests share one rhythm: sign in, open a world, start a load or change, then let idle() run
// until the reply is handled, and read the record after that. Forms are filled through kit boxes
// and buttons pressed by kit id, as staff would.
class empireTest : public testing::eventsPeerTest {
 protected:
  void TearDown() override {
    // utcNow outlives the test, and followPeerClock puts a lambda holding this fixture into it. It
    // must be replaced before the fixture is gone.
    utcNow = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
    eventsPeerTest::TearDown();
  }
  // A pop-up drawing draw, as the events pop-up hosts the lists and sections.
  void showPop(const std::string& key, std::function<void(adminScene&, pane&)> draw) {
    // The pop-up's key gives the pane name that pressIn needs: "ev.relic" is pressed in
    // "gp.ev.relic". The frame after it draws the buttons, so they can be pressed.
    console().gpop = adminPop{key, "Events", std::move(draw)};
    frame();
  }
  std::set<std::string> shotAs(const std::string& name) { return shotTexts(("console/events/" + name).c_str()); }
  // The shared fields as the event form writes them.
  void head(std::string (*id)(std::string_view), const std::string& name, std::int64_t startMs) {
    // These boxes belong to the event form, which the tests do not open; without them readHead
    // would have no start or name to read.
    kit.setValue(id("name"), name);
    kit.setValue(id("start"), utcMinute(startMs));
    kit.setValue(id("headline"), "");
    kit.setValue(id("text"), "");
  }
  // The console reads the peer's clock, so that the lists and the peer agree.
  void followPeerClock() {
    // Whole seconds are enough here: the division drops the peer's milliseconds.
    utcNow = [this] { return utcTime(std::chrono::seconds(peer_->nowMs() / 1000)); };
  }
  // Moves the peer's clock alone; the console's lists follow it when followPeerClock was called.
  void advance(std::int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // Gives the first event of that name, or null. The pointer leads into data, so it is void once a
  // reply replaces the record's data; copy the event to keep it longer.
  static const json* named(const json& data, const std::string& name) {
    for (const json& e : data["events"])
      if (e.value("name", "") == name) return &e;
    return nullptr;
  }
  // 60 minutes of 60 seconds of 1000 milliseconds.
  static constexpr std::int64_t kHour = 3600000;
};

// Takes one relic from the defaults through the form, the save and the list, and checks the wave
// rows on the way.
TEST_F(empireTest, ARelicWithThreeWavesIsSavedAndListed) {
  asSigrid();
  openWorld("w1");
  loadInvasion(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  invasionState& r = invOf(worlds());
  ASSERT_TRUE(r.data.is_object()) << r.err;
  startInvasionForm(worlds(), nullptr);
  ASSERT_EQ(r.waves, 2);  // the defaults' two waves
  showPop("ev.relic", [](adminScene& s, pane& p) { drawInvasionSections(*s.worlds, p); });
  pressIn("gp.ev.relic", "inv.addwave");
  ASSERT_EQ(r.waves, 3);
  // Rows count from 0, so the third row's box is inv.w.2.
  EXPECT_EQ(kit.value(ivid("w", 2)), newWaveRow);
  frame();
  shotAs("form-relic");
  // A removed row's text stays in its box until a row is added there again.
  kit.setValue(ivid("w", 2), "1 2 3");
  pressIn("gp.ev.relic", "inv.dropwave");
  ASSERT_EQ(r.waves, 2);
  pressIn("gp.ev.relic", "inv.addwave");
  ASSERT_EQ(r.waves, 3);
  // Adding the row writes the starting text over the "1 2 3" left in the box; otherwise the new
  // wave would begin with a row that cannot be parsed.
  EXPECT_EQ(kit.value(ivid("w", 2)), newWaveRow);

  head(ivid, "Night of Ash", peer_->nowMs() + 50 * kHour);
  auto [body, problem] = buildInvasion(worlds());
  ASSERT_TRUE(body) << problem;
  bool closed = false;
  // The lambda writes to a local of this test, so the reply has to be handled before the test
  // ends; idle() below sees to that.
  invPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *body}}, "The event was saved.",
          [&] { closed = true; });
  // The record is busy as soon as the call is sent, before any reply.
  EXPECT_TRUE(r.busy);
  ASSERT_TRUE(idle());
  EXPECT_EQ(r.msg, "The event was saved.");
  EXPECT_FALSE(r.bad);
  EXPECT_TRUE(closed);
  const json* saved = named(r.data, "Night of Ash");
  ASSERT_TRUE(saved) << r.data.dump();
  EXPECT_EQ((*saved)["waves"].size(), 3u);
  // The third wave came from newWaveRow, "10 100 0 0 0 0 100 6 10 2", whose tenth number, 2, is
  // the first bonus.
  EXPECT_EQ((*saved)["waves"][2]["first_bonus"], 2);
  EXPECT_EQ((*saved)["relic_hp"], 50000);

  showPop("ev.relics", [](adminScene& s, pane& p) { drawInvasionList(s, *s.worlds, p, "w1"); });
  // A noted width above 0 shows that the button was really drawn for the saved event.
  EXPECT_GT(kit.noted["inv.edit." + (*saved)["id"].get<std::string>()].w, 0);
  const auto running = shotAs("relic-running");
  for (const char* t : {"ON NOW", "Wave 1 of 3 is attacking the relics.", "BEGUN", "SCHEDULED", "CANCELLED", "cancelled"})
    EXPECT_TRUE(running.count(t)) << t;
  // The start in this line depends on the peer's clock, so the check below compares its beginning
  // and its end and leaves out the date.
  const std::string dust = "(UTC); setup 12 hours; 1 waves; relic 30000 HP; starting power +0%.";
  EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](const std::string& t) {
    return t.rfind("Starts ", 0) == 0 && t.ends_with(dust);
  }));
}

TEST_F(empireTest, AHillOnZonesIsSavedAndAReplyWithoutDefaultsKeepsThem) {
  asSigrid();
  openWorld("w1");
  loadHill(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  hillTab& h = hillOf(worlds());
  ASSERT_TRUE(h.data.contains("defaults")) << h.err;
  // A copy, because the change below replaces h.data and a reference would lead into the old
  // value.
  const json defaults = h.data["defaults"];
  startHillForm(worlds(), nullptr);
  head(hlid, "Hill of Crowns", peer_->nowMs() + 30 * kHour);
  // Mixes a comma with a blank and a bare comma, to show that both separate zones; the saved list
  // must be 1, 2, 5.
  kit.setValue(hlid("zones"), "1, 2,5");
  showPop("ev.hill", [](adminScene& s, pane& p) { drawHillSections(*s.worlds, p); });
  shotAs("form-hill");
  auto [body, problem] = buildHill(worlds());
  ASSERT_TRUE(body) << problem;
  hillPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *body}}, "The event was saved.", {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(h.msg, "The event was saved.");
  const json* saved = named(h.data, "Hill of Crowns");
  ASSERT_TRUE(saved) << h.data.dump();
  EXPECT_EQ((*saved)["zones"], json({1, 2, 5}));
  // Nothing here sets "core": a new hill starts with it off.
  EXPECT_EQ((*saved)["core"], false);
  // This world's change replies leave the defaults out: the held ones stay.
  EXPECT_EQ(h.data["defaults"], defaults);

  showPop("ev.hills", [](adminScene& s, pane& p) { drawHillList(s, *s.worlds, p, "w1"); });
  shotAs("hill-running");
}

TEST_F(empireTest, TheFinalAssaultIsEditedUntilItsAnnouncementAndCancelledUntilItsAssault) {
  // Needed before the list is drawn: its buttons depend on the console's time, while the peer
  // decides by its own.
  followPeerClock();
  asSigrid();
  openWorld("w1");
  loadApoc(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  apocTab& a = apocOf(worlds());
  ASSERT_TRUE(a.data.is_object()) << a.err;
  showPop("ev.apoc", [](adminScene& s, pane& p) { drawApocList(s, *s.worlds, p, "w1"); });
  const auto planned = shotAs("apoc-planned");
  for (const char* t : {"The Last Night", "SCHEDULED", "Backup end: 72 waves after the assault begins.",
                        "Earthquake at the start of the assault: buildings keep 60% of their hit points, castles 80%."})
    EXPECT_TRUE(planned.count(t)) << t;

  // The world's planned assault is cancelled from its list, after the question.
  pressIn("gp.ev.apoc", "apc.cancel.apoc-end");
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(a.msg, "The event was cancelled.") << a.msg;
  // A cancelled event stays in the list with its flag set, so it can still be found by name.
  // Cancelling it also makes room for the new one below, as a world has one standing final
  // assault.
  ASSERT_TRUE(named(a.data, "The Last Night"));
  EXPECT_EQ((*named(a.data, "The Last Night"))["cancelled"], true);

  // A new one announced in 2 minutes, its assault an hour later.
  startApocForm(worlds(), nullptr);
  // Rounds to a whole minute, as the start box holds no seconds. At 90000 ms the division gives 1,
  // plus 2 is 3, so the start is 180000 ms, 90 seconds ahead. The start is thus more than one and
  // at most two minutes away.
  const std::int64_t start = (peer_->nowMs() / 60000 + 2) * 60000;
  head(apid, "Dawn of Ruin", start);
  // One hour of warm-up puts the assault at start plus one hour.
  kit.setValue(apid("warm"), "1");
  showPop("ev.apocform", [](adminScene& s, pane& p) { drawApocSections(*s.worlds, p); });
  shotAs("form-apoc");
  auto body = buildApoc(worlds()).first;
  ASSERT_TRUE(body) << buildApoc(worlds()).second;
  apocPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *body}}, "The event was saved.", {});
  ASSERT_TRUE(idle());
  ASSERT_EQ(a.msg, "The event was saved.");
  // Copied, since the replies below replace a.data while the event is still needed.
  const json event = *named(a.data, "Dawn of Ruin");
  EXPECT_TRUE(apocButtons(event, peer_->nowMs()).edit);

  // Announced: the list offers only the cancel, and the server refuses an edit.
  advance(3 * 60000);
  // The start was at most 2 minutes ahead, so 3 minutes pass it, but the assault is still most of
  // an hour away.
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).edit, false);
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).cancel, true);
  // Starting from the event keeps its id in the form, so the save asks for a change of this event
  // and not for a second one. Name and start are set by hand, as they are the event form's fields.
  startApocForm(worlds(), &event);
  kit.setValue(apid("name"), "Dawn of Ruin");
  kit.setValue(apid("start"), utcMinute(start));
  apocPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *buildApoc(worlds()).first}}, "The event was saved.",
           {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(a.msg, "An event that has begun can only be cancelled.");
  EXPECT_TRUE(a.bad);

  // The assault has begun: the cancel is refused too, and the data stays.
  advance(kHour);
  // 63 minutes have passed in all and the assault was at most 62 away, so the cancel window has
  // closed as well.
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).cancel, false);
  const json before = a.data;
  apocPost(console(), worlds(), "w1", {{"action", "cancel"}, {"id", event["id"]}}, "The event was cancelled.", {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(a.msg, "Once the assault has begun it can no longer be cancelled.");
  EXPECT_TRUE(a.bad);
  // A refusal sets msg and bad but leaves the events as they were.
  EXPECT_EQ(a.data, before);
}

// Reading and changing are separate rights: both loads succeed, then each change comes back as a
// refusal in its own record.
TEST_F(empireTest, TheWorldModeratorReadsButEverySaveIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  loadHill(console(), worlds(), "w1");
  loadInvasion(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  hillTab& h = hillOf(worlds());
  ASSERT_TRUE(h.err.empty()) << h.err;
  const json before = h.data;
  startHillForm(worlds(), nullptr);
  head(hlid, "Moss Hill", peer_->nowMs() + 30 * kHour);
  hillPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *buildHill(worlds()).first}},
           "The event was saved.", {});
  const json relic = invOf(worlds()).data["events"][0];
  // Sent while the hill's save is still under way. The kinds have separate records, so neither
  // result overwrites the other's msg, and one idle() waits for both.
  invPost(console(), worlds(), "w1", {{"action", "cancel"}, {"id", relic["id"]}}, "The event was cancelled.", {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(h.msg, "Only a Server Admin of this world may change its events.");
  EXPECT_TRUE(h.bad);
  EXPECT_EQ(h.data, before);
  EXPECT_EQ(invOf(worlds()).msg, "Only a Server Admin of this world may change its events.");
  EXPECT_TRUE(invOf(worlds()).bad);
  // Straight to the server with the same two-factor session: refused too.
  for (const char* kind : {"invasion", "hill", "apoc"}) {
    // Goes around the console's own code, so a 403 here is the server's decision and not a button
    // that was disabled.
    auto raw = ctl_->Post(std::string("/api/admin/worlds/w1/") + kind, {{"Authorization", "Bearer " + g.sess.Token}},
                          json{{"action", "cancel"}, {"id", "relic-ash"}}.dump(), "application/json");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 403) << kind << ": " << raw->body;
  }
}

TEST_F(empireTest, OneWaveRowCannotBeRemoved) {
  asSigrid();
  openWorld("w1");
  // An empty object stands in for a load: without defaults formSource gives an empty object, and
  // the form starts with no rows.
  invOf(worlds()).data = json::object();
  startInvasionForm(worlds(), nullptr);
  showPop("ev.relic", [](adminScene& s, pane& p) { drawInvasionSections(*s.worlds, p); });
  // Pressing a disabled button changes nothing, so the count stays 0 and cannot go below it.
  pressIn("gp.ev.relic", "inv.dropwave");  // no rows: disabled
  EXPECT_EQ(invOf(worlds()).waves, 0);
  pressIn("gp.ev.relic", "inv.addwave");
  pressIn("gp.ev.relic", "inv.dropwave");  // one row: disabled
  // The row was added and the press on "inv.dropwave" had no effect, so the count is 1 and not 0.
  EXPECT_EQ(invOf(worlds()).waves, 1);
}

// The peer refuses what a world server would not keep.
TEST_F(empireTest, ThePeerRefusesEventsAServerWouldNotKeep) {
  asSigrid();
  openWorld("w1");
  const std::int64_t later = peer_->nowMs() + 50 * kHour;
  // A record the peer accepts as it stands, as the first row below shows. Each refused variant
  // changes a single field, so its status can be put down to that field.
  const json relic = {{"name", "R"},          {"start_ms", later},         {"setup_hours", 1},
                      {"relic_hp", 10},       {"relic_damage_pct", 100},   {"start_power_pct", 0},
                      {"survive_points", 1},  {"survive_boss_points", 2},
                      {"waves", json::array({{{"units", 1}, {"t1", 100}, {"t2", 0}, {"t3", 0}, {"t4", 0}, {"boss", 0},
                                              {"power_pct", 100}, {"max_hours", 1}, {"score_all", 1},
                                              {"first_bonus", 0}}})}};
  const json hill = {{"name", "H"},  {"start_ms", later},   {"warmup_hours", 1}, {"hours", 2},
                     {"zones", nullptr}, {"core", false}, {"hour_points", 1},  {"end_bonus", 0}};
  // Takes the record by value, so relic and hill stay unchanged for the rows that follow. A key
  // the record lacks, such as "id", is added.
  auto with = [](json e, const char* key, json v) {
    e[key] = std::move(v);
    return e;
  };
  // The rows run in order against one peer and their effects stay. The edit of relic-ash comes
  // before its cancel, so its 409 is for having begun; after the cancel it would be refused as
  // cancelled. 400 answers a malformed body, 404 an unknown id and 409 an event whose state
  // forbids the change.
  struct row {
    const char* kind;
    json body;
    int status;
  } rows[] = {
      {"invasion", {{"action", "save"}, {"event", relic}}, 200},
      {"invasion", {{"action", "save"}, {"event", with(relic, "name", " ")}}, 400},
      {"invasion", {{"action", "save"}, {"event", with(relic, "waves", nullptr)}}, 400},
      {"invasion", {{"action", "save"}, {"event", with(relic, "relic_hp", -1)}}, 400},
      {"invasion", {{"action", "save"}, {"event", with(relic, "setup_hours", 1.5)}}, 400},
      {"invasion", {{"action", "save"}, {"event", with(relic, "id", "relic-none")}}, 404},
      {"invasion", {{"action", "save"}, {"event", with(relic, "id", "relic-ash")}}, 409},  // begun
      {"invasion", {{"action", "save"}, {"event", with(relic, "id", "relic-old")}}, 409},  // cancelled
      {"invasion", {{"action", "cancel"}, {"id", "relic-old"}}, 409},
      {"invasion", {{"action", "cancel"}, {"id", "relic-ash"}}, 200},  // also once begun
      {"invasion", {{"action", "start"}}, 400},
      {"hill", {{"action", "save"}, {"event", hill}}, 200},
      {"hill", {{"action", "save"}, {"event", with(hill, "zones", json::array({1, 0}))}}, 400},
      {"hill", {{"action", "save"}, {"event", with(hill, "core", "yes")}}, 400},
      {"apoc", {{"action", "save"}, {"event", {{"name", "A"}, {"start_ms", later}}}}, 400},
  };
  for (const row& r : rows) {
    auto res = ctl_->Post(std::string("/api/admin/worlds/w1/") + r.kind, {{"Authorization", "Bearer " + g.sess.Token}},
                          r.body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, r.status) << r.kind << " " << r.body.dump() << ": " << res->body;
  }
  // One final assault a world: a second is refused while the first stands.
  loadApoc(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  json second = apocOf(worlds()).data["events"][0];
  // Without an id the save asks for a new event; with it, the peer would see a change of the
  // standing one and the limit of one would not be tested.
  second.erase("id");
  second.erase("cancelled");
  auto res = ctl_->Post("/api/admin/worlds/w1/apoc", {{"Authorization", "Bearer " + g.sess.Token}},
                        json{{"action", "save"}, {"event", second}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409) << res->body;
  // A world without the update refuses the reads.
  res = ctl_->Get("/api/admin/worlds/w3/hill", {{"Authorization", "Bearer " + g.sess.Token}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
}

TEST_F(empireTest, AReplyForAWorldNoLongerSelectedIsDropped) {
  asSigrid();
  openWorld("w1");
  loadApoc(console(), worlds(), "w1");
  // Must come before idle(), which is where the reply is handled and compared with the selected
  // world.
  worlds().sel = "w11";  // staff chose another world meanwhile
  ASSERT_TRUE(idle());
  apocTab& a = apocOf(worlds());
  // A dropped reply still ends the busy state, but world and data keep their first values.
  EXPECT_FALSE(a.busy);
  EXPECT_EQ(a.world, "");
  EXPECT_TRUE(a.data.is_null());

  // The same record serves the new world: the selection now matches, so this reply is taken.
  loadApoc(console(), worlds(), "w11");
  ASSERT_TRUE(idle());
  EXPECT_EQ(a.world, "w11");
  EXPECT_EQ(a.data["run"]["table"].size(), 25u);
  EXPECT_EQ(a.data["history"].size(), 1u);
}

TEST_F(empireTest, AFailedReloadKeepsTheDataAndAWorldWithoutTheEventsRefuses) {
  asSigrid();
  openWorld("w1");
  loadInvasion(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  invasionState& r = invOf(worlds());
  const json before = r.data;
  // Scripts one failing answer for this path and method, so the next load meets status 500 and
  // later ones are answered as usual.
  auto s = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds/w1/invasion"}, {"method", "GET"}, {"times", 1},
                           {"answer", {{"status", 500}, {"body", {{"error", "down"}, {"message", "The world is down."}}}}}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(s && s->status == 200);
  loadInvasion(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  // The text shown is the reply's message, not its error code "down".
  EXPECT_EQ(r.err, "The world is down.");
  EXPECT_EQ(r.data, before);

  // w2 has the Ruined Relic without defaults but not King of the Hill.
  openWorld("w2");
  loadHill(console(), worlds(), "w2");
  loadInvasion(console(), worlds(), "w2");
  ASSERT_TRUE(idle());
  // The two loads have separate records, so the hill's refusal leaves the relic's err empty. The
  // relic's success also clears "The world is down." from before.
  EXPECT_FALSE(hillOf(worlds()).err.empty());
  EXPECT_TRUE(r.err.empty()) << r.err;
  startInvasionForm(worlds(), nullptr);
  // A load replaces data as a whole, unlike a change, so w1's defaults do not carry over to w2.
  // The form then starts from an empty object: no waves, and "0" in the hp box.
  EXPECT_EQ(r.waves, 0);
  EXPECT_EQ(kit.value(ivid("hp")), "0");
}

}  // namespace
}  // namespace qm::desk
