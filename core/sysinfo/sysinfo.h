// The computer details a feedback report may carry: what the operating
// system tells about the machine and this process, and a running measure of
// the process's processor use. Never names, files, programs, addresses or
// serial numbers. The application adds what only it knows (graphics, window,
// frame times, the round trip to the login server).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qm::sysinfo {

// The computer details. In JSON every member that is zero or empty is left
// out; sizes in MB are whole MiB (rounded down).
struct Specs {
  int64_t SessionS = 0;   // whole seconds since the process started
  std::string OS;         // the operating system and its build, 64-bit or not
  std::string CPU;        // the processor's name
  int Cores = 0;          // logical processors available at start
  double CPUPct = 0;      // the game's share of the whole machine, percent
  int64_t RAMTotalMB = 0;
  int64_t RAMFreeMB = 0;
  int64_t GameMB = 0;     // the process's working set
  int64_t PeakMB = 0;     // its peak working set
  int64_t HeapMB = 0;     // heap in use by the program
  std::string GPU;        // the display adapter, ", driver " and version when known
  std::string Graphics;   // the engine's graphics interface
  int64_t GPUImagesMB = 0;
  std::string Display;    // the window and screen description
  double FPS = 0;
  double FrameMs = 0;     // mean time between frames, ms
  double SlowMs = 0;      // the longest held time between frames, ms
  int64_t PingMs = 0;     // round trip to the login server, ms

  bool operator==(const Specs&) const = default;
};

// "session_s", "os", ... with the zero and empty members left out.
void to_json(nlohmann::json& j, const Specs& s);
// The members present; a missing or mistyped one stays zero or empty.
void from_json(const nlohmann::json& j, Specs& s);

// The figures of the system and the process now: SessionS, OS, CPU, Cores,
// CPUPct, the memory figures and GPU; the rest is left empty. The static
// figures are read once per process, even when two threads ask at once.
// Callable from any thread; never fails (an unreadable figure stays zero).
Specs Collect();

// The text lines the player is shown for s, at most eight, "label: value",
// in English (the report is read by the team, not the player's language).
std::vector<std::string> Lines(const Specs& s);

// Starts the processor sampler (a reading every 2 s) once per process;
// later calls do nothing.
void StartCPUSampler();

// ---- the sampler's parts, exposed for tests ----

// One reading: the process's processor time and the wall clock.
struct cpuReading {
  bool ok = false;                      // the processor time could be read
  std::chrono::nanoseconds cpu{0};
  std::chrono::steady_clock::time_point at{};
};
// A reading of this process now.
cpuReading readCPU();

// The samples of processor use: the share of the whole machine between two
// readings, at most the last five kept, oldest first.
class cpuMeter {
 public:
  static constexpr size_t kept = 5;
  // Takes a reading: when it and the one before both succeeded, appends a
  // sample for the time between them. It becomes the one before either way.
  void take(const cpuReading& r, int cores);
  // The mean of the held samples; 0 when none is held.
  double share() const;
  std::vector<double> samples() const;

 private:
  mutable std::mutex mu_;
  std::deque<double> samples_;
  std::optional<cpuReading> before_;
};

// The share, in percent of every logical processor, of the processor time
// used between a and b; none when either reading failed or no time passed.
std::optional<double> cpuSample(const cpuReading& a, const cpuReading& b, int cores);

// The sampler's loop: a reading at once, then one each period until stop.
void runSampler(cpuMeter& m, std::stop_token stop, std::chrono::milliseconds period, int cores,
                const std::function<cpuReading()>& read = readCPU);

}  // namespace qm::sysinfo
