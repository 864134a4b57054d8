// Malformed orders and requests against the peer over real sockets: a field
// of the wrong type is refused "bad_request" by the op itself, a fault in an
// op's code is answered by the backstop, and either way the peer serves on.
#include "world/orders_testing.h"

#include <cstdint>
#include <limits>

namespace qm::peer {
namespace {

// Whether the world still answers a plain order.
bool stillServes(orderSocket& s) { return s.order("inventory", json::object()).value("ok", false); }

TEST_F(WorldOrders, AFieldOfTheWrongTypeIsABadRequestAndThePeerServesOn) {
  struct malformed {
    const char* op;
    json fields;
  };
  const json market = {{"res", "wood"}, {"qty", 500}, {"opts", {"gold"}}, {"max_minutes", 0}};
  auto marketWith = [&](const char* k, json v) {
    json r = market;
    r[k] = std::move(v);
    return json{{"entity", 5304}, {"market", r}};
  };
  for (const malformed& m : {
           // items and speed-ups
           malformed{"item_use", {{"item", 5}}},
           malformed{"item_use", {{"item", {{"id", "speedup_1m"}}}}},
           malformed{"item_use", {{"item", "speedup_1m"}, {"entity", 5006}, {"kind", 5}}},
           malformed{"item_use", {{"item", "speedup_1m"}, {"entity", "5006"}, {"kind", "build"}}},
           malformed{"item_use", {{"item", "speedup_1m"}, {"entity", 5006}, {"kind", "build"}, {"spill", "yes"}}},
           malformed{"item_use", {{"item", "vision_orb"}, {"on_spot", 1}, {"x", 10}, {"y", 10}}},
           // the market
           malformed{"market_order", marketWith("buy", "yes")},
           malformed{"market_order", marketWith("res", json::array({"wood"}))},
           malformed{"market_browse", {{"entity", 5304}, {"market", {{"res", "wood"}, {"buy", 1}}}}},
           malformed{"market_browse", {{"entity", 5304}, {"market", {{"res", "wood"}, {"filter", {{"empire", "yes"}}}}}}},
           malformed{"market_browse", {{"entity", 5304}, {"market", {{"res", "wood"}, {"filter", "all"}}}}},
           // quests, daily rewards, events and packs
           malformed{"quest_claim", {{"text", 5}}},
           malformed{"daily_claim", {{"n", 1}, {"confirm", "yes"}}},
           malformed{"daily_claim", {{"n", std::numeric_limits<std::uint64_t>::max()}}},
           malformed{"event_claim", {{"run", 17}, {"confirm", 1}}},
           malformed{"pack_claim", {{"run", 17}, {"text", 5}, {"item", "pack"}}},
           // the chat, reports and the staff's report queue
           malformed{"chat_delete", {{"message_id", "x"}}},
           malformed{"chat_delete", {{"ref", json::object()}}},
           malformed{"report", {{"kind", "chat"}, {"ref", 7}}},
           malformed{"report", {{"kind", 1}, {"ref", "7"}}},
           malformed{"report", {{"kind", "castle_name"}, {"entity", "5304"}}},
           malformed{"report", {{"kind", "forum"}, {"ref", "1"}, {"topic", "first"}}},
           malformed{"reports", {{"n", "100"}}},
           malformed{"report_context", {{"report", json::array()}}},
       }) {
    SCOPED_TRACE(m.op + (" " + m.fields.dump()));
    const json r = ada_->order(m.op, m.fields);
    EXPECT_EQ(r.value("error", ""), "bad_request") << r.dump();
  }
  EXPECT_TRUE(stillServes(*ada_));
  EXPECT_EQ(peer_->world()->backstopped(), 0) << "each op refused its own bad field";
}

TEST_F(WorldOrders, TheBackstopAnswersAFaultInAnOpsCodeAndThePeerServesOn) {
  // Over the socket: the order is refused, the next one answered as usual.
  peer_->world()->throwNext("inventory");
  const json r = ada_->order("inventory", json::object());
  EXPECT_EQ(r.value("error", ""), "bad_request") << r.dump();
  EXPECT_TRUE(stillServes(*ada_));
  // Over the world's HTTP routes.
  const std::string token = signIn("ada", "correct horse battery staple");
  peer_->world()->throwNext("/api/me");
  const answer bad = call(token, "GET", "/api/me");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.value("error", ""), "bad_request");
  EXPECT_EQ(call(token, "GET", "/api/me").status, 200);
  EXPECT_EQ(peer_->world()->backstopped(), 2);

  // The login side: a field of the wrong type that its route's code reads
  // as a number is a 400, not a 500 carrying the exception's text.
  httplib::Client c("127.0.0.1", peer_->port());
  auto res = c.Post("/__peer/script", json{{"path", "/api/me"}, {"answer", "busy"}, {"times", "twice"}}.dump(),
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body, nullptr, false).value("error", ""), "bad_request");
  EXPECT_FALSE(res->has_header("EXCEPTION_WHAT"));
  auto after = c.Post("/api/prelogin", json{{"login", "ada"}}.dump(), "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << "the login side serves on";
}

TEST_F(WorldOrders, AStaffItemCountIsComparedWithoutOverflow) {
  const std::string token = signIn("mira", "staff keys open doors");
  setAccount("mira", {{"two_factor", true}});
  orderSocket mira(peer_->worldPort(), token);
  ASSERT_TRUE(mira.open());
  const std::int64_t ada = 1001;
  for (const json& n : {json(std::numeric_limits<std::int64_t>::min()), json(std::numeric_limits<std::int64_t>::max()),
                        json(-100001), json(100001), json(0)}) {
    SCOPED_TRACE(n.dump());
    const json r = mira.order("admin_item", {{"to_id", ada}, {"item", "speedup_1m"}, {"n", n}});
    EXPECT_EQ(r.value("error", ""), "bad_n") << r.dump();
  }
  EXPECT_EQ(mira.order("admin_item", {{"to_id", ada}, {"item", "speedup_1m"}, {"n", std::numeric_limits<std::uint64_t>::max()}})
                .value("error", ""),
            "bad_request")
      << "above the 64-bit range";
  EXPECT_TRUE(mira.order("admin_item", {{"to_id", ada}, {"item", "speedup_1m"}, {"n", -1}}).value("ok", false));
}

}  // namespace
}  // namespace qm::peer
