// The empires on the peer: the reply for a member and for a player with
// invitations, founding with its checks and one debit, joining, the power
// letters each action asks for, the leader's rights and the wait after
// leaving.
#include "world/orders_testing.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qm::peer {
namespace {

// Drives the peer's empire routes over HTTP and compares each reply with what the fixture's
// accounts, empires and structures should give. The class adds only helpers to WorldOrders: one
// reads the error code out of a reply, one signs grace in, and one moves the peer's clock. The
// tests sign players in, send orders with call, and read the state back through GET routes or
// directly through peer_->world(). Within a test the steps build on each other, so a changed order
// or amount early on alters the totals, rosters and refusals expected later.
class WorldEmpire : public WorldOrders {
 protected:
  // Gives an empty string when the reply has no "error" member, so comparing with a code also
  // fails when an order that should be refused goes through.
  std::string code(const answer& a) { return a.body.value("error", ""); }
  // The two_factor flag is cleared before the sign-in, because signIn is given only a name and a
  // password here.
  std::string grace() {
    setAccount("grace", {{"two_factor", false}});
    return signIn("grace", "two factors are better");
  }
  // A failed ASSERT in a void helper returns from the helper alone, so the calling test would
  // carry on with the clock unmoved.
  void advance(std::int64_t ms) {
    httplib::Client c("127.0.0.1", peer_->port());
    ASSERT_TRUE(c.Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json"));
  }
};

// grace begins with two invitations: she declines one and leaves the other open, so that founding
// has something to answer. The refused foundings come before the paid one, and the food left at
// the end shows that none of them cost anything.
TEST_F(WorldEmpire, TheReplyInvitationsAndFounding) {
  const std::string ada = signIn("ada", "correct horse battery staple"), g = grace();
  const answer mine = call(ada, "GET", "/api/empire");
  ASSERT_EQ(mine.status, 200) << mine.body.dump();
  const json& e = mine.body["empire"];
  EXPECT_EQ(e["name"], "Iron Pact");
  EXPECT_TRUE(e["is_leader"]);
  EXPECT_EQ(e["leader"], "ada");
  // The size is asserted before roster[1] is read, because indexing past the end of a const json
  // array is undefined.
  ASSERT_EQ(e["roster"].size(), 4u);
  EXPECT_EQ(e["roster"][1]["powers"], "IDK");
  EXPECT_EQ(e["invites"][0]["handle"], "grace");
  EXPECT_FALSE(mine.body.contains("invitations")) << "a member's reply has no invitations";

  const answer none = call(g, "GET", "/api/empire");
  EXPECT_TRUE(none.body["empire"].empty());
  ASSERT_EQ(none.body["invitations"].size(), 2u);
  EXPECT_EQ(none.body["invitations"][1]["tag"], "Salt Road");
  EXPECT_EQ(call(g, "POST", "/api/empire/decline", {{"empire", 12}}).status, 200);
  EXPECT_EQ(code(call(g, "POST", "/api/empire/decline", {{"empire", 12}})), "not_found") << "answered already";

  // Founding: the limits, a name taken in any case, the cost.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/create", {{"name", "  "}, {"tag", "GRC"}})), "bad_name");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/create", {{"name", "Grace Guild"}, {"tag", "GRACEFUL"}})), "bad_tag");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/create", {{"name", "salt ROAD"}, {"tag", "GRC"}})), "name_taken");
  // The same name and tag succeed below once she has resources, so only the cost refuses this
  // order.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/create", {{"name", "Grace Guild"}, {"tag", "GRC"}})), "not_enough");
  // 6000 of each is enough for one founding but not two: the food left afterwards is 1000, so the
  // price in food is 5000.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1002, {{"food", 6000}, {"iron", 6000}, {"gold", 6000}, {"wood", 6000}}));
  // The spaces around the name are sent on purpose; the reply below must hold it trimmed.
  ASSERT_EQ(call(g, "POST", "/api/empire/create", {{"name", " Grace Guild "}, {"tag", "GRC"}, {"private", true}}).status, 200);
  EXPECT_EQ(code(call(g, "POST", "/api/empire/create", {{"name", "Again"}, {"tag", "AG"}})), "already_member");
  const answer made = call(g, "GET", "/api/empire");
  EXPECT_EQ(made.body["empire"]["name"], "Grace Guild");
  EXPECT_EQ(made.body["empire"]["log"][0]["text"], "grace founded the empire.");
  // A founding leaves a change of kind 1, whereas the joining tested further down leaves kind 2.
  EXPECT_EQ(made.body["empire"]["changes"][0]["kind"], 1);
  const answer me = call(g, "GET", "/api/me");
  EXPECT_EQ(me.body["player"]["food"], 1000) << "paid once";
  EXPECT_EQ(me.body["player"]["empire"], "GRC") << "the record holds the tag";
  EXPECT_EQ(me.body["player"]["empire_invites"], 0) << "founding answered the other invitation";
  // Sent by a leader, so that neither membership nor rights can be the reason for the refusal.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/teleport", json::object())), "unknown_action");
}

// Every member on an empire's roster plays under its name: the record that
// the top bar and the chat read agrees with the Empire window.
TEST_F(WorldEmpire, TheRosterAndThePlayersRecordsAgree) {
  const answer pact = call(signIn("ada", "correct horse battery staple"), "GET", "/api/empire");
  ASSERT_EQ(pact.status, 200) << pact.body.dump();
  std::set<std::string> roster;
  for (const json& m : pact.body["empire"]["roster"]) roster.insert(m.value("handle", ""));
  // Comparing sets leaves the roster's order out of it.
  EXPECT_EQ(roster, (std::set<std::string>{"ada", "rook", "vex", "learner"}));
  // Every roster of the map's empires against the players' records.
  std::ifstream in(std::string(QM_PEER_FIXTURES) + "/world-map.json");
  // With exceptions off, a missing or broken file gives a discarded value, which the is_object
  // check below turns into a plain test failure.
  const json map = json::parse(in, nullptr, false);
  ASSERT_TRUE(map.is_object());
  std::map<std::int64_t, std::string> recorded;
  // Player number to the tag in that player's record; a player without an empire is kept with an
  // empty tag, so a roster that lists them still fails the comparison.
  for (const json& p : map["players"]) recorded[p.value("id", std::int64_t{0})] = p.value("empire", "");
  // Roster entries with no player record are passed over, since there is nothing to compare them
  // with.
  for (const json& e : map["empires"])
    for (const json& m : e["roster"])
      if (auto r = recorded.find(m.value("player", std::int64_t{0})); r != recorded.end())
        EXPECT_EQ(r->second, e.value("tag", "")) << e.value("name", "") << ": player " << r->first;
  const std::string learner = signIn("learner", "a new player arrives");
  // The player's record holds the tag and the empire reply holds the name; for this empire both
  // read "Iron Pact".
  EXPECT_EQ(call(learner, "GET", "/api/me").body["player"].value("empire", ""), "Iron Pact");
  EXPECT_EQ(call(learner, "GET", "/api/empire").body["empire"].value("name", ""), "Iron Pact");
}

// grace goes from a member without letters to one with R, then leaves, waits and rejoins. ada
// leads throughout, which makes her the one to test the limits that bind even a leader.
TEST_F(WorldEmpire, PowersRightsLeavingAndTheWait) {
  const std::string ada = signIn("ada", "correct horse battery staple"), g = grace();
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  json e = call(g, "GET", "/api/empire").body["empire"];
  EXPECT_EQ(e["my_powers"], "");
  // The roster of four and grace.
  EXPECT_EQ(e["members"], 5);
  // A member without letters may not invite, remove, set powers or edit.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/invite", {{"player", "wanderer"}})), "forbidden");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/kick", {{"player_id", 1011}})), "forbidden");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/powers", {{"player_id", 1011}, {"powers", "I"}})), "forbidden");
  EXPECT_EQ(code(call(g, "POST", "/api/empire/message", {{"message", "hi"}})), "forbidden");

  EXPECT_EQ(code(call(ada, "POST", "/api/empire/powers", {{"player_id", 1002}, {"powers", "IQ"}})), "bad_powers");
  // A repeated letter is accepted and stored once: "RR" is read back as "R".
  ASSERT_EQ(call(ada, "POST", "/api/empire/powers", {{"player_id", 1002}, {"powers", "RR"}}).status, 200);
  EXPECT_EQ(call(g, "GET", "/api/empire").body["empire"]["my_powers"], "R");
  // The action that was forbidden without letters now passes, with R as the only change.
  EXPECT_EQ(call(g, "POST", "/api/empire/message", {{"message", "Hello all"}}).status, 200);
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/kick", {{"player_id", 1001}})), "forbidden") << "never the leader";
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/leave", json::object())), "leader_stays");

  // Inviting: an unknown name, a member of an empire, then once.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/invite", {{"player", "nobody"}})), "not_found");
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/invite", {{"player", "mira"}})), "already_member");
  // Written with a capital here and in lower case in the next order, which must still find the
  // same player already invited.
  ASSERT_EQ(call(ada, "POST", "/api/empire/invite", {{"player", "Wanderer"}}).status, 200);
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/invite", {{"player", "wanderer"}})), "already_invited");
  EXPECT_EQ(call(ada, "POST", "/api/empire/invite/cancel", {{"player_id", 1008}}).status, 200);
  // The first cancel removed the invitation, so a second one finds nothing.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/invite/cancel", {{"player_id", 1008}})), "not_found");

  // Leaving starts the wait before founding or joining again.
  ASSERT_EQ(call(g, "POST", "/api/empire/leave", json::object()).status, 200);
  EXPECT_TRUE(call(g, "GET", "/api/empire").body["empire"].empty());
  // The wait does not stop an invitation from being sent; it is the accepting that is refused.
  ASSERT_EQ(call(ada, "POST", "/api/empire/invite", {{"player", "grace"}}).status, 200);
  EXPECT_EQ(code(call(g, "POST", "/api/empire/accept", {{"empire", 7}})), "rejoin_wait");
  // 24 hours are 86,400,000 ms, and the extra second puts the clock clearly past the end of the
  // wait.
  advance(24LL * 3600 * 1000 + 1000);
  // A day on, the sessions have ended too.
  const std::string g2 = signIn("grace", "two factors are better"), ada2 = signIn("ada", "correct horse battery staple");
  // No new invitation is sent, so this also shows that the refused accept left the earlier one
  // open.
  EXPECT_EQ(call(g2, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  e = call(ada2, "GET", "/api/empire").body["empire"];
  // The same joining is read from the front of the log and from the back of the changes: the log
  // runs newest first, the changes oldest first.
  EXPECT_EQ(e["log"][0]["text"], "grace joined the empire.");
  EXPECT_EQ(e["changes"].back()["kind"], 2);
  EXPECT_EQ(e["changes"].back()["who"], 1002);
}

// The order of steps matters here: the rebuild drains the pool, the promotion moves the
// headquarters, and the abandonments end with no structure at all, which is what lets a
// headquarters be founded again.
TEST_F(WorldEmpire, StructuresRebuildPromoteAbandonAndFound) {
  const std::string ada = signIn("ada", "correct horse battery staple"), mira = signIn("mira", "staff keys open doors");
  // Fetches the buildings anew at each call, so b must be assigned again after an order before it
  // shows the result.
  auto bld = [&] { return call(ada, "GET", "/api/empire/buildings").body; };
  // This is 2^53 + 3, an odd number that a double cannot hold; any step that passed the id through
  // one would change it.
  const std::uint64_t ruin = 9007199254740995ULL;
  EXPECT_EQ(code(call(mira, "POST", "/api/empire/rebuild", {{"structure", ruin}})), "disabled") << "Salt Road has none";
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/rebuild", {{"structure", 9003}})), "not_ruined");
  ASSERT_EQ(call(ada, "POST", "/api/empire/rebuild", {{"structure", ruin}}).status, 200);
  json b = bld();
  EXPECT_EQ(b["pool"]["food"], 200) << "paid once from the pool";
  EXPECT_EQ(b["pool"]["gold"], 5);
  EXPECT_EQ(b["structures"][2]["state"], "rebuilding");
  EXPECT_EQ(b["structures"][2]["id"], ruin) << "an id past 2^53 kept exactly";

  ASSERT_EQ(call(ada, "POST", "/api/empire/promote", {{"structure", 9003}}).status, 200);
  b = bld();
  EXPECT_EQ(b["structures"][0]["kind"], "outpost");
  // Promoting 9003 made it the headquarters and turned 9001, the first in the list, into an
  // outpost.
  EXPECT_EQ(b["structures"][1]["kind"], "hq");
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/promote", {{"structure", 9001}})), "too_soon");
  // The headquarters cannot go while other structures stand; the same order succeeds below once it
  // is the last one.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/abandon", {{"structure", 9003}})), "hq_stays");
  ASSERT_EQ(call(ada, "POST", "/api/empire/abandon", {{"structure", 9001}}).status, 200);
  EXPECT_EQ(bld()["structures"].size(), 2u);

  // Founding an outpost: a taken area is refused, a free one is paid from the pool.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"food", 1200}}));
  // i counts over a grid of three by three areas, column i % 3 and row i / 3: i = 5 is column 2,
  // row 1.
  auto at = [](int c, int r) { return json{{"zone", 1}, {"area", {{"col", c}, {"row", r}}}}; };
  json area, free;
  for (int i = 0; i < 9 && area.is_null(); ++i)
    if (peer_->world()->takeArea("w1", 1, i % 3, i / 3)) area = at(i % 3, i / 3);
  ASSERT_FALSE(area.is_null());
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/found_outpost", area)), "area_taken");
  // "pool_short" serves as the probe for a free area. A taken area answers "area_taken" with the
  // same poor pool, so the area is checked before the cost, and an order that gets as far as the
  // cost has found a free one without founding anything.
  for (int i = 0; i < 9 && free.is_null(); ++i)
    if (code(call(ada, "POST", "/api/empire/found_outpost", at(i % 3, i / 3))) == "pool_short") free = at(i % 3, i / 3);
  ASSERT_FALSE(free.is_null()) << "a free area, which the pool of 200 food and 5 gold cannot pay for";
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/found_hq", free)), "has_hq");
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/found_outpost", {{"zone", 9}, {"area", {{"col", 0}, {"row", 0}}}})),
            "unknown_zone");
  // The last structure goes, and the headquarters may be founded again.
  ASSERT_EQ(call(ada, "POST", "/api/empire/abandon", {{"structure", ruin}}).status, 200);
  ASSERT_EQ(call(ada, "POST", "/api/empire/abandon", {{"structure", 9003}}).status, 200);
  EXPECT_TRUE(bld()["can_found_hq"]);
  ASSERT_EQ(call(ada, "POST", "/api/empire/found_hq", free).status, 200);
  b = bld();
  ASSERT_EQ(b["structures"].size(), 1u);
  EXPECT_EQ(b["structures"][0]["kind"], "hq");
  EXPECT_FALSE(b["can_found_hq"]);
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/found_outpost", free)), "area_taken") << "now the empire's";
  const std::string g = grace();
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  // 9003 is already gone by now, so the answer "forbidden" also shows that rights are checked
  // before the structure is looked up.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/abandon", {{"structure", 9003}})), "forbidden") << "the leader only";
}

// The refused orders come first, so the pool totals read after the barn show the cost of that one
// building.
TEST_F(WorldEmpire, BuildingForTheEmpire) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  auto build = [&](int type, int x, int y) { return call(ada, "POST", "/api/empire/build", {{"type", type}, {"x", x}, {"y", y}}); };
  EXPECT_EQ(code(build(555, 141, 93)), "unknown_type");
  EXPECT_EQ(code(build(319, 147, 90)), "outside_area") << "the headquarters' radius is 6";
  EXPECT_EQ(code(build(320, 141, 93)), "pool_short") << "the house wants 50 wood of 7";
  const answer made = build(319, 146, 96);
  ASSERT_EQ(made.status, 200) << made.body.dump();
  const json en = peer_->world()->entity(made.body["entity"]);
  // The owner is 0xF0000000 plus the empire's number, here 7, the number grace uses to accept.
  EXPECT_EQ(en["owner"], 0xF0000007LL) << "an empire owner id";
  EXPECT_EQ(en["name"], "[Iron Pact] Empire Barn");
  EXPECT_EQ(en["x"], 146);
  const json b = call(ada, "GET", "/api/empire/buildings").body;
  EXPECT_EQ(b["pool"]["food"], 1100) << "paid once";
  // Of the 7 wood at the start the barn took 5.
  EXPECT_EQ(b["pool"]["wood"], 2);
  EXPECT_EQ(code(build(319, 146, 96)), "cell_taken");
  const std::string g = grace();
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  // The type and cell are sent by a member with no letters, after the same kind of building was
  // allowed for the leader.
  EXPECT_EQ(code(call(g, "POST", "/api/empire/build", {{"type", 319}, {"x", 141}, {"y", 93}})), "forbidden")
      << "without B";
}

// The directory is checked by its totals, the profile by tags that are hard to put in a path, and
// the tax by one accepted order followed by refusals that must leave it as it was.
TEST_F(WorldEmpire, TheDirectoryAnEmpiresProfileAndTheTax) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  // 44 open empires: pages of 20, development first, the private one left out.
  const answer p1 = call(ada, "GET", "/api/empires?page=1&per_page=20");
  ASSERT_EQ(p1.status, 200) << p1.body.dump();
  EXPECT_EQ(p1.body["pages"], 3);
  EXPECT_EQ(p1.body["empires"].size(), 20u);
  const answer p3 = call(ada, "GET", "/api/empires?page=3&per_page=20");
  // Two full pages take 40 of the 44 empires, which leaves 4.
  ASSERT_EQ(p3.body["empires"].size(), 4u);
  EXPECT_EQ(p3.body["page"], 3);
  std::vector<std::string> tags;
  // Gathering the tags of all pages shows an empire that was repeated or lost at a page's edge,
  // which the size of a single page would not.
  for (int page = 1; page <= 3; ++page) {
    const answer a = call(ada, "GET", "/api/empires?page=" + std::to_string(page) + "&per_page=20");
    for (const json& e : a.body["empires"]) tags.push_back(e["tag"]);
  }
  EXPECT_EQ(tags.size(), 44u);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "HIDE"), 0) << "private";
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "Iron Pact"), 1);
  // A page past the end is answered with an empty list, not refused like the malformed values
  // below.
  EXPECT_TRUE(call(ada, "GET", "/api/empires?page=9&per_page=20").body["empires"].empty()) << "past the end";
  for (const char* bad : {"page=0", "page=x", "per_page=500"})
    EXPECT_EQ(code(call(ada, "GET", std::string("/api/empires?") + bad)), "bad_request") << bad;

  // A profile by one escaped segment, in any case; the asker's own is "self" and locked.
  const answer own = call(ada, "GET", "/api/empires/iron%20pact");
  ASSERT_EQ(own.status, 200) << own.body.dump();
  EXPECT_EQ(own.body["tag"], "Iron Pact");
  EXPECT_EQ(own.body["leader"], "ada");
  EXPECT_EQ(own.body["relation"], "self");
  EXPECT_TRUE(own.body["mark_locked"]);
  ASSERT_EQ(own.body["roster"].size(), 4u);
  EXPECT_TRUE(own.body["roster"][0]["leader"]);
  // Decodes to "S/S?": the escaped slash belongs to the tag and does not split the path.
  const answer odd = call(ada, "GET", "/api/empires/S%2FS%3F");
  ASSERT_EQ(odd.status, 200) << odd.body.dump();
  EXPECT_EQ(odd.body["relation"], "") << "no relation at all";
  EXPECT_FALSE(odd.body["mark_locked"]);
  EXPECT_EQ(odd.body["score"], 2200);
  EXPECT_EQ(call(ada, "GET", "/api/empires/HIDE").body["private"], true) << "by tag it is found";
  // The empty leader is what empLeaderNameL gives when nobody on the roster is the leader.
  EXPECT_EQ(call(ada, "GET", "/api/empires/LOST").body["leader"], "");
  // In turn: a bare slash that makes two segments, a tag nobody has, an escape that is not
  // hexadecimal, and an escaped line feed. All four get the same code.
  for (const char* bad : {"/api/empires/S/S%3F", "/api/empires/NOPE", "/api/empires/%zz", "/api/empires/%0A"})
    EXPECT_EQ(code(call(ada, "GET", bad)), "not_found") << bad;

  // The tax: the leader or T, a whole percentage within the world's maximum of 20.
  auto tax = [&](const std::string& who, const json& body) { return call(who, "POST", "/api/empire/tax", body); };
  const answer set = tax(ada, {{"resource", "gold"}, {"gradual", true}, {"pct", 12}});
  ASSERT_EQ(set.status, 200) << set.body.dump();
  // Index 2 is gold in the order food, iron, gold, wood.
  EXPECT_EQ(call(ada, "GET", "/api/empire/buildings").body["tax"][2], (json{{"gradual", true}, {"pct", 12}}));
  EXPECT_EQ(code(tax(ada, {{"resource", "gold"}, {"gradual", false}, {"pct", 21}})), "bad_pct");
  // A fraction is refused, not rounded.
  EXPECT_EQ(code(tax(ada, {{"resource", "gold"}, {"gradual", false}, {"pct", 2.5}})), "bad_pct");
  EXPECT_EQ(code(tax(ada, {{"resource", "gold"}, {"gradual", false}, {"pct", -1}})), "bad_pct");
  EXPECT_EQ(code(tax(ada, {{"resource", "salt"}, {"gradual", false}, {"pct", 1}})), "bad_resource");
  const std::string g = grace();
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  // The resource and the percentage are valid, so the missing letter is the only reason to refuse.
  EXPECT_EQ(code(tax(g, {{"resource", "food"}, {"gradual", false}, {"pct", 1}})), "forbidden") << "without T";
  EXPECT_EQ(call(ada, "GET", "/api/empire/buildings").body["tax"][2]["pct"], 12) << "refusals change nothing";
}

}  // namespace
}  // namespace qm::peer
