// The world's emoji list and the picker: overrides, sizes and names from
// the list, the login server's size table, the picker's cells, locks and
// insertion at the caret, and one list request at a time against the peer.
#include "internal/desk/social/emoji.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "engine/image.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class emojiListTest : public testing::socialSceneTest {
 protected:
  void SetUp() override {
    socialSceneTest::SetUp();
    forgetEmojiSizesFromLogin();
  }
  void TearDown() override {
    setEmojiOverrides({});
    setEmojiLarge({});
    socialSceneTest::TearDown();
  }
};

TEST_F(emojiListTest, NamesOverridesAndSizesFromTheList) {
  applyEmojiList(*s, json::parse(R"({"premium_ok": false, "emoji": [
      {"code": ":wave:"}, {"code": "ab"}, {"name": "", "code": ""}, 7,
      {"name": "thumbs", "code": ":thumbs:", "emoji": "\ud83d\udc4d\ufe0f", "override": true, "dw": 48, "dh": 0, "large": true},
      {"name": "box", "code": ":box:", "custom": true, "dw": 48, "dh": 48, "large": true},
      {"name": "gold", "code": ":gold:", "custom": true, "premium": true}]})"));
  const auto& list = socialOf(*s).emoji;
  ASSERT_EQ(list.size(), 5u) << "entries without a code are dropped";
  EXPECT_EQ(list[0].Name, "wave") << "the code between its colons";
  EXPECT_EQ(list[1].Name, "") << "a code of two bytes gives no name";
  EXPECT_EQ(overrideOf(0x1F44D).value_or(""), "thumbs");
  const emojiSize thumbs = sizeOfEmoji("s:1f44d");
  EXPECT_TRUE(thumbs.source);
  EXPECT_EQ(thumbs.w, 0) << "48 × 0 is no box: the picture's own size";
  const emojiSize box = sizeOfEmoji("box");
  EXPECT_EQ(box.w, 48);
  EXPECT_EQ(box.h, 48);
  EXPECT_FALSE(box.source);
  EXPECT_FALSE(socialOf(*s).premiumOK);
  EXPECT_TRUE(socialOf(*s).emojiLoaded);
  // The built-in emoji now carries the override's name in every text.
  const auto pieces = splitEmoji("ok \xF0\x9F\x91\x8D\xEF\xB8\x8F!");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].stem, "1f44d");
  EXPECT_EQ(pieces[1].custom, "thumbs");
  EXPECT_EQ(pieces[2].text, "!") << "U+FE0F belongs to the emoji";

  // The sizes in a text: a built-in emoji at the text's size, one the list
  // makes large, and a named one in its 48 px box (its picture not come yet).
  setEmojiLarge({{"s:1f525", {40, 40, false}}, {"box", {48, 48, false}}});
  Image pic = canvas(520, 140);
  drawText(pic, "plain \xF0\x9F\x98\x80 and large \xF0\x9F\x94\xA5 at 14 px", 10, 14, 14, colText);
  drawText(pic, "named \xEE\x80\x80" "box\xEE\x80\x81 in its box", 10, 70, 14, colText);
  shot(pic, "emoji-sizes");
}

// The copied line's form: every emoji mark is a colon, paired or not; a
// text without an opening mark stays as it is.
TEST(plainEmojiText, EveryMarkBecomesAColon) {
  const std::string o = "\xEE\x80\x80", c = "\xEE\x80\x81";
  const std::pair<std::string, std::string> cases[] = {
      {"hi " + o + "castle_flag" + c + "!", "hi :castle_flag:!"},
      {o + "a" + c + o + "b" + c, ":a::b:"},
      {"open " + o + "only", "open :only"},
      {"a" + c + " " + o + "x", "a: :x"},
      {"close " + c + " alone", "close " + c + " alone"},
      {"plain", "plain"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(plainEmoji(in), want) << in;
}

TEST(emojiSizes, TheLoginServersTable) {
  EXPECT_FALSE(decodeEmojiSizes(R"({"emoji": []})", 404));
  EXPECT_FALSE(decodeEmojiSizes("not json", 200));
  EXPECT_FALSE(decodeEmojiSizes(R"({"emoji": 3})", 200));
  auto t = decodeEmojiSizes(R"({"emoji": [{"name": "a", "custom": true, "large": true},
      {"name": "b", "emoji": "\u2764", "dw": 20, "dh": 10}, {"name": "c", "custom": true}]})", 200);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 2u) << "a zero size is not kept";
  EXPECT_TRUE(t->at("a").source);
  EXPECT_EQ(t->at("s:2764").w, 20);
}

TEST_F(emojiListTest, ThePickerInsertsAtTheCaretAndLocksPremium) {
  applyEmojiList(*s, json::parse(R"({"premium_ok": false, "emoji": [
      {"name": "thumbs", "code": ":thumbs_up:", "emoji": "\ud83d\udc4d"},
      {"name": "heart", "code": ":heart:", "emoji": "\u2764", "premium": true},
      {"name": "fire", "code": ":fire:", "emoji": "\ud83d\udd25"}]})"));
  field& f = kit.field(chatField, "", chatTextLimit);
  f.value = "hi there";
  f.ed.follow(f.value);
  f.ed.caret = f.ed.anchor = 2;
  const rect r{20, 400, 620, 190};
  auto draw = [&](int x, int y, bool click) {
    frame(x, y, click, [&] {
      img = canvas(g.w, g.h);
      drawEmojiPicker(*s, img, r);
    });
  };
  draw(-100, -100, false);
  draw(-100, -100, false);
  shot(img.subImage({0, 380, 660, 600}), "picker");
  // The first row of cells lies under the note.
  const int cy = int(r.y + 12 + 24 + 19);
  draw(int(r.x + 14 + 19), cy, true);
  EXPECT_EQ(f.value, "hi:thumbs_up: there");
  EXPECT_EQ(kit.focus, chatField);
  draw(int(r.x + 14 + 46 + 19), cy, false);
  shot(img.subImage({0, 380, 660, 600}), "picker-locked");
  draw(int(r.x + 14 + 46 + 19), cy, true);
  EXPECT_EQ(f.value, "hi:thumbs_up: there") << "a locked emoji inserts nothing";
  EXPECT_EQ(socialOf(*s).msg, "The :heart: emoji needs a Rezor Uzevaza membership in this world.");
  // A code that does not fit whole is not inserted.
  f.value = std::string(chatTextLimit - 3, 'x');
  f.ed.follow(f.value);
  kit.insertAtCaret(chatField, ":fire:");
  EXPECT_EQ(f.value.size(), size_t(chatTextLimit - 3));
}

class emojiPeer : public testing::adaWorldPeer {};

TEST_F(emojiPeer, OneListRequestAtATimeAndNoPremiumForAda) {
  loadEmoji(*scene_);
  loadEmoji(*scene_);
  ASSERT_TRUE(pump([&] { return socialOf(*scene_).emojiLoaded && !socialOf(*scene_).emojiBusy; }));
  size_t asked = 0;
  for (const json& r : peer_->world()->requests()) asked += r.value("path", "") == "/w1/api/chat/emoji";
  EXPECT_EQ(asked, 1u);
  EXPECT_FALSE(socialOf(*scene_).premiumOK);
  EXPECT_EQ(socialOf(*scene_).emoji.size(), 4u);
  EXPECT_EQ(sizeOfEmoji("big_hug").w, 40);
  setEmojiOverrides({});
  setEmojiLarge({});
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

class emojiLoginPeer : public testing::adaWorldPeer {
 protected:
  void TearDown() override {
    // No download of this peer outlives the test.
    stopEmojiFetches();
    setEmojiWorld("");
    setEmojiOverrides({});
    setEmojiLarge({});
    adaWorldPeer::TearDown();
  }
  const emojiPic* waitFor(const std::string& name) {
    const emojiPic* p = nullptr;
    pump([&] { return (p = customPic(name)) != nullptr; });
    return p;
  }
  // No download queued or running.
  static bool fetchesDone() {
    const emojiFetchCounts c = emojiFetches();
    return c.running == 0 && c.queued == 0;
  }
};

TEST_F(emojiLoginPeer, PicturesAndSizesFromTheLoginServerAndItsFaults) {
  setEmojiWorld(url() + "/");
  const emojiPic* flag = waitFor("castle_flag");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->frames.size(), 3u);
  EXPECT_EQ(flag->total, 300);
  for (const char* bad : {"too_big", "too_wide", "too_many", "nobody"}) {
    EXPECT_EQ(customPic(bad), nullptr) << bad;
    // The peer was asked and the download is over: the name stays missing.
    const std::string path = std::string("/api/emoji/") + bad;
    ASSERT_TRUE(pump([&] { return !requestsTo("GET", path).empty() && fetchesDone(); })) << bad;
    EXPECT_EQ(customPic(bad), nullptr) << bad << " stays missing";
    EXPECT_EQ(requestsTo("GET", path).size(), 1u) << bad << " is not asked for again at once";
  }
  EXPECT_EQ(customPic(".."), nullptr);
  EXPECT_TRUE(fetchesDone()) << "a name of dots is never asked for";
  // PNG and JPEG pictures come as one still frame of their own size and colour.
  struct still {
    const char* name;
    int w, h;
    engine::Color c;
  };
  for (const still& want : {still{"leaf", 12, 10, {40, 180, 90, 255}}, still{"torch", 16, 16, {200, 120, 40, 255}}}) {
    const emojiPic* p = waitFor(want.name);
    ASSERT_NE(p, nullptr) << want.name;
    ASSERT_EQ(p->frames.size(), 1u) << want.name;
    EXPECT_EQ(p->frames[0].width(), want.w) << want.name;
    EXPECT_EQ(p->frames[0].height(), want.h) << want.name;
    const engine::Color got = p->frames[0].at(want.w / 2, want.h / 2);
    for (auto [a, b] : {std::pair{got.r, want.c.r}, {got.g, want.c.g}, {got.b, want.c.b}})
      EXPECT_NEAR(a, b, 3) << want.name;
  }
  // A stalled download keeps the emoji missing without holding the frame
  // up, and the picture shows once it comes.
  script({{"path", "/api/emoji/big_hug"}, {"answer", "stall"}, {"delay_ms", 1200}});
  EXPECT_EQ(customPic("big_hug"), nullptr);
  EXPECT_FALSE(fetchesDone()) << "the call came back while its download still runs";
  const emojiPic* hug = waitFor("big_hug");
  ASSERT_NE(hug, nullptr);
  EXPECT_EQ(hug->frames.size(), 2u);
  EXPECT_EQ(requestsTo("GET", "/api/emoji/big_hug").size(), 1u);
  // The login server's sizes arrive and win over the world's list.
  syncEmojiSizes(*scene_);
  ASSERT_TRUE(pump([&] { return sizeOfEmoji("big_hug").w == 40; }));
  EXPECT_EQ(sizeOfEmoji("s:1f44d").w, 24);
  applyEmojiList(*scene_, json::parse(R"({"emoji": [{"name": "big_hug", "code": ":big_hug:", "custom": true, "dw": 10, "dh": 10}]})"));
  EXPECT_EQ(sizeOfEmoji("big_hug").w, 40) << "the world's sizes no longer count";
  EXPECT_TRUE(emojiSizesFromLogin());
  forgetEmojiSizesFromLogin();
}

}  // namespace
}  // namespace qm::desk
