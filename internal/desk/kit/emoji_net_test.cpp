// Uploaded emoji: the picture checks, decoding with the delays' rules, the
// frame of the moment, and the download cache with its retry and versions.
#include "internal/desk/kit/emoji_net.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// A 1-colour GIF89a of w × h with n frames, each with this delay (hundredths).
std::string gif(int w, int h, int n, int delay) {
  std::string g = "GIF89a";
  g += {char(w), char(w >> 8), char(h), char(h >> 8), char(0x80), 0, 0, 0, 0, 0, char(255), char(255), char(255)};
  for (int i = 0; i < n; ++i) {
    g += {0x21, char(0xF9), 4, 4, char(delay), char(delay >> 8), 0, 0};
    g += {0x2C, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 0, 2};
    // Codes of 3 bits: clear (4), the colour 1, end (5): the rest of the frame stays clear.
    g += {2, char(4 | (1 << 3) | (5 << 6)), char(5 >> 2), 0};
  }
  g += ';';
  return g;
}
std::span<const unsigned char> bytes(const std::string& s) {
  return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(emojiDecode, SizesFramesAndDelays) {
  EXPECT_TRUE(emojiSizeOK(bytes(gif(512, 1, 1, 0))));
  EXPECT_FALSE(emojiSizeOK(bytes(gif(513, 1, 1, 0)))) << "513 × 1";
  EXPECT_FALSE(emojiSizeOK(bytes(gif(1, 0, 1, 0))));
  EXPECT_FALSE(emojiSizeOK(bytes(std::string(emojiMaxBytes + 1, 'x'))));
  EXPECT_FALSE(emojiSizeOK(bytes("not a picture")));
  auto three = decodeEmoji(bytes(gif(4, 4, 3, 1)));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->first.size(), 3u);
  EXPECT_EQ(three->second, (std::vector<int>{100, 100, 100})) << "10 ms shows for 100";
  auto slow = decodeEmoji(bytes(gif(4, 4, 2, 30)));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->second, (std::vector<int>{300, 300}));
  EXPECT_FALSE(decodeEmoji(bytes(gif(2, 2, 241, 5)))) << "241 frames";
  EXPECT_TRUE(decodeEmoji(bytes(gif(2, 2, 240, 5))));
  EXPECT_FALSE(decodeEmoji(bytes(gif(512, 512, 40, 5)))) << "40 MiB of frames";
}

TEST(emojiFrame, TheFrameOfTheMomentOnUnixTime) {
  emojiPic p;
  p.frames.resize(3);
  for (auto& f : p.frames) f = engine::Image();
  p.delays = {100, 200, 300};
  p.total = 600;
  // Tell the frames apart by address.
  EXPECT_EQ(&p.frame(0), &p.frames[0]);
  EXPECT_EQ(&p.frame(99), &p.frames[0]);
  EXPECT_EQ(&p.frame(100), &p.frames[1]);
  EXPECT_EQ(&p.frame(599), &p.frames[2]);
  EXPECT_EQ(&p.frame(600 * 1000 + 250), &p.frames[1]);
  p.total = 0;
  EXPECT_EQ(&p.frame(450), &p.frames[0]);
}

class emojiNetTest : public testing::kitTest {
 protected:
  std::atomic<int> gets{0};
  std::string lastAddress;
  std::mutex mu;
  void SetUp() override {
    kitTest::SetUp();
    setEmojiWorld("");
  }
  void TearDown() override {
    emojiGet = nullptr;
    setEmojiWorld("");
    kitTest::TearDown();
  }
  // customPic until it gives a picture or the time is up.
  const emojiPic* waitFor(const std::string& name) {
    for (int i = 0; i < 2000; ++i) {
      if (const emojiPic* p = customPic(name)) return p;
      std::this_thread::sleep_for(1ms);
    }
    return nullptr;
  }
};

TEST_F(emojiNetTest, DownloadsOnceNeverDotsAndRetriesOnlyAfterThirtySeconds) {
  emojiGet = [this](const std::string& address, size_t max) -> std::optional<std::string> {
    ++gets;
    std::lock_guard lk(mu);
    lastAddress = address;
    EXPECT_EQ(max, emojiMaxBytes);
    if (address.find("broken") != std::string::npos) return std::nullopt;
    return gif(4, 4, 3, 5);
  };
  EXPECT_EQ(customPic("castle_flag"), nullptr) << "no base: nothing downloads";
  EXPECT_EQ(gets.load(), 0);
  setEmojiWorld("https://login.example/");
  noteEmojiVersion("castle flag", "7");
  const emojiPic* p = waitFor("castle flag");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->frames.size(), 3u);
  EXPECT_EQ(p->total, 150);
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(lastAddress, "https://login.example/api/emoji/castle%20flag?v=7");
  }
  EXPECT_EQ(gets.load(), 1);
  for (const char* dots : {".", ".."}) EXPECT_EQ(customPic(dots), nullptr);
  EXPECT_EQ(gets.load(), 1) << "a name of dots is never asked for";
  // A failure waits 30 s before the next try.
  EXPECT_EQ(customPic("broken"), nullptr);
  for (int i = 0; i < 500 && gets.load() < 2; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(customPic("broken"), nullptr);
  EXPECT_EQ(gets.load(), 2);
  // A new version is fetched again.
  noteEmojiVersion("castle flag", "8");
  ASSERT_NE(waitFor("castle flag"), nullptr);
  EXPECT_EQ(gets.load(), 3);
}

}  // namespace
}  // namespace qm::desk
