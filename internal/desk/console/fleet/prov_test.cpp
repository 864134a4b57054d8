// The provisioning form's readers and writers: whole numbers and money as
// box texts and back, a machine found at the provider copied into the form,
// and the machine a save would send, with the boxes it refuses.
#include <gtest/gtest.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// atoiOr0 takes the whole text or nothing. Blanks around the number and a sign are accepted, but a
// fraction, trailing words or a number too large for 64 bits gives 0, not the digits before the
// fault: "2.5" is 0, not 2. A result of 0 therefore does not tell a typed zero from a text that
// does not read.
TEST(ProvNumbers, BoxTextsAndBack) {
  const struct {
    const char* text;
    std::int64_t want;
  } reads[] = {{"42", 42}, {"  7 ", 7}, {"-3", -3}, {"2.5", 0}, {"4 cores", 0}, {"", 0}, {"abc", 0},
               {"+12", 12}, {"99999999999999999999", 0}};
  for (const auto& r : reads) EXPECT_EQ(atoiOr0(r.text), r.want) << r.text;

  // The two writers differ at zero and at fractions. numText leaves the box empty for 0 and cuts
  // 2.7 to "2" without rounding, while moneyText keeps "0" and "2.7", since a price of nothing is
  // a real price. Null is empty in both.
  const struct {
    json v;
    const char* num;
    const char* money;
  } writes[] = {{json(0), "", "0"},        {json(3), "3", "3"},     {json(2.7), "2", "2.7"},
                {json(24.5), "24", "24.5"}, {json(nullptr), "", ""}, {json(-4), "-4", "-4"}};
  for (const auto& w : writes) {
    EXPECT_EQ(numText(w.v), w.num) << w.v;
    EXPECT_EQ(moneyText(w.v), w.money) << w.v;
  }
}

class ProvForm : public ::testing::Test {
 protected:
  // The kit is one global state, so boxes and checks set by one test would otherwise be read by
  // the next. The tab itself is new for each test.
  void SetUp() override {
    kit.fields.clear();
    kit.checks.clear();
  }
  provTab pv;
};

// A name that begins with "qm-world-" in upper or lower case and goes on after it gets the world
// role and services, with the rest in small letters: "QM-WORLD-EU3" gives "world machine (eu3)".
// With nothing after the prefix, both boxes stay empty.
TEST_F(ProvForm, AMachineFoundAtTheProviderIsCopiedForAdding) {
  const struct {
    const char* name;
    const char* role;
    const char* services;
  } rows[] = {{"QM-WORLD-EU3", "world machine (eu3)", "world, gateway, caddy"},
              {"qm-World-Us2", "world machine (us2)", "world, gateway, caddy"},
              {"qm-world-", "", ""},
              {"qm-login-2", "", ""}};
  for (const auto& r : rows) {
    pv.editM = "pm-login-1";  // a change under way is given up
    // Left-over values that the found machine has no field for, or that differ from its own, show
    // that the copy replaces the whole form: the disk must end empty and the check off.
    kit.setValue("pv.m.disk", "50");
    kit.setValue("pv.m.role", "old");
    kit.setCheck("pv.m.free", true);
    pv.fillDiscovered({{"id", "ocid1.x"}, {"name", r.name}, {"shape", "VM.Standard.A1.Flex"}, {"ocpus", 4},
                       {"ram_gb", 24}, {"public_ip", "130.61.0.33"}});
    // formMachine sends editM as the id, so a value left here would turn the new machine into a
    // change of pm-login-1.
    EXPECT_EQ(pv.editM, "") << r.name;
    EXPECT_EQ(kit.value("pv.m.name"), r.name);
    EXPECT_EQ(kit.value("pv.m.role"), r.role) << r.name;
    EXPECT_EQ(kit.value("pv.m.services"), r.services) << r.name;
    EXPECT_EQ(kit.value("pv.m.cloud"), "ocid1.x");
    EXPECT_EQ(kit.value("pv.m.ocpus"), "4");
    EXPECT_EQ(kit.value("pv.m.ram"), "24");
    EXPECT_EQ(kit.value("pv.m.disk"), "");
    EXPECT_FALSE(kit.checks["pv.m.free"]);
    EXPECT_EQ(kit.value("pv.m.notes"), "Found at the provider: 130.61.0.33");
    EXPECT_TRUE(pv.toForm);
    EXPECT_FALSE(pv.bad);
  }
  pv.fillDiscovered({{"name", "spare"}});
  EXPECT_EQ(kit.value("pv.m.notes"), "");  // no address, no note
}

TEST_F(ProvForm, TheMachineSentAndTheBoxesRefused) {
  // An empty form.
  auto m = pv.formMachine();
  ASSERT_TRUE(m);
  // No id, because nothing is being edited, and no override_usd, because an empty cost is not a
  // cost of 0. Empty services go out as null, and the provider is "manual" while the cloud box is
  // empty.
  EXPECT_EQ(*m, (json{{"name", ""}, {"role", ""}, {"host", ""}, {"shape", ""}, {"notes", ""}, {"cloud_id", ""},
                      {"ocpus", 0}, {"ram_gb", 0}, {"disk_gb", 0}, {"free", false}, {"services", nullptr},
                      {"provider", "manual"}}));

  pv.editM = "pm-home";
  kit.setValue("pv.m.services", " login, , gateway ,");
  // A typed zero is an override, so it must be in the body as 0.0; one leading dollar sign and the
  // blanks are dropped.
  kit.setValue("pv.m.cost", " $0 ");
  kit.setValue("pv.m.cloud", " ocid1.y ");
  kit.setValue("pv.m.ocpus", " 4 ");
  m = pv.formMachine();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["services"], json({"login", "gateway"}));
  EXPECT_EQ((*m)["override_usd"], 0.0);
  EXPECT_EQ((*m)["provider"], "oracle");
  EXPECT_EQ((*m)["cloud_id"], "ocid1.y");
  EXPECT_EQ((*m)["ocpus"], 4);
  EXPECT_EQ((*m)["id"], "pm-home");

  // A size goes out as its whole number, 0 when it does not read.
  const struct {
    const char* box;
    const char* key;
    const char* text;
    int sent;
  } sizes[] = {{"pv.m.ocpus", "ocpus", "2.5", 0}, {"pv.m.ram", "ram_gb", "16GB", 0}, {"pv.m.disk", "disk_gb", "-50", -50}};
  for (const auto& z : sizes) {
    // The old text is put back after the row, so that each row tests one bad box alone.
    const std::string was = kit.value(z.box);
    kit.setValue(z.box, z.text);
    m = pv.formMachine();
    ASSERT_TRUE(m) << z.box;
    EXPECT_EQ((*m)[z.key], z.sent) << z.box << " " << z.text;
    kit.setValue(z.box, was);
  }

  // Only the cost is refused.
  const struct {
    const char* text;
  } refused[] = {{"12,5"}, {"-1"}, {"$$5"}};
  for (const auto& r : refused) {
    kit.setValue("pv.m.cost", r.text);
    // Cleared for each row, so the message checked below comes from this refusal and not from the
    // row before.
    pv.msg.clear();
    pv.bad = false;
    EXPECT_FALSE(pv.formMachine()) << r.text;
    EXPECT_EQ(pv.msg, "Type the actual cost as a number of dollars, for example 24.50, or leave it empty.");
    EXPECT_TRUE(pv.bad);
    EXPECT_EQ(kit.value("pv.m.cost"), r.text);  // the form does not change
  }
}

TEST_F(ProvForm, AStoredMachineFillsTheFormForChanging) {
  // The services are joined with ", ", a form that formMachine splits again on saving. A size of 0
  // shows as an empty box, which is sent as 0 again.
  pv.fillMachine({{"name", "home-server"}, {"services", {"login", "chat"}}, {"ocpus", 0}, {"ram_gb", 8},
                  {"cloud_id", "c"}, {"free", true}});
  EXPECT_EQ(kit.value("pv.m.services"), "login, chat");
  EXPECT_EQ(kit.value("pv.m.ocpus"), "");
  EXPECT_EQ(kit.value("pv.m.ram"), "8");
  EXPECT_EQ(kit.value("pv.m.cost"), "");  // no override: the estimate
  EXPECT_TRUE(kit.checks["pv.m.free"]);
  EXPECT_FALSE(pv.toForm);
  // A second fill without the other keys: the check goes off, so nothing of the machine before is
  // kept.
  pv.fillMachine({{"override_usd", 24.5}});
  EXPECT_EQ(kit.value("pv.m.cost"), "24.5");
  EXPECT_FALSE(kit.checks["pv.m.free"]);
}

}  // namespace
}  // namespace qm::desk
