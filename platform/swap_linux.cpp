/*
 * Renames files, starts programs and deletes a file in the background, with one remover thread
 * shared by all callers. Starting is handed to spawnAndReap; deletion runs in removeLoop on the
 * thread that removeWhenFree installs.
 */
#include "platform/swap.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "platform/spawn_linux.h"

namespace qm::platform {
namespace {

std::mutex removerMu;
// Held so that the task is stopped and joined when the program ends.
std::jthread remover;

void removeLoop(std::stop_token st, std::filesystem::path path, int tries, std::chrono::milliseconds gap) {
  std::mutex mu;
  std::condition_variable_any cv;
  for (int i = 0; i < tries && !st.stop_requested(); ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return;
    if (std::filesystem::remove(path, ec) || !ec) return;
    std::unique_lock lock(mu);
    // The predicate is always false, so the wait ends only when gap has passed or a stop is
    // requested; joining this thread is therefore quick even with a long gap.
    cv.wait_for(lock, st, gap, [] { return false; });
  }
}

}  // namespace

std::expected<void, std::string> renameRunning(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(fmt::format("cannot rename {} to {}: {}", from, to, std::strerror(errno)));
  return {};
}

std::expected<void, std::string> startProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return spawnAndReap(path, false, argv);
}

void removeWhenFree(const std::string& path, int tries, std::chrono::milliseconds gap) {
  std::lock_guard lock(removerMu);
  // Assigning over a running jthread requests its stop and joins it. removeLoop never takes
  // removerMu, so joining under the lock cannot deadlock.
  remover = std::jthread(removeLoop, std::filesystem::path(path), tries, gap);
}

}  // namespace qm::platform
