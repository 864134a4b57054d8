// The orders waiting for their results, and the reader that routes what the
// world server sends. Every filed completion is called exactly once: with the
// order's result, or with a local failure when the order could not be sent,
// when the link ends, or when no result came within the order's time-out.
// Completions run on the task that settles them (the reader, the sender or
// the time-out watch); a screen's completion posts itself to the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"
#include "core/game/result.h"

namespace qm::game {

class Conn;
struct Message;

class Orders {
 public:
  using Completion = std::function<void(const Result&)>;

  Orders();
  // Orders still waiting complete with "connection_lost".
  ~Orders();
  Orders(const Orders&) = delete;
  Orders& operator=(const Orders&) = delete;

  // The next order id: 1, 2, 3, ...
  int64_t nextID();
  // Files c under id until its result comes or timeout passes (then it
  // completes with "no_answer"). False, and c is not filed, when an order
  // with that id is waiting already.
  bool file(int64_t id, std::chrono::milliseconds timeout, Completion c);
  // Completes the order r.ID with r. False when none waits under that id (a
  // late answer after a time-out, or an id the client never used).
  bool resolve(const Result& r);
  // Completes order id with a local failure.
  bool fail(int64_t id, std::string_view code, std::string_view message);
  // Completes every waiting order with a local failure.
  void failAll(std::string_view code, std::string_view message);
  std::size_t waiting() const;

 private:
  struct entry {
    std::chrono::steady_clock::time_point deadline;
    Completion done;
  };
  void watch(std::stop_token st);

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<int64_t, entry> waiting_;
  int64_t next_ = 0;
  uint64_t filed_ = 0;  // counts filings, so that the watch notices each
  std::jthread watch_;
};

// How long an order may wait for its result, and for its sending.
inline constexpr std::chrono::seconds OrderTimeout{30};
inline constexpr std::chrono::seconds SendTimeout{10};

// Sends an order: takes the next id, files done under it and sends
// {"id", "op", fields...} with a 10 s deadline. A failed send (refused
// fields included) completes the order at once with "not_sent" and the
// reason in its Detail. Returns the id.
int64_t SendOrder(Conn& conn, Orders& orders, std::string_view op, const nlohmann::json& fields,
                  Orders::Completion done, std::chrono::milliseconds timeout = OrderTimeout);

struct ReaderHooks {
  // Every message other than a result: pushed changes, "me", chunks...
  std::function<void(const Message&)> onMessage;
  // A message that is no JSON, or a result that does not decode; the link goes on.
  std::function<void(std::string_view problem)> onProblem;
  // The link ended; waiting orders have completed with "connection_lost".
  std::function<void(const Failure&)> onEnd;
};

// Reads conn until the link fails or stop is requested, completing orders
// with their results and handing everything else to the hooks. Runs on the
// session's reader task.
void ReadLoop(Conn& conn, Orders& orders, const ReaderHooks& hooks, std::stop_token stop);

}  // namespace qm::game
