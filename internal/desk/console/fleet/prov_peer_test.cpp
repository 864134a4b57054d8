// The machine window and the Fleet tools against the local peer as the
// two-factor super administrator: an agent update ordered, a hand price
// sent, refused and cleared, a diagnosis, a machine a threshold started
// removed for good even under a stalled older load; a machine found at the
// provider copied into the form and scrolled to; a save that empties the
// form at once, also when the server refuses it; the Machine agents window
// of the Fleet tools ordering an update; and a removal forged without the
// right refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/ops/agents.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class provPeerTest : public testing::fleetPeerTest {
 protected:
  void openScaling() {
    asSigrid();
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(prov().data) << prov().err;
    ASSERT_TRUE(prov().ov.data) << prov().ov.err;
  }
  provTab& prov() { return *console().prov; }
  void script(const json& s) { ctl_->Post("/__peer/script", s.dump(), "application/json"); }
  json lastWrite() {
    const json w = writes();
    return w.empty() ? json() : w.back();
  }
  // The body of the last request to path the peer was sent, taken or not.
  json lastSent(const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    json out;
    if (r)
      for (const json& q : json::parse(r->body, nullptr, false))
        if (q.value("path", "") == path) out = q["body"];
    return out;
  }
  void shot(const char* name) {
    frame();
    testing::saveShot(screen, std::string("console/fleet/") + name);
  }
};

TEST_F(provPeerTest, AMachineWindowOrdersPricesDiagnosesAndRemovesForGood) {
  openScaling();
  tab().openPage(console(), "world");
  ASSERT_TRUE(idle());
  tab().pop = "machine";
  prov().ov.sel = "m-world-4";
  EXPECT_EQ(tab().popupTitleOf(console()), "qm-world-eu4");

  pressIn("sc.pop.machine", "mw.agent");
  confirmModal();
  EXPECT_EQ(prov().ov.msg, "The update of the machine agent was ordered.");
  EXPECT_EQ(lastWrite()["path"], "/api/admin/agents/oracle-edge/update");
  EXPECT_EQ(lastWrite()["body"], (json{{"service", "world"}}));

  // While an order runs no update is offered, neither of the agent nor of a
  // service.
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["mw.update.Brightfen"].w, 0);
  for (json& m : (*prov().ov.data)["machines"])
    if (m["key"] == "m-world-4") m["order"] = {{"service", "world"}};
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("mw.agent"), 0u);
  EXPECT_EQ(kit.noted.count("mw.update.Brightfen"), 0u);

  kit.setValue("pv.price", " $24.50 ");
  pressIn("sc.pop.machine", "mw.setprice");
  ASSERT_TRUE(idle());
  EXPECT_EQ(prov().ov.msg, "The price was saved.");
  EXPECT_EQ(lastWrite()["body"], (json{{"key", "m-world-4"}, {"usd", 24.5}}));
  EXPECT_EQ(prov().ov.machine("m-world-4")["cost_source"], "manual");  // the answer is the list
  EXPECT_EQ(kit.value("pv.price"), "");
  const std::size_t sent = writes().size();
  for (const char* bad : {"$", "-3", "abc", ""}) {
    kit.setValue("pv.price", bad);
    pressIn("sc.pop.machine", "mw.setprice");
    EXPECT_EQ(prov().ov.msg, "Type the price as a number of dollars a month, for example 24.50.") << bad;
    EXPECT_TRUE(prov().ov.bad);
  }
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), sent);
  pressIn("sc.pop.machine", "mw.clearprice");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"], (json{{"key", "m-world-4"}, {"clear", true}}));
  EXPECT_EQ(prov().ov.machine("m-world-4")["cost_source"], "oracle estimate");

  pressIn("sc.pop.machine", "mw.diagnose");
  ASSERT_TRUE(idle());
  EXPECT_EQ(prov().ov.diagLines,
            (std::vector<std::string>{"agent: v6 answers", "disk: 12% used", "uptime: up 93784 s"}));
  kit.scroll("sc.pop.machine").y = 0;
  shot("machine");

  // A load sent before the removal and answered after it carries the machine
  // still: it must not bring it back.
  script({{"path", "/api/admin/machines"}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 1500}, {"times", 1}});
  prov().ov.load(console());
  pressIn("sc.pop.machine", "mw.remove");
  confirmModal();
  EXPECT_EQ(prov().ov.msg, "The machine was removed.");
  EXPECT_EQ(lastWrite()["path"], "/api/admin/machines/remove");
  EXPECT_TRUE(prov().ov.machine("m-world-4").is_null());
  EXPECT_EQ(prov().ov.sel, "");
  EXPECT_EQ(tab().popupTitleOf(console()), "Machine");
  kit.noted.clear();
  shot("machine-gone");
  EXPECT_EQ(kit.noted.count("mw.remove"), 0u);
}

TEST_F(provPeerTest, TheMachineAgentsWindowOfFleetToolsOrdersAnUpdate) {
  openScaling();
  tab().openPage(console(), "tools");
  ASSERT_TRUE(idle());
  pressIn("sc.page.tools", "sc.tool.agents");
  ASSERT_EQ(tab().pop, "agents");
  EXPECT_EQ(tab().popupTitleOf(console()), "Machine agents");
  ASSERT_TRUE(prov().ag.data) << prov().ag.err;  // loaded with the tab
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["ag.add"].w, 0);
  EXPECT_GT(kit.noted["ag.token.spare-box"].w, 0);
  EXPECT_EQ(kit.noted.count("ag.abandon.oracle-edge"), 0u);

  // An update ordered in the window: the view's own list comes again and
  // the window, still open, follows it.
  pressIn("sc.pop.agents", "ag.update.oracle-edge.world");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Update");
  confirmModal();
  EXPECT_EQ(prov().ag.msg, "The update of world was ordered.");
  EXPECT_EQ(lastWrite()["path"], "/api/admin/agents/oracle-edge/update");
  EXPECT_EQ(lastWrite()["body"], (json{{"service", "world"}}));
  json edge;
  for (const json& m : (*prov().ag.data)["machines"])
    if (m["id"] == "oracle-edge") edge = m;
  EXPECT_TRUE(agentHasOrder(edge));
  EXPECT_EQ(tab().pop, "agents");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["ag.abandon.oracle-edge"].w, 0);  // the order under way, drawn in the window
  shot("agents");
}

TEST_F(provPeerTest, ToolWindowsAreTitledByTheirKey) {
  openScaling();
  const struct {
    const char* pop;
    const char* title;
  } rows[] = {{"agents", "Machine agents"},
              {"limits", "Oracle's limits for this account"},
              {"manual", "Machines added by hand"},
              {"machine", "qm-login-1"},
              {"other", ""}};
  prov().ov.sel = "m-login-1";
  for (const auto& r : rows) {
    tab().pop = r.pop;
    EXPECT_EQ(tab().popupTitleOf(console()), r.title) << r.pop;
  }
  prov().ov.sel = "m-nothing";
  tab().pop = "machine";
  EXPECT_EQ(tab().popupTitleOf(console()), "Machine");
}

TEST_F(provPeerTest, AFoundMachineIsCopiedAndASaveEmptiesTheForm) {
  openScaling();
  tab().openPage(console(), "tools");
  ASSERT_TRUE(idle());
  kit.noted.clear();
  shot("tools");
  EXPECT_GT(kit.noted["sc.tool.limits"].w, 0);
  pressIn("sc.page.tools", "sc.tool.manual");
  ASSERT_EQ(tab().pop, "manual");

  pressIn("sc.pop.manual", "pv.add.ocid1.instance.eu3");
  EXPECT_EQ(kit.value("pv.m.role"), "world machine (eu3)");
  EXPECT_EQ(kit.value("pv.m.cloud"), "ocid1.instance.eu3");
  EXPECT_FALSE(prov().toForm);  // scrolled once
  EXPECT_GT(prov().formY, 60);
  EXPECT_DOUBLE_EQ(kit.scroll("sc.pop.manual").y, prov().formY - 60);
  frame();
  shot("manual");

  // A change of a listed machine refused by the server: a size that does
  // not read went out as 0, and the form was emptied as soon as it was sent.
  pressIn("sc.pop.manual", "pv.edit.pm-login-1");
  ASSERT_EQ(prov().editM, "pm-login-1");
  kit.setValue("pv.m.ocpus", "2.5");
  script({{"path", "/api/admin/provisioning/machine"},
          {"method", "POST"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "The provider is busy."}}}}},
          {"times", 1}});
  pressIn("sc.pop.manual", "pv.save");
  EXPECT_EQ(prov().editM, "");
  EXPECT_EQ(kit.value("pv.m.name"), "");
  ASSERT_TRUE(idle());
  EXPECT_EQ(prov().msg, "The provider is busy.");
  EXPECT_TRUE(prov().bad);
  EXPECT_EQ(lastSent("/api/admin/provisioning/machine")["id"], "pm-login-1");
  EXPECT_EQ(lastSent("/api/admin/provisioning/machine")["ocpus"], 0);
  EXPECT_EQ(kit.value("pv.m.ocpus"), "");

  // Typed again, it is saved.
  pressIn("sc.pop.manual", "pv.edit.pm-login-1");
  kit.setValue("pv.m.ocpus", "4");
  pressIn("sc.pop.manual", "pv.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(prov().msg, "The machine was saved.");
  EXPECT_EQ(lastWrite()["body"]["id"], "pm-login-1");
  EXPECT_EQ(lastWrite()["body"]["ocpus"], 4);
  const json list = (*prov().data)["machines"];
  EXPECT_EQ(list.size(), 2u);  // changed, not added twice
  EXPECT_EQ(list[0]["machine"]["ocpus"], 4);
  EXPECT_EQ(prov().editM, "");
  EXPECT_EQ(kit.value("pv.m.name"), "");

  // A removal answered before an older load: the load's list, made before
  // the removal, does not bring the machine back.
  script({{"path", "/api/admin/provisioning"}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 1500}, {"times", 1}});
  prov().load(console());
  pressIn("sc.pop.manual", "pv.remove.pm-home");
  confirmModal();
  EXPECT_EQ(prov().msg, "\"home-server\" is out of the list.");
  ASSERT_EQ((*prov().data)["machines"].size(), 1u);
  EXPECT_EQ(prov().machineName("pm-home"), "pm-home");  // no longer listed: its id
}

TEST_F(provPeerTest, RefreshReadsTheProviderAgain) {
  openScaling();
  tab().openPage(console(), "tools");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(prov().data->contains("read_at"));
  pressIn("sc.page.tools", "sc.tool.refresh");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(prov().data->contains("read_at"));
  EXPECT_FALSE(prov().busy);
}

TEST_F(provPeerTest, ARemovalWithoutTheRightIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabScaling);
  ASSERT_TRUE(idle());
  console().prov->ov.remove(console(), "m-world-4");
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().prov->ov.msg, "This needs full staff rights.");
  EXPECT_TRUE(console().prov->ov.bad);
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace qm::desk
