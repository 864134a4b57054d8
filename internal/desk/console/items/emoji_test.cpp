// The Emoji tab's words and readers: names made from file names, typed draw
// sizes, size words, the picture signature test, the chat's size table and
// a row's kind words; the served GIF pictures decoded as the previews decode
// them.
#include "internal/desk/console/items/emoji.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/social/emoji.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(emojiNames, FromAFilePath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/me/Pictures/My Smile!.PNG", "my_smile"},
      {"C:\\Users\\me\\party-hat.gif", "party_hat"},
      {"/tmp/.png", ""},                              // the server refuses it
      {"/tmp/__a  b--c__.jpeg", "a_b_c"},             // runs become one "_", ends trimmed
      {"/tmp/archive.tar.gz", "archive_tar"},         // only the last extension goes
      {"/tmp/noext", "noext"},
      {"/tmp/dir.v2/face", "face"},                   // a dot of a folder is no extension
      {"/tmp/abcdefghijklmnopqrstuvw-xyz.png", "abcdefghijklmnopqrstuvw_"},  // cut to 24, may end in "_"
      {"/tmp/Ünïcode.png", "n_code"},
  };
  for (const auto& c : cases) EXPECT_EQ(emojiNameFor(c.path), c.name) << c.path;
}

// What the code and picture dialogs make of typed text: blanks go first,
// then the colons or quotes around it, so a colon or quote inside stays.
TEST(emojiTyped, CodesAndPathsAreTrimmed) {
  const struct {
    const char* typed;
    const char* code;
    const char* path;
  } cases[] = {
      {"  :Party_Hat:  ", "party_hat", ":Party_Hat:"},
      {"::Big::", "big", "::Big::"},
      {" \"/tmp/My Smile.png\" ", "\"/tmp/my smile.png\"", "/tmp/My Smile.png"},
      {"\"\"C:\\a b.gif\"\"", "\"\"c:\\a b.gif\"\"", "C:\\a b.gif"},
      {": party :", " party ", ": party :"},   // blanks inside the colons stay; the server judges them
      {"\t\n", "", ""},
      {"a:b", "a:b", "a:b"},
      {"\" /x \"", "\" /x \"", " /x "},        // quotes first seen after the blanks
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emojiTypedCode(c.typed), c.code) << c.typed;
    EXPECT_EQ(emojiTypedPath(c.typed), c.path) << c.typed;
  }
}

TEST(emojiSizes, TypedSizesAndTheirWords) {
  const struct {
    const char* text;
    bool ok;
    const char* mode;
    int w, h;
  } cases[] = {
      {"", true, "default", 0, 0},          {"  DEFAULT ", true, "default", 0, 0},
      {"SOURCE", true, "source", 0, 0},     {" 48 ", true, "custom", 48, 48},
      {"64 x 32", true, "custom", 64, 32},  {"64 \xC3\x97 32", true, "custom", 64, 32},
      {"64*32", true, "custom", 64, 32},    {"64,32", true, "custom", 64, 32},
      {"8x256", true, "custom", 8, 256},    {"32", true, "custom", 32, 32},
      {"7", false, "", 0, 0},               {"7x7", false, "", 0, 0},
      {"300", false, "", 0, 0},             {"257x10", false, "", 0, 0},
      {"x48", false, "", 0, 0},             {"48x", false, "", 0, 0},
      {"48x48x48", false, "", 0, 0},        {"-48", false, "", 0, 0},
      {"big", false, "", 0, 0},             {"0048", true, "custom", 48, 48},
      {"99999999999", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto got = parseEmojiSize(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->mode, c.mode) << c.text;
    EXPECT_EQ(got->w, c.w) << c.text;
    EXPECT_EQ(got->h, c.h) << c.text;
  }
  EXPECT_EQ(emojiSizeWord(64, 32, false), "64x32");
  EXPECT_EQ(emojiSizeWord(64, 32, true), "64x32") << "an exact box wins over large";
  EXPECT_EQ(emojiSizeWord(64, 0, true), "source");
  EXPECT_EQ(emojiSizeWord(0, 0, false), "default");
}

TEST(emojiSizes, TheChatsTableLeavesDefaultsOut) {
  const json reply = json::parse(R"({"emoji": [
    {"name": "plain", "custom": true},
    {"name": "big", "custom": true, "large": true},
    {"name": "boxed", "custom": true, "dw": 64, "dh": 32, "large": true},
    {"name": "half", "custom": true, "dw": 64, "dh": 0},
    {"name": "thumbs_up", "emoji": "\ud83d\udc4d", "dw": 24, "dh": 24},
    {"name": "nostem", "emoji": "x", "large": true},
    "not an object",
    {"name": "bad", "custom": true, "dw": "64", "dh": 32}
  ]})");
  const auto t = emojiSizeTable(reply);
  EXPECT_EQ(t.size(), 4u);
  ASSERT_TRUE(t.contains("big"));
  EXPECT_TRUE(t.at("big").source);
  ASSERT_TRUE(t.contains("boxed"));
  EXPECT_EQ(t.at("boxed").w, 64);
  EXPECT_EQ(t.at("boxed").h, 32);
  EXPECT_FALSE(t.at("boxed").source) << "an exact box is never drawn at the picture's size";
  ASSERT_TRUE(t.contains("s:1f44d")) << "a built-in one goes under its stem";
  EXPECT_EQ(t.at("s:1f44d").w, 24);
  EXPECT_TRUE(t.contains("nostem")) << "a built-in one without a stem goes under its name";
  EXPECT_TRUE(emojiSizeTable(json::object()).empty());
  EXPECT_TRUE(emojiSizeTable(json::parse(R"({"emoji": 5})")).empty());
}

TEST(emojiRows, KindWords) {
  const struct {
    const char* entry;
    const char* words;
  } cases[] = {
      {R"({"custom": true, "animated": true, "size": 1025})", "uploaded, animated, 2 KB"},
      {R"({"custom": true, "size": 1024})", "uploaded, 1 KB"},
      {R"({"override": true, "animated": true})", "built-in, own picture, animated"},
      {R"({"animated": true})", "built-in"},
      {R"({"custom": true, "size": 0})", "uploaded"},
  };
  for (const auto& c : cases) EXPECT_EQ(emojiKindWords(emojiMetaOf(json::parse(c.entry))), c.words) << c.entry;
  EXPECT_TRUE(emojiMetaOf(json::parse(R"({"disabled": true})")).Disabled);
}


// The GIF emoji the local server serves, decoded as the previews and the
// chat decode them: every pixel of every frame is there and opaque (a
// decoder or a file that stops after the first pixel shows a dot), with the
// frames' own colours and delays.
TEST(emojiPictures, TheServedGifsDecodeWhole) {
  struct frameWant {
    int whiteX0, whiteX1;  // the white columns of the frame, -1 for none
  };
  const struct {
    const char* file;
    int w, h, delayMs;
    uint32_t colour;  // 0xRRGGBB of the frame's main colour
    std::vector<frameWant> frames;
  } cases[] = {
      {"castle_flag.gif", 8, 8, 100, 0xC82828, {{0, 0}, {3, 3}, {6, 6}}},
      {"big_hug.gif", 16, 12, 250, 0x3CA0DC, {{0, 7}, {8, 15}}},
      {"crown_gold.gif", 64, 64, 0, 0xE6BE3C, {{-1, -1}}},
      {"thumbs_up.gif", 8, 8, 0, 0xF0C850, {{-1, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::filesystem::path(QM_PEER_FIXTURES) / "emoji" / c.file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    auto got = decodeEmoji(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(got);
    const auto& [frames, delays] = *got;
    ASSERT_EQ(frames.size(), c.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto& f = frames[i];
      ASSERT_EQ(f.w, c.w);
      ASSERT_EQ(f.h, c.h);
      ASSERT_EQ(f.rgba.size(), size_t(c.w) * c.h * 4);
      if (frames.size() > 1) {
        ASSERT_EQ(delays.size(), frames.size());
        EXPECT_EQ(delays[i], c.delayMs);
      }
      int opaque = 0, main = 0, white = 0;
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
          const uint8_t* px = f.rgba.data() + (size_t(y) * f.w + x) * 4;
          const uint32_t rgb = uint32_t(px[0]) << 16 | px[1] << 8 | px[2];
          opaque += px[3] == 255;
          const bool inWhite = x >= c.frames[i].whiteX0 && x <= c.frames[i].whiteX1;
          if (inWhite) white += rgb == 0xFFFFFF;
          main += !inWhite && rgb == c.colour;
        }
      EXPECT_EQ(opaque, f.w * f.h) << "frame " << i;
      const int whiteCols = c.frames[i].whiteX0 < 0 ? 0 : c.frames[i].whiteX1 - c.frames[i].whiteX0 + 1;
      EXPECT_EQ(white, whiteCols * f.h) << "frame " << i;
      // The crown's band and the thumb's dot are the only pixels of another colour.
      const int other = c.w == 64 ? 64 * 8 : c.w == 8 && c.frames.size() == 1 ? 1 : 0;
      EXPECT_EQ(main, f.w * f.h - whiteCols * f.h - other) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace qm::desk
