// The problem log: problem lines rate-limited by kind (logOnce), the frame
// watch that the frame loop runs first in every update tick (logWatch), and
// the freeze watch that writes "applog-hang.txt" with every thread's stack
// when no frame came for twenty seconds.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/lang/printf.h"

namespace qm::desk {

struct Game;

using problemClock = std::chrono::system_clock;

inline constexpr auto repeatWindow = std::chrono::seconds(10);
inline constexpr size_t problemKeys = 200;
inline constexpr auto memoryEvery = std::chrono::seconds(30);
inline constexpr auto freezeCheckEvery = std::chrono::seconds(5);
inline constexpr auto freezeAfter = std::chrono::seconds(20);
inline constexpr const char* hangLogName = "applog-hang.txt";

// What one frame-watch step has to log.
struct watchLines {
  std::optional<std::string> screen;  // "screen: ..." when the scene changed
  std::optional<std::string> slow;    // the slow-frame line, already rate-limited
  bool memoryDue = false;
};

class problemLog {
 public:
  // The line to log for key at now, with the repeat note when lines were
  // held back since the last one; none when the key was written less than
  // repeatWindow ago (the line is then counted as held back).
  std::optional<std::string> once(problemClock::time_point now, std::string_view key, std::string line);
  // One frame-watch step at now on the scene named scene of a w × h screen.
  watchLines watch(problemClock::time_point now, std::string_view scene, int w, int h);
  // One freeze-watch check at now; writes the hang file into dir when no
  // frame came for freezeAfter, once per freeze. Returns whether it wrote.
  bool checkFreeze(problemClock::time_point now, const std::string& dir);
  // The time of the last frame (the zero time before the first).
  problemClock::time_point lastFrameAt() const;

 private:
  mutable std::mutex mu;
  std::optional<std::map<std::string, problemClock::time_point, std::less<>>> last;
  std::map<std::string, int, std::less<>> skipped;
  problemClock::time_point lastFrame{};
  problemClock::time_point lastMem{};
  std::string scene;
  bool hangWritten = false;  // the freeze watch's flag; only its own thread uses it
};

// The one problem log of the process.
problemLog& problems();

// Logs the formatted line unless a line with the same key was written less
// than 10 s ago; the next written line of the key tells how many were held back.
void logOnceLine(std::string_view key, std::string line);
template <class... A>
void logOnce(std::string_view key, std::string_view format, const A&... a) {
  logOnceLine(key, lang::Format(format, a...));
}

// The frame watch: notes the frame, logs screen changes, slow frames and the
// memory figures every 30 s. The first step of every update tick.
void logWatch(Game& g);

// The memory line: "memory: heap N MB in use, N MB from the system, N
// threads, N MB resident".
std::string memoryLine();

// The text of the hang file for a freeze noticed at now whose last frame was
// at last: the header and every thread's stack.
std::string hangReport(problemClock::time_point now, problemClock::time_point last);

// Starts the freeze watch on a thread of its own, writing into dir.
void startFreezeWatch(const std::string& dir);

// A duration in whole seconds as hours, minutes and seconds with unit
// letters: "25s", "1m5s", "2h0m3s".
std::string durationText(std::chrono::seconds d);

}  // namespace qm::desk
