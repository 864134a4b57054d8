// The process-wide log: one line per call, prefixed with the local date and
// time. Lines go to standard error; the log keeper's files are kept in the
// folder given to startKeeper.
#pragma once

#include <string>
#include <string_view>

#include "internal/lang/printf.h"

namespace qm::desk {

// Writes one line (a missing final newline is added). Any thread.
void logLine(std::string_view text);

// logLine of the format filled with typed arguments (the one safe formatter).
template <class... A>
void logf(std::string_view format, const A&... a) {
  logLine(lang::Format(format, a...));
}

// Starts the log keeper for the folder dir; called before anything logs.
void startKeeper(const std::string& dir);
// The folder given to startKeeper (empty before it).
std::string keeperDir();
// Makes sure every line logged so far has been written out.
void flushKeeper();

// The local time in the log's prefix form, "2006/01/02 15:04:05".
std::string logStamp();

}  // namespace qm::desk
