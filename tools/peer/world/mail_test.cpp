// The world's mail on the peer: own copies only, receipts, the sender's
// checks, empire mail by rank, announcements under the staff rule, blocks,
// deletions that wait for a reward, and a claim that pays each part once.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Runs the peer's mail routes over HTTP with signed-in players, and the staff's announce order
// over a socket. Each test signs in ada and mira, finds a mail's id by its title, acts on that id
// and compares what the players see afterwards. The steps inside a test share one running peer and
// build on each other: a mail has to be sent before its receipt is looked for, and a reward
// claimed before its mail can be deleted.
class WorldMail : public WorldOrders {
 protected:
  void SetUp() override {
    WorldOrders::SetUp();
    roomInStep();
  }
  std::string ada() { return signIn("ada", "correct horse battery staple"); }
  std::string mira() { return signIn("mira", "staff keys open doors"); }
  // Looks through the first page of 50 for an exact title and takes the first match. 0 stands for
  // "not there", which the tests use both to require a mail and to show that one is missing.
  uint64_t idOf(const std::string& token, const std::string& box, const std::string& title) {
    const answer a = call(token, "GET", "/api/messages?box=" + box + "&page=1&per_page=50");
    for (const json& e : a.body["messages"])
      if (e.value("title", "") == title) return e.value("id", uint64_t{0});
    return 0;
  }
  std::unique_ptr<orderSocket> grace(int level) {
    setAccount("grace", {{"world_roles", {{"w1", level}}}});
    auto secret = unbase32(kOrdersGraceSecret);
    // Each call takes the code of the next 30-second step, beginning one step in the past, so a
    // test that signs grace in twice sends two different codes. With the clock at 90000 ms the
    // first call uses step 2 and the second step 3.
    const std::string code = totpAt(*secret, peer_->nowMs() / 30000 - 1 + step_++);
    return std::make_unique<orderSocket>(peer_->worldPort(), signIn("grace", "two factors are better", code));
  }
  int step_ = 0;
};

TEST_F(WorldMail, OwnCopiesReceiptsAndTheSendersChecks) {
  const std::string a = ada(), m = mira();
  // 32 mails at 12 a page fill two pages and leave 32 - 24 = 8 for the third.
  const answer page = call(a, "GET", "/api/messages?box=inbox&page=3&per_page=12");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["total"], 32);
  EXPECT_EQ(page.body["page"], 3);
  EXPECT_EQ(page.body["messages"].size(), 8u);
  const uint64_t trade = idOf(a, "inbox", "Trade?");
  ASSERT_NE(trade, 0u);
  EXPECT_EQ(call(m, "GET", "/api/messages/" + std::to_string(trade)).status, 404) << "another's copy";
  EXPECT_EQ(call(m, "POST", "/api/messages/delete", {{"id", trade}}).body.value("error", ""), "not_found");
  EXPECT_EQ(call(a, "GET", "/api/messages/abc").status, 404);
  // A receipt never comes before the sending.
  int receipts = 0;
  const json sentBox = call(a, "GET", "/api/messages?box=sent&page=1&per_page=50").body;
  // A null receipt counts as 0, so an unread mail is passed over. The key itself has to be
  // present, since operator[] on a const json cannot add it.
  auto whole = [](const json& e, const char* k) { return e[k].is_number_integer() ? e[k].get<int64_t>() : 0; };
  for (const json& e : sentBox["messages"])
    if (whole(e, "read_at") > 0) {
      ++receipts;
      EXPECT_EQ(whole(e, "read_at") - whole(e, "sent"), 1500) << e.value("title", "");
    }
  EXPECT_EQ(receipts, 1) << sentBox.dump();

  // mira writes; ada reads; mira's sent copy shows when.
  EXPECT_EQ(call(m, "POST", "/api/messages/send", {{"to", "ADA"}, {"title", "Ping"}, {"body", "Pong?"}}).status, 200);
  const uint64_t ping = idOf(a, "inbox", "Ping");
  ASSERT_NE(ping, 0u);
  // Listing the inbox, as idOf just did, must not count as reading. The default of true makes a
  // missing "read" fail too, and index 0 relies on the newest mail coming first.
  EXPECT_FALSE(call(m, "GET", "/api/messages?box=sent&page=1&per_page=12").body["messages"][0].value("read", true));
  const answer read = call(a, "GET", "/api/messages/" + std::to_string(ping));
  EXPECT_EQ(read.body["body"], "Pong?");
  EXPECT_EQ(read.body["from_id"], 1003);
  const json sent = call(m, "GET", "/api/messages?box=sent&page=1&per_page=12").body["messages"][0];
  EXPECT_TRUE(sent.value("read", false));
  EXPECT_GT(sent.value("read_at", 0), 0);

  struct row {
    json body;
    std::string code;
  };
  // Each row breaks one rule and keeps the other fields acceptable, so its code can only come from
  // that rule. A title of one space counts as empty; 81 characters of title or 3001 of body are
  // too many.
  const row refused[] = {
      {{{"to", "nobody"}, {"title", "x"}, {"body", "y"}}, "no_player"},
      {{{"to", "ada"}, {"title", " "}, {"body", "y"}}, "empty"},
      {{{"to", "ada"}, {"title", "x"}, {"body", "go to www.example.com"}}, "mail_link"},
      {{{"to", "ada"}, {"title", std::string(81, 't')}, {"body", "y"}}, "too_long"},
      {{{"to", "ada"}, {"title", "x"}, {"body", std::string(3001, 'b')}}, "too_long"},
  };
  for (const row& r : refused) EXPECT_EQ(call(m, "POST", "/api/messages/send", r.body).body.value("error", ""), r.code) << r.body.dump();
  EXPECT_EQ(call(m, "POST", "/api/messages/nonsense", json::object()).status, 404);
}

TEST_F(WorldMail, EmpireMailByRankAndAnnouncementsUnderTheStaffRule) {
  const std::string a = ada(), m = mira();
  const json body = {{"scope", "all"}, {"title", "Muster"}, {"body", "At dawn."}};
  EXPECT_EQ(call(m, "POST", "/api/messages/empire", body).body.value("error", ""), "forbidden") << "a member";
  const answer all = call(a, "POST", "/api/messages/empire", body);
  ASSERT_EQ(all.status, 200) << all.body.dump();
  EXPECT_EQ(all.body["data"]["sent"], 3);
  // A scope that reaches no one is still answered with a count of 0, while a scope name the route
  // does not know is a 400.
  EXPECT_EQ(call(a, "POST", "/api/messages/empire", {{"scope", "leader"}, {"title", "t"}, {"body", "b"}}).body["data"]["sent"], 0);
  EXPECT_EQ(call(a, "POST", "/api/messages/empire", {{"scope", "nobody"}, {"title", "t"}, {"body", "b"}}).status, 400);

  EXPECT_EQ(ada_->order("announce", {{"title", "Hi"}, {"text", "All"}}).value("error", ""), "forbidden");
  // Level 3 is refused and level 2 accepted, so the lower number carries more rights. Each grace()
  // call writes the new level and signs in afresh.
  EXPECT_EQ(grace(3)->order("announce", {{"title", "Hi"}, {"text", "All"}}).value("error", ""), "forbidden");
  const json ok = grace(2)->order("announce", {{"title", "Fair"}, {"text", "The fair opens."}});
  ASSERT_TRUE(ok.value("ok", false)) << ok.dump();
  EXPECT_GE(ok["data"].value("to", 0), 2);
  const uint64_t fair = idOf(a, "inbox", "Fair");
  ASSERT_NE(fair, 0u);
  EXPECT_TRUE(call(a, "GET", "/api/messages/" + std::to_string(fair)).body.value("no_reply", false));
}

TEST_F(WorldMail, BlocksDeletionsAndClaims) {
  const std::string a = ada(), m = mira();
  for (const json& who : {json(0), json(4294967040ull), json(1001)})
    EXPECT_EQ(call(a, "POST", "/api/messages/block", {{"player_id", who}}).body.value("error", ""), "forbidden") << who;
  ASSERT_EQ(call(a, "POST", "/api/messages/block", {{"player_id", 1003}}).status, 200);
  EXPECT_EQ(call(a, "GET", "/api/messages/blocked").body["blocked"].size(), 2u);
  // The send still succeeds and leaves a copy in mira's sent box, so the answer does not tell her
  // that she is blocked.
  EXPECT_EQ(call(m, "POST", "/api/messages/send", {{"to", "ada"}, {"title", "Unseen"}, {"body", "x"}}).status, 200);
  EXPECT_EQ(idOf(a, "inbox", "Unseen"), 0u) << "a blocked sender's mail never arrives";
  EXPECT_NE(idOf(m, "sent", "Unseen"), 0u);
  ASSERT_EQ(call(a, "POST", "/api/messages/unblock", {{"player_id", 1003}}).status, 200);

  const uint64_t season = idOf(a, "inbox", "Your season reward"), banner = idOf(a, "inbox", "Banner reward");
  EXPECT_EQ(call(a, "POST", "/api/messages/delete", {{"id", season}}).body.value("error", ""), "reward_unclaimed");
  // The list is refused as a whole. Both mails can still be claimed further down, which shows that
  // this call removed neither.
  EXPECT_EQ(call(a, "POST", "/api/messages/delete_many", {{"ids", {season, banner}}}).status, 409);
  // What the claim pays lands where the account keeps it: the items in its
  // store, the QMC in its balance (the login side's summary tells both).
  auto held = [&] {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/premium", httplib::Headers{{"Authorization", "Bearer " + a}});
    const json s = r ? json::parse(r->body, nullptr, false) : json();
    std::int64_t shields = 0;
    for (const json& it : s.value("items", json::array()))
      if (it.value("id", "") == "shield_oak") shields = it.value("n", 0);
    return std::pair<std::int64_t, std::int64_t>{s.value("qmc", std::int64_t{-1}), shields};
  };
  const auto before = held();
  ASSERT_GE(before.first, 0);
  const answer first = call(a, "POST", "/api/messages/claim", {{"id", season}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["data"]["paid"]["food"], 1200);
  EXPECT_EQ(first.body["data"]["paid"]["qmc"], 1500);
  EXPECT_EQ(held(), std::make_pair(before.first + 1500, before.second + 2));
  const answer again = call(a, "POST", "/api/messages/claim", {{"id", season}});
  EXPECT_TRUE(again.body["data"]["paid"].empty());
  EXPECT_EQ(held(), std::make_pair(before.first + 1500, before.second + 2)) << "paid once";
  EXPECT_EQ(again.body["data"]["resources_why"], "You claimed the resources already.");
  EXPECT_EQ(call(a, "POST", "/api/messages/delete", {{"id", season}}).status, 200);
  const answer part = call(a, "POST", "/api/messages/claim", {{"id", banner}});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The QMC is paid although the items find no room, so a claim settles each part by itself.
  EXPECT_EQ(part.body["data"]["paid"], (json{{"qmc", 10}}));
  EXPECT_EQ(part.body["data"]["items_why"], "Your item store is full.");
  EXPECT_EQ(call(a, "POST", "/api/messages/delete", {{"id", banner}}).status, 409) << "the items wait";

  // The dry run gives the same count as the real deletion after it and removes nothing; once the
  // real one has run, a further dry run finds 0.
  const json dry = call(a, "POST", "/api/messages/delete_read", {{"dry", true}}).body["data"];
  EXPECT_EQ(dry["deleted"], 20);
  EXPECT_EQ(dry["kept"], 2);
  EXPECT_EQ(call(a, "POST", "/api/messages/delete_read", json::object()).body["data"]["deleted"], 20);
  EXPECT_EQ(call(a, "POST", "/api/messages/delete_read", {{"dry", true}}).body["data"]["deleted"], 0);
}

}  // namespace
}  // namespace qm::peer
