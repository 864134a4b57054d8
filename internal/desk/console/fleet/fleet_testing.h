// Shared set-up of the fleet room's tests against the local peer: the
// operations room's (a staff sign-in, the Worlds tab, the peer's writes)
// with this room installed on top. Included by tests only.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/console/fleet/install.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/kit/state.h"

namespace qm::desk::testing {

class fleetPeerTest : public opsPeerTest {
 protected:
  void SetUp() override {
    opsPeerTest::SetUp();
    installConsoleFleet();
  }
  scalingTab& tab() { return *console().scaling; }
  coreTab& core() { return tab().core; }
  // Signs in (the two-factor super administrator unless told) and opens the
  // Scaling tab.
  void open(const char* login = "sigrid", const char* password = kSigridPassword, const char* secret = kSigridSecret) {
    as(login, password, secret);
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
  }
  // Whether the last frame laid out exactly this text (kit.wrap.clear()
  // before the frame to see only that frame's).
  static bool laidOut(const std::string& text) {
    for (const auto& [k, v] : kit.wrap)
      if (k.s == text) return true;
    return false;
  }
  // Sets the fleet's overall Max at the peer (the fixture's fleet is over
  // its Max, so nothing that costs money is made until it is raised).
  void setMax(double usd) {
    bool done = false;
    console().callT(std::chrono::seconds(45), "POST", "/api/admin/spin/max", nlohmann::json{{"max_usd", usd}},
                    [&done](adminReply r) { done = r.has_value(); });
    ASSERT_TRUE(idle());
    ASSERT_TRUE(done);
  }
  // Answers the open question, which must be a "danger" one; returns its text.
  std::string answer(bool ok = true) {
    EXPECT_TRUE(kit.modal);
    if (!kit.modal) return "";
    EXPECT_EQ(kit.modal->kind, "danger");
    const std::string text = kit.modal->text;
    kit.modal->finish(ok);
    EXPECT_TRUE(idle());
    return text;
  }
  // Sets a fault or an answer of the peer (/__peer/script).
  void script(const nlohmann::json& rule) {
    auto r = ctl_->Post("/__peer/script", rule.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // How many answers of "late" scripts the peer has built (/__peer/late).
  int lateBuilt() {
    auto r = ctl_->Get("/__peer/late");
    if (!r || r->status != 200) return -1;
    return nlohmann::json::parse(r->body, nullptr, false).value("built", -1);
  }
  // How many GETs of path the peer has seen.
  int asked(const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    int n = 0;
    if (!r) return -1;
    for (const nlohmann::json& q : nlohmann::json::parse(r->body, nullptr, false))
      if (q.value("path", "") == path && q.value("method", "") == "GET") ++n;
    return n;
  }
};

}  // namespace qm::desk::testing
