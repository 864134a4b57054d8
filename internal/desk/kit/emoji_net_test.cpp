// Uploaded emoji: the picture checks, decoding with the delays' rules, the
// frame of the moment, and the download cache with its retry and versions.
#include "platform/testing_wait.h"
#include "internal/desk/kit/emoji_net.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jpeg/testing.h"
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
// A GIF89a whose 16 × 16 screen holds one image of w × h at (x, y): a
// 2-colour table, and data that are only a clear code and the end. At
// 20000 × 20000 it is the 35-byte file that would make frames of 1.6 GB.
std::string bigImage(int x, int y, int w, int h) {
  std::string g = "GIF89a";
  g += {16, 0, 16, 0, char(0x80), 0, 0, 0, 0, 0, char(255), char(255), char(255)};
  g += {0x2C, char(x), char(x >> 8), char(y), char(y >> 8), char(w), char(w >> 8), char(h), char(h >> 8), 0, 2};
  g += {2, char(4 | (5 << 3)), 0, 0};
  g += ';';
  return g;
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

TEST(emojiDecode, EveryImageOfAGifIsBoundedNotOnlyItsScreen) {
  const std::string bomb = bigImage(0, 0, 20000, 20000);
  ASSERT_EQ(bomb.size(), 35u);
  EXPECT_FALSE(emojiSizeOK(bytes(bomb)));
  EXPECT_FALSE(decodeEmoji(bytes(bomb)));
  // Where the image lies counts too: 500 + 13 passes the side.
  EXPECT_FALSE(emojiSizeOK(bytes(bigImage(500, 0, 13, 4))));
  EXPECT_FALSE(emojiSizeOK(bytes(bigImage(0, 500, 4, 13))));
  EXPECT_TRUE(emojiSizeOK(bytes(bigImage(500, 0, 12, 4))));
  // A GIF whose blocks do not read is no picture, nor tried as a still one.
  std::string cut = bigImage(0, 0, 20000, 20000);
  cut.resize(30);
  EXPECT_FALSE(emojiSizeOK(bytes(cut)));
  EXPECT_FALSE(decodeEmoji(bytes(cut)));
}

// A JPEG emoji is sized by the frame libjpeg reads, however its markers are
// laid, and decoded at that size; the fake-frame file (a fake 16 × 16 frame
// where the old walk landed, a real one of 30000 × 30000) is refused
// before the image library makes its 2.6 GB picture.
TEST(emojiDecode, AJpegIsSizedAsTheDecoderReadsIt) {
  namespace jt = engine::testing;
  for (const std::string& before : {std::string(), std::string("\xFF\0", 2), std::string("\xFF\xFF"),
                                    std::string("\xFF\xD3"), std::string("\xFF\x01", 2)}) {
    const std::string ok = jt::jpegWith(before + jt::jpegFrame(0xC0, 20, 10));
    EXPECT_TRUE(emojiSizeOK(bytes(ok)));
    auto e = decodeEmoji(bytes(ok));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->first.size(), 1u);
    EXPECT_EQ(std::pair(e->first[0].w, e->first[0].h), std::pair(20, 10));
    EXPECT_EQ(e->second, std::vector<int>{1000});
    EXPECT_FALSE(emojiSizeOK(bytes(jt::jpegWith(before + jt::jpegFrame(0xC2, 513, 4), 3, true)))) << "513 wide";
    EXPECT_FALSE(emojiSizeOK(bytes(jt::jpegWith(before + jt::jpegFrame(0xC0, 4, 513))))) << "513 high";
  }
  EXPECT_FALSE(emojiSizeOK(bytes(jt::jpegStart + jt::jpegFrame(0xC0, 20, 10)))) << "no scan: no picture";
  const long peak = jt::peakResidentMB();
  const std::string fake = jt::fakeFrameJpeg();
  EXPECT_FALSE(emojiSizeOK(bytes(fake)));
  EXPECT_FALSE(decodeEmoji(bytes(fake)));
  EXPECT_LT(jt::peakResidentMB() - peak, jt::fakeFrameDecodeMB / 3) << "nothing of its size was made";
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
    // Downloads still queued or running end before the hook they call goes.
    stopEmojiFetches();
    emojiGet = nullptr;
    setEmojiWorld("");
    kitTest::TearDown();
  }
  // customPic until it gives a picture; null when it has not come in 20 s.
  const emojiPic* waitFor(const std::string& name) {
    const emojiPic* p = nullptr;
    platform::testing::waitUntil([&] { return (p = customPic(name)) != nullptr; });
    return p;
  }
};

TEST_F(emojiNetTest, DownloadsOnceNeverDotsAndRetriesOnlyAfterThirtySeconds) {
  emojiGet = [this](const std::string& address, size_t max, std::stop_token) -> std::optional<std::string> {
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
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end && (gets.load() < 2 || emojiFetches().running > 0))
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(customPic("broken"), nullptr);
  EXPECT_EQ(gets.load(), 2);
  // A new version is fetched again.
  noteEmojiVersion("castle flag", "8");
  ASSERT_NE(waitFor("castle flag"), nullptr);
  EXPECT_EQ(gets.load(), 3);
}

// A download that waits until the test opens it or the store stops it, and
// counts how many wait at once.
struct heldGets {
  std::mutex mu;
  std::condition_variable_any cv;
  bool open = false;
  int inside = 0, most = 0, calls = 0;
  std::optional<std::string> get(std::stop_token stop) {
    std::unique_lock lk(mu);
    ++calls;
    most = std::max(most, ++inside);
    cv.notify_all();
    const bool opened = cv.wait(lk, stop, [&] { return open; });
    --inside;
    if (!opened) return std::nullopt;
    return gif(2, 2, 1, 5);
  }
  bool waitInside(int n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 20s, [&] { return inside == n; });
  }
};

TEST_F(emojiNetTest, ManyNamesQueueBehindAFewDownloads) {
  heldGets held;
  emojiGet = [&](const std::string&, size_t, std::stop_token stop) { return held.get(stop); };
  setEmojiWorld("https://login.example");
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("e" + std::to_string(i));
  for (const std::string& n : names) EXPECT_EQ(customPic(n), nullptr);
  ASSERT_TRUE(held.waitInside(int(emojiMaxFetches)));
  const emojiFetchCounts c = emojiFetches();
  EXPECT_EQ(c.running, emojiMaxFetches);
  EXPECT_EQ(c.queued, names.size() - emojiMaxFetches);
  EXPECT_EQ(c.workers, emojiMaxFetches);
  {
    std::lock_guard lk(held.mu);
    held.open = true;
  }
  held.cv.notify_all();
  for (const std::string& n : names) EXPECT_NE(waitFor(n), nullptr) << n;
  std::lock_guard lk(held.mu);
  EXPECT_EQ(held.calls, 20);
  EXPECT_LE(held.most, int(emojiMaxFetches));
  EXPECT_EQ(emojiFetches().workers, emojiMaxFetches) << "the workers take the queue; no more start";
}

TEST_F(emojiNetTest, StoppingDropsTheQueueCancelsTheRunningAndJoins) {
  heldGets held;
  emojiGet = [&](const std::string&, size_t, std::stop_token stop) { return held.get(stop); };
  setEmojiWorld("https://login.example");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(customPic("e" + std::to_string(i)), nullptr);
  ASSERT_TRUE(held.waitInside(int(emojiMaxFetches)));
  stopEmojiFetches();
  const emojiFetchCounts c = emojiFetches();
  EXPECT_EQ(c.running, 0u);
  EXPECT_EQ(c.queued, 0u);
  EXPECT_EQ(c.workers, 0u);
  {
    std::lock_guard lk(held.mu);
    EXPECT_EQ(held.calls, int(emojiMaxFetches)) << "the queued names were never asked for";
    EXPECT_EQ(held.inside, 0);
    held.open = true;
  }
  // A stopped download is no failure of its name: the next use asks again,
  // and the store takes downloads again.
  EXPECT_NE(waitFor("e0"), nullptr);
  EXPECT_NE(waitFor("e9"), nullptr);
}

// Memory that runs out in a download's worker (or anything else it throws)
// is a failure of that name; the worker goes on with the next.
TEST_F(emojiNetTest, AnAllocationFailureInAWorkerIsARefusedName) {
  emojiGet = [this](const std::string& address, size_t, std::stop_token) -> std::optional<std::string> {
    ++gets;
    if (address.ends_with("/hungry")) throw std::bad_alloc();
    if (address.ends_with("/odd")) throw 7;  // not even a std::exception
    return gif(2, 2, 1, 5);
  };
  setEmojiWorld("https://login.example");
  EXPECT_EQ(customPic("hungry"), nullptr);
  EXPECT_EQ(customPic("odd"), nullptr);
  platform::testing::waitUntil(
      [&] { return gets.load() >= 2 && emojiFetches().running == 0 && emojiFetches().queued == 0; });
  EXPECT_EQ(customPic("hungry"), nullptr);
  EXPECT_EQ(customPic("odd"), nullptr);
  EXPECT_EQ(gets.load(), 2) << "failed names wait 30 s before the next try";
  for (int i = 0; i < int(emojiMaxFetches) + 1; ++i) EXPECT_NE(waitFor("after" + std::to_string(i)), nullptr) << i;
}

TEST_F(emojiNetTest, TheTableKeepsTheNamesDrawnLast) {
  emojiGet = [this](const std::string&, size_t, std::stop_token) -> std::optional<std::string> {
    ++gets;
    return gif(2, 2, 1, 5);
  };
  setEmojiWorld("https://login.example");
  ASSERT_NE(waitFor("old"), nullptr);
  ASSERT_NE(waitFor("kept"), nullptr);
  for (size_t i = 0; i < emojiMaxNames; ++i) {
    customPic("n" + std::to_string(i));
    ASSERT_NE(customPic("kept"), nullptr);
  }
  EXPECT_EQ(emojiFetches().names, emojiMaxNames);
  stopEmojiFetches();
  const int before = gets.load();
  EXPECT_NE(customPic("kept"), nullptr) << "drawn all along: still there";
  EXPECT_EQ(customPic("old"), nullptr) << "drawn longest ago: dropped, and asked for again";
  EXPECT_NE(waitFor("old"), nullptr);
  EXPECT_EQ(gets.load(), before + 1);
}

}  // namespace
}  // namespace qm::desk
