// The empires' diplomacy on the peer, as ada of the Iron Pact: the seeded
// wars both ways, pacts in force, leaving and forming, the offers; declaring
// and taking back a war with its refusals; a pact proposed to Salt Road,
// accepted by mira, left with notice that runs out; approvals per member;
// marks by tag, name and id with their locks; the log of 150; and the
// pool's income collected once per cycle.
#include "world/orders_testing.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qm::peer {
namespace {

// Each helper goes through the peer's HTTP routes, so the tests see what a client sees and hold no
// pointer into the world's books. The seeded world is the starting point, and within a test each
// step builds on the state the earlier ones left.
class WorldDiplomacy : public WorldOrders {
 protected:
  // Gives an empty string when the reply has no "error", so comparing with a code also fails if
  // the action went through by mistake.
  std::string code(const answer& a) { return a.body.value("error", ""); }
  // Moves the peer's clock through its control port, not the world port, so hours pass without
  // waiting. A failed ASSERT here leaves this helper only, not the test that called it.
  void advance(std::int64_t ms) {
    httplib::Client c("127.0.0.1", peer_->port());
    ASSERT_TRUE(c.Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json"));
  }
  std::string ada() { return signIn("ada", "correct horse battery staple"); }
  json empire(const std::string& token) { return call(token, "GET", "/api/empire").body["empire"]; }
  // The "?" keeps a reply without the member apart from "", which is a real answer: no relation.
  // The tag goes into the path as it stands, so a space must be written as %20.
  std::string relationTo(const std::string& token, const std::string& tag) {
    return call(token, "GET", "/api/empires/" + tag).body.value("relation", "?");
  }
  // Points into the object passed in. A temporary is enough within one expression, but a pointer
  // kept longer, such as "ally" below, needs a named object.
  static const json* pactOf(const json& e, std::int64_t id) {
    for (const json& p : e["pacts"])
      if (p["id"] == id) return &p;
    return nullptr;
  }
};

// The order matters: the war declared on MOSS here is what later refuses a pact with it and an
// invitation to it, and the invitations of pact 23001 are emptied before REED is invited.
TEST_F(WorldDiplomacy, WarsPactsOffersAndTheirRules) {
  const std::string a = ada();
  json e = empire(a);
  ASSERT_EQ(e["diplomacy"].size(), 1u) << e["diplomacy"].dump();
  EXPECT_EQ(e["diplomacy"][0], (json{{"tag", "FOE"}, {"name", "Foe Host"}}));
  ASSERT_EQ(e["at_war_with_us"].size(), 2u);
  EXPECT_EQ(e["at_war_with_us"][1]["tag"], "RAID");
  const json* ally = pactOf(e, 23001);
  ASSERT_NE(ally, nullptr);
  EXPECT_TRUE((*ally)["active"]);
  // ELM lacks only our own approval, which is given further down; ASH has them all. Together they
  // cover both states of "waiting" and "mine_approved".
  EXPECT_EQ((*ally)["invites"][0], (json{{"tag", "ELM"}, {"waiting", {"Iron Pact"}}, {"mine_approved", false}}));
  EXPECT_EQ((*ally)["invites"][1], (json{{"tag", "ASH"}, {"waiting", json::array()}, {"mine_approved", true}}));
  EXPECT_GT((*pactOf(e, 23002))["members"][1]["leaving"], 0) << "CALM gave notice";
  EXPECT_TRUE((*pactOf(e, 23003))["forming"]);
  ASSERT_EQ(e["pact_offers"].size(), 2u);
  // The list of invited empires includes the asker itself, and PINE, whose answer this alliance
  // still needs after ours.
  EXPECT_EQ(e["pact_offers"][0], (json{{"pact", 23004}, {"kind", "alliance"}, {"forming", true}, {"sender", "OFFR"},
                                       {"members", {"OFFR"}}, {"invited", {"Iron Pact", "PINE"}}}));
  EXPECT_FALSE(e["pact_offers"][1]["forming"]);

  // The relation as a profile shows it; a war is one-sided until taken back.
  const std::vector<std::pair<std::string, std::string>> rel = {
      {"FOE", "war"}, {"RAID", "at_war_with_us"}, {"OAK", "alliance"}, {"CALM", "nap"}, {"MOSS", ""}, {"FORM", ""}};
  for (const auto& [tag, want] : rel) EXPECT_EQ(relationTo(a, tag), want) << tag;
  auto relation = [&](const std::string& tag, const char* r) {
    return call(a, "POST", "/api/empire/relation", {{"tag", tag}, {"relation", r}});
  };
  ASSERT_EQ(relation("foe", "neutral").status, 200);
  // Both sides had declared, and our own direction is checked first, which hid theirs behind "war"
  // until now.
  EXPECT_EQ(relationTo(a, "FOE"), "at_war_with_us") << "they keep theirs";
  EXPECT_EQ(code(relation("FOE", "neutral")), "not_at_war");
  EXPECT_EQ(code(relation("PEACE", "enemy")), "protected");
  EXPECT_EQ(code(relation("OAK", "enemy")), "in_pact");
  EXPECT_EQ(code(relation("Iron Pact", "enemy")), "self");
  EXPECT_EQ(code(relation("NOPE", "enemy")), "not_found");
  EXPECT_EQ(code(relation("MOSS", "allied")), "bad_relation");
  ASSERT_EQ(relation("MOSS", "enemy").status, 200);
  EXPECT_EQ(code(relation("MOSS", "enemy")), "at_war");
  // The newest entry of the log comes first.
  EXPECT_EQ(empire(a)["log"][0]["text"], "ada declared war on [MOSS].");

  // Only the letter D counts.
  setAccount("grace", {{"two_factor", false}});
  const std::string g = signIn("grace", "two factors are better");
  // Joining brings no letter D, which makes grace the member to try the forbidden actions with.
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  EXPECT_EQ(code(call(g, "POST", "/api/empire/relation", {{"tag", "REED"}, {"relation", "enemy"}})), "forbidden");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/pact/leave", {{"pact", 23001}})), "forbidden");

  // A pact proposed to Salt Road binds once mira accepts; leaving gives 24 hours' notice.
  EXPECT_EQ(code(call(a, "POST", "/api/empire/pact/create", {{"kind", "alliance"}, {"tags", {"MOSS"}}})), "at_war");
  EXPECT_EQ(code(call(a, "POST", "/api/empire/pact/create", {{"kind", "truce"}, {"tags", {"REED"}}})), "bad_kind");
  ASSERT_EQ(call(a, "POST", "/api/empire/pact/create", {{"kind", "alliance"}, {"tags", {"salt road"}}}).status, 200);
  const std::string m = signIn("mira", "staff keys open doors");
  const json offer = empire(m)["pact_offers"];
  ASSERT_EQ(offer.size(), 1u) << offer.dump();
  // The reply to "pact/create" is only "ok", so the new pact's id is read from the offer mira
  // sees.
  const std::int64_t id = offer[0]["pact"];
  EXPECT_EQ(relationTo(a, "Salt%20Road"), "") << "binds nobody yet";
  ASSERT_EQ(call(m, "POST", "/api/empire/pact/accept", {{"pact", id}}).status, 200);
  EXPECT_EQ(relationTo(a, "Salt%20Road"), "alliance");
  EXPECT_EQ(relationTo(m, "Iron%20Pact"), "alliance");
  ASSERT_EQ(call(a, "POST", "/api/empire/pact/leave", {{"pact", id}}).status, 200);
  EXPECT_EQ(code(call(a, "POST", "/api/empire/pact/leave", {{"pact", id}})), "leaving");
  // Index 0 is the Iron Pact, as the sender is entered first and mira's empire joins behind it.
  EXPECT_GT((*pactOf(empire(m), id))["members"][0]["leaving"], 0) << "on every side";
  EXPECT_EQ(relationTo(m, "Iron%20Pact"), "alliance") << "bound while the notice runs";

  // Offers: the nap in force takes ada at once; the forming alliance still waits for PINE.
  EXPECT_EQ(code(call(a, "POST", "/api/empire/pact/accept", {{"pact", 23001}})), "not_found") << "not invited";
  ASSERT_EQ(call(a, "POST", "/api/empire/pact/accept", {{"pact", 23005}}).status, 200);
  EXPECT_EQ(relationTo(a, "PINE"), "nap");
  ASSERT_EQ(call(a, "POST", "/api/empire/pact/accept", {{"pact", 23004}}).status, 200);
  // Accepting makes ada's empire a member, but PINE has not answered, so the pact cannot bind yet.
  EXPECT_TRUE((*pactOf(empire(a), 23004))["forming"]);
  EXPECT_EQ((*pactOf(empire(a), 23004))["invites"], json::array({{{"tag", "PINE"}, {"waiting", json::array()}, {"mine_approved", true}}}))
      << "invited together: PINE's offer does not wait for the empire that accepted first";
  // empireRelationL passes over a forming pact, so "nap" can only come from a pact in force.
  EXPECT_EQ(relationTo(a, "OFFR"), "nap") << "the forming alliance binds nobody";

  // Invitations into a pact: approved by each member, rejected, withdrawn.
  auto pact = [&](const char* what, const json& body) { return call(a, "POST", std::string("/api/empire/pact/") + what, body); };
  ASSERT_EQ(pact("approve", {{"pact", 23001}, {"tag", "ELM"}}).status, 200);
  EXPECT_EQ(code(pact("approve", {{"pact", 23001}, {"tag", "ELM"}})), "approved");
  EXPECT_TRUE((*pactOf(empire(a), 23001))["invites"][0]["waiting"].empty());
  // ASH had every approval, and one member's rejection still removes the invitation.
  ASSERT_EQ(pact("reject", {{"pact", 23001}, {"tag", "ash"}}).status, 200);
  ASSERT_EQ(pact("invite/cancel", {{"pact", 23001}, {"tag", "ELM"}}).status, 200);
  EXPECT_TRUE((*pactOf(empire(a), 23001))["invites"].empty());
  EXPECT_EQ(code(pact("invite", {{"pact", 23003}, {"tag", "REED"}})), "forming");
  EXPECT_EQ(code(pact("invite", {{"pact", 23001}, {"tag", "MOSS"}})), "at_war");
  EXPECT_EQ(code(pact("invite", {{"pact", 23001}, {"tag", "OAK"}})), "member");
  ASSERT_EQ(pact("invite", {{"pact", 23001}, {"tag", "REED"}}).status, 200);
  // The invitations were emptied above, so REED's is at index 0. Ours counts as approved because
  // we invited.
  EXPECT_EQ((*pactOf(empire(a), 23001))["invites"][0]["waiting"], json({"OAK"})) << "OAK still to approve";
  // Cut to 32 bits the number would be 23001, and the request would give notice to a real pact.
  EXPECT_EQ(code(pact("leave", {{"pact", 4294967296LL + 23001}})), "not_found") << "ids are 32 bits";
  EXPECT_EQ(code(pact("merge", {{"pact", 23001}})), "unknown_action");

  // The notice served, the pact with Salt Road is over.
  advance(24LL * 3600 * 1000 + 1000);
  const std::string a2 = ada();
  EXPECT_EQ(pactOf(empire(a2), id), nullptr);
  EXPECT_EQ(relationTo(a2, "Salt%20Road"), "");
  EXPECT_EQ(pactOf(empire(a2), 23002), nullptr) << "CALM's notice ran out too, leaving one member";
}

// Ends a pact by removing one of its two members outright, with no notice given and no time
// passing.
TEST_F(WorldDiplomacy, ADisbandedEmpiresPactsEndWithIt) {
  const std::string a = ada(), m = signIn("mira", "staff keys open doors");
  ASSERT_EQ(call(a, "POST", "/api/empire/pact/create", {{"kind", "alliance"}, {"tags", {"Salt Road"}}}).status, 200);
  const json offer = empire(m)["pact_offers"];
  ASSERT_EQ(offer.size(), 1u) << offer.dump();
  const std::int64_t id = offer[0]["pact"];
  ASSERT_EQ(call(m, "POST", "/api/empire/pact/accept", {{"pact", id}}).status, 200);
  ASSERT_EQ(relationTo(m, "Iron%20Pact"), "alliance");

  ASSERT_EQ(call(a, "POST", "/api/empire/disband", json::object()).status, 200);
  const json e = empire(m);
  EXPECT_EQ(pactOf(e, id), nullptr) << "left with one member, the pact is over: " << e["pacts"].dump();
  // A number without an empire is shown with an empty tag, so an empty tag here would mean that a
  // disbanded empire was left in some pact.
  for (const json& p : e["pacts"])
    for (const json& member : p["members"]) EXPECT_NE(member.value("tag", ""), "") << p.dump();
}

TEST_F(WorldDiplomacy, MarksByTagNameAndIdAndTheLog) {
  const std::string a = ada();
  json e = empire(a);
  ASSERT_EQ(e["log"].size(), 150u);
  // The last of the 150 entries is the oldest, the list running from new to old.
  EXPECT_EQ(e["log"][149]["at"], 0);
  auto marks = [&] { return empire(a)["marks"]; };
  auto mark = [&](const json& body) { return call(a, "POST", "/api/empire/mark", body); };
  EXPECT_EQ(marks()[0], (json{{"tag", "FERN"}, {"name", "Fern Hollow"}, {"mark", "hostile"}}));
  EXPECT_EQ(call(a, "GET", "/api/empires/FERN").body["mark"], "hostile");

  ASSERT_EQ(mark({{"tag", "moss"}, {"mark", "friendly"}}).status, 200);
  ASSERT_EQ(mark({{"tag", "MOSS"}, {"mark", "hostile"}}).status, 200);
  EXPECT_EQ(call(a, "GET", "/api/empires/MOSS").body["mark"], "hostile") << "the later mark holds";
  ASSERT_EQ(mark({{"player", "MIRA"}, {"mark", "do_not_attack"}}).status, 200);
  json got = marks();
  // Searched for as a whole object because marks on players follow those on empires, so its index
  // depends on how many of those there are.
  EXPECT_NE(std::find(got.begin(), got.end(), json{{"handle", "mira"}, {"player", 1003}, {"mark", "do_not_attack"}}), got.end())
      << got.dump();
  // Set by name and removed by id: both ways lead to the same player, 1003.
  ASSERT_EQ(mark({{"player_id", 1003}, {"mark", "none"}}).status, 200);
  ASSERT_EQ(mark({{"tag", "FERN"}, {"mark", "none"}}).status, 200);
  got = marks();
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const json& x) { return x.value("handle", "") == "mira"; }), 0);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const json& x) { return x.value("tag", "") == "FERN"; }), 0);

  // Locked: wars either way, pacts in force, one's own empire, its members and oneself.
  struct locked {
    json body;
    const char* code;
  };
  // The mark word is checked before any target is looked up, so "evil" fails even though REED
  // exists, and a body without a target gets as far as "bad_request" only because its mark is
  // valid.
  const std::vector<locked> cases = {
      {{{"tag", "FOE"}, {"mark", "hostile"}}, "mark_locked"},       {{{"tag", "RAID"}, {"mark", "hostile"}}, "mark_locked"},
      {{{"tag", "OAK"}, {"mark", "friendly"}}, "mark_locked"},      {{{"tag", "iron pact"}, {"mark", "friendly"}}, "mark_locked"},
      {{{"player", "rook"}, {"mark", "hostile"}}, "mark_locked"},   {{{"player", "ada"}, {"mark", "friendly"}}, "mark_locked"},
      {{{"player", "nobody"}, {"mark", "friendly"}}, "not_found"},  {{{"tag", "NOPE"}, {"mark", "friendly"}}, "not_found"},
      {{{"tag", "REED"}, {"mark", "evil"}}, "bad_mark"},            {{{"mark", "friendly"}}, "bad_request"},
  };
  for (const locked& c : cases) EXPECT_EQ(code(mark(c.body)), c.code) << c.body.dump();
  // The profile reports the same lock that refused the mark on OAK above.
  EXPECT_TRUE(call(a, "GET", "/api/empires/OAK").body["mark_locked"]);
  EXPECT_FALSE(call(a, "GET", "/api/empires/REED").body["mark_locked"]);
  EXPECT_EQ(call(a, "GET", "/api/empires/REED").body["mark"], "none");
}

TEST_F(WorldDiplomacy, ThePoolCollectsOncePerCycle) {
  const std::string a = ada();
  // Reading the buildings is what collects, so each call of this both triggers the payment and
  // shows its result.
  auto pool = [&] { return call(a, "GET", "/api/empire/buildings").body["pool"]; };
  // The first read starts the count; cycles of 3600 s bring 30 food, 10 iron,
  // 5 + 12 gold (workers and tax) and 20 wood each.
  EXPECT_EQ(pool()["gold"], 35);
  advance(1800 * 1000);
  EXPECT_EQ(pool()["gold"], 35) << "half a cycle brings nothing";
  advance(1900 * 1000);
  // 1800 s and 1900 s make 3700 s, one full cycle with 100 s left over: gold goes from 35 to 52,
  // that is 5 + 12 more.
  EXPECT_EQ(pool(), (json{{"food", 1230}, {"iron", 10}, {"gold", 52}, {"wood", 27}}));
  EXPECT_EQ(pool()["gold"], 52) << "read again within the cycle: collected once";
  advance(2 * 3600 * 1000);
  // The 100 s left over and 7200 s more make 7300 s, two cycles: 52 + 2 * 17 = 86.
  EXPECT_EQ(pool()["gold"], 86);
}

}  // namespace
}  // namespace qm::peer
