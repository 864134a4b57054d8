/*
 * Reads the machine's and the process's figures from /proc, /sys, /etc and a few system calls, and
 * collects thread stacks by signal. The text figures go through readText and then field or
 * kbField, so a missing file becomes an empty string and finally an empty or zero result. For
 * stacks, AllThreadStacks signals one thread at a time and onStackSignal writes into one shared
 * buffer; the atomic asked says which side owns that buffer, and askMu keeps two callers from
 * using it at once.
 */
#include <dirent.h>
#include <execinfo.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/core.h>

#include "platform/sysinfo.h"

namespace qm::platform {
namespace {

std::string readText(const std::string& path, size_t max = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The buffer is sized by max and not by the file, because /proc files report a size of zero.
  // Text beyond max is cut off, and gcount trims the string to what was really read.
  std::string s(max, '\0');
  in.read(s.data(), static_cast<std::streamsize>(max));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n\"'");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\"'");
  return s.substr(b, e - b + 1);
}

// The value after "key<sep>" on the first line that starts with key.
std::string field(const std::string& text, const std::string& key, char sep) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    auto at = line.find(sep, key.size());
    if (at == std::string::npos) continue;
    // Only blanks may stand between the key and the separator.
    if (line.find_first_not_of(" \t", key.size()) != at) continue;
    return trim(line.substr(at + 1));
  }
  return {};
}

// A "Key:   123 kB" figure of /proc, in bytes.
uint64_t kbField(const std::string& text, const std::string& key) {
  std::string v = field(text, key, ':');
  if (v.empty()) return 0;
  // strtoull stops at the blank before the unit, so "16 kB" gives 16 * 1024 = 16384.
  return std::strtoull(v.c_str(), nullptr, 10) * 1024;
}

// Vendor and device names of a PCI id from the system's id list, when present.
std::string pciName(const std::string& vendor, const std::string& device) {
  // The list has vendors at the line start, their devices after one tab and subsystems after two.
  // Ids are compared as text, so the caller passes them in lower case. A known vendor with an
  // unknown device gives the vendor's name alone; the second list is tried only when the first
  // lacks the vendor.
  for (const char* p : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    std::ifstream in(p);
    if (!in) continue;
    std::string line, vendorName;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] != '\t') {
        if (!vendorName.empty()) break;  // past the vendor's devices
        if (line.rfind(vendor + "  ", 0) == 0) vendorName = line.substr(vendor.size() + 2);
        continue;
      }
      if (!vendorName.empty() && line.size() > 1 && line[1] != '\t' && line.rfind("\t" + device + "  ", 0) == 0) {
        return vendorName + " " + line.substr(device.size() + 3);
      }
    }
    if (!vendorName.empty()) return vendorName;
  }
  return {};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<long> threadIDs() {
  std::vector<long> ids;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return ids;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long id = std::strtol(e->d_name, &end, 10);
    // Drops "." and "..", which are not numbers through to their end.
    if (end && *end == '\0' && id > 0) ids.push_back(id);
  }
  ::closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string threadState(long tid) {
  std::string stat = readText(fmt::format("/proc/self/task/{}/stat", tid), 4096);
  // The thread's name stands in parentheses and may itself hold blanks or ")", so the last ")" is
  // sought: in "7 (a) b) S 1" the state is the "S" two places after it.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return "unknown";
  switch (stat[close + 2]) {
    case 'R': return "running";
    case 'S': return "sleeping";
    case 'D': return "waiting for the disk";
    case 'T': return "stopped";
    case 't': return "stopped by a tracer";
    case 'Z': return "ended";
  }
  return "unknown";
}

// ---- asking a thread for its stack ----
// One request at a time: `asked` holds the thread id asked, then one of the
// marks below. The asked thread's handler claims the request before it
// writes, so a handler that comes after the asker gave up writes nothing.
constexpr long markIdle = 0, markWriting = -1, markDone = -2;
constexpr int maxFrames = 64;
std::atomic<long> asked{markIdle};
void* askedPcs[maxFrames];
std::atomic<int> askedN{0};
std::mutex askMu;

int stackSignal() { return SIGRTMIN + 6; }

void onStackSignal(int) {
  long self = static_cast<long>(::syscall(SYS_gettid));
  long expect = self;
  // Thread ids are positive and the marks are not, so the exchange succeeds only while this very
  // thread is being asked. The count is stored before markDone, so an asker that sees the mark
  // finds count and frames complete.
  if (!asked.compare_exchange_strong(expect, markWriting)) return;
  askedN.store(::backtrace(askedPcs, maxFrames));
  asked.store(markDone);
}

bool installStackSignal() {
  // backtrace loads its unwinder on first use; not inside a signal handler.
  void* warm[2];
  ::backtrace(warm, 2);
  struct sigaction sa{};
  sa.sa_handler = onStackSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(stackSignal(), &sa, nullptr) == 0;
}

}  // namespace

std::string OSDescription() {
  std::string pretty = field(readText("/etc/os-release", 65536), "PRETTY_NAME", '=');
  utsname u{};
  std::string kernel;
  if (::uname(&u) == 0) kernel = u.release;
  if (pretty.empty()) pretty = "Linux";
  std::string out = pretty;
  if (!kernel.empty()) out += ", kernel " + kernel;
  // Tells the width of this program, not of the kernel: a 32-bit build says 32-bit on a 64-bit
  // system too.
  out += sizeof(void*) == 8 ? ", 64-bit" : ", 32-bit";
  return out;
}

std::string ProcessorName() {
  std::string info = readText("/proc/cpuinfo");
  for (const char* key : {"model name", "Model", "Hardware", "cpu model"}) {
    std::string v = field(info, key, ':');
    if (!v.empty()) return v;
  }
  return {};
}

std::string DisplayAdapter() {
  for (int n = 0; n < 8; ++n) {
    std::string dev = fmt::format("/sys/class/drm/card{}/device/", n);
    std::string uevent = readText(dev + "uevent", 65536);
    if (uevent.empty()) continue;
    std::string driver = field(uevent, "DRIVER", '=');
    std::string id = lower(field(uevent, "PCI_ID", '='));
    std::string desc;
    if (auto colon = id.find(':'); colon != std::string::npos) {
      desc = pciName(id.substr(0, colon), id.substr(colon + 1));
      // Without an id list the raw id stands in, as in "PCI 8086:a780"; an adapter without a PCI
      // id is described by its driver's name below.
      if (desc.empty()) desc = "PCI " + id;
    }
    if (desc.empty()) desc = driver;
    if (desc.empty()) continue;
    if (!driver.empty()) {
      std::string version = trim(readText("/sys/module/" + driver + "/version", 256));
      desc += ", driver " + driver;
      if (!version.empty()) desc += " " + version;
    }
    return desc;
  }
  return {};
}

MemoryStatus SystemMemory() {
  std::string info = readText("/proc/meminfo");
  return {kbField(info, "MemTotal"), kbField(info, "MemAvailable")};
}

ProcessMemoryInfo ProcessMemory() {
  std::string status = readText("/proc/self/status");
  return {kbField(status, "VmRSS"), kbField(status, "VmHWM")};
}

HeapInfo HeapStats() {
  struct mallinfo2 mi = ::mallinfo2();
  // Blocks mapped on their own (hblkhd) are counted in neither uordblks nor arena, so they are
  // added to both sums.
  return {mi.uordblks + mi.hblkhd, mi.arena + mi.hblkhd};
}

void ReleaseFreeHeap() {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator keeps its own
  ::malloc_trim(0);
#endif
}

void ShareOneHeap() {
#if !defined(__SANITIZE_ADDRESS__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

std::optional<std::chrono::nanoseconds> ProcessCPUTime() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

int LogicalCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask respects a limit set on the process. The fallback may report 0 for unknown,
  // hence the floor of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

int ThreadCount() { return std::max<int>(1, static_cast<int>(threadIDs().size())); }

std::vector<ThreadStack> AllThreadStacks(std::chrono::milliseconds wait) {
  static bool installed = installStackSignal();
  std::lock_guard lock(askMu);
  long self = static_cast<long>(::syscall(SYS_gettid));
  pid_t pid = ::getpid();
  std::vector<long> ids = threadIDs();
  if (std::find(ids.begin(), ids.end(), self) == ids.end()) ids.insert(ids.begin(), self);
  std::vector<ThreadStack> out;
  for (long tid : ids) {
    ThreadStack t;
    t.tid = tid;
    t.name = trim(readText(fmt::format("/proc/self/task/{}/comm", tid), 256));
    t.state = threadState(tid);
    if (tid == self) {
      t.self = true;
      t.state = "running";
      void* pcs[maxFrames];
      int n = ::backtrace(pcs, maxFrames);
      t.pcs.assign(pcs, pcs + n);
      t.answered = true;
      out.push_back(std::move(t));
      continue;
    }
    if (!installed) {
      out.push_back(std::move(t));
      continue;
    }
    asked.store(tid);
    bool sent = ::syscall(SYS_tgkill, pid, tid, stackSignal()) == 0;
    // The bound applies to each thread, not to the whole call: four silent threads at 250 ms take
    // about a second.
    auto until = std::chrono::steady_clock::now() + wait;
    while (sent && asked.load() != markDone && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taking the request back succeeds only if the handler has not claimed it, also when the
    // signal could not be sent. If it fails, the handler is writing or done, and the buffer must
    // not be read or reused before markDone, even past the time limit.
    long expect = tid;
    if (asked.compare_exchange_strong(expect, markIdle)) {
      // Gave up before the thread claimed the request.
    } else {
      while (asked.load() != markDone) std::this_thread::yield();
      int n = askedN.load();
      t.pcs.assign(askedPcs, askedPcs + n);
      t.answered = true;
      asked.store(markIdle);
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace qm::platform
