#include "internal/desk/shell/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/core.h>
#include <re2/re2.h>

#include "core/auth/statedir.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/panic.h"
#include "internal/desk/shell/problem.h"
#include "platform/atomic_file.h"
#include "platform/seal.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

// One lock for the whole line so that lines from several threads never mix.
std::mutex logMu;
// The one keeper; set once by startKeeper and never freed, so that threads
// still logging while the process ends never see it go away.
std::atomic<logKeeper*> keeper{nullptr};

// The expressions live for the whole process (never destroyed, so a thread
// that logs during exit still finds them).
// The names whose values are secrets: each may end a longer name
// (csrf_token), never be followed by another letter (tokens).
#define QM_SECRET_NAMES                                                                        \
  "password|passwd|token|secret|authorization|api[_-]?key|credential|ticket"                 \
  "|(?:x-)?google[_-]?confirm"                                                               \
  "|(?:recovery|backup|totp|otp|2fa|mfa|two[_-]?factor|auth|verification|reset|confirm)[_ -]?codes?"
// Names that are secrets only as a whole name: "code" but not error_code;
// a session id or an OAuth state in an address ("session=", "sid=", "state=").
#define QM_BARE_NAMES "codes?|otp|reset|session|sid|state"

// A secret name with what may follow it before the separator: inside quotes
// (a member name) any longer name holds the secret (password_confirm); bare,
// only a longer name joined by _ or - does, so that "tokens: 3" stays.
#define QM_SECRET_NAME "(?:" QM_SECRET_NAMES ")(?:[\\w-]*[\"']|(?:[_-][\\w-]*)?)"
#define QM_QUOTED_NAME(q) "(?:" QM_SECRET_NAME "|[\"'](?:" QM_BARE_NAMES ")[\"'])\\s*[=:]\\s*" q

// The expressions live for the whole process (never destroyed, so a thread
// that logs during exit still finds them).
struct scrubbers {
  RE2 json;
  RE2 single;
  RE2 list;
  RE2 bearer;
  RE2 secret;
  RE2 cookie;
  scrubbers()
      : // A quoted value loses all of it, blanks included: a JSON member, or
        // name="two words" in a message.
        json("(?i)(" QM_QUOTED_NAME("\"") ")(?:[^\"\\\\]|\\\\.)*"),
        single("(?i)(" QM_QUOTED_NAME("'") ")(?:[^'\\\\]|\\\\.)*"),
        // A JSON list of secrets (recovery codes) loses all its members.
        list("(?i)(" QM_QUOTED_NAME("\\[") ")[^\\]]*"),
        bearer(R"((?i)(bearer\s+)[^\s"',;}]+)"),
        // The name and its separators stay; the value goes. An authorization's
        // scheme stays too, so that a Basic credential goes as a Bearer one does.
        secret("(?i)(bearer\\s+"
               "|authorization[\"'=: ]+(?:(?:bearer|basic)\\s+)?"
               "|" QM_SECRET_NAME "[\"'=: ]+"
               // A bare code only as a whole name (not error_code).
               "|(?:^|[?&\"' ])(?:" QM_BARE_NAMES ")(?:=|\"\\s*:\\s*\"?|'\\s*:\\s*'?))"
               "[^\\s\"',;}]+"),
        // A cookie header's value is a list of "name=value" pairs: all of it goes.
        cookie(R"((?i)((?:set-)?cookie["']?\s*[:=]\s*["']?)[^"'\r\n}]+)") {}
};
#undef QM_QUOTED_NAME
#undef QM_SECRET_NAME
#undef QM_SECRET_NAMES
#undef QM_BARE_NAMES

const scrubbers& scrub() {
  static const scrubbers* s = new scrubbers();
  return *s;
}

std::string utcClock(logClock::time_point t) {
  std::time_t tt = logClock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string readFile(const fs::path& p, bool* ok = nullptr) {
  std::ifstream in(p, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr std::string_view leftOut = "(the oldest lines were left out)\n";

}  // namespace

std::string logStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string scrubLine(std::string_view text) {
  const scrubbers& s = scrub();
  std::string out(text);
  RE2::GlobalReplace(&out, s.json, "\\1[removed]");
  RE2::GlobalReplace(&out, s.single, "\\1[removed]");
  RE2::GlobalReplace(&out, s.list, "\\1[removed]");
  RE2::GlobalReplace(&out, s.bearer, "\\1[removed]");
  RE2::GlobalReplace(&out, s.secret, "\\1[removed]");
  RE2::GlobalReplace(&out, s.cookie, "\\1[removed]");
  return out;
}

std::string tailText(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  // The marker counts against max, so the result never exceeds it.
  size_t room = max > leftOut.size() ? max - leftOut.size() : 0;
  std::string_view tail = text.substr(text.size() - room);
  if (auto nl = tail.find('\n'); nl != std::string_view::npos) {
    tail.remove_prefix(nl + 1);
  } else {
    // No whole line: at least do not start inside a UTF-8 sequence.
    while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) tail.remove_prefix(1);
  }
  if (room == 0) return std::string(text.substr(text.size() - max));
  std::string out(leftOut);
  out += tail;
  return out;
}

// ---- files ----

std::string writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  auto r = platform::WriteFileAtomic(path, data, mode);
  return r ? std::string() : r.error();
}

// ---- the keeper ----

void logKeeper::Write(std::string_view bytes, logClock::time_point now) { store(bytes, now, false); }

void logKeeper::store(std::string_view bytes, logClock::time_point now, bool scrubbed) {
  while (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  std::deque<keptLine> add;
  for (;;) {
    size_t nl = bytes.find('\n');
    std::string_view piece = bytes.substr(0, nl);
    add.push_back({now, scrubbed ? std::string(piece) : scrubLine(piece)});
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  std::lock_guard lock(mu);
  for (auto& l : add) lines.push_back(std::move(l));
  while (!lines.empty() && (lines.front().at < now - keepFor || lines.size() > keepLines)) lines.pop_front();
  dirty = true;
}

std::string logKeeper::recent(logClock::time_point now) const {
  std::string out;
  {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.at < now - writeFor) continue;
      out += utcClock(l.at);
      out += "  ";
      out += l.text;
      out += '\n';
    }
  }
  return tailText(out, writeMax);
}

void logKeeper::flush(logClock::time_point now) {
  {
    std::lock_guard lock(mu);
    if (!dirty) return;
    dirty = false;
  }
  // The text is taken under the file lock, so that of two overlapping
  // flushes the later text is the one that stays.
  std::lock_guard files(fileMu);
  std::string text = recent(now);
  (void)writeFileAtomic((fs::path(dir) / currentLogName).string(), text, 0600);
}

void logKeeper::markDirty() {
  std::lock_guard lock(mu);
  dirty = true;
}

size_t logKeeper::held() const {
  std::lock_guard lock(mu);
  return lines.size();
}

void logKeeper::flushLoop() {
  for (;;) {
    std::this_thread::sleep_for(flushEvery);
    flush();
  }
}

// ---- the process-wide log ----

void logLine(std::string_view text) {
  std::string line = logStamp();
  line += ' ';
  // Secrets are removed once, before the line reaches either output.
  line += scrubLine(text);
  if (line.back() != '\n') line += '\n';
  auto now = logClock::now();
  std::lock_guard lock(logMu);
  logKeeper* k = keeper.load();
  std::FILE* out = k ? k->destination() : stderr;
  // A windowed process may have no usable standard error; the keeper gets
  // the line all the same.
  std::fwrite(line.data(), 1, line.size(), out);
  if (k) k->store(line, now, true);
}

namespace {

// The last run's log becomes the previous one. A rename replaces it at once
// and whole, without copying it or waiting for the disk, so the start does not
// wait on it; only a current log that is not a plain file is copied.
void rotateLastLog(const std::string& dir) {
  const fs::path cur = fs::path(dir) / currentLogName, prev = fs::path(dir) / previousLogName;
  std::error_code ec;
  const auto st = fs::symlink_status(cur, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_regular_file(st)) {
    if (fs::file_size(cur, ec) == 0 || ec) return;
    ::chmod(cur.c_str(), 0600);
    fs::rename(cur, prev, ec);
    if (!ec) return;
  }
  bool ok = false;
  std::string last = readFile(cur, &ok);
  if (ok && !last.empty()) (void)writeFileAtomic(prev.string(), last, 0600);
}

}  // namespace

void startKeeper(const std::string& d) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::string dir = auth::StateDir(d);
    // The log's files go only into a folder that is the user's own.
    if (auto made = platform::MakePrivateDir(dir); !made) {
      std::fprintf(stderr, "log: %s; the log stays on standard error\n", made.error().c_str());
      return;
    }
    rotateLastLog(dir);
    auto* k = new logKeeper(dir, stderr);
    {
      std::lock_guard lock(logMu);
      keeper.store(k);
    }
    keepCrashOutput(dir);
    logf("log keeper started: %s", buildNameText);
    std::thread([k] { k->flushLoop(); }).detach();
    startFreezeWatch(dir);
  });
}

std::string keeperDir() {
  logKeeper* k = keeper.load();
  return k ? k->directory() : std::string();
}

void flushKeeper() {
  {
    std::lock_guard lock(logMu);
    std::fflush(stderr);
  }
  if (logKeeper* k = keeper.load()) {
    k->markDirty();
    k->flush();
  }
}

// ---- crash output ----

void keepCrashOutput(const std::string& dir) {
  fs::path crash = fs::path(dir) / crashLogName;
  std::error_code ec;
  auto size = fs::file_size(crash, ec);
  if (!ec && size > 0) {
    fs::path prev = fs::path(dir) / previousCrashLogName;
    fs::remove(prev, ec);
    fs::rename(crash, prev, ec);
  }
  int fd = ::open(crash.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  setCrashOutput(fd);
}

// ---- feedback texts ----

std::pair<std::string, std::string> gameLogsOf(logKeeper& k, logClock::time_point now) {
  k.flush(now);
  std::string thisRun = k.recent(now);
  static constexpr std::pair<const char*, const char*> earlier[] = {
      {previousLogName, "the last minutes of the run before"},
      {previousCrashLogName, "what the game's runtime wrote when the run before ended in a crash"},
      {"java-crash.txt", "a crash of the phone app"},
      {"last-exit.txt", "why the phone last ended the app"},
  };
  std::string before;
  for (const auto& [name, what] : earlier) {
    fs::path p = fs::path(k.directory()) / name;
    bool ok = false;
    std::string text = readFile(p, &ok);
    if (!ok || text.empty()) continue;
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) {
      auto modified = logClock::from_time_t(st.st_mtim.tv_sec);
      if (now - modified > std::chrono::hours(48)) continue;
    }
    before += fmt::format("--- {} ---\n{}\n", what, scrubLine(tailText(text, writeMax)));
  }
  return {thisRun, before};
}

std::pair<std::string, std::string> gameLogs() {
  logKeeper* k = keeper.load();
  if (!k) return {};
  return gameLogsOf(*k, logClock::now());
}

}  // namespace qm::desk
