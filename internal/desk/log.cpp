/*
 * Writes stamped log lines to standard error and remembers the keeper's folder. One mutex guards
 * both the stream writes and the folder name.
 */
#include "internal/desk/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include <fmt/core.h>

namespace qm::desk {
namespace {

// One lock for the whole line so that lines from several threads never mix.
std::mutex logMu;
std::string dir;

}  // namespace

std::string logStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills our own tm, so threads don't share a buffer.
  localtime_r(&now, &tm);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void logLine(std::string_view text) {
  std::string line = logStamp();
  line += ' ';
  line += text;
  // back is valid even for empty text, since the stamp and space come first.
  if (line.back() != '\n') line += '\n';
  // Locked after formatting, so other threads wait just for the write.
  std::lock_guard lock(logMu);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void startKeeper(const std::string& d) {
  std::lock_guard lock(logMu);
  dir = d;
}

std::string keeperDir() {
  std::lock_guard lock(logMu);
  return dir;
}

void flushKeeper() {
  std::lock_guard lock(logMu);
  std::fflush(stderr);
}

}  // namespace qm::desk
