/*
 * Turns frame times and keyed messages into a bounded amount of log output and, in a freeze, a
 * dump of thread stacks. One shared problemLog links the two sides: logWatch stamps each frame
 * through watch, and the detached thread compares that stamp with the clock in checkFreeze. The
 * mutex guards the stamp, the scene name and the repeat tables. The problemLog methods take the
 * time as an argument, so their decisions follow from the values passed in.
 */
#include "internal/desk/shell/problem.h"

#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/core.h>

#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/panic.h"
#include "platform/sysinfo.h"

namespace qm::desk {
namespace {

constexpr uint64_t MiB = 1048576;

// RFC 3339 in local time with its offset: "2026-12-15T09:24:53+01:00".
std::string rfc3339Local(problemClock::time_point t) {
  std::time_t tt = problemClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken first, so both divisions work on a positive offset: -12600 gives "-03:30".
  if (off < 0) off = -off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600, off / 60 % 60);
}

}  // namespace

// Units below the largest one stay even when zero: 3600 gives "1h0m0s", and -65 gives "-1m5s".
std::string durationText(std::chrono::seconds d) {
  long long s = d.count();
  std::string sign = s < 0 ? "-" : "";
  if (s < 0) s = -s;
  if (s < 60) return fmt::format("{}{}s", sign, s);
  if (s < 3600) return fmt::format("{}{}m{}s", sign, s / 60, s % 60);
  return fmt::format("{}{}h{}m{}s", sign, s / 3600, s / 60 % 60, s % 60);
}

std::optional<std::string> problemLog::once(problemClock::time_point now, std::string_view key, std::string line) {
  int count = 0;
  {
    std::lock_guard lock(mu);
    // Bounds the memory used by changing keys. A reset also drops the held-back counts, and a key
    // seen just before it is written again at once.
    if (!last || last->size() > problemKeys) {
      last.emplace();
      skipped.clear();
    }
    auto it = last->find(key);
    // A held-back line does not renew the stored time, so a constant repeat still gets through.
    // With lines at 0, 3, 6 and 11 s, those at 3 and 6 are held, and the one at 11 reports 2 more.
    if (it != last->end() && now - it->second < repeatWindow) {
      auto s = skipped.find(key);
      if (s == skipped.end()) s = skipped.emplace(std::string(key), 0).first;
      s->second++;
      return std::nullopt;
    }
    (*last)[std::string(key)] = now;
    if (auto s = skipped.find(key); s != skipped.end()) {
      count = s->second;
      s->second = 0;
    }
  }
  // Appended as text: a percent sign in the line stays as it is.
  if (count > 0) line += fmt::format(" ({} more like it in the last seconds)", count);
  return line;
}

watchLines problemLog::watch(problemClock::time_point now, std::string_view sceneName, int w, int h) {
  watchLines out;
  problemClock::duration gap{};
  bool first = false, changed = false;
  {
    std::lock_guard lock(mu);
    first = lastFrame == problemClock::time_point{};
    gap = now - lastFrame;
    lastFrame = now;
    if (lastMem == problemClock::time_point{} || now - lastMem >= memoryEvery) {
      lastMem = now;
      out.memoryDue = true;
    }
    changed = sceneName != scene;
    if (changed) scene = std::string(sceneName);
  }
  if (changed) out.screen = fmt::format("screen: {} ({}x{})", sceneName, w, h);
  // The first frame has no predecessor, so its gap would count from the clock's epoch. Gaps of
  // exactly 250 ms or of 60 s and more are not reported.
  if (!first && gap > std::chrono::milliseconds(250) && gap < std::chrono::seconds(60)) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
    // once locks the same non-recursive mutex, so this call must stay outside the block above.
    out.slow = once(now, "slow", fmt::format("slow frame: {} ms between two frames on {}", ms, sceneName));
  }
  return out;
}

problemClock::time_point problemLog::lastFrameAt() const {
  std::lock_guard lock(mu);
  return lastFrame;
}

bool problemLog::checkFreeze(problemClock::time_point now, const std::string& dir) {
  problemClock::time_point lf = lastFrameAt();
  if (lf == problemClock::time_point{}) return false;
  // A recent frame rearms the watch, so a later freeze gets its own report.
  if (now - lf < freezeAfter) {
    hangWritten = false;
    return false;
  }
  if (hangWritten) return false;
  // Set whether or not the file can be written: one try per freeze.
  hangWritten = true;
  std::string path = (std::filesystem::path(dir) / hangLogName).string();
  // An empty result from the write counts as success.
  return writeFileAtomic(path, hangReport(now, lf), 0600).empty();
}

std::string hangReport(problemClock::time_point now, problemClock::time_point last) {
  // Rounds to the nearest second: 22.6 s is shown as "23s".
  auto since = std::chrono::round<std::chrono::seconds>(now - last);
  std::string out = fmt::format("no frame for {} (last frame at {}); {}; threads:\n\n", durationText(since),
                                rfc3339Local(last), buildNameText);
  for (const auto& t : platform::AllThreadStacks()) {
    out += fmt::format("thread {} \"{}\" [{}{}]:\n", t.tid, t.name, t.state, t.self ? ", the freeze watch" : "");
    if (t.answered) {
      out += describeStack(t.pcs.data(), static_cast<int>(t.pcs.size()));
    } else {
      out += "  (the thread did not give its stack)\n";
    }
    out += '\n';
  }
  return out;
}

std::string memoryLine() {
  auto heap = platform::HeapStats();
  auto mem = platform::ProcessMemory();
  return fmt::format("memory: heap {} MB in use, {} MB from the system, {} threads, {} MB resident",
                     heap.inUse / MiB, heap.fromSystem / MiB, platform::ThreadCount(), mem.working / MiB);
}

problemLog& problems() {
  // Never destroyed: the freeze watch and other threads may use it during exit.
  static problemLog* p = new problemLog();
  return *p;
}

void logOnceLine(std::string_view key, std::string line) {
  if (auto l = problems().once(problemClock::now(), key, std::move(line))) logLine(*l);
}

void logWatch(Game& g) {
  const char* name = g.current ? g.current->typeName() : "";
  watchLines l = problems().watch(problemClock::now(), name, g.w, g.h);
  if (l.screen) logLine(*l.screen);
  if (l.slow) logLine(*l.slow);
  if (l.memoryDue) logLine(memoryLine());
}

void startFreezeWatch(const std::string& dir) {
  // The thread outlives this call, so it keeps its own copy of dir.
  std::thread([dir] {
    for (;;) {
      std::this_thread::sleep_for(freezeCheckEvery);
      problems().checkFreeze(problemClock::now(), dir);
    }
  }).detach();
}

}  // namespace qm::desk
