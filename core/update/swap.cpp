// Installing: swapping the running executable for the new build, starting
// it, and tidying up after the swap at the next start.
#include <filesystem>
#include <system_error>

#include "core/update/internal.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "platform/swap.h"

namespace qm::update {

using namespace std::chrono_literals;

std::expected<std::string, Error> NewFilePath() {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(Error(exe.error()));
  return *exe + ".new";
}

std::expected<void, Error> Swap(const std::string& exe, const std::string& newPath) {
  const std::string old = exe + ".old";
  std::error_code ec;
  std::filesystem::remove(old, ec);
  if (auto r = platform::renameRunning(exe, old); !r)
    return std::unexpected(Error(
        "update: the game cannot replace itself in this folder (move the game to a folder of your own): " + r.error()));
  if (auto r = platform::renameRunning(newPath, exe); !r) {
    (void)platform::renameRunning(old, exe);
    return std::unexpected(Error("update: the new build cannot be put in place: " + r.error()));
  }
  return {};
}

std::expected<void, Error> applyAt(const std::string& exe, const std::string& newPath,
                                   const std::vector<std::string>& args, const Starter& start) {
  if (auto s = Swap(exe, newPath); !s) return s;
  if (auto st = start(exe, args); !st) {
    // The new build is the file at exe now; the old one goes back there.
    std::error_code ec;
    std::filesystem::remove(exe, ec);
    (void)platform::renameRunning(exe + ".old", exe);
    return std::unexpected(Error("update: the new build cannot be started: " + st.error()));
  }
  return {};
}

std::expected<void, Error> Apply(const std::string& newPath) {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(Error(exe.error()));
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(*exe, ec);
  if (ec) return std::unexpected(Error("update: the game's own file cannot be found: " + ec.message()));
  return applyAt(real.string(), newPath, platform::startArguments(), platform::startProgram);
}

void cleanupBeside(const std::string& exe, int tries, std::chrono::milliseconds gap) {
  std::error_code ec;
  std::filesystem::remove(exe + ".new", ec);
  platform::RemoveAtomicLeftovers(exe + ".new");
  platform::removeWhenFree(exe + ".old", tries, gap);
}

void CleanupOld() {
  auto exe = platform::executablePath();
  if (!exe) return;
  // The old build may still be running for a moment (and on some systems
  // cannot be removed until it ends): try for about 30 s.
  cleanupBeside(*exe, 60, 500ms);
}

}  // namespace qm::update
