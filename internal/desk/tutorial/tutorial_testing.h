// A play scene for the tutorial's tests: the buildings room's scene (ada's
// castle at (6, 6), castle radius 5, every building kind of her race, orders
// kept and answered by hand) with the tutorial's slots installed, a military
// building ("barracks") and its unit, and helpers that start a run from a
// server view and step the engine.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/desk/tutorial/veil.h"

namespace qm::desk::testing {

class tutorialTest : public buildingsTest {
 protected:
  tutClock::time_point now = tutClock::time_point{} + std::chrono::hours(1);
  std::vector<std::string> logged;

  void SetUp() override {
    buildingsTest::SetUp();
    installTutorial();
    tutNow = [this] { return now; };
    tutLog = [this](std::string_view l) { logged.emplace_back(l); };
    tutOn = false;
    tutMarks.clear();
    tutMarksNext.clear();
    obj(70, "unit", "soldier");
    cat->Objects[70].Name = "Spearman";
    cat->Objects[70].Race = 3;
    cat->index();
    me->Idle = {0, 0, 0, 10};
  }
  void TearDown() override {
    tutNow = [] { return tutClock::now(); };
    tutLog = nullptr;
    tutOn = false;
    tutMarks.clear();
    tutMarksNext.clear();
    buildingsTest::TearDown();
  }
  tutorialRun& t() { return tutOf(*s); }
  // A new scene of the same world and player (a new entry), orders kept again.
  void reenter() {
    fresh();
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      out.push_back({id, std::string(op), f});
    };
    s->cat = cat, s->me = me;
    s->cx = 6, s->cy = 6, s->cell = 48;
    out.clear();
  }
  // The view of a run: active at step, quests for every building, the military role and its unit.
  static nlohmann::json view(int step = 0, bool quests = false, bool fight = false, bool ruined = false,
                             const std::string& state = "active") {
    nlohmann::json v{{"state", state}, {"step", step}};
    if (quests) {
      nlohmann::json q = nlohmann::json::object();
      for (const tutResRow& r : tutRes) {
        q[std::string(r.role)] = "q_" + std::string(r.role);
        q["workers:" + std::string(r.kind)] = "qw_" + std::string(r.kind);
      }
      v["quests"] = q;
    }
    if (fight) v["military"] = "barracks", v["unit"] = 70;
    v["ruined"] = ruined;
    return {{"tutorial", v}};
  }
  // The first tick asks; the answer is the view. Orders are cleared after.
  void start(const nlohmann::json& v) {
    tutTick(*s);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back().op, "tutorial");
    answer(out.back().id, v);
    out.clear();
  }
  // Whether an order with this op (and "text", when given) was sent.
  bool sentOp(const std::string& op, const std::string& text = "") const {
    for (const auto& o : out)
      if (o.op == op && (text.empty() || o.fields.value("text", "") == text)) return true;
    return false;
  }
  // Moves the run to the step with this key (entered by the next tick).
  void jump(const std::string& key) {
    for (size_t i = 0; i < t().steps.size(); ++i)
      if (t().steps[i].key == key) {
        t().idx = int(i);
        t().sent = std::max(t().sent, int(i));
        t().entered = false;
        return;
      }
    FAIL() << "no step " << key;
  }
  std::string key() { return tutStepNow(*s) ? tutStepNow(*s)->key : std::string(); }
  std::string text() { return tutStepNow(*s)->text(*s); }
  static std::vector<std::string> keys(const std::vector<tutStep>& st) {
    std::vector<std::string> k;
    for (const auto& x : st) k.push_back(x.key);
    return k;
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "tutorial/" + name); }
};

}  // namespace qm::desk::testing
