// The chat model without a server: keys, decoding, filing, the counts and
// alerts of pushed lines, and the direct conversations' tabs and marks.
#include "internal/desk/social/chat.h"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Sets only the id and the text. That is enough for put, which gets its channel key as a separate
// argument.
chatMsg line(uint64_t id, std::string text = "x") {
  chatMsg m;
  m.ID = id;
  m.Text = std::move(text);
  return m;
}

TEST(chatKeys, KeysOfChannelsAndTheirParts) {
  struct row {
    const char *channel, *from, *to, *want;
  };
  // The own handle is always "ada". For a direct line the key names the other side in lower case,
  // whichever way the line went: Mira to Ada and ADA to Mira both give "dm:mira", so one
  // conversation never splits into two tabs.
  const row rows[] = {
      {"global", "mira", "", "global"},   {"help", "Ada", "", "help"},       {"system", "x", "", "system"},
      {"empire", "ada", "", "empire"},    {"dm", "Mira", "Ada", "dm:mira"},  {"dm", "ADA", "Mira", "dm:mira"},
      {"whisper", "Rook", "ada", "dm:rook"},  // an unknown channel is a conversation
  };
  for (const row& r : rows) EXPECT_EQ(chatKey(r.channel, "ada", r.from, r.to), r.want) << r.channel << r.from;
  // A zone's key needs the zone number, which only the message carries, so this one goes through
  // chatKeyOf with the whole message.
  chatMsg z;
  z.Zone = 3;
  EXPECT_EQ(chatKeyOf("zone", z, "ada"), "zone:3");
  EXPECT_EQ(chatParts("zone:3"), (std::pair<std::string, std::string>{"zone", "3"}));
  EXPECT_EQ(chatParts("dm:mira"), (std::pair<std::string, std::string>{"dm", "mira"}));
  EXPECT_EQ(chatParts("global"), (std::pair<std::string, std::string>{"global", ""}));
}

TEST(chatMsgOf, ReadsLooselyWithExactIdsAndCutsAHugeText) {
  // The id is the largest 64-bit unsigned value, and the sender's id is 2^53 + 1, which a double
  // would round to 9007199254740992. "to", "text" and "zone" have the wrong JSON types, and each
  // must fall back to its empty value without spoiling the fields that are right.
  auto [m, ch] = chatMsgOf(json::parse(
      R"({"id": 18446744073709551615, "channel": "dm", "from": {"id": 9007199254740993, "handle": "mira"},
          "to": "nobody", "text": 7, "at": 1765000000123, "zone": "x"})"));
  EXPECT_EQ(ch, "dm");
  EXPECT_EQ(m.ID, 18446744073709551615ull);
  EXPECT_EQ(m.FromID, 9007199254740993);  // past a double's exact range
  EXPECT_EQ(m.To, "");
  EXPECT_EQ(m.Text, "");
  EXPECT_EQ(m.At, 1765000000123);
  EXPECT_EQ(m.Zone, 0);
  // A megabyte of text keeps its first chatTextMax code points; a cut inside
  // a named emoji goes back to before it.
  std::string big(1 << 20, 'a');
  EXPECT_EQ(chatMsgOf(json{{"text", big}}).first.Text.size(), chatTextMax);
  // The name stands between the marks U+E000 and U+E001. A plain cut at chatTextMax would keep the
  // opening mark and the "c" after it, half an emoji, so the text must end before the mark with
  // chatTextMax - 2 letters.
  std::string t = std::string(chatTextMax - 2, 'b') + "\xEE\x80\x80" "castle_flag" "\xEE\x80\x81" "tail";
  EXPECT_EQ(chatMsgOf(json{{"text", t}}).first.Text, std::string(chatTextMax - 2, 'b'));
  // The limit counts code points, not bytes: chatTextMax - 1 letters leave room for one é, so the
  // result is chatTextMax + 1 bytes long.
  std::string u = std::string(chatTextMax - 1, 'c') + "\xC3\xA9\xC3\xA9";  // é é: two bytes each
  EXPECT_EQ(chatMsgOf(json{{"text", u}}).first.Text, std::string(chatTextMax - 1, 'c') + "\xC3\xA9");
}

TEST(chatPut, RepeatsAreDroppedOrderIsByIdAndTheOldestGoPast400) {
  chatTab c;
  EXPECT_TRUE(c.put("global", line(5, "five")));
  EXPECT_TRUE(c.put("global", line(3, "three")));
  EXPECT_FALSE(c.put("global", line(5, "again"))) << "a repeat of a non-zero id";
  EXPECT_TRUE(c.put("global", line(0, "a")));
  EXPECT_TRUE(c.put("global", line(0, "b"))) << "id 0 is never a repeat";
  EXPECT_TRUE(c.put("global", line(4, "four")));
  std::vector<std::string> order;
  for (const chatMsg& m : c.msgs["global"]) order.push_back(m.Text);
  // Id 0 sorts below every real id, and equal ids keep the order they came in, so "a" stands
  // before "b".
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "three", "four", "five"}));
  EXPECT_EQ(c.key, "global");
  // Ids 100 to 499 fill the channel exactly. Id 500 then pushes out 100, which leaves 101 at the
  // front.
  for (uint64_t id = 100; id < 100 + chatKeep; ++id) c.put("help", line(id));
  EXPECT_EQ(c.msgs["help"].size(), chatKeep);
  c.put("help", line(100 + chatKeep));
  EXPECT_EQ(c.msgs["help"].size(), chatKeep);
  EXPECT_EQ(c.msgs["help"].front().ID, 101u) << "the 401st line drops the oldest";
}

TEST(chatNoteDM, FrontOnlyWhenFirstAtMostEight) {
  chatTab c;
  for (const char* n : {"a1", "a2", "a3"}) c.noteDM(n, true);
  EXPECT_EQ(c.dms, (std::vector<std::string>{"a3", "a2", "a1"}));
  // The name is matched without its outer spaces and in any case, so " A1 " is the known "a1".
  // Without the first flag neither its place nor its spelling changes.
  c.noteDM(" A1 ", false);
  EXPECT_EQ(c.dms.back(), "a1") << "known and not first: stays";
  c.noteDM("A1", true);
  EXPECT_EQ(c.dms.front(), "A1") << "first: to the front, spelled as now";
  c.noteDM("  ", true);
  // Eight new names take all eight places, newest in front, so the three older conversations drop
  // off the end.
  for (int i = 0; i < 8; ++i) c.noteDM("p" + std::to_string(i), true);
  EXPECT_EQ(c.dms.size(), 8u);
  EXPECT_EQ(c.dms.front(), "p7");
  EXPECT_EQ(c.dms.back(), "p0") << "the ninth pushed the last out";
}

// A play scene whose player is Ada in world "w1". Alerts are collected in a vector, so a test can
// check their exact wording and number.
class chatModel : public testing::playTest {
 protected:
  std::vector<std::string> alerts;
  void SetUp() override {
    playTest::SetUp();
    // The world id and the player's name become part of the key under which a closed conversation
    // is saved, "w1|ada|mira" below. Changing them here breaks that lookup.
    s->w.ID = "w1";
    g.sess.Username = "Ada";
    auto p = std::make_shared<game::Player>();
    p->Handle = "ada";
    s->me = p;
    s->notify = std::make_shared<notifyState>();
    s->notify->say = [this](const std::string& t) { alerts.push_back(t); };
  }
  // The JSON text of one pushed line, as onChat takes it. The batch tests parse it again and lift
  // out "message", so single and batched lines have the same shape. The ids of sender and receiver
  // are fixed; only the handles differ between tests.
  static std::string push(uint64_t id, const std::string& channel, const std::string& from, const std::string& text,
                          const std::string& to = "", int zone = 0) {
    return json{{"type", "chat"},
                {"message",
                 {{"id", id}, {"channel", channel}, {"from", {{"id", 7}, {"handle", from}}},
                  {"to", {{"id", 8}, {"handle", to}}}, {"text", text}, {"zone", zone}}}}
        .dump();
  }
};

TEST_F(chatModel, PushedLinesCountAndAlertOnceAndNeverForTheOwn) {
  chatTab& c = s->nav.chat;
  c.init();
  onChat(*s, "chat", push(1, "global", "mira", "hello"));
  EXPECT_EQ(c.unseen, 0) << "the shown channel, unfolded";
  onChat(*s, "chat", push(2, "help", "mira", "ada, look"));
  // The same id a second time must add neither to the counts nor to the alerts, although its text
  // mentions the player again.
  onChat(*s, "chat", push(2, "help", "mira", "ada, look"));  // a repeat
  EXPECT_EQ(c.unseen, 1);
  EXPECT_EQ(c.newBy["help"], 1);
  EXPECT_EQ(alerts, (std::vector<std::string>{"mira mentioned you in the chat."}));
  // The own line names the player too. It is known as the player's own by its handle, so it raises
  // no count and no alert.
  onChat(*s, "chat", push(3, "help", "Ada", "my own line mentions ada"));
  EXPECT_EQ(c.unseen, 1);
  EXPECT_EQ(alerts.size(), 1u);
  onChat(*s, "chat", push(4, "system", "staff", "Restart at noon"));
  EXPECT_EQ(alerts.back(), "System: Restart at noon");
  // A folded overlay counts the shown channel too.
  c.collapsed = true;
  onChat(*s, "chat", push(5, "global", "rook", "hi"));
  EXPECT_EQ(c.newBy["global"], 1);
  // A muted channel files and counts without an alert.
  s->notify->chatAlertsOff["dm"] = true;
  const size_t before = alerts.size();
  onChat(*s, "chat", push(6, "dm", "Mira", "psst", "ada"));
  EXPECT_EQ(alerts.size(), before);
  // The lines lie under the lower-case key, while the list of conversations keeps the sender's
  // spelling.
  EXPECT_EQ(c.msgs["dm:mira"].size(), 1u);
  EXPECT_EQ(c.dms, (std::vector<std::string>{"Mira"}));
}

TEST_F(chatModel, ABatchFilesEachLineAndBadPushesHarmNothing) {
  chatTab& c = s->nav.chat;
  // Five entries, of which two are to be filed: a global line, a number, a null, a line of zone 3,
  // and the global line again under its old id.
  const json batch = {{"type", "chat_batch"},
                      {"messages", json::array({json::parse(push(10, "global", "a", "1"))["message"], 7, nullptr,
                                                json::parse(push(11, "zone", "b", "2", "", 3))["message"],
                                                json::parse(push(10, "global", "a", "1"))["message"]})}};
  // The time is set first so that its return to the empty time point can be seen after the batch.
  c.zoneAt = chatNow();
  onChat(*s, "chat_batch", batch.dump());
  EXPECT_EQ(c.msgs["global"].size(), 1u);
  EXPECT_EQ(c.msgs["zone:3"].size(), 1u);
  EXPECT_EQ(c.zoneAt, std::chrono::steady_clock::time_point{}) << "a zone outside the list asks for the list again";
  // Each text goes through both handlers: empty, the wrong outer type, a message or list of the
  // wrong type, and no JSON at all.
  for (const char* bad : {"", "[]", "{\"type\":\"chat\",\"message\":[1]}", "{\"messages\":{}}", "not json"}) {
    onChat(*s, "chat", bad);
    onChat(*s, "chat_batch", bad);
  }
  EXPECT_EQ(c.msgs["global"].size(), 1u);
  EXPECT_EQ(c.unseen, 1) << "zone 3's line only";
}

TEST_F(chatModel, ABatchIntoAFullChannelLeavesWhatLineByLineWould) {
  chatTab& c = s->nav.chat;
  // The 400 held lines get the even ids 2 to 800, which leaves odd ids free to fall between them.
  for (uint64_t id = 1; id <= 400; ++id) onChat(*s, "chat", push(id * 2, "global", "b", "old " + std::to_string(id)));
  // A full copy of the state, so that the same lines can be played twice from the same start.
  const chatTab before = c;
  // New lines, repeats of held ones and of each other, lines without an id,
  // one older than every held line, one between two held ones.
  const std::vector<uint64_t> ids = {801, 10, 0, 802, 802, 1, 0, 401, 803};
  json lines = json::array();
  for (size_t i = 0; i < ids.size(); ++i)
    lines.push_back(json::parse(push(ids[i], "global", "b", "new " + std::to_string(i)))["message"]);
  // Line by line, 801, 802, 401 and 803 each push out the oldest, so 2, 4, 6 and 8 go and 10
  // becomes the front. Id 1 and the zeros sort below all held lines and fall out at once. The
  // batch must end the same way.
  onChat(*s, "chat_batch", json{{"type", "chat_batch"}, {"messages", lines}}.dump());
  // The batch's result is copied out here, because the next step puts the earlier state back over
  // it.
  const std::vector<chatMsg> batched = c.msgs["global"];
  const int counted = c.newBy["global"];
  c = before;
  for (const json& l : lines) onChat(*s, "chat", json{{"type", "chat"}, {"message", l}}.dump());
  ASSERT_EQ(batched.size(), 400u);
  ASSERT_EQ(c.msgs["global"].size(), batched.size());
  for (size_t i = 0; i < batched.size(); ++i) {
    EXPECT_EQ(batched[i].ID, c.msgs["global"][i].ID) << i;
    // The text tells which copy of a repeated id was kept: "old 5" for 10, and the first of the
    // two lines with 802.
    EXPECT_EQ(batched[i].Text, c.msgs["global"][i].Text) << i;
  }
  EXPECT_EQ(counted, c.newBy["global"]);
}

TEST_F(chatModel, AClosedConversationStaysClosedUntilANewerLine) {
  chatTab& c = s->nav.chat;
  onChat(*s, "chat", push(20, "dm", "mira", "one", "ada"));
  // The conversation has to be the shown tab, or closing it would not test the change back to
  // global.
  chatShow(*s, "dm:mira");
  chatCloseDM(*s, "Mira");
  EXPECT_TRUE(c.dms.empty());
  EXPECT_EQ(c.key, "global") << "closing the shown tab shows global";
  // The mark holds the id of the conversation's last line. Ids up to 20 count as closed, and 21
  // opens the conversation again.
  EXPECT_EQ(loadPrefs(dir.string()).DMClosed.at("w1|ada|mira"), 20u);
  EXPECT_TRUE(dmIsClosed(*s, "mira", 20));
  EXPECT_FALSE(dmIsClosed(*s, "mira", 21));
  // The mark is read once per scene: a file changed behind it does not count.
  prefs p = loadPrefs(dir.string());
  p.DMClosed.clear();
  p.save(dir.string());
  EXPECT_TRUE(dmIsClosed(*s, "mira", 20));
  onChat(*s, "chat", push(21, "dm", "mira", "two", "ada"));
  EXPECT_EQ(c.dms, (std::vector<std::string>{"mira"}));
  // Id 0 lies below every mark, so it is open only when the scene holds no mark for the name at
  // all.
  EXPECT_FALSE(dmIsClosed(*s, "mira", 0));
  EXPECT_FALSE(loadPrefs(dir.string()).DMClosed.contains("w1|ada|mira"));
}

}  // namespace
}  // namespace qm::desk
