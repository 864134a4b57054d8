/*
 * Checks the log's line format and how keepPanic treats a frame that returns and one that throws.
 */
#include "internal/desk/log.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/desk/panic.h"

namespace qm::desk {
namespace {

TEST(Log, LinesCarryTheLocalDateAndTime) {
  ::testing::internal::CaptureStderr();
  // Both entry points run under one capture, so the expression also checks their order and the
  // single newline after each.
  logLine("hello");
  logf("code %d on %s", 3, "loginScene");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} hello\n"
                                           "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} code 3 on loginScene\n"));
}

TEST(KeepPanic, RunsTheFrameAndEndsTheProcessOnAFault) {
  int ran = 0;
  keepPanic([&] { ran++; });
  EXPECT_EQ(ran, 1);
  // The throwing call runs in a child process, which must exit with code 2 and print the
  // exception's text, with qm_desk_tests somewhere after it.
  EXPECT_EXIT(keepPanic([] { throw std::runtime_error("the map has no cells"); }), ::testing::ExitedWithCode(2),
              "PANIC: the map has no cells\n.*qm_desk_tests");
  EXPECT_EXIT(keepPanic([] { throw 42; }), ::testing::ExitedWithCode(2), "PANIC: an unknown exception");
}

}  // namespace
}  // namespace qm::desk
