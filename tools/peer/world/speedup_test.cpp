// Speed-ups on the world side over a real socket: what "item_use" checks
// (held, usable here, uses and minutes left, an own timer of that kind) and
// what it changes (the timer, the spill onto other timers, the counts).
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

class WorldSpeedups : public WorldOrders {
 protected:
  json use(const char* item, std::int64_t entity, const char* kind, bool spill = false) {
    json f{{"item", item}, {"on_spot", true}, {"entity", entity}, {"kind", kind}, {"n", 0}};
    if (spill) f["spill"] = true;
    return ada_->order("item_use", f);
  }
  static json itemOf(const json& inventory, const std::string& id) {
    for (const json& it : inventory["items"])
      if (it.value("id", "") == id) return it;
    return json();
  }
  // Seconds from the peer's now to a server time.
  double secondsTo(std::int64_t at) const { return static_cast<double>(at - peer_->nowMs()) / 1000.0; }
};

TEST_F(WorldSpeedups, ItemUseChecksTheItemAndTheTimer) {
  struct refusedCase {
    const char* item;
    std::int64_t entity;
    const char* kind;
    const char* code;
  };
  for (const refusedCase& r : {
           refusedCase{"speedup_2h", 5006, "build", "not_in_world"},   // "limit" 0 here
           refusedCase{"speedup_8h", 5006, "build", "minutes_limit"},  // 480 minutes, 450 left
           refusedCase{"speedup_1m", 5101, "build", "forbidden"},      // mira's castle
           refusedCase{"speedup_1m", 999999, "build", "not_found"},
           refusedCase{"speedup_1m", 5002, "build", "nothing_running"},  // the barracks stands finished
           refusedCase{"speedup_1m", 5002, "train", "nothing_running"},
           refusedCase{"speedup_1m", 5006, "upgrade", "bad_request"},
       }) {
    const json a = use(r.item, r.entity, r.kind);
    EXPECT_EQ(a.value("error", ""), r.code) << r.item << " " << r.entity << " " << a.dump();
    EXPECT_FALSE(a.value("message", "").empty());
  }
  // Two held: the third is refused, and each use counts.
  ASSERT_TRUE(use("speedup_10m", 5006, "build").value("ok", false));
  const json second = use("speedup_10m", 5006, "build");
  ASSERT_TRUE(second.value("ok", false)) << second.dump();
  const json ten = itemOf(second["data"], "speedup_10m");
  EXPECT_EQ(ten.value("count", -1), 0);
  EXPECT_EQ(ten.value("left", -1), 4);
  EXPECT_EQ(ten.value("left_minutes", -1), 430);
  EXPECT_EQ(itemOf(second["data"], "speedup_1h").value("left_minutes", -1), 430) << "the minutes are the category's";
  EXPECT_EQ(use("speedup_10m", 5006, "build").value("error", ""), "not_held");
  // An item with no limit is used where nothing limits it.
  ASSERT_TRUE(use("speedup_30m", 5006, "build").value("ok", false));
}

TEST_F(WorldSpeedups, WhatTheTimerDoesNotNeedSpillsOntoTheSoonestOther) {
  const std::int64_t now = peer_->nowMs();
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5006}, {"ready_at", now + 20 * 60000}}));
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5327}, {"ready_at", now + 50 * 60000}}));
  const json a = use("speedup_1h", 5006, "build", true);
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_LE(peer_->world()->entity(5006).value("ready_at", std::int64_t{0}), peer_->nowMs());
  EXPECT_NEAR(secondsTo(peer_->world()->entity(5327).value("ready_at", std::int64_t{0})), 10 * 60, 5);
  EXPECT_EQ(itemOf(a["data"], "speedup_1h").value("count", -1), 2);

  // Without "spill" the rest is lost.
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5006}, {"ready_at", peer_->nowMs() + 60000}}));
  ASSERT_TRUE(use("speedup_1h", 5006, "build").value("ok", false));
  EXPECT_NEAR(secondsTo(peer_->world()->entity(5327).value("ready_at", std::int64_t{0})), 10 * 60, 5);
}

TEST_F(WorldSpeedups, TrainingAndResearchComeOffTheFront) {
  // Jobs end in 5, 65 and 125 s: a minute finishes the first and moves the others up.
  ASSERT_TRUE(use("speedup_1m", 5305, "train").value("ok", false));
  const json q = ada_->order("queue", {{"entity", 5305}});
  ASSERT_EQ(q["data"]["items"].size(), 2u) << q.dump();
  EXPECT_NEAR(secondsTo(q["data"]["items"][1].value("ready_at", std::int64_t{0})), 65, 3);
  EXPECT_EQ(peer_->world()->entity(5305).value("queue", 0), 2);
  // The armory's research of 300 s.
  ASSERT_TRUE(use("speedup_1m", 5308, "research").value("ok", false));
  const json r = ada_->order("queue", {{"entity", 5308}});
  ASSERT_EQ(r["data"]["items"].size(), 1u) << r.dump();
  EXPECT_NEAR(secondsTo(r["data"]["items"][0].value("ready_at", std::int64_t{0})), 240, 3);
  EXPECT_EQ(use("speedup_1m", 5308, "train").value("error", ""), "nothing_running") << "research is no training";
}

// A world at twice the speed (as inventory.json's "world_speed" makes w2)
// halves what each general speed-up brings forward, while the minutes limit
// still counts it at its own size; an item without a category keeps its size.
TEST_F(WorldSpeedups, AFasterWorldScalesTheGeneralSpeedUps) {
  peer_->world()->worldSpeed("w1", 2);
  const json inv = ada_->order("inventory", json::object());
  EXPECT_EQ(itemOf(inv["data"], "speedup_1h").value("effective_seconds", 0), 1800);
  EXPECT_EQ(itemOf(inv["data"], "speedup_10m").value("effective_seconds", 0), 300);
  EXPECT_FALSE(itemOf(inv["data"], "speedup_30m").contains("effective_seconds")) << "no category: not adjusted";
  const std::int64_t before = peer_->world()->entity(5006).value("ready_at", std::int64_t{0});
  const json a = use("speedup_1h", 5006, "build");
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_EQ(before - peer_->world()->entity(5006).value("ready_at", std::int64_t{0}), 1800 * 1000);
  EXPECT_EQ(itemOf(a["data"], "speedup_1h").value("left_minutes", -1), 450 - 60);
  EXPECT_EQ(itemOf(a["data"], "speedup_1h").value("effective_seconds", 0), 1800);
}

}  // namespace
}  // namespace qm::peer
