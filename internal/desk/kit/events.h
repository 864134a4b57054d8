// The UI thread's event queue: background tasks hand it closures, the frame
// loop runs them on the UI thread. Kept in the kit so that widgets with
// background work (the pictures of rich text) can post without the shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qm::desk {

// A closure queue with room for a fixed number of closures. put never
// blocks: with the queue full, the closure waits in an overflow line that is
// drained in order after the queue, so no closure overtakes an earlier one.
class eventQueue {
 public:
  explicit eventQueue(size_t room) : room_(room) {}
  void put(std::function<void()> f);
  // Takes one closure without waiting; empty when none.
  std::function<void()> take();
  size_t room() const { return room_; }
  // How many closures were ever put: a test waits on it to know that a
  // background task has handed over its result.
  size_t posted() const { return posted_.load(); }

 private:
  size_t room_;
  std::atomic<size_t> posted_{0};
  std::mutex mu_;
  std::deque<std::function<void()>> q_;
};

}  // namespace qm::desk
