#include "platform/platform.h"

#include <filesystem>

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

}  // namespace
}  // namespace qm::platform
