#include "platform/platform.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  auto p = executablePath();
  ASSERT_TRUE(p.has_value()) << p.error();
  std::filesystem::path path(*p);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "qm_platform_tests");
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Only the calling thread is lowered: the rest of the program (the frame's
// own thread above all) keeps its share.
TEST(LowerThreadPriority, LowersTheCallingThreadAlone) {
  const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  int inThread = before, lessLowered = before;
  std::thread([&] {
    lowerThreadPriority();
    inThread = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  }).join();
  std::thread([&] {
    lowerThreadPriority(10);
    lessLowered = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  }).join();
  EXPECT_EQ(inThread, 19);
  EXPECT_EQ(lessLowered, 10);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);
}

}  // namespace
}  // namespace qm::platform
