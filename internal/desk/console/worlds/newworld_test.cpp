// The New world tab's texts, as tables of worked cases.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/newworld.h"

namespace qm::desk {
namespace {

// Fixed inputs go through savedSize, capitalFirst and savedAt, and each result is compared as an
// exact string.
TEST(newWorldTexts, SavedSize) {
  // Kilobytes are cut, with a floor of 1, so 2047 bytes give 1 KB; the unit is chosen before
  // rounding, so one byte under 1 GB reads 1024.0 MB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1 KB"},
      {512, "1 KB"},
      {2047, "1 KB"},
      {(1 << 20) - 1, "1023 KB"},
      {1 << 20, "1.0 MB"},
      {734003200, "700.0 MB"},
      {(std::int64_t(1) << 30) - 1, "1024.0 MB"},
      {3 * (std::int64_t(1) << 30), "3.0 GB"},
  };
  for (auto& [bytes, text] : cases) EXPECT_EQ(savedSize(bytes), text) << bytes;
}

TEST(newWorldTexts, CapitalFirstAndSavedAt) {
  EXPECT_EQ(capitalFirst(""), "");
  EXPECT_EQ(capitalFirst("this id is taken"), "This id is taken");
  EXPECT_EQ(capitalFirst("élan"), "Élan");  // a whole two-byte character
  EXPECT_EQ(capitalFirst("1 world"), "1 world");
  EXPECT_EQ(savedAt(1772366400000), "2026-03-01 12:00");
}

}  // namespace
}  // namespace qm::desk
