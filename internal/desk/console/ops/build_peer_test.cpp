// The New world tab's server build against the local peer, as the
// two-factor super administrator: a world named and sized, the offers, a
// custom machine, the order (and its refusals), the machine made on the
// peer's clock, the world created on it and started; going back to step 1,
// the list of builds and its failure.
#include <gtest/gtest.h>

#include "internal/desk/console/ops/build.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class buildTest : public testing::opsPeerTest {
 protected:
  void SetUp() override {
    opsPeerTest::SetUp();
    checkClock = [this] { return clockAt; };
    buildClock = [this] { return clockAt; };
  }
  void TearDown() override {
    checkClock = [] { return std::chrono::steady_clock::now(); };
    buildClock = [] { return std::chrono::steady_clock::now(); };
    opsPeerTest::TearDown();
  }
  newWorldTab& nw() { return *console().newworld; }
  void openWizard() {
    asSigrid();
    console().openTab(tabNewWorld);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(nw().opt) << nw().err;
  }
  // The console's clocks (the id check's and the poll's) move on.
  void wait(int ms) {
    clockAt += milliseconds(ms);
    ASSERT_TRUE(idle());
  }
  // The peer's clock moves on.
  void peerAhead(std::int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  void script(const std::string& method, const std::string& path, json answer) {
    auto r = ctl_->Post("/__peer/script", json{{"method", method}, {"path", path}, {"answer", answer}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  }
  // A build as the server would hold it.
  void seed(json rec) {
    auto r = ctl_->Post("/__peer/admin/builds", json{{"add", rec}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  }
  // The GETs of one build that reached the peer.
  int pollsSeen() {
    auto r = ctl_->Get("/__peer/requests");
    int n = 0;
    for (auto& q : json::parse(r->body))
      n += q["method"] == "GET" && js(q["path"]).rfind("/api/admin/builds/", 0) == 0;
    return n;
  }
  void press(const std::string& note) {
    pressIn("nw", note);
    ASSERT_TRUE(idle());
  }
  void fillStep1(const char* id, const char* name, const char* most, const char* first, const char* speed) {
    kit.setValue("nw0.id", id);
    kit.setValue("nw0.name", name);
    kit.setValue("nw0.max", most);
    kit.setValue("nw0.initial", first);
    kit.setChoice("nw0.speed", speed);
    frame();
    wait(400);  // the id and name are checked
    frame();
  }
  std::string stage() { return nw().bld ? js((*nw().bld)["stage"]) : ""; }
  // Through step 1 to the offers of a new build.
  void toOffers() {
    openWizard();
    fillStep1("nb-one", "Newhaven", "10000", "1500", "2");
    press("nwb.size");
    ASSERT_EQ(stage(), "sized") << nw().msg;
    press("nwb.find");
    ASSERT_EQ(stage(), "offers") << nw().msg;
  }
  // Clicks row i of the offer table.
  void chooseRow(int i) {
    kit.scroll("nw").y = 0;
    kit.noted.clear();
    frame();
    const rect r = kit.noted["nwb.rows"];
    ASSERT_GT(r.w, 0);
    frame(int(r.x + 60), int(r.y + 15 + 30 * i));
  }
  void shotAs(const char* name) { shot((std::string("console/ops/") + name).c_str()); }
  std::chrono::steady_clock::time_point clockAt = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

TEST_F(buildTest, ThroughOffersToAMachineAndAWorldThatStarts) {
  openWizard();
  ASSERT_TRUE(nw().enabled);
  EXPECT_FALSE(nw().manual);
  fillStep1("nb-one", "Newhaven", "10000", "1500", "2");
  shotAs("build-step1");
  press("nwb.size");
  ASSERT_EQ(stage(), "sized") << nw().msg;
  EXPECT_EQ(writes().back()["body"], (json{{"world_id", "nb-one"},
                                          {"name", "Newhaven"},
                                          {"max_players", 10000},
                                          {"initial_players", 1500},
                                          {"speed", 2}}));
  const std::string id = js((*nw().bld)["id"]);
  press("nwb.find");
  ASSERT_EQ(stage(), "offers");
  EXPECT_EQ(writes().back()["path"], "/api/admin/builds/" + id + "/offers");
  EXPECT_EQ(writes().back()["body"], nullptr);  // asked with no body
  shotAs("build-offers");

  chooseRow(0);  // the cheapest machine that fits
  ASSERT_TRUE(nw().sel);
  EXPECT_FALSE(nw().selCustom);
  const json offer = *nw().sel;
  EXPECT_EQ((*nw().sel)["fits"], true);
  pressIn("nw", "nwb.create");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.rfind("Create this server?\n\n" + js(offer["label"]) + " (" + js(offer["shape"]) + ")\n", 0),
            0u)
      << kit.modal->text;
  // The server costs money from its start: Enter does not order it, only the dialog's OK.
  EXPECT_EQ(kit.modal->kind, "danger");
  enter();
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/builds/" + id + "/launch").empty());
  confirmModal();
  ASSERT_EQ(stage(), "launching") << nw().msg;
  EXPECT_FALSE(nw().sel);
  EXPECT_EQ(writes().back()["body"], (json{{"offer_id", offer["id"]}}));
  EXPECT_EQ(writes().back()["path"], "/api/admin/builds/" + id + "/launch");
  shotAs("build-progress");
  EXPECT_TRUE(drewText("The provider is creating the machine. This usually takes a minute or two."));
  EXPECT_FALSE(drewTextStarting("Step 1 of 2"));  // the page draws the steps, not the job's step bar

  // The machine is made on the peer's clock; the page asks every 3 s.
  peerAhead(60000);
  wait(3000);
  ASSERT_EQ(stage(), "booting");
  EXPECT_FALSE(js((*nw().bld)["public_ip"]).empty());
  peerAhead(120000);
  wait(3000);
  ASSERT_EQ(stage(), "ready");

  // The ready page filled the world's form from the build, once.
  EXPECT_EQ(kit.value("nw.world_id"), "nb-one");
  EXPECT_EQ(kit.value("nw.name"), "Newhaven");
  EXPECT_EQ(kit.value("nw.max_players"), "10000");
  EXPECT_EQ(kit.choice("nw.speed"), "2");
  EXPECT_EQ(kit.value("nw.addr"), ":8080");
  EXPECT_EQ(kit.value("nw.public_url"), "https://nb-one.worlds.quellmarch.example");
  EXPECT_TRUE(nw().hide.count("world_id") && nw().hide.count("addr"));
  kit.setValue("nw.motd", "Welcome");
  frame();
  EXPECT_EQ(kit.value("nw.motd"), "Welcome");  // redrawing keeps what was typed
  shotAs("build-ready");

  press("nw.create");
  confirmModal();
  ASSERT_TRUE(nw().created) << nw().msg;
  EXPECT_EQ(writes().back()["body"]["build"], id);
  EXPECT_EQ(writes().back()["body"]["spec"]["addr"], ":8080");  // hidden, still sent
  ASSERT_EQ(stage(), "created");
  frame();  // the created view polls at once
  ASSERT_TRUE(idle());
  EXPECT_EQ(stage(), "created");
  EXPECT_FALSE(nw().live);
  peerAhead(30000);
  wait(3000);
  EXPECT_FALSE(nw().bld);
  EXPECT_TRUE(nw().live);
}

TEST_F(buildTest, OnePollAtATimeEveryThreeSecondsOnlyWhileWorking) {
  // An id a path could not carry as it stands: it reaches the peer as one
  // segment, so the peer finds the build.
  seed({{"id", "b/1?x#y"}, {"stage", "launching"}, {"world_id", "odd"}, {"name", "Odd"}, {"max_players", 10},
        {"initial_players", 5}, {"speed", 1}, {"machine_id", "m1"}});
  openWizard();
  ASSERT_EQ(stage(), "launching");
  EXPECT_EQ(js((*nw().bld)["id"]), "b/1?x#y");
  const int first = pollsSeen();
  EXPECT_GE(first, 1);
  wait(2999);
  EXPECT_EQ(pollsSeen(), first);
  wait(1);
  EXPECT_EQ(pollsSeen(), first + 1);
  EXPECT_EQ(stage(), "launching");  // the peer answered the record it holds

  // A poll in flight is never doubled, however long it takes.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/builds/b/1?x#y"}, {"answer", "stall"}, {"delay_ms", 400}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  const auto begun = nw().buildPoll.seq;
  clockAt += milliseconds(3000);
  frame();
  EXPECT_TRUE(nw().polling);
  EXPECT_EQ(nw().buildPoll.seq, begun + 1);
  clockAt += milliseconds(6000);
  frame();
  frame();
  EXPECT_EQ(nw().buildPoll.seq, begun + 1);
  ASSERT_TRUE(idle());

  // Stages that wait for the staff member are never polled.
  for (const char* st : {"sized", "offers", "ready", "failed"}) {
    (*nw().bld)["stage"] = st;
    const int before = pollsSeen();
    wait(10000);
    EXPECT_EQ(pollsSeen(), before) << st;
  }
}

TEST_F(buildTest, ACustomMachineThatDoesNotFitIsOrderedOnlyAsAccepted) {
  toOffers();
  press("nwc.open");
  ASSERT_TRUE(nw().custOpen);
  // The panel starts from the first offer that fits and is not free.
  json model;
  for (auto& o : (*nw().bld)["offers"])
    if (o["fits"] == true && o["free"] != true && model.is_null()) model = o;
  EXPECT_EQ(kit.value("nwc.vcpu"), std::to_string(model["vcpu"].get<int>()));
  EXPECT_EQ(kit.choice("nwc.shape"), js(model["shape"]));

  // Not whole numbers: refused here, nothing sent.
  const size_t before = writes().size();
  kit.setValue("nwc.vcpu", "two");
  press("nwc.price");
  EXPECT_EQ(nw().custMsg, "The vCPU, the memory and the disk must be whole numbers.");
  EXPECT_TRUE(nw().custMsgBad);
  EXPECT_EQ(writes().size(), before);

  // The numbers of a listed offer: no custom choice.
  kit.setValue("nwc.vcpu", std::to_string(model["vcpu"].get<int>()));
  press("nwc.price");
  EXPECT_EQ(nw().custMsg, "That is one of the suggested servers already: it is in the list, so there is no custom "
                          "choice.");
  EXPECT_TRUE(jm((*nw().bld)["custom"]).empty());

  // A refusal of the server goes to the panel's line and changes nothing.
  const json was = *nw().bld;
  kit.setValue("nwc.disk", "10");
  press("nwc.price");
  EXPECT_EQ(nw().custMsg, "The disk must be from 50 to 32768 GB.");
  EXPECT_TRUE(nw().custMsgBad);
  EXPECT_EQ(*nw().bld, was);

  kit.setChoice("nwc.shape", "VM.Standard.A1.Flex");
  kit.setValue("nwc.vcpu", " 1 ");
  kit.setValue("nwc.ram", "2");
  kit.setValue("nwc.disk", "50");
  press("nwc.price");
  EXPECT_FALSE(nw().custMsgBad);
  EXPECT_EQ(nw().custMsg.rfind("Custom choice: 1 vCPU, 2 GB of memory, 50 GB of disk: about $", 0), 0u) << nw().custMsg;
  EXPECT_NE(nw().custMsg.find(" Warning: too small for this world"), std::string::npos);
  EXPECT_EQ(writes().back()["body"], (json{{"shape", "VM.Standard.A1.Flex"}, {"vcpu", 1}, {"ram_gb", 2}, {"disk_gb", 50}}));

  chooseRow(0);  // the custom row, first, chosen though too small
  ASSERT_TRUE(nw().sel);
  EXPECT_TRUE(nw().selCustom);
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["nwb.create"].w, 0);
  shotAs("build-confirm-small");
  pressIn("nw", "nwb.create");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.rfind("This server is too small for this world", 0), 0u) << kit.modal->text;
  EXPECT_NE(kit.modal->text.find(".\n\nCreate this server?\n\n"), std::string::npos);
  confirmModal();
  ASSERT_EQ(stage(), "launching") << nw().msg;
  EXPECT_EQ(writes().back()["body"], (json{{"offer_id", "custom"}, {"accept_small", true}}));
}

TEST_F(buildTest, AFittingCustomMachineIsOrderedWithoutAcceptingSmall) {
  toOffers();
  press("nwc.open");
  kit.setValue("nwc.ram", "200");  // more memory than any listed machine
  press("nwc.price");
  ASSERT_EQ((*nw().bld)["custom"]["fits"], true) << nw().custMsg;
  chooseRow(0);
  ASSERT_TRUE(nw().selCustom);
  press("nwb.create");
  confirmModal();
  EXPECT_EQ(writes().back()["body"], (json{{"offer_id", "custom"}, {"accept_small", false}}));
}

TEST_F(buildTest, ARefusal409DropsTheChoiceOthersKeepIt) {
  toOffers();
  const std::string launch = "/api/admin/builds/" + js((*nw().bld)["id"]) + "/launch";
  const size_t before = writes().size();

  chooseRow(0);
  ASSERT_TRUE(nw().sel);
  script("POST", launch, {{"status", 500}, {"body", {{"error", "internal"}, {"message", "The provider is down."}}}});
  press("nwb.create");
  confirmModal();
  EXPECT_TRUE(nw().sel) << "another refusal keeps the confirmation for another try";
  EXPECT_EQ(nw().msg, "The provider is down.");
  EXPECT_TRUE(nw().bad);

  script("POST", launch,
         {{"status", 409}, {"body", {{"error", "stale_offer"}, {"message", "These offers have changed."}}}});
  press("nwb.create");
  confirmModal();
  EXPECT_FALSE(nw().sel);
  EXPECT_EQ(nw().msg, "These offers have changed.");
  EXPECT_EQ(stage(), "offers");

  // The peer itself refuses an offer of an older listing.
  chooseRow(0);
  const json old = *nw().sel;
  press("nwb.another");
  EXPECT_FALSE(nw().sel);
  press("nwb.refresh");
  ASSERT_NE(js((*nw().bld)["offers"][0]["id"]), js(old["id"]));
  nw().sel = old;
  press("nwb.create");
  confirmModal();
  EXPECT_FALSE(nw().sel);
  EXPECT_EQ(nw().msg, "These offers have changed: choose again from the new list.");
  EXPECT_EQ(stage(), "offers");
  EXPECT_EQ(writes().size(), before + 1) << "only the refresh was taken";
}

TEST_F(buildTest, GoingBackToStepOneRefillsItWithTheBuildsValues) {
  json steps = json::array();
  for (int i = 1; i <= 10; ++i) steps.push_back({{"at", 1800000000000 + i * 1000}, {"note", "step " + std::to_string(i)}});
  seed({{"id", "bf"}, {"stage", "failed"}, {"world_id", "oldone"}, {"name", "Old One"}, {"max_players", 800},
        {"initial_players", 90}, {"speed", 0}, {"machine_id", "m7"},
        {"error", "Out of host capacity for VM.Standard3.Flex in eu-frankfurt-1."}, {"steps", steps}});
  openWizard();
  ASSERT_EQ(stage(), "failed");
  shotAs("build-failed");
  kit.setChoice("nw0.speed", "3");
  press("nwb.back");  // no question: the failed machine goes
  EXPECT_FALSE(kit.modal);
  EXPECT_FALSE(nw().bld);
  EXPECT_EQ(kit.value("nw0.id"), "oldone");
  EXPECT_EQ(kit.value("nw0.name"), "Old One");
  EXPECT_EQ(kit.value("nw0.max"), "800");
  EXPECT_EQ(kit.value("nw0.initial"), "90");
  EXPECT_EQ(kit.choice("nw0.speed"), "1");  // speed 0 reads as 1
  EXPECT_EQ(writes().back()["path"], "/api/admin/builds/bf/cancel");
  EXPECT_TRUE(nw().builds.empty());  // the list was asked again

  // From the sizing page the values typed come back the same way.
  fillStep1("nb-two", "Twofold", "300", "30", "4");
  press("nwb.size");
  ASSERT_EQ(stage(), "sized");
  for (const char* f : {"nw0.id", "nw0.name", "nw0.max", "nw0.initial"}) kit.setValue(f, "");
  press("nwb.back");
  EXPECT_FALSE(nw().bld);
  EXPECT_EQ(kit.value("nw0.id"), "nb-two");
  EXPECT_EQ(kit.value("nw0.initial"), "30");
  EXPECT_EQ(kit.choice("nw0.speed"), "4");
}

TEST_F(buildTest, TwoBuildsAreListedAndOneCancelledFromTheList) {
  seed({{"id", "ba"}, {"stage", "sized"}, {"world_id", "alpha"}, {"name", "Alpha"}, {"speed", 1}});
  seed({{"id", "bb"}, {"stage", "launching"}, {"world_id", "beta"}, {"name", "Beta"}, {"machine_id", "m2"},
        {"speed", 1}});
  openWizard();
  EXPECT_FALSE(nw().bld);
  ASSERT_EQ(nw().builds.size(), 2u);
  shotAs("build-list");
  press("nwb.cancel.1");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, buildCancelWords(nw().builds[1]));
  EXPECT_EQ(kit.modal->ok, "Cancel build");
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  EXPECT_EQ(nw().msg, "The build of Beta was cancelled.");
  EXPECT_FALSE(nw().bad);
  // One build is left, so the page continues it.
  ASSERT_EQ(nw().builds.size(), 1u);
  EXPECT_EQ(stage(), "sized");
}

TEST_F(buildTest, AFailedListFallsBackToTheFormWithoutALine) {
  script("GET", "/api/admin/builds",
         {{"status", 503}, {"body", {{"error", "unavailable"}, {"message", "The build service did not answer."}}}});
  openWizard();
  EXPECT_TRUE(nw().manual);
  EXPECT_FALSE(nw().enabled);
  EXPECT_TRUE(nw().buildsErr.empty()) << nw().buildsErr;
  shotAs("build-list-failed");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("nw.builds.again"), 0u);
  EXPECT_EQ(kit.noted.count("nw.back"), 0u);
  EXPECT_GT(kit.noted.count("nw.create"), 0u) << "the manual form";
  EXPECT_FALSE(drewTextStarting("The worlds being built could not be loaded"));
  EXPECT_FALSE(drewText("The build service did not answer."));

  // A service that is off: the form, and no error.
  script("GET", "/api/admin/builds", {{"status", 200}, {"body", {{"enabled", false}, {"builds", json::array()}}}});
  console().openTab(tabNewWorld);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(nw().manual);
  EXPECT_TRUE(nw().buildsErr.empty());
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("nw.builds.again"), 0u);
  EXPECT_EQ(kit.noted.count("nw.back"), 0u);  // no way back to a wizard that is off
}

TEST_F(buildTest, AModeratorReadsBuildsButCannotMakeOne) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  bool read = false, refused = false;
  console().call("GET", "/api/admin/builds", {}, [&](adminReply r) { read = r && (*r)["enabled"] == true; });
  console().call("POST", "/api/admin/builds",
                 json{{"world_id", "forged"}, {"name", "F"}, {"max_players", 10}, {"initial_players", 1}, {"speed", 1}},
                 [&](adminReply r) { refused = !r && adminError(r.error()) == "This needs full staff rights."; });
  ASSERT_TRUE(idle());
  EXPECT_TRUE(read);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(writes().empty());
}

TEST_F(buildTest, AWipedWorldsServerTakesANewWorld) {
  seed({{"id", "bw"}, {"stage", "wiping"}, {"reset", true}, {"world_id", "w-old"}, {"name", "Old"},
        {"public_ip", "203.0.113.9"}, {"machine_id", "m9"}, {"speed", 1},
        {"offer", {{"label", "Ampere Arm"}, {"vcpu", 4}, {"ram_gb", 24}}}});
  openWizard();
  ASSERT_EQ(stage(), "wiping");
  peerAhead(60000);
  wait(3000);
  ASSERT_EQ(stage(), "ready");
  // The old world's id and name are not offered again; the server's address is kept.
  EXPECT_EQ(kit.value("nw.world_id"), "");
  EXPECT_EQ(kit.value("nw0.initial"), "100");
  EXPECT_EQ(nw().hide, (std::map<std::string, bool>{{"addr", true}, {"public_url", true}}));
  kit.setValue("nw.world_id", "fresh");
  kit.setValue("nw.name", "Fresh");
  kit.setValue("nw0.initial", "250");
  press("nw.create");
  confirmModal();
  ASSERT_TRUE(nw().created) << nw().msg;
  EXPECT_EQ(writes().back()["body"]["build"], "bw");
  EXPECT_EQ(writes().back()["body"]["initial_players"], 250);
  EXPECT_EQ(stage(), "created");
}

TEST_F(buildTest, APlannedWorldsBuildBringsItsDateAndStages) {
  const std::int64_t opens = 1900000000000;
  seed({{"id", "bp"}, {"stage", "booting"}, {"world_id", "plan1"}, {"name", "Planned"}, {"max_players", 300},
        {"initial_players", 30}, {"speed", 3}, {"fqdn", "plan1.worlds.quellmarch.example"}, {"machine_id", "m3"},
        {"draft", {{"opens_at_ms", opens}, {"premium_min", 2}, {"phases", {{{"min_level", 7}, {"hours", 12}}}}}}});
  openWizard();
  ASSERT_EQ(stage(), "booting");
  peerAhead(120000);
  wait(3000);
  ASSERT_EQ(stage(), "ready");
  EXPECT_TRUE(nw().fromPlan);
  EXPECT_TRUE(nw().dt.set);
  EXPECT_EQ(std::int64_t(nw().dt.t.time_since_epoch().count()) * 1000, opens);
  ASSERT_TRUE(nw().access);
  EXPECT_EQ(nw().access->level, "2");
  ASSERT_EQ(nw().access->phases.size(), 1u);
  EXPECT_EQ(nw().access->phases[0].hours, "12");
  EXPECT_EQ(kit.choice("nw.speed"), "3");
}

TEST_F(buildTest, AMachineTypeWithoutCapacityFailsOnThePeersClock) {
  toOffers();
  int row = -1;
  const json offers = (*nw().bld)["offers"];
  for (size_t i = 0; i < offers.size(); ++i)
    if (offers[i]["shape"] == "VM.Standard3.Flex" && row < 0) row = int(i);
  ASSERT_GE(row, 0);
  chooseRow(row);
  ASSERT_TRUE(nw().sel);
  ASSERT_EQ((*nw().sel)["shape"], "VM.Standard3.Flex");
  press("nwb.create");
  confirmModal();
  ASSERT_EQ(stage(), "launching");
  peerAhead(60000);
  wait(3000);
  ASSERT_EQ(stage(), "failed");
  EXPECT_NE(js((*nw().bld)["error"]).find("Out of host capacity"), std::string::npos);
  const int polls = pollsSeen();
  wait(10000);
  EXPECT_EQ(pollsSeen(), polls);  // a failed build waits for the staff member
}

}  // namespace
}  // namespace qm::desk
