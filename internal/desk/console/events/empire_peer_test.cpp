// The empire events and the final assault against the local peer: saved
// from their forms, the running events with their standings, the windows
// in which an event may still be changed or cancelled, the refusals a world
// moderator meets and a reply for a world no longer selected.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/events_testing.h"
#include "internal/desk/console/frame/picker.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class empireTest : public testing::eventsPeerTest {
 protected:
  void TearDown() override {
    utcNow = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
    eventsPeerTest::TearDown();
  }
  // A pop-up drawing draw, as the events pop-up hosts the lists and sections.
  void showPop(const std::string& key, std::function<void(adminScene&, pane&)> draw) {
    console().gpop = adminPop{key, "Events", std::move(draw)};
    frame();
  }
  void shotAs(const std::string& name) { shot(("console/events/" + name).c_str()); }
  // The shared fields as the event form writes them.
  void head(std::string (*id)(std::string_view), const std::string& name, std::int64_t startMs) {
    kit.setValue(id("name"), name);
    kit.setValue(id("start"), utcMinute(startMs));
    kit.setValue(id("headline"), "");
    kit.setValue(id("text"), "");
  }
  // The console reads the peer's clock, so that the lists and the peer agree.
  void followPeerClock() {
    utcNow = [this] { return utcTime(std::chrono::seconds(peer_->nowMs() / 1000)); };
  }
  void advance(std::int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  static const json* named(const json& data, const std::string& name) {
    for (const json& e : data["events"])
      if (e.value("name", "") == name) return &e;
    return nullptr;
  }
  static constexpr std::int64_t kHour = 3600000;
};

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
  EXPECT_EQ(kit.value(ivid("w", 2)), newWaveRow);
  frame();
  shotAs("form-relic");

  head(ivid, "Night of Ash", peer_->nowMs() + 50 * kHour);
  auto [body, problem] = buildInvasion(worlds());
  ASSERT_TRUE(body) << problem;
  bool closed = false;
  invPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *body}}, "The event was saved.",
          [&] { closed = true; });
  EXPECT_TRUE(r.busy);
  ASSERT_TRUE(idle());
  EXPECT_EQ(r.msg, "The event was saved.");
  EXPECT_FALSE(r.bad);
  EXPECT_TRUE(closed);
  const json* saved = named(r.data, "Night of Ash");
  ASSERT_TRUE(saved) << r.data.dump();
  EXPECT_EQ((*saved)["waves"].size(), 3u);
  EXPECT_EQ((*saved)["waves"][2]["first_bonus"], 2);
  EXPECT_EQ((*saved)["relic_hp"], 50000);

  showPop("ev.relics", [](adminScene& s, pane& p) { drawInvasionList(s, *s.worlds, p, "w1"); });
  EXPECT_GT(kit.noted["inv.edit." + (*saved)["id"].get<std::string>()].w, 0);
  shotAs("relic-running");
}

TEST_F(empireTest, AHillOnZonesIsSavedAndAReplyWithoutDefaultsKeepsThem) {
  asSigrid();
  openWorld("w1");
  loadHill(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  hillTab& h = hillOf(worlds());
  ASSERT_TRUE(h.data.contains("defaults")) << h.err;
  const json defaults = h.data["defaults"];
  startHillForm(worlds(), nullptr);
  head(hlid, "Hill of Crowns", peer_->nowMs() + 30 * kHour);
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
  EXPECT_EQ((*saved)["core"], false);
  // This world's change replies leave the defaults out: the held ones stay.
  EXPECT_EQ(h.data["defaults"], defaults);

  showPop("ev.hills", [](adminScene& s, pane& p) { drawHillList(s, *s.worlds, p, "w1"); });
  shotAs("hill-running");
}

TEST_F(empireTest, TheFinalAssaultIsEditedUntilItsAnnouncementAndCancelledUntilItsAssault) {
  followPeerClock();
  asSigrid();
  openWorld("w1");
  loadApoc(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  apocTab& a = apocOf(worlds());
  ASSERT_TRUE(a.data.is_object()) << a.err;
  showPop("ev.apoc", [](adminScene& s, pane& p) { drawApocList(s, *s.worlds, p, "w1"); });
  shotAs("apoc-planned");

  // The world's planned assault is cancelled from its list, after the question.
  pressIn("gp.ev.apoc", "apc.cancel.apoc-end");
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(a.msg, "The event was cancelled.") << a.msg;
  ASSERT_TRUE(named(a.data, "The Last Night"));
  EXPECT_EQ((*named(a.data, "The Last Night"))["cancelled"], true);

  // A new one announced in 2 minutes, its assault an hour later.
  startApocForm(worlds(), nullptr);
  const std::int64_t start = (peer_->nowMs() / 60000 + 2) * 60000;
  head(apid, "Dawn of Ruin", start);
  kit.setValue(apid("warm"), "1");
  showPop("ev.apocform", [](adminScene& s, pane& p) { drawApocSections(*s.worlds, p); });
  shotAs("form-apoc");
  auto body = buildApoc(worlds()).first;
  ASSERT_TRUE(body) << buildApoc(worlds()).second;
  apocPost(console(), worlds(), "w1", {{"action", "save"}, {"event", *body}}, "The event was saved.", {});
  ASSERT_TRUE(idle());
  ASSERT_EQ(a.msg, "The event was saved.");
  const json event = *named(a.data, "Dawn of Ruin");
  EXPECT_TRUE(apocButtons(event, peer_->nowMs()).edit);

  // Announced: the list offers only the cancel, and the server refuses an edit.
  advance(3 * 60000);
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).edit, false);
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).cancel, true);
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
  EXPECT_EQ(apocButtons(event, peer_->nowMs()).cancel, false);
  const json before = a.data;
  apocPost(console(), worlds(), "w1", {{"action", "cancel"}, {"id", event["id"]}}, "The event was cancelled.", {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(a.msg, "Once the assault has begun it can no longer be cancelled.");
  EXPECT_TRUE(a.bad);
  EXPECT_EQ(a.data, before);
}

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
  invPost(console(), worlds(), "w1", {{"action", "cancel"}, {"id", relic["id"]}}, "The event was cancelled.", {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(h.msg, "Only a Server Admin of this world may change its events.");
  EXPECT_TRUE(h.bad);
  EXPECT_EQ(h.data, before);
  EXPECT_EQ(invOf(worlds()).msg, "Only a Server Admin of this world may change its events.");
  EXPECT_TRUE(invOf(worlds()).bad);
  // Straight to the server with the same two-factor session: refused too.
  for (const char* kind : {"invasion", "hill", "apoc"}) {
    auto raw = ctl_->Post(std::string("/api/admin/worlds/w1/") + kind, {{"Authorization", "Bearer " + g.sess.Token}},
                          json{{"action", "cancel"}, {"id", "relic-ash"}}.dump(), "application/json");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 403) << kind << ": " << raw->body;
  }
}

TEST_F(empireTest, AReplyForAWorldNoLongerSelectedIsDropped) {
  asSigrid();
  openWorld("w1");
  loadApoc(console(), worlds(), "w1");
  worlds().sel = "w11";  // staff chose another world meanwhile
  ASSERT_TRUE(idle());
  apocTab& a = apocOf(worlds());
  EXPECT_FALSE(a.busy);
  EXPECT_EQ(a.world, "");
  EXPECT_TRUE(a.data.is_null());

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
  auto s = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds/w1/invasion"}, {"method", "GET"}, {"times", 1},
                           {"answer", {{"status", 500}, {"body", {{"error", "down"}, {"message", "The world is down."}}}}}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(s && s->status == 200);
  loadInvasion(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  EXPECT_EQ(r.err, "The world is down.");
  EXPECT_EQ(r.data, before);

  // w2 has the Ruined Relic without defaults but not King of the Hill.
  openWorld("w2");
  loadHill(console(), worlds(), "w2");
  loadInvasion(console(), worlds(), "w2");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(hillOf(worlds()).err.empty());
  EXPECT_TRUE(r.err.empty()) << r.err;
  startInvasionForm(worlds(), nullptr);
  EXPECT_EQ(r.waves, 0);
  EXPECT_EQ(kit.value(ivid("hp")), "0");
}

}  // namespace
}  // namespace qm::desk
