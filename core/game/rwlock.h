// A reader/writer lock that lets readers in while a writer waits, so a task
// that already reads may take the read side again (a walk over the world model
// whose callback asks the model for the server clock) without deadlock.
// std::shared_mutex gives no such promise: a writer-preferring implementation
// blocks the nested reader behind the waiting writer, which waits for the
// outer reader. The price is that overlapping readers can hold a writer off.
//
// Meets the Lockable and SharedLockable requirements, so std::unique_lock and
// std::shared_lock work with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <mutex>

namespace qm::game {

class readerLock {
 public:
  readerLock() = default;
  readerLock(const readerLock&) = delete;
  readerLock& operator=(const readerLock&) = delete;

  // Waits only while a writer holds the lock; a waiting writer does not keep
  // a new reader out.
  void lock_shared() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return !writing_; });
    ++readers_;
  }
  void unlock_shared() {
    std::unique_lock g(m_);
    if (--readers_ == 0) {
      g.unlock();
      cv_.notify_all();
    }
  }
  // Waits while a writer or any reader holds the lock.
  void lock() {
    std::unique_lock g(m_);
    ++waiting_;
    cv_.wait(g, [&] { return !writing_ && readers_ == 0; });
    --waiting_;
    writing_ = true;
  }
  void unlock() {
    {
      std::lock_guard g(m_);
      writing_ = false;
      writes_.fetch_add(1, std::memory_order_release);
    }
    cv_.notify_all();
  }
  // How many times a writer has let the lock go: a reader that sees the
  // same count twice saw the same contents.
  std::uint64_t writes() const { return writes_.load(std::memory_order_acquire); }

  // For tests: whether a writer holds the lock, how many readers do and how
  // many writers wait.
  bool writing() const {
    std::lock_guard g(m_);
    return writing_;
  }
  std::size_t readers() const {
    std::lock_guard g(m_);
    return readers_;
  }
  std::size_t writersWaiting() const {
    std::lock_guard g(m_);
    return waiting_;
  }

 private:
  std::atomic<std::uint64_t> writes_{0};
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::size_t readers_ = 0;
  std::size_t waiting_ = 0;
  bool writing_ = false;
};

}  // namespace qm::game
