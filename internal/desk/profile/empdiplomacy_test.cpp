// The diplomacy block of an empire's profile: which buttons each relation
// gives a member with D, the rows others see, the own empire, a viewer in no
// empire, the calls the buttons send, and the war and ally pictures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/profile_testing.h"
#include "internal/desk/profile/rank.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// shown() looks for these names and no others, so a button with a label missing here would be
// drawn without a test noticing. A changed label has to be changed here too.
const std::vector<std::string> kAll = {"profile mark friendly", "profile mark do_not_attack", "profile mark hostile",
                                       "profile mark none",     "Declare war",                 "Make peace (take back the war)",
                                       "Leave this pact",       "Offer non-aggression pact",   "Offer alliance"};

// Draws the profile block directly into a pane, without the Rankings tab around it. mine() sets
// the viewer's own empire, shown() draws a profile and reports its buttons, and bodyOf() reads
// back what a click sent.
class empDiplomacyTest : public testing::profileSceneTest {
 protected:
  void SetUp() override {
    profileSceneTest::SetUp();
    installEmpire();
    // With recording on, drawn controls note their name and rectangle in kit.noted, which shown()
    // and the click tests read.
    kit.recording = true;
  }
  // Puts the viewer in IRON with the given powers. is_leader stays true whatever the powers are,
  // so the row without D shows that leading alone gives no buttons. The partner "oak" is in lower
  // case on purpose of the comparison: profiles spell it "OAK".
  void mine(const std::string& powers) {
    json e = {{"tag", "IRON"}, {"name", "Iron Pact"}, {"my_powers", powers}, {"is_leader", true},
              {"pacts", json::parse(R"([{"id": 23001, "kind": "alliance", "members": [{"tag": "IRON"}, {"tag": "oak"}]},
                                         {"id": 23002, "kind": "nap", "members": [{"tag": "IRON"}, {"tag": "CALM"}]}])")}};
    empireOf(*s).data = {{"empire", e}};
    // Marks the empire reply as held, so that drawing the block does not ask for it.
    panelOf(*s).soc.emp.loaded = true;
    // What a reload after an action brings back.
    replies["/api/empire"] = empireOf(*s).data;
  }
  // The profile drawn in the Rankings tab's place; the block's buttons found.
  std::set<std::string> shown(const json& prof) {
    // Names noted by an earlier frame would otherwise count as buttons of this one.
    kit.noted.clear();
    frame(-1000, -1000, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, colBG);
      pane p = beginPane(img, "rank.test", rect{20, 20, 900, 760});
      drawEmpireProfileOf(*s, p, prof, [] {});
      p.end();
    });
    std::set<std::string> out;
    for (const std::string& k : kAll)
      if (kit.noted.contains(k)) out.insert(k);
    return out;
  }
  // The body of the last request to path, once it has been sent (null: none in time).
  json bodyOf(const std::string& path) {
    // Each round lets pending work run first and takes reqMu only for the search, so the lock is
    // never held while drain() runs. The search goes backwards, because a path may have been asked
    // before and the newest request is the one meant.
    for (int i = 0; i < 200; ++i) {
      drain();
      std::lock_guard lk(reqMu);
      for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->path == path) return it->body;
    }
    return nullptr;
  }
  // A reply without a roster, so drawing ends before the member table. The name follows from the
  // tag: "MOSS" gives "MOSS Land", which the confirmation texts repeat.
  static json prof(const std::string& tag, const std::string& relation, const std::string& mark = "none") {
    return {{"tag", tag},   {"name", tag + " Land"}, {"leader", "someone"}, {"members", 3}, {"score", 900},
            {"power", 1200}, {"relation", relation}, {"mark", mark},       {"profile", "Our public words."}};
  }
};

TEST_F(empDiplomacyTest, TheRelationGivesTheButtons) {
  EXPECT_EQ(empRelationWord("at_war_with_us"), "They have declared war on us");
  // A word outside the known relations falls back to "None".
  EXPECT_EQ(empRelationWord("member"), "None");
  struct row {
    const char* what;
    json prof;
    std::string powers;
    std::set<std::string> want;
  };
  const std::set<std::string> marks = {"profile mark friendly", "profile mark do_not_attack", "profile mark hostile",
                                       "profile mark none"};
  // Takes the set by value, so each row extends its own copy and marks stays as it is.
  auto with = [](std::set<std::string> a, std::initializer_list<const char*> b) {
    for (const char* x : b) a.insert(x);
    return a;
  };
  // Marks appear only where there is no relation. Leaving needs a pact of the same kind that holds
  // the tag: OAK as alliance matches 23001 and CALM as nap matches 23002, while ELM is in neither,
  // and OAK as nap shares only an alliance, so both of those keep just "Declare war".
  const std::vector<row> rows = {
      {"no relation", prof("MOSS", ""), "D", with(marks, {"Declare war", "Offer non-aggression pact", "Offer alliance"})},
      {"no relation key", json{{"tag", "MOSS"}}, "D", with(marks, {"Declare war", "Offer non-aggression pact", "Offer alliance"})},
      {"at war with us", prof("RAID", "at_war_with_us"), "D", {"Declare war", "Offer non-aggression pact", "Offer alliance"}},
      {"our war", prof("FOE", "war"), "D", {"Make peace (take back the war)", "Offer non-aggression pact", "Offer alliance"}},
      {"an ally, any case", prof("OAK", "alliance"), "D", {"Declare war", "Leave this pact"}},
      {"a pact partner", prof("CALM", "nap"), "D", {"Declare war", "Leave this pact"}},
      {"an ally not in our pacts", prof("ELM", "alliance"), "D", {"Declare war"}},
      {"nap with an alliance partner", prof("OAK", "nap"), "D", {"Declare war"}},
      {"our own", prof("IRON", "self"), "D", {}},
      {"without D", prof("FOE", "war"), "IKRT", {}},
  };
  for (const row& r : rows) {
    mine(r.powers);
    EXPECT_EQ(shown(r.prof), r.want) << r.what;
  }
  // A player in no empire sees nothing once the reply is held; before it, the reply is asked for.
  empireOf(*s).data = {{"empire", json::object()}};
  EXPECT_TRUE(shown(prof("MOSS", "")).empty());
  EXPECT_TRUE(requests.empty());
  // With the flag down, the same drawing has to ask for /api/empire.
  panelOf(*s).soc.emp.loaded = false;
  shown(prof("MOSS", ""));
  drain(2);
  bool asked = false;
  for (const auto& r : requests) asked = asked || r.path == "/api/empire";
  EXPECT_TRUE(asked);
}

// Each step draws once to learn where a button is, then draws again with a click 5 pixels inside
// it. Confirmed actions must open the modal first and send only after finish(true).
TEST_F(empDiplomacyTest, TheButtonsSendOneCallEach) {
  mine("D");
  shown(prof("FOE", "war", "friendly"));
  testing::saveShot(img, "profile/empire-war");
  // A name that was not noted gives an empty rectangle here. The click then lands at (5, 5),
  // outside the pane that starts at (20, 20), and the modal check below fails.
  const rect peace = kit.noted["Make peace (take back the war)"];
  frame(int(peace.x + 5), int(peace.y + 5), true, [&] {
    pane p = beginPane(img, "rank.test", rect{20, 20, 900, 760});
    drawEmpireProfileOf(*s, p, prof("FOE", "war"), [] {});
    p.end();
  });
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Take back the declaration of war on [FOE] FOE Land?");
  kit.modal->finish(true);
  EXPECT_EQ(bodyOf("/api/empire/relation"), (json{{"tag", "FOE"}, {"relation", "neutral"}}));

  shown(prof("OAK", "alliance"));
  testing::saveShot(img, "profile/empire-ally");
  const rect leave = kit.noted["Leave this pact"];
  frame(int(leave.x + 5), int(leave.y + 5), true, [&] {
    pane p = beginPane(img, "rank.test", rect{20, 20, 900, 760});
    drawEmpireProfileOf(*s, p, prof("OAK", "alliance"), [] {});
    p.end();
  });
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Leave");
  kit.modal->finish(true);
  // The id comes from mine(): the alliance whose member "oak" matches the profile's "OAK".
  EXPECT_EQ(bodyOf("/api/empire/pact/leave"), (json{{"pact", 23001}}));

  shown(prof("MOSS", ""));
  const rect mark = kit.noted["profile mark none"];
  frame(int(mark.x + 5), int(mark.y + 5), true, [&] {
    pane p = beginPane(img, "rank.test", rect{20, 20, 900, 760});
    drawEmpireProfileOf(*s, p, prof("MOSS", ""), [] {});
    p.end();
  });
  EXPECT_FALSE(kit.modal) << "marks go without confirmation";
  EXPECT_EQ(bodyOf("/api/empire/mark"), (json{{"tag", "MOSS"}, {"mark", "none"}}));
  const rect offer = kit.noted["Offer alliance"];
  frame(int(offer.x + 5), int(offer.y + 5), true, [&] {
    pane p = beginPane(img, "rank.test", rect{20, 20, 900, 760});
    drawEmpireProfileOf(*s, p, prof("MOSS", ""), [] {});
    p.end();
  });
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Offer alliance to [MOSS] MOSS Land?");
  kit.modal->finish(true);
  // The braces around the single tag make a JSON array of one, so tags is a list even for one
  // partner.
  EXPECT_EQ(bodyOf("/api/empire/pact/create"), (json{{"kind", "alliance"}, {"tags", {"MOSS"}}}));
}

}  // namespace
}  // namespace qm::desk
