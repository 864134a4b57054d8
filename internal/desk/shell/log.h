// The process-wide log and the log keeper. Every line is prefixed with the
// local date and time and goes, with its secrets removed, to standard error
// and to the keeper, which holds the lines of the last minutes in memory and
// rewrites "applog-current.txt" in its folder every five seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "internal/lang/printf.h"

namespace qm::desk {

// Writes one line (a missing final newline is added). Any thread.
void logLine(std::string_view text);

// logLine of the format filled with typed arguments (the one safe formatter).
template <class... A>
void logf(std::string_view format, const A&... a) {
  logLine(lang::Format(format, a...));
}

// The local time in the log's prefix form, "2006/01/02 15:04:05".
std::string logStamp();

// ---- secrets ----

// The text with the values of bearer tokens, passwords, tokens, secrets,
// credentials, tickets, API keys, authorization headers, two-factor and
// recovery codes and cookies replaced by "[removed]"; the names stay.
std::string scrubLine(std::string_view text);

// The end of text in at most max bytes, starting at a whole line, after the
// line "(the oldest lines were left out)" when anything was cut.
std::string tailText(std::string_view text, size_t max);

// ---- the log keeper ----

using logClock = std::chrono::system_clock;

inline constexpr auto keepFor = std::chrono::seconds(360);   // lines held
inline constexpr size_t keepLines = 4000;                    // at most
inline constexpr auto writeFor = std::chrono::seconds(300);  // lines written
inline constexpr size_t writeMax = 81920;                    // bytes written
inline constexpr auto flushEvery = std::chrono::seconds(5);

inline constexpr const char* currentLogName = "applog-current.txt";
inline constexpr const char* previousLogName = "applog-previous.txt";
inline constexpr const char* crashLogName = "applog-crash.txt";
inline constexpr const char* previousCrashLogName = "applog-crash-previous.txt";

struct keptLine {
  logClock::time_point at;  // when the keeper received it
  std::string text;         // scrubbed, without its newline
};

class logKeeper {
 public:
  explicit logKeeper(std::string dir, std::FILE* out = stderr) : dir(std::move(dir)), out(out) {}

  // Takes log output: every line of bytes (trailing newlines dropped, an
  // empty message being one empty line) is scrubbed and held with one time.
  void Write(std::string_view bytes, logClock::time_point now = logClock::now());
  // The text a flush at now writes: the lines of the last five minutes,
  // each after its UTC time of day and two blanks, cut to writeMax bytes.
  std::string recent(logClock::time_point now = logClock::now()) const;
  // Writes "applog-current.txt" (through a temporary file and a rename) when
  // lines arrived since the last flush. A failed write keeps the old file.
  void flush(logClock::time_point now = logClock::now());
  // Makes the next flush write even without new lines.
  void markDirty();
  // Runs forever, flushing every flushEvery.
  [[noreturn]] void flushLoop();

  const std::string& directory() const { return dir; }
  std::FILE* destination() const { return out; }
  size_t held() const;

  // Stores lines that are already scrubbed (the process-wide log scrubs
  // once for both of its outputs).
  void store(std::string_view bytes, logClock::time_point now, bool scrubbed);

 private:
  mutable std::mutex mu;  // lines and dirty
  std::deque<keptLine> lines;
  bool dirty = false;
  std::string dir;
  std::FILE* out;
  std::mutex fileMu;  // one flush writes the temporary file at a time
};

// Starts the keeper once per process for the folder dir (empty: the default
// state directory); later calls change nothing. Rotates the previous run's
// file and crash report, starts the flusher and the freeze watch.
void startKeeper(const std::string& dir);
// The keeper's folder (empty before startKeeper).
std::string keeperDir();
// Writes out every line logged so far (the keeper's file and standard error).
void flushKeeper();
// The two texts of a feedback report's log upload: this run's recent lines,
// and the earlier runs' files younger than 48 hours, each after its
// description. Both empty without a keeper.
std::pair<std::string, std::string> gameLogs();
// gameLogs for a given keeper and time (for tests).
std::pair<std::string, std::string> gameLogsOf(logKeeper& k, logClock::time_point now);

// Rotates "applog-crash.txt" of dir to "applog-crash-previous.txt" when it is
// not empty, opens a fresh one (mode 0600) and makes it the destination of
// the crash report of a fatal signal or an unhandled fault.
void keepCrashOutput(const std::string& dir);

// ---- files ----

// Writes data to path whole or not at all (platform::WriteFileAtomic: a
// fresh temporary file made with the mode given, synced and renamed).
// Returns an empty text, or the error's text.
std::string writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);

}  // namespace qm::desk
