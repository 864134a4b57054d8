// A helper of the state-file tests: writes one of the client's state files
// through the client's own writer in a tight loop, reporting each finished
// write as a 64-bit count on standard output, until it is killed.
//
// Usage: qm_state_saver <file> <state dir> <first count> [full]
//   file: "settings" (settings.json), "signin" (the sealed signin.json, whose
//   first write also makes the sealing key) or "device" (device.id, written
//   once per folder: write n goes to the fresh folder "<state dir>/d<n>").
//   full: one write, then the file size is capped (the disk is full) and
//   two more writes are tried; reports in lines of text instead:
//   "saved N", "failed N: <why>" and "told: <why>" for each notice the
//   client gives the player.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/auth/device.h"
#include "core/auth/saved.h"
#include "internal/desk/shell/settings.h"

namespace {

std::string failure;  // why the last write failed, when it did

// The test reads back: win_w is the count, 300 events to make a write long.
bool saveSettings(const std::string& dir, int64_t i) {
  qm::desk::prefs p = qm::desk::loadPrefs(dir);
  p.WinW = static_cast<int>(i);
  p.Audio["music"] = static_cast<int>(i % 101);
  // Bulk, so that a kill often lands in the middle of a write.
  for (int k = 0; k < 300; ++k) p.EventsRead["w1|ada|" + std::to_string(k)] = true;
  p.save(dir);
  // save reports nothing itself: the file read back tells.
  bool ok = qm::desk::loadPrefs(dir).WinW == p.WinW;
  failure = ok ? "" : "settings.json does not hold the write";
  return ok;
}

// The test reads back: the token is "tok-<count>-" and padding.
bool saveSignIn(const std::string& dir, int64_t i) {
  qm::auth::Saved s{"https://login.example/", "tok-" + std::to_string(i) + "-" + std::string(1000, 'p'), "ada", 0};
  auto r = s.Save(dir);
  failure = r ? "" : r.error().text();
  return r.has_value();
}

bool saveDevice(const std::string& dir, int64_t i) {
  bool ok = !qm::auth::installID(dir + "/d" + std::to_string(i)).empty();
  failure = ok ? "" : "no device identity";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string kind = argv[1], dir = argv[2];
  const bool full = argc == 5 && std::string(argv[4]) == "full";
  std::function<bool(const std::string&, int64_t)> save = kind == "settings" ? saveSettings
                                                          : kind == "signin" ? saveSignIn
                                                          : kind == "device" ? saveDevice
                                                                             : nullptr;
  if (!save) return 2;
  int64_t i = std::strtoll(argv[3], nullptr, 10);
  if (!full) {
    const int64_t started = 0;
    if (::write(1, &started, sizeof started) != sizeof started) return 1;
    for (;; ++i) {
      if (!save(dir, i)) {
        std::fprintf(stderr, "write %lld failed: %s\n", static_cast<long long>(i), failure.c_str());
        return 3;
      }
      if (::write(1, &i, sizeof i) != sizeof i) return 1;
    }
  }
  if (!save(dir, i)) return 3;
  std::printf("saved %lld\n", static_cast<long long>(i));
  // A full disk: writing beyond 16 bytes fails with EFBIG instead of
  // raising the signal, as a write to a full disk fails with ENOSPC.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{16, 16};
  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 4;
  qm::desk::prefsNotSaved = [](const std::string& why) { std::printf("told: %s\n", why.c_str()); };
  for (int k = 0; k < 2; ++k) {
    if (save(dir, i + 1)) std::printf("saved %lld\n", static_cast<long long>(i + 1));
    else std::printf("failed %lld: %s\n", static_cast<long long>(i + 1), failure.c_str());
  }
  return 0;
}
