// What the operating system tells about the machine and this process: the
// system's and processor's names, the display adapter, memory, processor
// time, the heap, and the threads with their stacks. One interface here, one
// implementation per system (sysinfo_linux.cpp). Every figure that cannot be
// read is zero or empty; nothing here fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// The operating system, for example "Debian GNU/Linux 12 (bookworm), kernel
// 6.1.0-18-amd64, 64-bit".
std::string OSDescription();
// The processor's marketing name.
std::string ProcessorName();
// The first display adapter's description, with ", driver " and the driver
// version when known.
std::string DisplayAdapter();

struct MemoryStatus {
  uint64_t total = 0;      // physical memory of the machine, bytes
  uint64_t available = 0;  // physical memory available, bytes
};
MemoryStatus SystemMemory();

struct ProcessMemoryInfo {
  uint64_t working = 0;  // resident set, bytes
  uint64_t peak = 0;     // peak resident set, bytes
};
ProcessMemoryInfo ProcessMemory();

struct HeapInfo {
  uint64_t inUse = 0;       // bytes the program holds from the allocator
  uint64_t fromSystem = 0;  // bytes the allocator took from the system
};
HeapInfo HeapStats();
// Gives the allocator's free memory back to the system where it can (after
// a large part of what the program held was freed).
void ReleaseFreeHeap();
// Has every thread allocate from the one heap: a heap of a thread's own (the
// ground's painter, a decoder, a network worker) kept the blocks it freed
// resident for itself, beside the others'. Called before other threads start.
void ShareOneHeap();

// Processor time (kernel and user) of the process so far; none when unknown.
std::optional<std::chrono::nanoseconds> ProcessCPUTime();
// Logical processors the process may run on, at least 1.
int LogicalCPUs();
// Live threads of the process, at least 1.
int ThreadCount();

// One thread and its stack as return addresses, innermost first.
struct ThreadStack {
  long tid = 0;
  std::string name;
  std::string state;        // "running", "sleeping", ...
  bool self = false;        // the thread that asked
  bool answered = false;    // the stack could be taken
  std::vector<void*> pcs;
};
// The stacks of every thread of the process: each thread is asked to note its
// own stack and is waited for up to wait; a thread that does not answer is
// listed without one. Where threads cannot be asked, only the caller's.
std::vector<ThreadStack> AllThreadStacks(std::chrono::milliseconds wait = std::chrono::milliseconds(250));

// ---- the naming rules of a Windows build ----
// Portable so that a Windows build's mapping is tested on every system.

// "Windows 11 (build 22631), 64-bit" from the kernel's version numbers:
// 10 with build 22000 or higher is Windows 11, other 10 is Windows 10, any
// other version "Windows <major>.<minor>".
std::string windowsOSText(unsigned major, unsigned minor, unsigned build);
// The display adapter from the registry: read(key, value) gives a string
// value of the local machine hive ("" when missing). Adapter keys 0000 to
// 0007 of the display class are tried in order until one has "DriverDesc".
std::string windowsAdapterText(const std::function<std::string(const std::string& key, const std::string& value)>& read);
// The registry key of adapter n of the display class.
std::string windowsAdapterKey(int n);

}  // namespace qm::platform
