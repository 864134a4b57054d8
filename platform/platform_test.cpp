/*
 * Checks the reported executable path and that lowering priority touches one thread alone. The
 * lowering is done in short-lived threads, because an ordinary process may be unable to raise its
 * priority again and the main thread would stay slow. Each thread reads its own values before it
 * ends, and join makes them ready for the checks.
 */
#include "platform/platform.h"

#include <sched.h>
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
  const int classBefore = ::sched_getscheduler(0);
  int inThread = before, lessLowered = before, classInThread = classBefore, classLessLowered = classBefore;
  std::thread([&] {
    lowerThreadPriority();
    inThread = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    classInThread = ::sched_getscheduler(0);
  }).join();
  std::thread([&] {
    lowerThreadPriority(10);
    lessLowered = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    classLessLowered = ::sched_getscheduler(0);
  }).join();
  EXPECT_EQ(inThread, 19);
  EXPECT_EQ(classInThread, SCHED_IDLE);  // below nice 19's share
  EXPECT_EQ(lessLowered, 10);
  // 10 is below 19, so lowerThreadPriority returns before it changes the class; the thread keeps
  // the one it inherited.
  EXPECT_EQ(classLessLowered, SCHED_OTHER);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);
  EXPECT_EQ(::sched_getscheduler(0), classBefore);
}

}  // namespace
}  // namespace qm::platform
