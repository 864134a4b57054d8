// The JPEG header reader: a table of crafted headers read as libjpeg reads
// them, and the fake-frame file, which fooled the marker walks the
// client and the peer had of their own.
#include "engine/jpeg/header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/jpeg/testing.h"

namespace qm::engine {
namespace {

using namespace qm::engine::testing;

struct headerCase {
  const char* what;
  std::string bytes;
  std::optional<std::pair<int, int>> size;  // none: refused
  bool progressive = false;
};

std::optional<std::pair<int, int>> sizeOf(const std::string& b) {
  auto h = readJpegHeader(b);
  if (!h) return std::nullopt;
  return std::pair{h->w, h->h};
}

TEST(jpegHeader, ReadsTheFrameTheDecoderReads) {
  using size = std::optional<std::pair<int, int>>;
  const std::string app0 = jpegSegment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const std::string frame = jpegFrame(0xC0, 640, 480);
  const std::string whole = jpegWith(app0 + frame);
  const std::string tablesFrameScan = jpegStart + app0 + frame + jpegTables() + jpegScan();
  const std::vector<headerCase> cases = {
      {"baseline", whole, size({640, 480})},
      {"grey, one component", jpegWith(jpegFrame(0xC0, 7, 5, 1), 1), size({7, 5})},
      {"progressive SOF2", jpegWith(jpegFrame(0xC2, 2049, 7), 3, true), size({2049, 7}), true},
      {"extended SOF1", jpegWith(jpegFrame(0xC1, 33, 44)), size({33, 44})},
      // Between segments libjpeg skips what is no marker: a stuffed FF 00,
      // fill bytes, any other byte.
      {"stuffed FF 00 before the frame", jpegWith(std::string("\xFF\0", 2) + frame), size({640, 480})},
      {"stuffed FF 00 after APP0", jpegWith(app0 + std::string("\xFF\0", 2) + frame), size({640, 480})},
      {"fill bytes FF FF before the frame", jpegWith("\xFF\xFF\xFF" + frame), size({640, 480})},
      {"fill bytes before the tables", jpegStart + frame + "\xFF\xFF" + jpegTables() + jpegScan(), size({640, 480})},
      {"stray bytes between segments", jpegWith(app0 + "junk" + frame), size({640, 480})},
      // Markers without a length: a restart marker, TEM.
      {"RST0 without a length before the frame", jpegWith("\xFF\xD0" + frame), size({640, 480})},
      {"RST7 after APP0", jpegWith(app0 + "\xFF\xD7" + frame), size({640, 480})},
      {"TEM without a length", jpegWith(std::string("\xFF\x01", 2) + frame), size({640, 480})},
      // A segment's length is its own: a frame header inside a comment is text.
      {"a frame inside a comment, the real one after",
       jpegWith(jpegSegment(0xFE, jpegFrame(0xC0, 16, 16)) + frame), size({640, 480})},
      {"the fake-frame file", fakeFrameJpeg(), size({fakeHeaderSide, fakeHeaderSide})},
      // The header ends at the first scan: a file cut after it still reads
      // (the decoder makes the picture this size and fills what is missing).
      {"cut after the scan's header", tablesFrameScan, size({640, 480})},
      {"cut inside the frame header", whole.substr(0, 2 + app0.size() + 10), std::nullopt},
      {"cut before the scan", jpegStart + app0 + frame + jpegTables(), std::nullopt},
      // Cut inside the scan's header, libjpeg reads the end it makes up (FF D9
      // FF D9 ...) as its bytes: as the scan's last parameters the header
      // still reads, as a component's id it does not.
      {"cut before the scan's last parameters", tablesFrameScan.substr(0, tablesFrameScan.size() - 3), size({640, 480})},
      {"cut before the scan's components", tablesFrameScan.substr(0, tablesFrameScan.size() - 9), std::nullopt},
      {"SOI only", jpegStart, std::nullopt},
      {"empty", "", std::nullopt},
      {"no SOI first", std::string("\0", 1) + whole, std::nullopt},
      {"a PNG signature", "\x89PNG\r\n\x1a\n", std::nullopt},
      {"tables only", jpegStart + jpegTables() + jpegEnd, std::nullopt},
      {"two frame headers", jpegWith(frame + jpegFrame(0xC0, 16, 16)), std::nullopt},
      {"lossless SOF3", jpegWith(jpegFrame(0xC3, 64, 64)), std::nullopt},
      {"height 0 (a DNL frame)", jpegWith(jpegFrame(0xC0, 64, 0)), std::nullopt},
      {"past 65500 a side", jpegWith(jpegFrame(0xC0, 65535, 8)), std::nullopt},
      {"a scan of a component the frame lacks", jpegStart + frame + jpegTables() + jpegScan(4) + jpegEnd,
       std::nullopt},
  };
  for (const headerCase& c : cases) {
    EXPECT_EQ(sizeOf(c.bytes), c.size) << c.what;
    if (auto h = readJpegHeader(c.bytes)) {
      EXPECT_EQ(h->progressive, c.progressive) << c.what;
    }
  }
  EXPECT_EQ(readJpegHeader(whole)->components, 3);
}

// What the client's rich pictures read before (kit/rich_pics.cpp, jpegSize):
// "FF 00" taken for a marker with a length.
std::optional<std::pair<int, int>> oldPictureWalk(std::string_view b) {
  auto be16 = [&](size_t at) { return static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]); };
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
    const unsigned char m = static_cast<unsigned char>(b[i + 1]);
    if (m == 0xFF) {
      ++i;
      continue;
    }
    i += 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD9 || m == 0xDA || i + 2 > b.size()) return std::nullopt;
    const int len = be16(i);
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
      return i + 7 > b.size() ? std::nullopt : std::optional(std::pair{be16(i + 5), be16(i + 3)});
    i += static_cast<size_t>(len);
  }
  return std::nullopt;
}

// What the emoji and the peer's uploads read before (kit/emoji_net.cpp
// headerSize, tools/peer/world/images.cpp, tools/peer/admin/items/emoji.cpp): a
// length after every FF, fill bytes and lengthless markers too.
std::optional<std::pair<int, int>> oldEmojiWalk(std::string_view s) {
  auto d = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
  size_t i = 2;
  while (i + 9 < s.size()) {
    if (d(i) != 0xFF) return std::nullopt;
    const unsigned char m = d(i + 1);
    const size_t len = size_t(d(i + 2)) << 8 | d(i + 3);
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
      return std::pair{d(i + 7) << 8 | d(i + 8), d(i + 5) << 8 | d(i + 6)};
    i += 2 + len;
  }
  return std::nullopt;
}

TEST(jpegHeader, AFakeFrameFooledBothOldWalksNotTheLibrary) {
  const std::string b = fakeFrameJpeg();
  EXPECT_EQ(b.size(), 65665u);
  EXPECT_EQ(oldPictureWalk(b), (std::optional<std::pair<int, int>>{{16, 16}}));
  EXPECT_EQ(oldEmojiWalk(b), (std::optional<std::pair<int, int>>{{16, 16}}));
  const auto h = readJpegHeader(b);
  ASSERT_TRUE(h);
  EXPECT_EQ(std::pair(h->w, h->h), std::pair(30000, 30000));
  EXPECT_FALSE(h->progressive);
  // Fill bytes and a lengthless marker fool the second walk the same way.
  EXPECT_NE(oldEmojiWalk(jpegWith("\xFF\xD0" + jpegFrame(0xC0, 640, 480))),
            (std::optional<std::pair<int, int>>{{640, 480}}));
}

// The file is kept as a seed of the pictures' fuzz target.
TEST(jpegHeader, TheFuzzSeedIsTheFakeFrameFile) {
  std::ifstream in(QM_SOURCE_DIR "/fuzz/corpus/pics/jpeg-fake-frame-30000", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seed, fakeFrameJpeg());
}

}  // namespace
}  // namespace qm::engine
