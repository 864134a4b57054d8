/*
 * Passes closures between threads in order under one lock; take returns them unrun, so they run
 * outside it.
 */
#include "internal/desk/kit/events.h"

#include <utility>

namespace qm::desk {

void eventQueue::put(std::function<void()> f) {
  std::lock_guard lock(mu_);
  q_.push_back(std::move(f));
  ++posted_;
}

std::function<void()> eventQueue::take() {
  std::lock_guard lock(mu_);
  if (q_.empty()) return {};
  auto f = std::move(q_.front());
  q_.pop_front();
  return f;
}

}  // namespace qm::desk
