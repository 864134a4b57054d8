/*
 * Deletes one leftover file at once and retries the other on a background thread, whose handle the
 * mutex guards.
 */
#include "core/auth/cleanup.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace qm::auth {
namespace {

std::mutex taskMu;
// Held so that the task is stopped and joined when the process ends.
std::jthread task;

void removeOld(std::stop_token st, std::filesystem::path old, int tries, std::chrono::milliseconds gap) {
  std::mutex mu;
  std::condition_variable_any cv;
  for (int i = 0; i < tries && !st.stop_requested(); ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(old, ec) && !ec) return;
    // False without an error means the file was already missing, which also ends the task.
    if (std::filesystem::remove(old, ec) || !ec) return;
    std::unique_lock lock(mu);
    // Nothing notifies cv: this sleeps for gap unless a stop request wakes it, keeping joins
    // short.
    cv.wait_for(lock, st, gap, [] { return false; });
  }
}

}  // namespace

void cleanupBeside(const std::string& exe, int tries, std::chrono::milliseconds gap) {
  std::error_code ec;
  std::filesystem::remove(exe + ".new", ec);
  std::lock_guard lock(taskMu);
  // The new thread starts before the assignment stops and joins the old one.
  task = std::jthread(removeOld, std::filesystem::path(exe + ".old"), tries, gap);
}

void CleanupOld() {
  auto exe = platform::executablePath();
  if (!exe) return;
  // 60 tries 500 ms apart span about 30 seconds.
  cleanupBeside(*exe, 60, std::chrono::milliseconds(500));
}

}  // namespace qm::auth
