// The order table: each completion is called exactly once, whoever settles
// it first (a result, a failure, the time-out or the end of the link).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/game/orders.h"
#include "core/game/result.h"

namespace {

using namespace std::chrono_literals;
namespace game = qm::game;

game::Result ok(int64_t id) {
  game::Result r;
  r.ID = id;
  r.OK = true;
  return r;
}

// The completions append to got, so the final comparison shows both the number of calls and their
// order. Id 3 is filed without nextID: file takes any id that is not waiting.
TEST(Orders, SettledOnceWhoeverComesFirst) {
  game::Orders orders;
  std::vector<std::string> got;
  auto note = [&](const game::Result& r) { got.push_back(std::to_string(r.ID) + (r.OK ? " ok" : " " + r.Error)); };

  EXPECT_EQ(orders.nextID(), 1);
  EXPECT_EQ(orders.nextID(), 2);
  ASSERT_TRUE(orders.file(1, 30s, note));
  EXPECT_FALSE(orders.file(1, 30s, note)) << "an id waits once";
  ASSERT_TRUE(orders.file(2, 30s, note));
  ASSERT_TRUE(orders.file(3, 30s, note));

  EXPECT_TRUE(orders.resolve(ok(1)));
  EXPECT_FALSE(orders.resolve(ok(1))) << "a second answer finds nothing";
  EXPECT_FALSE(orders.resolve(ok(77))) << "an id never used";
  EXPECT_TRUE(orders.fail(2, game::CodeNotSent, game::MsgNotSent));
  orders.failAll(game::CodeConnectionLost, game::MsgConnectionLost);
  // The first failAll emptied the table, so this one must not add a second entry for 3.
  orders.failAll(game::CodeConnectionLost, game::MsgConnectionLost);
  EXPECT_EQ(got, (std::vector<std::string>{"1 ok", "2 not_sent", "3 connection_lost"}));
  EXPECT_EQ(orders.waiting(), 0u);
}

TEST(Orders, TimeOutsFireInDeadlineOrder) {
  game::Orders orders;
  std::mutex mu;
  std::vector<int64_t> late;
  auto note = [&](const game::Result& r) {
    std::lock_guard lk(mu);
    EXPECT_EQ(r.Error, game::CodeNoAnswer);
    late.push_back(r.ID);
  };
  // Filed long first, then short: the watch must wake for the sooner one.
  ASSERT_TRUE(orders.file(1, 400ms, note));
  ASSERT_TRUE(orders.file(2, 50ms, note));
  // Still waiting at the end, so the destructor settles it, after mu and late are gone (both were
  // declared later than orders). Hence a completion that captures nothing.
  ASSERT_TRUE(orders.file(3, 30s, [](const game::Result&) {}));
  auto end = std::chrono::steady_clock::now() + 5s;
  auto count = [&] {
    std::lock_guard lk(mu);
    return late.size();
  };
  while (std::chrono::steady_clock::now() < end && count() < 2) std::this_thread::sleep_for(5ms);
  // The watch erases an entry before calling its completion, so two recorded ids mean that only
  // order 3 can be left.
  EXPECT_EQ(orders.waiting(), 1u);
  std::lock_guard lk(mu);
  EXPECT_EQ(late, (std::vector<int64_t>{2, 1}));
  EXPECT_FALSE(orders.resolve(ok(1)));
}

// Results run upwards, failures downwards, and failAll and time-outs of 0 to 6 ms cut in between:
// order 7 is due at once (7 % 7 = 0), order 13 after 6 ms. calls outlives the table and the
// threads, and its index 0 stays unused.
TEST(Orders, RacingSettlersCallEachCompletionOnce) {
  constexpr int kOrders = 2000;
  std::vector<std::atomic<int>> calls(kOrders + 1);
  {
    game::Orders orders;
    for (int i = 1; i <= kOrders; ++i)
      orders.file(i, std::chrono::milliseconds(i % 7), [&calls, i](const game::Result&) { ++calls[i]; });
    std::jthread a([&] {
      for (int i = 1; i <= kOrders; ++i) orders.resolve(ok(i));
    });
    std::jthread b([&] {
      for (int i = kOrders; i >= 1; --i) orders.fail(i, game::CodeNotSent, game::MsgNotSent);
    });
    std::jthread c([&] { orders.failAll(game::CodeConnectionLost, game::MsgConnectionLost); });
  }  // the table's end settles whatever is left
  for (int i = 1; i <= kOrders; ++i) ASSERT_EQ(calls[i].load(), 1) << i;
}

// Would deadlock if resolve held mu_ while calling the completion, because file locks the same
// non-recursive mutex.
TEST(Orders, CompletionMayFileTheNextOrder) {
  game::Orders orders;
  int second = 0;
  orders.file(1, 30s, [&](const game::Result&) { orders.file(2, 30s, [&](const game::Result&) { ++second; }); });
  orders.resolve(ok(1));
  EXPECT_EQ(orders.waiting(), 1u);
  orders.resolve(ok(2));
  EXPECT_EQ(second, 1);
}

}  // namespace
