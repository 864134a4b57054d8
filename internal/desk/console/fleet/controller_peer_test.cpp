// The controller page, the standby pop-up and the tunnel against the local
// peer as the two-factor super administrator: the controller created and
// reporting, its pop-ups, its console log and its removal; the standby's
// blockers and its creation once a controller breaks ties; a device key
// refused with the inputs kept, a device added, copied and removed.
#include <gtest/gtest.h>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class controllerPeerTest : public testing::fleetPeerTest {
 protected:
  void TearDown() override {
    clipSet = setClipboardText;
    testing::fleetPeerTest::TearDown();
  }
  controllerTab& ctl() { return tab().ctl; }
  void openPage(const std::string& key) {
    asSigrid();
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
    tab().openPage(console(), key);
    ASSERT_TRUE(idle());
  }
  void press(const std::string& note) {
    pressIn(console().gpop ? "gp." + console().gpop->key : "sc.page." + tab().page, note);
    ASSERT_TRUE(idle());
  }
  void createController() {
    setMax(400);
    press("ctl.create");
    const std::string q = answer();
    EXPECT_NE(q.find("Price: $0.00 a month; the fleet's Max is asked about it (projected now"), std::string::npos)
        << q;
    ASSERT_TRUE(ctl().data);
    ASSERT_FALSE((*ctl().data)["controller"].empty());
  }
};

TEST_F(controllerPeerTest, TheControllerIsCreatedReportsAndIsRemoved) {
  openPage("controller");
  ASSERT_TRUE(ctl().data) << ctl().err;
  EXPECT_EQ(tab().controllerOverviewCells().trigger, "suggested: create one");
  shot("console/fleet/controller-none");
  // Declining changes nothing.
  press("ctl.create");
  answer(false);
  EXPECT_TRUE(writes().empty());
  // The server asks the Max, over which the fixture's fleet is.
  press("ctl.create");
  answer();
  EXPECT_EQ(ctl().msg, "The fleet's projected cost plus the controller machine is over the overall Max.");
  EXPECT_TRUE(ctl().bad);
  EXPECT_TRUE((*ctl().data)["controller"].empty());
  EXPECT_TRUE(writes().empty());

  createController();
  EXPECT_EQ(ctl().msg, "The controller machine is being made. It appears below when it is up and begins to report.");
  EXPECT_EQ(tab().controllerOverviewCells().trigger, "1 unreachable now");
  shot("console/fleet/controller");

  press("ctl.stats");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "ctl.stats");
  EXPECT_EQ(console().gpop->title, "How long things are unreachable");
  shot("console/fleet/controller-stats");
  console().closePop();
  press("ctl.record");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Record of outages (newest first)");
  shot("console/fleet/controller-record");
  console().closePop();

  press("ctl.console");
  EXPECT_EQ(ctl().msg, "The console log was read.");
  EXPECT_NE(ctl().console.find("the controller is watching"), std::string::npos);

  press("ctl.remove");
  const std::string q = answer();
  EXPECT_TRUE(q.starts_with("Remove \"qm-controller-1\"?\n\nThe machine is terminated at Oracle")) << q;
  EXPECT_EQ(ctl().msg, "The machine was removed.");
  EXPECT_TRUE(ctl().console.empty());
  EXPECT_TRUE((*ctl().data)["controller"].empty());  // the reload brought the suggestion back
  const json w = writes();
  ASSERT_EQ(w.size(), 3u);  // the Max raised, the create and the removal
  EXPECT_EQ(w[1]["path"], "/api/admin/controller/create");
  EXPECT_EQ(w[2]["body"]["key"], "m-ctl-1");
}

TEST_F(controllerPeerTest, TheStandbyWaitsForItsBlockersThenIsMade) {
  openPage("general");
  press("sc.standby");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "core.standby");
  ASSERT_TRUE(ctl().sb) << ctl().sbErr;
  EXPECT_FALSE((*ctl().sb)["ready"]);
  press("sb.create");  // disabled while something blocks it
  EXPECT_FALSE(kit.modal);
  kit.wrap.clear();
  shot("console/fleet/standby-checks");
  EXPECT_TRUE(laidOut("1 thing(s) block building the standby:"));
  EXPECT_TRUE(laidOut("To fix: Create the controller machine on the Controller page."));
  console().closePop();

  tab().openPage(console(), "controller");
  ASSERT_TRUE(idle());
  createController();
  tab().openPage(console(), "general");
  ASSERT_TRUE(idle());
  press("sc.standby");
  ASSERT_TRUE((*ctl().sb)["ready"]);
  press("sb.create");
  const std::string q = answer();
  EXPECT_NE(q.find("\nPrice: $0.00 a month, which the fleet's Max ($100.00) allows.\nIt is made in a zone other than "
                   "eu-frankfurt-1-AD-1 or eu-frankfurt-1-AD-2.\n"),
            std::string::npos)
      << q;
  EXPECT_EQ(ctl().msg, "The standby machine is being made. It appears here when it is up and begins to report.");
  ASSERT_EQ((*ctl().sb)["machine"]["name"], "qm-standby-1");
  press("sb.console");
  EXPECT_NE(ctl().console.find("installing PostgreSQL"), std::string::npos);
  shot("console/fleet/standby-machine");

  press("sb.remove");
  EXPECT_TRUE(answer().starts_with("Remove \"qm-standby-1\"?"));
  EXPECT_EQ(ctl().msg, "The machine was removed.");
  EXPECT_TRUE((*ctl().sb)["machine"].empty());
}

TEST_F(controllerPeerTest, ADeviceKeyIsJudgedByTheServerAndAGoodDeviceIsCopiedAndRemoved) {
  std::string clip;
  clipSet = [&](std::string_view t) { clip = std::string(t); };
  openPage("controller");
  createController();
  // An agent older than the set-up needs is named, and the server judges.
  json old = {{"has_controller", true}, {"public_key", ""}, {"agent_version", 3}, {"agent_needed", 4}};
  const json rule = {{"path", "/api/admin/controller/tunnel"}, {"method", "GET"},
                     {"answer", {{"status", 200}, {"body", old}}}};
  auto sr = ctl_->Post("/__peer/script", rule.dump(), "application/json");
  ASSERT_TRUE(sr && sr->status == 200);
  ctl().loadTunnel(console());
  ASSERT_TRUE(idle());
  ASSERT_TRUE(ctl().tun) << ctl().tunErr;
  EXPECT_EQ((*ctl().tun)["agent_version"], 3);
  kit.scroll("sc.page.controller").y = 100000;  // the section is at the foot
  shot("console/fleet/tunnel-unset");

  press("tun.setup");  // not held back by the old agent
  EXPECT_EQ(ctl().msg, "Setting it up...");
  EXPECT_TRUE((*ctl().tun)["busy"]);  // the job runs: every action waits
  press("tun.setup");
  EXPECT_EQ(writes().size(), 3u);  // the Max, the create and one set-up
  ctl().loadTunnel(console());
  ASSERT_TRUE(idle());
  ctl().loadTunnel(console());
  ASSERT_TRUE(idle());
  ASSERT_FALSE((*ctl().tun)["public_key"].get<std::string>().empty());

  kit.setValue("sc.tundev", "  My phone ");
  kit.setValue("sc.tunkey", "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7nh=");  // 33 bytes' worth of bits
  press("tun.add");
  EXPECT_TRUE(ctl().bad);
  EXPECT_NE(ctl().msg.find("not a WireGuard public key"), std::string::npos) << ctl().msg;
  EXPECT_EQ(kit.value("sc.tundev"), "My phone");
  EXPECT_EQ(kit.fields["sc.tunkey"].value, "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7nh=");
  EXPECT_TRUE(writes().size() == 3u);  // the Max, the create and the set-up only

  kit.setValue("sc.tunkey", " gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7ng= ");
  press("tun.add");
  EXPECT_FALSE(ctl().bad) << ctl().msg;
  EXPECT_EQ(ctl().msg, "Adding My phone...");
  EXPECT_TRUE(kit.value("sc.tundev").empty());
  EXPECT_TRUE(kit.value("sc.tunkey").empty());
  const json w = writes();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[3]["body"]["name"], "My phone");
  ASSERT_EQ((*ctl().tun)["peers"].size(), 1u);
  EXPECT_EQ((*ctl().tun)["peers"][0]["public_key"], "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7ng=");  // sent trimmed

  press("tun.copy.My phone");
  EXPECT_NE(clip.find("[Interface]\nAddress = 10.77.0.2/32"), std::string::npos) << clip;
  EXPECT_TRUE(ctl().msg.starts_with("The settings of My phone are copied")) << ctl().msg;
  shot("console/fleet/tunnel");

  press("tun.remove.My phone");
  EXPECT_TRUE(answer().starts_with("Remove the device \"My phone\" from the tunnel?"));
  EXPECT_EQ(ctl().msg, "Removing My phone...");
  EXPECT_TRUE((*ctl().tun)["peers"].empty());
}

}  // namespace
}  // namespace qm::desk
