/*
 * Keeps a locked table of completions keyed by order id and lets several threads compete to settle
 * each entry. Whoever takes an entry out of waiting_ under mu_ owns its completion and calls it
 * after unlocking; resolve, failAll and the watch thread all work that way. SendOrder files an
 * entry before sending, and ReadLoop settles it when the matching result is read.
 */
#include "core/game/orders.h"

#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/conn.h"

namespace qm::game {

using steady = std::chrono::steady_clock;

Orders::Orders() : watch_([this](std::stop_token st) { watch(st); }) {}

Orders::~Orders() {
  // The watch is joined before failAll, so the table is emptied only after the time-out thread has
  // stopped touching it.
  watch_.request_stop();
  watch_.join();
  failAll(CodeConnectionLost, MsgConnectionLost);
}

int64_t Orders::nextID() {
  std::lock_guard lk(mu_);
  return ++next_;
}

bool Orders::file(int64_t id, std::chrono::milliseconds timeout, Completion c) {
  {
    std::lock_guard lk(mu_);
    if (waiting_.contains(id)) return false;
    waiting_.emplace(id, entry{steady::now() + timeout, std::move(c)});
    // Changed under mu_ together with the table, so the watch cannot miss a filing between its
    // scan and its wait.
    ++filed_;
  }
  cv_.notify_all();
  return true;
}

bool Orders::resolve(const Result& r) {
  Completion done;
  {
    std::lock_guard lk(mu_);
    auto it = waiting_.find(r.ID);
    if (it == waiting_.end()) return false;
    // Taken out under the lock, called outside it: a second settle of the
    // same id finds nothing, and a completion may file the next order.
    done = std::move(it->second.done);
    waiting_.erase(it);
  }
  if (done) done(r);
  return true;
}

bool Orders::fail(int64_t id, std::string_view code, std::string_view message) {
  return resolve(localFailure(id, code, message));
}

void Orders::failAll(std::string_view code, std::string_view message) {
  std::map<int64_t, entry> all;
  {
    std::lock_guard lk(mu_);
    all.swap(waiting_);
  }
  for (auto& [id, e] : all)
    if (e.done) e.done(localFailure(id, code, message));
}

std::size_t Orders::waiting() const {
  std::lock_guard lk(mu_);
  return waiting_.size();
}

void Orders::watch(std::stop_token st) {
  std::unique_lock lk(mu_);
  while (!st.stop_requested()) {
    auto now = steady::now();
    std::vector<std::pair<int64_t, Completion>> due;
    auto next = steady::time_point::max();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->second.deadline <= now) {
        due.emplace_back(it->first, std::move(it->second.done));
        it = waiting_.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (!due.empty()) {
      // Completions run unlocked because they may call file or resolve, which take mu_. The table
      // can change meanwhile, so the loop scans again instead of using next.
      lk.unlock();
      for (auto& [id, done] : due)
        if (done) done(localFailure(id, CodeNoAnswer, MsgNoAnswer));
      lk.lock();
      continue;
    }
    // Woken by a newly filed order (it may be due sooner), the earliest
    // deadline, or the stop.
    const uint64_t seen = filed_;
    auto refiled = [&] { return filed_ != seen; };
    if (next == steady::time_point::max())
      cv_.wait(lk, st, refiled);
    else
      cv_.wait_until(lk, st, next, refiled);
  }
}

int64_t SendOrder(Conn& conn, Orders& orders, std::string_view op, const nlohmann::json& fields,
                  Orders::Completion done, std::chrono::milliseconds timeout) {
  int64_t id = orders.nextID();
  // Filed before the send, since the reader may see the result before Command returns. The
  // time-out therefore also covers the time spent sending.
  orders.file(id, timeout, std::move(done));
  auto sent = conn.Command(Ctx::withTimeout(SendTimeout), id, op, fields);
  if (!sent) {
    Result r = localFailure(id, CodeNotSent, MsgNotSent);
    r.Detail = nlohmann::json(sent.error().text()).dump();
    // Does nothing if the time-out or failAll settled this id first.
    orders.resolve(r);
  }
  return id;
}

void ReadLoop(Conn& conn, Orders& orders, const ReaderHooks& hooks, std::stop_token stop) {
  // The time point is the largest there is, so the loop sets no deadline of its own; stop takes
  // effect through ctx, as a failed read.
  Ctx ctx{steady::time_point::max(), stop};
  for (;;) {
    auto m = conn.Read(ctx);
    if (!m) {
      orders.failAll(CodeConnectionLost, MsgConnectionLost);
      if (hooks.onEnd) hooks.onEnd(m.error());
      return;
    }
    if (m->Type == "result") {
      Result r;
      // A result that does not decode settles nothing; its order stays filed until its time-out or
      // another settler ends it.
      if (auto ok = ParseResult(m->Raw, r); !ok) {
        if (hooks.onProblem) hooks.onProblem(ok.error().text());
        continue;
      }
      orders.resolve(r);
      continue;
    }
    if (m->Type.empty()) {
      if (hooks.onProblem)
        hooks.onProblem(fmt::format("game: a message of {} bytes from the world server has no type (no JSON object)",
                                    m->Raw.size()));
      continue;
    }
    if (hooks.onMessage) hooks.onMessage(*m);
  }
}

}  // namespace qm::game
