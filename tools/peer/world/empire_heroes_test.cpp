// The empire's sites and heroes on the peer: the workers a site may take,
// a hall that trains once and is paid once, a hero's strike on its
// neighbour and never on a building, a stored hero put back only where there
// is room, and a troop's XP given by the rules of its tier.
#include "world/orders_testing.h"

#include <string>

namespace qm::peer {
namespace {

class WorldEmpireHeroes : public WorldOrders {
 protected:
  struct answer {
    int status = 0;
    json body;
  };
  answer post(const std::string& token, const std::string& action, const json& body) {
    httplib::Client w("127.0.0.1", peer_->worldPort());
    auto r = w.Post("/w1/api/empire/" + action, {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  static std::string code(const answer& a) { return a.body.value("error", ""); }
  json bld(const std::string& token) {
    httplib::Client w("127.0.0.1", peer_->worldPort());
    auto r = w.Get("/w1/api/empire/buildings", {{"Authorization", "Bearer " + token}});
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // The building of that id in the buildings reply.
  static json building(const json& b, std::uint64_t id) {
    for (const json& st : b["structures"])
      for (const json& x : st.value("buildings", json::array()))
        if (x.value("id", std::uint64_t{0}) == id) return x;
    return nullptr;
  }
};

TEST_F(WorldEmpireHeroes, SitesHallsHeroesAndGifts) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  const std::string learner = signIn("learner", "a new player arrives");
  auto* w = peer_->world();

  // Workers: G or the leader; the slots and the workers waiting in the area bound them.
  EXPECT_EQ(code(post(learner, "workers", {{"structure", 20010}, {"n", 4}})), "forbidden") << "learner holds no power";
  EXPECT_EQ(code(post(ada, "workers", {{"structure", 20010}, {"n", 11}})), "bad_count") << "10 slots";
  EXPECT_EQ(code(post(ada, "workers", {{"structure", 20010}, {"n", 6}})), "no_workers") << "3 at work and 2 waiting";
  EXPECT_EQ(code(post(ada, "workers", {{"structure", 20011}, {"n", 0}})), "building");
  ASSERT_EQ(post(ada, "workers", {{"structure", 20010}, {"n", 5}}).status, 200);
  json b = bld(ada);
  EXPECT_EQ(building(b, 20010)["workers"], 5);
  EXPECT_EQ(b["structures"][1]["idle"], json::array({0, 0, 0, 0}));

  // Training: one per hall, 250,000 of the empire's XP taken once.
  EXPECT_EQ(code(post(learner, "train_hero", {{"structure", 9002}, {"kind", "healer"}})), "forbidden");
  EXPECT_EQ(code(post(ada, "train_hero", {{"structure", 9002}, {"kind", "healer"}})), "xp_short");
  ASSERT_TRUE(w->empireBuildingsPatch("w1", "Iron Pact", {{"xp", 300000}}));
  EXPECT_EQ(code(post(ada, "train_hero", {{"structure", 9002}, {"kind", "wizard"}})), "bad_kind");
  ASSERT_EQ(post(ada, "train_hero", {{"structure", 9002}, {"kind", "healer"}}).status, 200);
  EXPECT_EQ(code(post(ada, "train_hero", {{"structure", 9002}, {"kind", "healer"}})), "hall_busy");
  EXPECT_EQ(code(post(ada, "train_hero", {{"structure", 20015}, {"kind", "attack"}})), "hall_busy") << "its hero is out";
  b = bld(ada);
  EXPECT_EQ(b["xp"], 50000) << "paid once";
  EXPECT_EQ(building(b, 9002)["training"], "healer");

  // A strike: half of the neighbour's hit points, in "data"; never a building or a friend.
  EXPECT_EQ(code(post(ada, "hero_attack", {{"unit", 20020}, {"target", 20003}})), "building");
  EXPECT_EQ(code(post(ada, "hero_attack", {{"unit", 20020}, {"target", 7102}})), "too_far");
  EXPECT_EQ(code(post(ada, "hero_attack", {{"unit", 20021}, {"target", 20023}})), "not_enemy") << "the empire's own";
  EXPECT_EQ(code(post(ada, "hero_attack", {{"unit", 7001}, {"target", 20030}})), "not_found") << "ada's troop is no hero";
  ASSERT_TRUE(w->change("update", {{"id", 20030}, {"owner", 1201}}));
  EXPECT_EQ(code(post(ada, "hero_attack", {{"unit", 20020}, {"target", 20030}})), "not_enemy") << "rook's, a fellow member's";
  ASSERT_TRUE(w->change("update", {{"id", 20030}, {"owner", 4294967294LL}}));
  answer a = post(ada, "hero_attack", {{"unit", 20020}, {"target", 20030}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_FALSE(a.body["data"]["killed"]);
  EXPECT_EQ(w->entity(20030)["hp"], 30);
  w->change("update", {{"id", 20030}, {"hp", 1}});
  a = post(ada, "hero_attack", {{"unit", 20020}, {"target", 20030}});
  EXPECT_TRUE(a.body["data"]["killed"]);
  EXPECT_TRUE(w->entity(20030).is_null());

  // The stored hero goes back only where there is room within 3 cells of its hall (75, 21).
  std::vector<std::uint64_t> fillers;
  for (int y = 18; y <= 24; ++y)
    for (int x = 72; x <= 78; ++x)
      if ((x != 75 || y != 21) && (x != 72 || y != 24)) {  // the hall's cell and the outpost
        const std::uint64_t id = 20500 + fillers.size();
        if (w->change("add", {{"id", id}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}}))
          fillers.push_back(id);
      }
  a = post(ada, "spawn_hero", {{"structure", 20013}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body["spawned"], 0) << "no room";
  ASSERT_TRUE(w->change("remove", {{"id", fillers.back()}}));
  a = post(ada, "spawn_hero", {{"structure", 20013}});
  ASSERT_EQ(a.body["spawned"], 1) << a.body.dump();
  const json hero = w->entity(a.body["entity"].get<std::uint64_t>());
  EXPECT_EQ(hero["x"], 78);
  EXPECT_EQ(hero["y"], 24);
  EXPECT_EQ(hero["type"], 328) << "the stored healer";
  EXPECT_EQ(hero["name"], "[Iron Pact] Hero of Mercy");
  EXPECT_EQ(code(post(ada, "spawn_hero", {{"structure", 20013}})), "none_stored");

  // XP: a full bar under XPMax 1000, any part of it from 1000 on; added to the empire once.
  EXPECT_EQ(code(post(ada, "donate_xp", {{"unit", 20040}, {"n", 599}})), "full_bar");
  EXPECT_EQ(code(post(ada, "donate_xp", {{"unit", 20041}, {"n", 2}})), "bad_count");
  EXPECT_EQ(code(post(ada, "donate_xp", {{"unit", 7102}, {"n", 1}})), "not_found") << "mira's troop";
  ASSERT_EQ(post(ada, "donate_xp", {{"unit", 20040}, {"n", 600}}).status, 200);
  ASSERT_EQ(post(ada, "donate_xp", {{"unit", 20041}, {"n", 1}}).status, 200);
  EXPECT_EQ(code(post(ada, "donate_xp", {{"unit", 20040}, {"n", 600}})), "no_xp");
  EXPECT_EQ(w->entity(20040)["xp"], 0);
  EXPECT_EQ(bld(ada)["xp"], 50601);
}

}  // namespace
}  // namespace qm::peer
