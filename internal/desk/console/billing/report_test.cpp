// The transaction report's file name and piles.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/report.h"

namespace qm::desk {
namespace {

TEST(ReportFileName, NamePartFromTheUserAndTheDates) {
  struct {
    std::string user;
    const char* query;
    std::string part;
  } cases[] = {
      {"Zeda", "?from=2026-10-01&to=2026-10-31", "Zeda--from-2026-10-01-to-2026-10-31"},
      {"Zeda", "", "Zeda"},
      {"Zeda", "?to=2026-10-31", "Zeda--to-2026-10-31"},
      {"éé ☃", "", ""},  // nothing allowed: no part at all
      {"a b", "", "a-b"},
      {"-x_y.z-", "", "x_y.z"},
      {std::string(100, 'n'), "?from=2026-10-01", std::string(80, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(reportNamePart(c.user, c.query), c.part) << c.user << c.query;

  // The local time of the moment after the part.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 9;
  t.tm_mday = 31;
  t.tm_hour = 8;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  const std::time_t now = std::mktime(&t);
  EXPECT_EQ(reportFileName("Zeda", "", now), "Quellmarch-premium-report-Zeda-20261031-080509.pdf");
  EXPECT_EQ(reportFileName("Zeda", "?from=2026-10-01&to=2026-10-31", now),
            "Quellmarch-premium-report-Zeda--from-2026-10-01-to-2026-10-31-20261031-080509.pdf");
  EXPECT_EQ(reportFileName("☃", "", now), "Quellmarch-premium-report--20261031-080509.pdf");
}

TEST(ReportPiles, Text) {
  EXPECT_EQ(pilesText({{"total", 1500}, {"paid", 1200}, {"earned", 300}}), "1,500 (paid 1,200, earned 300)");
  EXPECT_EQ(pilesText(nlohmann::json::object()), "0 (paid 0, earned 0)");
}

}  // namespace
}  // namespace qm::desk
