// The chat against the local peer as ada in w1: the zones and conversations,
// history pages, lines sent in each channel she may write, other players'
// lines pushed to her, the server's refusals, and pushes that are wrong or huge.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/install.h"
#include "internal/desk/play/hooks.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Fixture for the chat tests, working on the scene's chatTab by way of scene_->nav.chat. The
// helpers show and send assert inside void functions, so a fatal failure there ends the helper
// only; the test body runs on.
class chatPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    // Hooks are cleared before installSocial so that nothing an earlier test installed remains
    // beside the social ones. The base class sets up last, when the hooks are in place, and
    // TearDown takes it down before clearing them.
    resetPlayHooks();
    installSocial();
    adaWorldPeer::SetUp();
  }
  void TearDown() override {
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  chatTab& chat() { return scene_->nav.chat; }
  // Indexing makes an empty list for a key not seen before, so an unknown channel counts as 0.
  size_t count(const std::string& key) { return chat().msgs[key].size(); }
  // Shows key and waits for its first page.
  void show(const std::string& key) {
    chatShow(*scene_, key);
    // An entry in more, whether true or false, marks that a page for key has come. An error ends
    // the wait too, so a refused channel such as zone:13 returns here instead of failing the pump.
    ASSERT_TRUE(pump([&] { return chat().more.contains(key) || !chat().err.empty(); })) << key;
  }
  // Sends text on the shown channel and waits for the answer and the push.
  void send(const std::string& text) {
    // Taken before chatSend, so that a reply is seen as growth. One further message from the peer
    // ends the wait, whichever it is; callers pump again for the particular effect they check.
    const size_t sent = peer_->world()->sent().size();
    kit.setValue("chat.text", text);
    chatSend(*scene_);
    ASSERT_TRUE(pump([&] { return peer_->world()->sent().size() > sent; }));
  }
  size_t linesWith(const std::string& key, const std::string& text) {
    size_t n = 0;
    // The comparison adds 0 or 1 and matches the whole text, so a line filed twice gives 2.
    for (const chatMsg& m : chat().msgs[key]) n += m.Text == text;
    return n;
  }
};

TEST_F(chatPeer, OpeningLearnsZonesConversationsAndPagesThroughTheHistory) {
  chatOpened(*scene_);
  // The three results are awaited together because none of them implies the others.
  ASSERT_TRUE(pump([&] { return !chat().zones.empty() && chat().dms.size() == 2 && chat().more.contains("global"); }));
  EXPECT_EQ(chat().zones, (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10, 14}));
  EXPECT_EQ(chat().dms, (std::vector<std::string>{"grace", "mira"})) << "the newest conversation first";
  // The 130 lines she is served come newest first in pages of 60: 60, then 120, then 130, when
  // more turns false.
  EXPECT_EQ(count("global"), 60u);
  EXPECT_TRUE(chat().more["global"]);
  EXPECT_EQ(linesWith("global", "A line ada has muted"), 0u) << "a muted sender's lines are not served";
  EXPECT_EQ(chat().msgs["global"].back().Text, "Global line 130");
  chatLoad(*scene_, "global", chat().next["global"]);
  ASSERT_TRUE(pump([&] { return count("global") == 120; }));
  chatLoad(*scene_, "global", chat().next["global"]);
  ASSERT_TRUE(pump([&] { return count("global") == 130; }));
  EXPECT_FALSE(chat().more["global"]);
  EXPECT_EQ(chat().msgs["global"].front().Text, "Global line 1");
  show("zone:6");
  EXPECT_EQ(linesWith("zone:6", "Anyone near 120, 85?"), 1u);
  // 13 is not in the zone list checked above, so this page is refused and leaves an error instead
  // of lines.
  show("zone:13");
  EXPECT_FALSE(chat().err.empty()) << "no castle in zone 13: " << chat().err;
  EXPECT_FALSE(chat().loaded["zone:13"]) << "showing it again asks again";
  show("empire");
  EXPECT_EQ(linesWith("empire", "Iron Pact, gather at the gate."), 1u);
  show("dm:mira");
  EXPECT_EQ(count("dm:mira"), 2u) << chat().err;
}

TEST_F(chatPeer, LinesSentInEachWritableChannelLandOnce) {
  chatOpened(*scene_);
  ASSERT_TRUE(pump([&] { return chat().more.contains("global"); }));
  // dm:mira must stay last: the check after the loop reads the newest order the server received
  // and expects it to be addressed to mira.
  for (const std::string key : {"global", "help", "empire", "zone:6", "dm:mira"}) {
    show(key);
    const std::string text = "ada writes in " + key;
    send(text);
    ASSERT_TRUE(pump([&] { return linesWith(key, text) == 1; })) << key << ": " << chat().err;
    // The push of the same line comes after the answer: still one.
    const size_t n = peer_->world()->sent().size();
    ASSERT_TRUE(pump([&] { return peer_->world()->sent().size() >= n; }));
    while (auto f = g.events->take()) f();
    EXPECT_EQ(linesWith(key, text), 1u) << key;
    EXPECT_TRUE(chat().err.empty()) << key << ": " << chat().err;
    EXPECT_EQ(chat().unseen, 0) << "her own lines never count";
  }
  const json last = json::parse(peer_->world()->received().back());
  EXPECT_EQ(last.value("to", ""), "mira");
  // ada can show this channel but not write in it, so the refusal comes from sending, not from
  // showing.
  show("system");
  send("ada is no super administrator");
  ASSERT_TRUE(pump([&] { return !chat().err.empty(); }));
  EXPECT_EQ(chat().err, "Only a super administrator writes as the system.");
  EXPECT_EQ(kit.value("chat.text"), "ada is no super administrator") << "the refused text stays";
}

TEST_F(chatPeer, RefusalsOpenTheirDialogsOrShowTheirSentenceKeepingTheText) {
  show("global");
  // Refusals take two ways: a link or a forbidden word opens a dialog and leaves err empty, while
  // a line that is too long sets err.
  send("visit www.example.com now");
  ASSERT_TRUE(pump([&] { return scene_->dlg != nullptr; }));
  EXPECT_EQ(scene_->dlg->title, "Message not sent");
  EXPECT_TRUE(chat().err.empty());
  EXPECT_EQ(kit.value("chat.text"), "visit www.example.com now");
  // Dropped so that the next wait sees a new dialog and not this one.
  scene_->dlg.reset();
  send("oh Fiddlesticks");
  ASSERT_TRUE(pump([&] { return scene_->dlg != nullptr; }));
  EXPECT_EQ(scene_->dlg->lines.front(), "Your message contains language that is not allowed here.");
  scene_->dlg.reset();
  // One character over the limit of 400.
  send(std::string(401, 'x'));
  ASSERT_TRUE(pump([&] { return !chat().err.empty(); }));
  EXPECT_EQ(chat().err, "A chat line holds at most 400 characters.");
  EXPECT_EQ(count("global"), 60u) << "nothing refused was filed";
  // Counts chat orders alone, since the server may receive others meanwhile.
  auto chatOrders = [&] {
    size_t n = 0;
    for (const std::string& m : peer_->world()->received()) n += json::parse(m, nullptr, false).value("op", "") == "chat";
    return n;
  };
  const size_t orders = chatOrders();
  // Blanks bring no answer, so the send helper would wait in vain. chatSend is called directly,
  // and the order count is compared once the socket has settled.
  kit.setValue("chat.text", "   ");
  chatSend(*scene_);
  ASSERT_TRUE(socketSettled()) << "a chat order sent before would have arrived by now";
  EXPECT_EQ(chatOrders(), orders) << "blanks send nothing";
}

TEST_F(chatPeer, OtherPlayersLinesArePushedCountedAndChecked) {
  show("global");
  peer::WorldServer& w = *peer_->world();
  ASSERT_TRUE(w.chatAs("w1", 1003, {{"channel", "dm"}, {"to", "ada"}, {"text", "Are you there, ada?"}}));
  // Only global was shown, so no history of this conversation is loaded and the pushed line is the
  // single one.
  ASSERT_TRUE(pump([&] { return count("dm:mira") == 1; }));
  EXPECT_EQ(chat().dms.front(), "mira");
  EXPECT_EQ(chat().unseen, 1);
  EXPECT_EQ(chat().newBy["dm:mira"], 1);
  ASSERT_TRUE(w.chatAs("w1", 1003, {{"channel", "global"}, {"text", "mira on global"}}));
  ASSERT_TRUE(pump([&] { return linesWith("global", "mira on global") == 1; }));
  // Still 1 from the private line before: a line on the channel being shown adds nothing.
  EXPECT_EQ(chat().unseen, 1) << "the shown channel, unfolded";
  // The server's own checks: a block, a sanction, a player unknown.
  std::string code;
  EXPECT_FALSE(w.chatAs("w1", 1002, {{"channel", "dm"}, {"to", "mira"}, {"text", "hi"}}, &code));
  EXPECT_EQ(code, "blocked");
  EXPECT_FALSE(w.chatAs("w1", 1008, {{"channel", "global"}, {"text", "hi"}}, &code));
  EXPECT_EQ(code, "chat_sanctioned");
  EXPECT_FALSE(w.chatAs("w1", 1003, {{"channel", "dm"}, {"to", "nobody"}, {"text", "hi"}}, &code));
  EXPECT_EQ(code, "not_found");
  EXPECT_FALSE(w.chatAs("w1", 1001, {{"channel", "global"}, {"text", "a :crown_gold: for me"}}, &code));
  EXPECT_EQ(code, "premium_emoji") << "ada is no member";
  // A muted sender's line never reaches ada.
  ASSERT_TRUE(w.chatAs("w1", 1202, {{"channel", "global"}, {"text", "vex again"}}));
  // That a line stays away cannot be awaited, so mira's later line serves as a marker: once it is
  // there, the muted one sent before it would have been there too.
  ASSERT_TRUE(w.chatAs("w1", 1003, {{"channel", "global"}, {"text", "after vex"}}));
  ASSERT_TRUE(pump([&] { return linesWith("global", "after vex") == 1; }));
  EXPECT_EQ(linesWith("global", "vex again"), 0u);
  // Named emoji are stored encoded.
  ASSERT_TRUE(w.chatAs("w1", 1003, {{"channel", "global"}, {"text", "flag :castle_flag: up"}}));
  // The literal is split after \x80 because c and a are hex digits, and the escape would otherwise
  // swallow the start of the name.
  ASSERT_TRUE(pump([&] { return linesWith("global", "flag \xEE\x80\x80" "castle_flag\xEE\x80\x81 up") == 1; }));
}

TEST_F(chatPeer, AMegabyteLineAndBadPushesHarmNothing) {
  show("global");
  // 1,048,576 ASCII letters, one byte to a code point, so the size of the cut text below can be
  // compared with chatTextMax directly.
  const std::string big(1 << 20, 'z');
  peer_->world()->push(json{{"type", "chat"},
                            {"message", {{"id", 99999}, {"channel", "global"}, {"from", {{"id", 1003}, {"handle", "mira"}}},
                                         {"text", big}}}}
                           .dump());
  // Each of these parses as JSON but has the wrong shape: a text for the message, an object for
  // the list, mistyped members.
  for (const char* bad : {R"({"type":"chat","message":"x"})", R"({"type":"chat_batch","messages":{"a":1}})",
                          R"({"type":"chat","message":{"id":"nope","from":7,"text":[1]}})"})
    peer_->world()->push(bad);
  // A good line goes last: when it is filed, the pushes before it have been handled and the chat
  // still works. It also has no sender, which the loose reading allows.
  peer_->world()->push(json{{"type", "chat_batch"},
                            {"messages", json::array({{{"id", 99998}, {"channel", "global"}, {"text", "after"}}})}}
                           .dump());
  ASSERT_TRUE(pump([&] { return linesWith("global", "after") == 1; }));
  const auto& list = chat().msgs["global"];
  // Looked up by ID, so the check does not depend on where the line stands among the others.
  auto it = std::find_if(list.begin(), list.end(), [](const chatMsg& m) { return m.ID == 99999; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->Text.size(), chatTextMax);
  EXPECT_FALSE(scene_->linkIsDown().first);
}

}  // namespace
}  // namespace qm::desk
