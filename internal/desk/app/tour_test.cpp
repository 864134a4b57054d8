#include "internal/desk/app/tour.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pixels.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/shell/shots.h"

namespace qm::desk {
namespace {

// RFC 6238's SHA-1 key "12345678901234567890", in base32.
constexpr const char* kRfcKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(TotpCode, FollowsTheStandardsVectorsAndForgivesHowTheKeyIsWritten) {
  struct tc {
    int64_t t;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (auto c : cases) EXPECT_EQ(totpCode(kRfcKey, c.t), c.code) << c.t;
  // Blanks, lower case and "=" padding name the same key.
  EXPECT_EQ(totpCode("gezd gnbv gy3t qojq gezd gnbv gy3t qojq==", 59), "287082");
  // The same 30-second step gives the same code.
  EXPECT_EQ(totpCode(kRfcKey, 30), totpCode(kRfcKey, 59));
  for (const char* bad : {"", "===", "GEZ1", "GEZD-GNBV"}) EXPECT_EQ(totpCode(bad, 59), "") << bad;
}

TEST(TourText, QuotesWithEscapes) {
  EXPECT_EQ(quoteText(""), "\"\"");
  EXPECT_EQ(quoteText("say \"hi\"\\\n\t\x01"), "\"say \\\"hi\\\"\\\\\\n\\t\\x01\"");
  EXPECT_EQ(quoteText("Grüße"), "\"Grüße\"");
}

struct tourFixture : ::testing::Test {
  Game g;
  autoRun a;
  std::vector<std::string> lines;
  void SetUp() override {
    a.out = [this](const std::string& l) { lines.push_back(l); };
    a.nowSec = [this] { return now; };
  }
  int64_t now = 1000 * 30;
};

TEST_F(tourFixture, AnEndingAtAnOddCountEndsOneStepLaterAndTheFirstEndingWins) {
  a.wait = 3;
  a.fail(g, 41);
  EXPECT_FALSE(g.quit);  // the step's picture is still saved
  EXPECT_EQ(g.quitCode, 41);
  a.wait = 4;
  a.fail(g, 41);
  EXPECT_TRUE(g.quit);
  EXPECT_EQ(lines, std::vector<std::string>{"auto: failed with code 41\n"});  // printed once
  a.finish(g);
  EXPECT_EQ(g.quitCode, 41);

  Game h;
  autoRun b;
  b.wait = 6;
  b.finish(h);
  EXPECT_TRUE(h.quit);
  EXPECT_EQ(h.quitCode, 0);
  b.fail(h, 40);
  EXPECT_EQ(h.quitCode, 0);
}

TEST_F(tourFixture, AnEndingWaitsForAPictureOfAnEarlierTickToBeDrawn) {
  // The loop may run two updates before it draws: the picture named at an
  // odd count is still waiting at the even one.
  g.frame = 10;
  a.wait = 151;
  g.shotName = "04_map_timeout.png";
  a.shotFrame = 10;
  a.fail(g, 41);
  g.frame = 11;
  a.wait = 152;
  a.fail(g, 41);
  EXPECT_FALSE(g.quit);
  // Drawn, and still being written aside: the run waits for the file.
  g.shotName.clear();
  const auto dir = std::filesystem::temp_directory_path() / ("qm-tour-wait-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  shotQueue().hold(true);
  shotQueue().write((dir / "04_map_timeout.png").string(), "04_map_timeout.png", engine::Pixels{1, 1, {9, 8, 7, 255}});
  g.frame = 13;
  a.wait = 154;
  a.fail(g, 41);
  EXPECT_FALSE(g.quit);
  shotQueue().wait();
  EXPECT_TRUE(std::filesystem::exists(dir / "04_map_timeout.png"));
  a.wait = 156;
  a.fail(g, 41);
  EXPECT_TRUE(g.quit);
  std::filesystem::remove_all(dir);
}

TEST_F(tourFixture, EachThirtySecondStepGivesItsCodeOnce) {
  a.secret = kRfcKey;
  std::string first = a.freshCode();
  EXPECT_EQ(first, totpCode(kRfcKey, now));
  now += 29;
  EXPECT_EQ(a.freshCode(), "");  // the same step: the next form waits
  now += 1;
  std::string second = a.freshCode();
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(second, totpCode(kRfcKey, now));
}

}  // namespace
}  // namespace qm::desk
