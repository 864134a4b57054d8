// The Emoji tab's words and readers: names made from file names, typed draw
// sizes, size words, the picture signature test, the chat's size table and
// a row's kind words.
#include "internal/desk/console/items/emoji.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qm::desk
