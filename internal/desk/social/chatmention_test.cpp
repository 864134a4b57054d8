// Mention completion: the word at the caret, picking a name into the text,
// the list's keys and look, and one "chat_names" per word against the peer.
#include "internal/desk/social/chatmention.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/desk/kit/state.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(mentionAt, TheWordBeforeTheCaretAfterAFreeStandingAt) {
  struct row {
    const char* text;
    int caret;
    bool on;
    int at;
    const char* word;
  };
  // "@a" is one character too short, and "x@an" has a name character before the "@". The caret
  // counts code points, so 4 is the end of "@é_9" although é takes two bytes.
  const row rows[] = {
      {"@a", 2, false, 0, ""},        {"@an", 3, true, 0, "an"},   {"x@an", 4, false, 0, ""},
      {"(@an", 4, true, 1, "an"},     {"hi @anna", 6, true, 3, "an"}, {"@anna", 3, true, 0, "an"},
      {"@é_9", 4, true, 0, "é_9"},    {"an", 2, false, 0, ""},     {"@an", 99, true, 0, "an"},
  };
  for (const row& r : rows) {
    const mentionHit h = mentionAt(r.text, r.caret);
    EXPECT_EQ(h.on, r.on) << r.text;
    EXPECT_EQ(h.at, r.at) << r.text;
    EXPECT_EQ(h.word, r.word) << r.text;
  }
}

class mentionTest : public testing::socialSceneTest {
 protected:
  // Puts text and caret into the real chat field and gives it the focus. The text is marked as
  // seen so that the editor does not move the caret, and the caret is set again after focusOn so
  // that the test's position holds whatever focusing does.
  field& input(const std::string& text, int caret) {
    field& f = kit.field("chat.text", "", chatTextLimit);
    f.value = text;
    f.ed.caret = f.ed.anchor = caret;
    f.ed.seen = text;
    f.ed.seenOK = true;
    kit.focusOn("chat.text");
    f.ed.caret = f.ed.anchor = caret;
    return f;
  }
};

TEST_F(mentionTest, PickingReplacesTheTypedWordWholeOrNotAtAll) {
  // The caret splits the word after "@an". Only that part is replaced, and the "na" behind it
  // stays after the inserted space.
  field& f = input("@anna", 3);
  mentionPick(*s, "Anna");
  EXPECT_EQ(f.value, "@Anna na");
  EXPECT_EQ(f.ed.caret, 6);
  input("hi @an", 6);
  mentionPick(*s, "Ann");
  EXPECT_EQ(f.value, "hi @Ann ");
  EXPECT_EQ(f.ed.caret, 8);
  // A name that does not fit the 400 code points leaves the text as it was.
  const std::string nearlyFull = std::string(396, 'x') + " @an";
  // 396 letters, a space and "@an" make exactly 400. Replacing the three characters by the nine of
  // "@Annabel " would give 406.
  input(nearlyFull, 400);
  mentionPick(*s, "Annabel");
  EXPECT_EQ(f.value, nearlyFull);
}

TEST_F(mentionTest, KeysWrapPickAndEscapeHidesForTheWord) {
  input("@an", 3);
  mentionState& m = socialOf(*s).mn;
  // The names are set by hand, with no request sent. Bob does not begin with "an", so the keys
  // move over three rows.
  m.names = {"Anna", "Annabel", "Bob", "ANDREW"};
  EXPECT_EQ(mentionList(m, "an"), (std::vector<std::string>{"Anna", "Annabel", "ANDREW"}));
  testing::pressKey(engine::Key::Up, [&] { EXPECT_TRUE(mentionKeys(*s)); });
  EXPECT_EQ(m.sel, 2) << "up from the first row goes to the last";
  testing::pressKey(engine::Key::Down, [&] { mentionKeys(*s); });
  EXPECT_EQ(m.sel, 0);
  // The pointer is kept outside the window, so no row is drawn as hovered and none is clicked.
  frame(-100, -100, false, [&] {
    img = canvas(g.w, g.h);
    drawMentionList(*s, img, {20, 700, 400, 28});
  });
  shot(img.subImage({0, 560, 640, 740}), "mentions");
  testing::pressKey(engine::Key::Escape, [&] { EXPECT_TRUE(mentionKeys(*s)); });
  EXPECT_EQ(m.dismissed, "an");
  EXPECT_EQ(kit.focus, "chat.text") << "Escape keeps the input's focus";
  // With the list closed for "an", Enter is not taken and is left for the input itself.
  testing::pressKey(engine::Key::Enter, [&] { EXPECT_FALSE(mentionKeys(*s)); }) ;
  // A longer word differs from the dismissed one, so the list is back without a tick in between.
  // Its first name is picked.
  input("@ann", 4);
  testing::pressKey(engine::Key::Enter, [&] { EXPECT_TRUE(mentionKeys(*s)); });
  EXPECT_EQ(kit.fields["chat.text"].value, "@Anna ");
}

// Every shown name gets a row, so the keys, which step over the whole list,
// never select a row that is not drawn: the box grows upward from 4 px above
// the input, 22 px a row.
TEST_F(mentionTest, EveryShownNameGetsARowTheKeysCanReach) {
  input("@an", 3);
  mentionState& m = socialOf(*s).mn;
  m.names = {"an1", "an2", "an3", "an4", "an5"};
  for (int i = 0; i < 4; ++i) testing::pressKey(engine::Key::Down, [&] { mentionKeys(*s); });
  EXPECT_EQ(m.sel, 4);
  const rect f{20, 100, 300, 28};  // the five rows reach above the top
  frame(-100, -100, false, [&] {
    img = canvas(g.w, g.h);
    drawMentionList(*s, img, f);
  });
  EXPECT_EQ(m.sel, 4) << "the fifth row is drawn, so the selection stays on it";
  // The box's top is at 100 - 110 - 8 = -18, so the first row lies above the image and the fifth
  // spans 72 to 94.
  const double boxY = f.y - 22 * 5 - 8;
  // Takes the colour at x = 30, between the row's left edge at 22 and its text at 32, so it reads
  // the row's background and not a letter.
  const auto rowAt = [&](int i) { return img.at(30, int(boxY + 2 + 22 * i + 11)); };
  EXPECT_NE(rowAt(4), rowAt(3)) << "the fifth row is drawn selected";
  // A click on the second row picks its name.
  frame(40, int(boxY + 2 + 22 + 11), true, [&] {
    img = canvas(g.w, g.h);
    drawMentionList(*s, img, f);
  });
  EXPECT_EQ(kit.fields["chat.text"].value, "@an2 ");
}

// Runs the mention code in a scene joined to a test world server, whose received messages show
// what was really sent.
class mentionPeer : public testing::adaWorldPeer {
 protected:
  size_t nameOrders() {
    size_t n = 0;
    for (const std::string& m : peer_->world()->received()) {
      // Parsing without exceptions turns a message that is not JSON into a value that is no
      // object, so it counts as nothing.
      const json j = json::parse(m, nullptr, false);
      n += j.is_object() && j.value("op", "") == "chat_names";
    }
    return n;
  }
};

TEST_F(mentionPeer, OneRequestPerLowerCaseWord) {
  field& f = kit.field("chat.text", "", chatTextLimit);
  kit.focusOn("chat.text");
  // Stands in for typing: with the caret at the end of the new text, the whole word after the "@"
  // is the mention when the tick runs.
  auto type = [&](const std::string& text) {
    f.value = text;
    f.ed.seen.clear();
    f.ed.seenOK = false;  // changed from outside: the caret goes to the end
    mentionTick(*scene_);
  };
  type("@mi");
  ASSERT_TRUE(pump([&] { return !socialOf(*scene_).mn.busy; }));
  EXPECT_EQ(socialOf(*scene_).mn.names, (std::vector<std::string>{"mira"}));
  type("@MI");
  // "@MI" lowers to the word already asked, so busy is never set and the wait ends at once. The
  // count of requests is the real check.
  ASSERT_TRUE(pump([&] { return !socialOf(*scene_).mn.busy; }));
  EXPECT_EQ(nameOrders(), 1u) << "the same word in capitals asks nothing new";
  const json last = [&] {
    const std::vector<std::string> got = peer_->world()->received();
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (json j = json::parse(*it, nullptr, false); j.is_object() && j.value("op", "") == "chat_names") return j;
    return json::object();
  }();
  EXPECT_EQ(last.value("text", ""), "mi") << "the word as typed";
  peer_->world()->offline(true);
  // The scene has to notice the lost link first, since mentionTick asks the scene and not the
  // server.
  ASSERT_TRUE(pump([&] { return scene_->linkIsDown().first; }));
  // "gr" is a new word and no request is out, so only the link test can hold it back. busy must
  // stay false, or no word could be asked once the link returns.
  type("@gr");
  EXPECT_EQ(nameOrders(), 1u) << "none while the link is down";
  EXPECT_FALSE(socialOf(*scene_).mn.busy);
}

}  // namespace
}  // namespace qm::desk
