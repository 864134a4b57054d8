#include "platform/sysinfo.h"

#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(WindowsNames, TheKernelVersionNamesTheSystem) {
  EXPECT_EQ(windowsOSText(10, 0, 19045), "Windows 10 (build 19045), 64-bit");
  EXPECT_EQ(windowsOSText(10, 0, 22000), "Windows 11 (build 22000), 64-bit");
  EXPECT_EQ(windowsOSText(6, 3, 9600), "Windows 6.3 (build 9600), 64-bit");
}

TEST(WindowsNames, TheFirstAdapterKeyWithADescriptionIsUsed) {
  std::map<std::pair<std::string, std::string>, std::string> reg = {
      {{windowsAdapterKey(0), "DriverVersion"}, "1.0"},  // 0000 has no description
      {{windowsAdapterKey(1), "DriverDesc"}, "Example Graphics 770"},
  };
  auto read = [&](const std::string& k, const std::string& v) {
    auto it = reg.find({k, v});
    return it == reg.end() ? std::string() : it->second;
  };
  EXPECT_EQ(windowsAdapterKey(1),
            "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001");
  EXPECT_EQ(windowsAdapterText(read), "Example Graphics 770");
  reg[{windowsAdapterKey(1), "DriverVersion"}] = "31.0.101";
  EXPECT_EQ(windowsAdapterText(read), "Example Graphics 770, driver 31.0.101");
}

TEST(SysInfo, TheLinuxFiguresAreThere) {
  EXPECT_NE(OSDescription().find("64-bit"), std::string::npos);
  EXPECT_GT(SystemMemory().total, 0u);
  EXPECT_GT(ProcessMemory().working, 0u);
  EXPECT_GE(LogicalCPUs(), 1);
  EXPECT_TRUE(ProcessCPUTime().has_value());
  // The helper thread stays alive until the stacks are taken: a fixed sleep
  // could end before a loaded machine got round to asking it, and a thread
  // that is exiting can no longer answer.
  std::promise<void> started, taken;
  std::thread t([&] {
    started.set_value();
    taken.get_future().wait();
  });
  started.get_future().wait();
  EXPECT_GE(ThreadCount(), 2);
  auto stacks = AllThreadStacks(std::chrono::seconds(10));
  taken.set_value();
  t.join();
  ASSERT_GE(stacks.size(), 2u);
  int answered = 0;
  for (const auto& s : stacks) answered += s.answered && !s.pcs.empty();
  EXPECT_EQ(answered, static_cast<int>(stacks.size()));
}

}  // namespace
}  // namespace qm::platform
