/*
 * Starts programs with posix_spawn and leaves each started child to a detached thread that reaps
 * it. openWebAddress checks the address, then calls spawnOpener, which is spawnDetached unless
 * replaced; that goes through spawnAndReap to spawnReaped, where the child is made. The caller and
 * the reaping thread share one processWatch, whose mutex guards the mark that the child has ended.
 */
#include "platform/opener.h"
#include "platform/spawn_linux.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/core.h>

extern char** environ;

namespace qm::platform {

std::expected<void, std::string> spawnAndReap(const std::string& file, bool searchPath,
                                              const std::vector<std::string>& argv) {
  auto pid = spawnReaped(file, searchPath, argv, false);
  if (!pid) return std::unexpected(pid.error());
  return {};
}

std::expected<spawnedChild, std::string> spawnReaped(const std::string& file, bool searchPath,
                                                     const std::vector<std::string>& argv, bool ownGroup) {
  if (file.empty() || argv.empty()) return std::unexpected(std::string("platform: no program to start"));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's own text, which outlives the spawn call below. The list must end in
  // a null pointer, hence the one extra place reserved.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return std::unexpected(std::string("platform: cannot prepare a process"));
  // The child starts with no blocked signals and default handlers, whatever
  // this program changed for its own threads.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 means a new group whose id is the child's own process id.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, file.c_str(), nullptr, &attr, args.data(), environ)
                      : posix_spawn(&pid, file.c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so the text is made from rc.
  if (rc != 0) return std::unexpected(fmt::format("platform: cannot start {}: {}", file, std::strerror(rc)));
  // Reaped in the background so that no finished child is left behind. The
  // end is first seen without taking the status (the id stays the child's),
  // marked, and only then is the child reaped.
  auto watch = std::make_shared<processWatch>();
  std::thread([pid, watch] {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // Held over both the mark and the reaping: whoever holds mu and finds ended false knows that
    // this thread has not yet reaped the child, so the id still names it.
    std::lock_guard lock(watch->mu);
    watch->ended = true;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return spawnedChild{static_cast<int>(pid), std::move(watch)};
}

std::expected<void, std::string> spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(std::string("platform: no program to start"));
  return spawnAndReap(argv[0], true, argv);
}

bool openableAddress(std::string_view address) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  size_t rest = 0;
  if (lower(address.substr(0, 8)) == "https://")
    rest = 8;
  else if (lower(address.substr(0, 7)) == "http://")
    rest = 7;
  else
    return false;
  if (address.size() <= rest || address[rest] == '/') return false;
  // Read as unsigned, bytes from 0x80 up are not negative and pass; 0x21 is the first character
  // after the space.
  for (unsigned char c : address)
    if (c < 0x21 || c == 0x7f || c == '\\') return false;
  return true;
}

std::expected<void, std::string> openWebAddress(std::string_view address) {
  if (!openableAddress(address))
    return std::unexpected(std::string("platform: only a web address (http or https) can be opened"));
  // Calling an empty std::function throws, so an unset starter falls back to the real one.
  auto spawn = spawnOpener ? spawnOpener : spawnDetached;
  return spawn({"xdg-open", std::string(address)});
}

}  // namespace qm::platform
