#include "internal/desk/shell/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/statedir.h"
#include "core/jsontext/parse.h"
#include "internal/desk/shell/log.h"
#include "platform/seal.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr const char* kFileName = "settings.json";
constexpr const char* kBrokenSuffix = ".broken";
// A settings file is a few kilobytes; anything this large is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

enum omission { always, omitEmpty };

// ---- reading one value; false leaves the destination as it was -------------

bool readValue(const json& v, std::string& d) {
  if (!v.is_string()) return false;
  d = v.get<std::string>();
  return true;
}
bool readValue(const json& v, bool& d) {
  if (!v.is_boolean()) return false;
  d = v.get<bool>();
  return true;
}
bool readValue(const json& v, int& d) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    d = static_cast<int>(u);
    return true;
  }
  auto i = v.get<int64_t>();
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
  d = static_cast<int>(i);
  return true;
}
bool readValue(const json& v, uint64_t& d) {
  if (v.is_number_unsigned()) {
    d = v.get<uint64_t>();
    return true;
  }
  if (v.is_number_integer() && v.get<int64_t>() >= 0) {
    d = static_cast<uint64_t>(v.get<int64_t>());
    return true;
  }
  return false;
}
bool readValue(const json& v, int64_t& d) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    d = static_cast<int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  d = v.get<int64_t>();
  return true;
}
bool readValue(const json& v, double& d) {
  if (!v.is_number()) return false;
  d = v.get<double>();
  return true;
}
bool readValue(const json& v, overlayPref& d) {
  if (!v.is_object()) return false;
  overlayPref o;
  if (auto it = v.find("off"); it != v.end()) readValue(*it, o.Off);
  if (auto it = v.find("colour"); it != v.end()) readValue(*it, o.Colour);
  d = std::move(o);
  return true;
}
bool readValue(const json& v, winPref& d) {
  if (!v.is_object()) return false;
  winPref w;
  const std::pair<const char*, double*> nums[] = {{"ox", &w.OX}, {"oy", &w.OY}, {"w", &w.W}, {"h", &w.H}};
  for (auto [key, dst] : nums)
    if (auto it = v.find(key); it != v.end()) readValue(*it, *dst);
  if (auto it = v.find("max"); it != v.end()) readValue(*it, w.Max);
  d = w;
  return true;
}
bool readValue(const json& v, textList& d) {
  if (!v.is_array()) return false;
  textList out;
  for (const auto& e : v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  d = std::move(out);
  return true;
}
// Maps are read entry by entry: one bad entry does not cost the others.
template <class V>
bool readValue(const json& v, std::map<std::string, V>& d) {
  if (!v.is_object()) return false;
  std::map<std::string, V> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    V e{};
    if (readValue(it.value(), e)) out.emplace(it.key(), std::move(e));
  }
  d = std::move(out);
  return true;
}

// ---- writing one value --------------------------------------------------------

template <class V>
bool emptyValue(const V& v) {
  if constexpr (std::is_arithmetic_v<V>) return v == V{};
  else return v.empty();
}

ojson toJson(const std::string& v) { return v; }
ojson toJson(bool v) { return v; }
ojson toJson(int v) { return v; }
ojson toJson(uint64_t v) { return v; }
ojson toJson(int64_t v) { return v; }
ojson toJson(double v) { return v; }
ojson toJson(const textList& v) { return v; }
ojson toJson(const overlayPref& v) {
  ojson o = ojson::object();
  if (v.Off) o["off"] = true;
  if (!v.Colour.empty()) o["colour"] = v.Colour;
  return o;
}
ojson toJson(const winPref& v) {
  ojson o = ojson::object();
  const std::pair<const char*, double> nums[] = {{"ox", v.OX}, {"oy", v.OY}, {"w", v.W}, {"h", v.H}};
  for (auto [key, val] : nums)
    if (val != 0) o[key] = val;
  if (v.Max) o["max"] = true;
  return o;
}
template <class V>
ojson toJson(const std::map<std::string, V>& m) {
  ojson o = ojson::object();
  for (const auto& [k, v] : m) o[k] = toJson(v);
  return o;
}

const std::set<std::string>& knownKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> s;
#define QM_PREFS_KEY(type, member, key, omit, def) s.insert(key);
    QM_PREFS_FIELDS(QM_PREFS_KEY)
#undef QM_PREFS_KEY
    return s;
  }();
  return keys;
}

// One log line per distinct problem, so that a reader on every frame does not
// flood the log with the same complaint.
void logProblem(const std::string& text) {
  static std::mutex mu;
  static std::string last;
  {
    std::lock_guard lock(mu);
    if (last == text) return;
    last = text;
  }
  logLine(text);
}

void decode(const json& j, prefs& p) {
#define QM_PREFS_READ(type, member, key, omit, def) \
  if (auto it = j.find(key); it != j.end()) readValue(*it, p.member);
  QM_PREFS_FIELDS(QM_PREFS_READ)
#undef QM_PREFS_READ
  json extra = json::object();
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!knownKeys().contains(it.key())) extra[it.key()] = it.value();
  if (!extra.empty()) p.unknownKeys = extra.dump();
}

std::string encode(const prefs& p) {
  ojson o = ojson::object();
#define QM_PREFS_WRITE(type, member, key, omit, def) \
  if (omit == always || !emptyValue(p.member)) o[key] = toJson(p.member);
  QM_PREFS_FIELDS(QM_PREFS_WRITE)
#undef QM_PREFS_WRITE
  if (!p.unknownKeys.empty()) {
    ojson extra = ojson::parse(p.unknownKeys, nullptr, false);
    if (extra.is_object())
      for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!o.contains(it.key())) o[it.key()] = it.value();
  }
  // Invalid UTF-8 in a text (a name from a server) is replaced rather than
  // making the whole record unwritable.
  return o.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// Makes the rename itself durable; a failure here leaves a whole file anyway.
void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string prefsPath(const std::string& stateDir) {
  return (std::filesystem::path(auth::StateDir(stateDir)) / kFileName).string();
}

namespace {

// Why the settings file at path, which exists, cannot be read; empty when it
// is missing or can be read. Never blocks: a FIFO or device is not opened.
std::string unreadable(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? "" : ec.message();
  if (!std::filesystem::is_regular_file(st)) return "it is not a plain file";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  char c;
  ssize_t n = ::read(fd, &c, 1);
  std::string why = n < 0 ? std::strerror(errno) : "";
  ::close(fd);
  return why;
}

}  // namespace

namespace {

// The file alone, without the changes still waiting for the writer.
prefs loadFile(const std::string& stateDir) {
  prefs p;
  const std::string path = prefsPath(stateDir);
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory)
      logProblem("settings: " + path + " cannot be read (" + ec.message() + "); using the defaults");
    return p;
  }
  std::string text;
  bool readOK = false;
  if (size <= kMaxFileBytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    readOK = in.good() || in.eof();
    text = ss.str();
  }
  if (!readOK && size <= kMaxFileBytes) {
    logProblem("settings: " + path + " cannot be read; using the defaults");
    return p;
  }
  json j = size <= kMaxFileBytes ? jsontext::Parse(text) : json();
  if (j.is_discarded() || !j.is_object()) {
    // Keep the damaged file for the player (or support) instead of letting
    // the next save write the defaults over it.
    const std::string aside = path + kBrokenSuffix;
    std::filesystem::rename(path, aside, ec);
    logProblem("settings: " + path + " is not a settings file; using the defaults" +
               (ec ? std::string(" (it could not be moved aside: ") + ec.message() + ")"
                   : " (kept as " + aside + ")"));
    return p;
  }
  decode(j, p);
  if (p.View != "strategy") p.View = "isometric";
  return p;
}

}  // namespace

namespace {

// The failure the player was last told of; a save that succeeds forgets it,
// so that a failure that comes back is told again.
std::mutex toldMu;
std::string toldWhy;

void notSaved(const std::string& why) {
  const std::string line = "settings: not saved: " + why;
  logProblem(line);
  {
    std::lock_guard lock(toldMu);
    if (toldWhy == why) return;
    toldWhy = why;
  }
  if (prefsNotSaved) prefsNotSaved(why);
}

void saved() {
  std::lock_guard lock(toldMu);
  toldWhy.clear();
}

}  // namespace

namespace {

// Writes the record; the caller holds the writer's file lock.
void saveFile(const prefs& p, const std::string& stateDirCfg, bool& pushed) {
  pushed = false;
  const std::string dir = auth::StateDir(stateDirCfg);
  if (auto r = platform::MakePrivateDir(dir); !r) {
    notSaved(r.error());
    return;
  }
  // A file that exists but could not be read gave this record its defaults:
  // writing it would destroy the player's settings, which may be readable
  // again later. (A file that could not be parsed was moved aside on load.)
  const std::string path = prefsPath(stateDirCfg);
  if (std::string why = unreadable(path); !why.empty()) {
    notSaved(path + " cannot be read (" + why + "), so it is left as it is");
    return;
  }
  if (auto r = platform::WritePrivateFile(path, encode(p)); !r) {
    notSaved(r.error());
  } else {
    syncDir(dir);
    saved();
  }
  pushed = true;
}

// The one writer of changes handed over with savePrefsSoon: a thread of its
// own, started with the first change, that takes the changes in the order
// they came and writes each file's run of them in one save.
class prefsWriter {
 public:
  ~prefsWriter() {
    {
      std::lock_guard lk(mu_);
      ending_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void add(std::string dir, std::function<void(prefs&)> change) {
    {
      std::lock_guard lk(mu_);
      queue_.push_back({prefsPath(dir), std::move(dir), std::move(change)});
      if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    cv_.notify_one();
  }

  // The changes for this file that are not written yet, applied to p in order.
  void overlay(const std::string& path, prefs& p) {
    std::lock_guard lk(mu_);
    for (const auto& c : queue_)
      if (c.path == path) c(p);
  }

  void flush() {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return queue_.empty(); });
  }

  // Held for a whole load, change and save of the writer and for a save of
  // any other thread, so that neither writes over what the other just wrote.
  std::mutex fileMu;

 private:
  struct job {
    std::string path, dir;
    std::function<void(prefs&)> apply;
    void operator()(prefs& p) const { apply(p); }
  };

  void run() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;
      // The changes stay queued while they are written, so that a reader
      // meanwhile still sees them; new ones only join at the back.
      const std::string path = queue_.front().path, dir = queue_.front().dir;
      std::vector<job> batch;
      for (const auto& c : queue_) {
        if (c.path != path) break;
        batch.push_back(c);
      }
      lk.unlock();
      {
        std::lock_guard f(fileMu);
        prefs p = loadFile(dir);
        for (const auto& c : batch) c(p);
        bool pushed = false;
        saveFile(p, dir, pushed);  // the caller gave the mirror its record
      }
      lk.lock();
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
      idle_.notify_all();
    }
  }

  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;    // a change queued, or the end
  std::condition_variable idle_;  // a run of changes written
  std::deque<job> queue_;
  bool ending_ = false;
  std::thread worker_;
};

prefsWriter& writer() {
  static prefsWriter w;
  return w;
}

}  // namespace

prefs loadPrefs(const std::string& stateDir) {
  prefs p = loadFile(stateDir);
  writer().overlay(prefsPath(stateDir), p);
  return p;
}

void prefs::save(const std::string& stateDirCfg) const {
  bool pushed = false;
  {
    std::lock_guard f(writer().fileMu);
    saveFile(*this, stateDirCfg, pushed);
  }
  if (pushed && acctPush) acctPush(*this);
}

void savePrefsSoon(const std::string& stateDir, std::function<void(prefs&)> change) {
  if (!change) return;
  writer().add(stateDir, change);
  // The mirror hook belongs to the UI thread: it gets the record as it will
  // be written, now.
  if (acctPush) acctPush(loadPrefs(stateDir));
}

void flushPrefs() { writer().flush(); }

}  // namespace qm::desk
