// The embedded art tree holds every file the client names, and every picture
// decodes through the program's own decoder at the size the code expects.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/embed.h"
#include "engine/engine.h"
#include "engine/image.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace {

// One line of the list: the path as embedded, and the size the picture must have.
struct expected {
  std::string path;
  int w = 0, h = 0;  // 0: any size
};

// A line is a path and an optional size: "a.png 64x32" gives 64 and 32, while a path alone leaves
// both at 0. Blank lines and those starting with # are skipped. A list that cannot be opened comes
// back empty, which the tests must catch themselves.
std::vector<expected> readList() {
  std::ifstream in(QM_SOURCE_DIR "/tools/art/expected_paths.txt");
  std::vector<expected> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    expected e;
    std::string size;
    ls >> e.path >> size;
    if (auto x = size.find('x'); x != std::string::npos) {
      e.w = std::stoi(size.substr(0, x));
      e.h = std::stoi(size.substr(x + 1));
    }
    out.push_back(e);
  }
  return out;
}

bool endsWith(const std::string& s, std::string_view tail) { return s.ends_with(tail); }

TEST(EmbeddedAssets, EveryNamedFileIsThereAndDecodes) {
  ASSERT_TRUE(qm::engine::init().has_value());
  auto list = readList();
  // Without this floor an empty list would pass the loop below with nothing checked.
  ASSERT_GT(list.size(), 900u) << "the list of expected art files could not be read";
  const auto& fs = qm::embed::assets();
  int pictures = 0;
  for (const auto& e : list) {
    auto bytes = fs.open(e.path);
    ASSERT_TRUE(bytes.has_value()) << e.path << " is not embedded";
    ASSERT_FALSE(bytes->empty()) << e.path << " is empty";
    if (endsWith(e.path, ".png") || endsWith(e.path, ".gif")) {
      auto img = qm::engine::Image::decode(*bytes);
      ASSERT_TRUE(img.has_value()) << e.path << ": " << img.error();
      if (e.w > 0) {
        EXPECT_EQ(img->width(), e.w) << e.path;
        EXPECT_EQ(img->height(), e.h) << e.path;
      }
      ++pictures;
    } else if (endsWith(e.path, ".mp3")) {
      // An MPEG audio frame starts with eleven set bits (after an optional ID3 tag).
      auto b = *bytes;
      size_t at = 0;
      if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        // The tag's length is four bytes of 7 bits each and leaves out its own 10-byte header: 0,
        // 0, 2, 1 is 2 × 128 + 1 = 257, so the audio starts at 267.
        at = 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
      }
      // Two bytes are read next, so both must lie inside the file, whatever length the tag claims.
      ASSERT_LT(at + 1, b.size()) << e.path;
      EXPECT_TRUE(b[at] == 0xff && (b[at + 1] & 0xe0) == 0xe0) << e.path << " does not start with an audio frame";
    }
  }
  EXPECT_GT(pictures, 800);
}

// The other direction of the check above: a file added to the art tree must also be added to the
// list, or this fails.
TEST(EmbeddedAssets, NothingIsEmbeddedThatTheListDoesNotName) {
  std::set<std::string> named;
  for (const auto& e : readList()) named.insert(e.path);
  for (const auto& f : qm::embed::assets().files) {
    EXPECT_TRUE(named.count(std::string(f.path))) << f.path << " is embedded but not in the list";
  }
}

}  // namespace
