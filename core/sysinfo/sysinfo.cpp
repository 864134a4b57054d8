#include "core/sysinfo/sysinfo.h"

#include <condition_variable>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "platform/sysinfo.h"

namespace qm::sysinfo {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = 1048576;

// Taken when the program's static data is set up, that is at process start.
const Clock::time_point started = Clock::now();
const int coresAtStart = platform::LogicalCPUs();

// What the operating system gives, in its own units.
struct raw {
  std::string os, cpu, gpu;
  uint64_t ramTotal = 0, ramFree = 0, gameWorking = 0, gamePeak = 0;
};

// The names of the system, processor and adapter do not change while the
// game runs, and reading them (the adapter's id list above all) is slow.
const raw& statics() {
  static const raw r = [] {
    raw s;
    s.os = platform::OSDescription();
    s.cpu = platform::ProcessorName();
    s.gpu = platform::DisplayAdapter();
    return s;
  }();
  return r;
}

int64_t mib(uint64_t bytes) { return static_cast<int64_t>(bytes / kMiB); }

// The process-wide sampler. The meter is declared before the thread, so at
// exit the thread is stopped and joined while the meter still exists.
cpuMeter meter;
std::mutex cpuMu;         // guards cpuRunning
bool cpuRunning = false;  // the sampler was started
std::jthread sampler;

template <class T>
void putIf(json& j, const char* key, const T& v, bool present) {
  if (present) j[key] = v;
}

template <class T>
void take(const json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) out = it->template get<std::string>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (it->is_number()) out = it->template get<double>();
  } else {
    // Whole numbers only: a real or a text is not a count.
    if (it->is_number_integer()) out = static_cast<T>(it->template get<int64_t>());
  }
}

}  // namespace

void to_json(json& j, const Specs& s) {
  j = json::object();
  putIf(j, "session_s", s.SessionS, s.SessionS != 0);
  putIf(j, "os", s.OS, !s.OS.empty());
  putIf(j, "cpu", s.CPU, !s.CPU.empty());
  putIf(j, "cores", s.Cores, s.Cores != 0);
  putIf(j, "cpu_pct", s.CPUPct, s.CPUPct != 0);
  putIf(j, "ram_total_mb", s.RAMTotalMB, s.RAMTotalMB != 0);
  putIf(j, "ram_free_mb", s.RAMFreeMB, s.RAMFreeMB != 0);
  putIf(j, "game_mb", s.GameMB, s.GameMB != 0);
  putIf(j, "game_peak_mb", s.PeakMB, s.PeakMB != 0);
  putIf(j, "heap_mb", s.HeapMB, s.HeapMB != 0);
  putIf(j, "gpu", s.GPU, !s.GPU.empty());
  putIf(j, "graphics", s.Graphics, !s.Graphics.empty());
  putIf(j, "gpu_images_mb", s.GPUImagesMB, s.GPUImagesMB != 0);
  putIf(j, "display", s.Display, !s.Display.empty());
  putIf(j, "fps", s.FPS, s.FPS != 0);
  putIf(j, "frame_ms", s.FrameMs, s.FrameMs != 0);
  putIf(j, "slow_ms", s.SlowMs, s.SlowMs != 0);
  putIf(j, "ping_ms", s.PingMs, s.PingMs != 0);
}

void from_json(const json& j, Specs& s) {
  s = Specs{};
  if (!j.is_object()) return;
  take(j, "session_s", s.SessionS);
  take(j, "os", s.OS);
  take(j, "cpu", s.CPU);
  take(j, "cores", s.Cores);
  take(j, "cpu_pct", s.CPUPct);
  take(j, "ram_total_mb", s.RAMTotalMB);
  take(j, "ram_free_mb", s.RAMFreeMB);
  take(j, "game_mb", s.GameMB);
  take(j, "game_peak_mb", s.PeakMB);
  take(j, "heap_mb", s.HeapMB);
  take(j, "gpu", s.GPU);
  take(j, "graphics", s.Graphics);
  take(j, "gpu_images_mb", s.GPUImagesMB);
  take(j, "display", s.Display);
  take(j, "fps", s.FPS);
  take(j, "frame_ms", s.FrameMs);
  take(j, "slow_ms", s.SlowMs);
  take(j, "ping_ms", s.PingMs);
}

Specs Collect() {
  raw r = statics();
  auto mem = platform::SystemMemory();
  auto own = platform::ProcessMemory();
  r.ramTotal = mem.total;
  r.ramFree = mem.available;
  r.gameWorking = own.working;
  r.gamePeak = own.peak;

  Specs s;
  s.SessionS = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
  s.OS = r.os;
  s.CPU = r.cpu;
  s.Cores = coresAtStart;
  s.CPUPct = meter.share();
  s.RAMTotalMB = mib(r.ramTotal);
  s.RAMFreeMB = mib(r.ramFree);
  s.GameMB = mib(r.gameWorking);
  s.PeakMB = mib(r.gamePeak);
  s.HeapMB = mib(platform::HeapStats().inUse);
  s.GPU = r.gpu;
  return s;
}

std::vector<std::string> Lines(const Specs& s) {
  std::vector<std::string> out;
  if (!s.OS.empty()) out.push_back("System: " + s.OS);
  if (!s.CPU.empty() || s.Cores > 0)
    out.push_back(fmt::format("Processor: {}, {} cores, the game uses {:.0f}% of it", s.CPU, s.Cores, s.CPUPct));
  if (s.RAMTotalMB > 0)
    out.push_back(fmt::format("Memory: {} MB in the computer, {} MB free; the game holds {} MB (most {} MB, heap {} MB)",
                              s.RAMTotalMB, s.RAMFreeMB, s.GameMB, s.PeakMB, s.HeapMB));
  if (!s.GPU.empty() || !s.Graphics.empty()) {
    std::string v = s.GPU;
    if (!s.Graphics.empty()) v += " (" + s.Graphics + ")";
    if (s.GPUImagesMB > 0) v += fmt::format(", {} MB of pictures", s.GPUImagesMB);
    out.push_back("Graphics: " + v);
  }
  if (!s.Display.empty()) out.push_back("Screen: " + s.Display);
  if (s.FPS > 0)
    out.push_back(fmt::format("Speed: {:.0f} frames a second, {:.1f} ms a frame on average, the slowest {:.0f} ms", s.FPS,
                              s.FrameMs, s.SlowMs));
  if (s.PingMs > 0) out.push_back(fmt::format("To the server: {} ms", s.PingMs));
  if (s.SessionS > 0) out.push_back(fmt::format("The game has run for: {} min", s.SessionS / 60));
  return out;
}

// ---- the processor sampler ----

cpuReading readCPU() {
  cpuReading r;
  auto t = platform::ProcessCPUTime();
  r.at = Clock::now();
  if (t) {
    r.ok = true;
    r.cpu = *t;
  }
  return r;
}

std::optional<double> cpuSample(const cpuReading& a, const cpuReading& b, int cores) {
  if (!a.ok || !b.ok) return std::nullopt;
  auto wall = b.at - a.at;
  if (wall <= Clock::duration::zero()) return std::nullopt;
  double used = std::chrono::duration<double>(b.cpu - a.cpu).count();
  double passed = std::chrono::duration<double>(wall).count();
  return used / passed / std::max(1, cores) * 100;
}

void cpuMeter::take(const cpuReading& r, int cores) {
  std::lock_guard lock(mu_);
  if (before_) {
    if (auto v = cpuSample(*before_, r, cores)) {
      samples_.push_back(*v);
      while (samples_.size() > kept) samples_.pop_front();
    }
  }
  before_ = r;
}

double cpuMeter::share() const {
  std::lock_guard lock(mu_);
  if (samples_.empty()) return 0;
  double sum = 0;
  for (double v : samples_) sum += v;
  return sum / static_cast<double>(samples_.size());
}

std::vector<double> cpuMeter::samples() const {
  std::lock_guard lock(mu_);
  return {samples_.begin(), samples_.end()};
}

void runSampler(cpuMeter& m, std::stop_token stop, std::chrono::milliseconds period, int cores,
                const std::function<cpuReading()>& read) {
  m.take(read(), cores);
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait_for(lock, stop, period, [] { return false; });
    if (stop.stop_requested()) return;
    m.take(read(), cores);
  }
}

void StartCPUSampler() {
  std::lock_guard lock(cpuMu);
  if (cpuRunning) return;
  cpuRunning = true;
  sampler = std::jthread([](std::stop_token stop) {
    runSampler(meter, stop, std::chrono::seconds(2), coresAtStart);
  });
}

}  // namespace qm::sysinfo
