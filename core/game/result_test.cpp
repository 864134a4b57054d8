// Order results: decoding, the player's sentence, and the answers' records.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/game/conn.h"
#include "core/game/replies.h"
#include "core/game/result.h"

namespace {

namespace game = qm::game;

// Covers both routes through Sentence. A message, when there is one, wins over the code, so the
// first row ignores "forbidden"; the rows with an empty message fall through to the sentence
// chosen by the code.
TEST(Result, SentenceOfARefusal) {
  struct Case {
    const char* error;
    const char* message;
    const char* sentence;
  };
  // The "world: " prefix is matched by case and removed once: "World: capital stays" keeps its
  // prefix, and "world: world: twice" still has one left, which is then capitalised. The "élan"
  // row has a two-byte first character, so upper-casing must work on the whole sequence. A closing
  // ? or ! stops the full stop from being added.
  const Case cases[] = {
      {"forbidden", "world: that castle is not yours", "That castle is not yours."},
      {"", "can you wait a little?", "Can you wait a little?"},
      {"", "World: capital stays", "World: capital stays."},
      {"x", "world: ", "."},
      {"", "élan is needed!", "Élan is needed!"},
      {"", "world: world: twice", "World: twice."},
      {"", "", "The server refused."},
      {"forbidden", "", "That is not yours to command."},
      {"not_found", "", "That is not here any more."},
      {"rate_limited", "", "Slow down: too many orders at once."},
      {"unauthorized", "", "Your session has ended. Sign in again."},
      {"bunker_risk", "", "The server refused (bunker_risk)."},
  };
  for (const Case& c : cases) {
    game::Result r;
    r.Error = c.error;
    r.Message = c.message;
    EXPECT_EQ(game::Sentence(r), c.sentence) << c.error << " / " << c.message;
  }
}

// The same r is reused for three parses on purpose: a successful ParseResult replaces the whole
// record, so nothing from an earlier answer may survive.
TEST(Result, ParseKeepsRawPartsAndRefusesWrongTypes) {
  game::Result r;
  ASSERT_TRUE(game::ParseResult(
      R"({"type":"result","id":900000001,"ok":false,"error":"outside_attack_tier","message":"m","raise_to":3,"detail":{"message":"risk"},"data":null})",
      r));
  EXPECT_EQ(r.ID, 900000001);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Error, "outside_attack_tier");
  EXPECT_EQ(r.RaiseTo, "3");
  EXPECT_EQ(r.Detail, R"({"message":"risk"})");
  // A key sent as null gives the text "null", while an absent key gives an empty string, so the
  // two stay distinguishable.
  EXPECT_EQ(r.Data, "null");

  // Ids stay exact beyond a double's 53 bits.
  ASSERT_TRUE(game::ParseResult(R"({"id":9007199254740993,"ok":true,"data":[1]})", r));
  // This is 2^53 + 1; a detour through a double would round it to 9007199254740992.
  EXPECT_EQ(r.ID, 9007199254740993LL);
  EXPECT_EQ(r.Data, "[1]");

  // The raw members are the bytes as sent, not printed again.
  ASSERT_TRUE(game::ParseResult(R"({"ok":true, "data": {"b": 1, "a": [2.50, "\u00e9"]} , "detail":{}})", r));
  // The slice starts and ends with the value itself: spaces around it are dropped, but those
  // inside stay, as do 2.50 and the unexpanded escape.
  EXPECT_EQ(r.Data, R"({"b": 1, "a": [2.50, "\u00e9"]})");
  EXPECT_EQ(r.Detail, "{}");
  // The first parse set this to "3", so an empty value also shows that the old record was
  // replaced.
  EXPECT_EQ(r.RaiseTo, "") << "absent";

  // The first two are not JSON objects; the others have a wrongly typed or unusable key. The last
  // id is 2^64 - 1, a whole number but too large for the signed 64-bit field.
  for (const char* bad : {"not json", "[1,2]", R"({"id":"7"})", R"({"id":1.5})", R"({"ok":"yes"})",
                          R"({"id":18446744073709551615})"}) {
    game::Result keep;
    keep.ID = 42;
    auto e = game::ParseResult(bad, keep);
    ASSERT_FALSE(e) << bad;
    EXPECT_TRUE(e.error().is(game::ErrDecode));
    // ParseResult fills a local record and moves it into the caller's only after every check has
    // passed.
    EXPECT_EQ(keep.ID, 42) << "a failed decode leaves the record alone";
  }
}

// A result nested deeper than any record is refused by name, whatever the
// size: a hundred thousand levels would overflow the stack of whichever
// thread printed or copied them.
TEST(Result, ParseRefusesDeepNesting) {
  // The enclosing object counts as a level too: 63 arrays make 64 levels and pass, 64 arrays make
  // 65 and fail.
  for (std::size_t levels : {63u, 64u, 100000u}) {
    const std::string raw = R"({"id":5,"ok":true,"data":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    game::Result r;
    auto got = game::ParseResult(raw, r);
    if (levels == 63) {
      ASSERT_TRUE(got);
      // 63 opening and 63 closing brackets, 126 bytes, copied from the text as sent.
      EXPECT_EQ(r.Data.size(), 2 * levels);
      continue;
    }
    ASSERT_FALSE(got) << levels;
    EXPECT_TRUE(got.error().is(game::ErrDecode));
    // The exact text matters here: nesting shares ErrDecode with malformed input, and only the
    // words after the prefix tell them apart.
    EXPECT_EQ(got.error().text(), "game: the world server's answer could not be read: the result nests deeper than 64 levels");
  }
}

// For each decoder, one good record is read and one bad input must fail with that record's own
// prefix, which tells a reader of the error which answer was at fault.
TEST(Replies, DecodersAndTheirPrefixes) {
  game::Queue q;
  ASSERT_TRUE(game::ParseQueue(
      R"({"items":[{"kind":"train","type":12,"ready_at":1765000000123}],"now":1765000000000,"slots":3,"stored":[{"type":4,"hp":9,"max_hp":10}]})",
      q));
  ASSERT_EQ(q.Items.size(), 1u);
  // The value needs more than 32 bits, so a narrower field would lose part of it.
  EXPECT_EQ(q.Items[0].ReadyAt, 1765000000123);
  EXPECT_EQ(q.Slots, 3);
  EXPECT_EQ(q.Stored.at(0).MaxHP, 10);

  auto bad = game::ParseQueue(R"({"items":{"kind":"train"}})", q);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("queue: ")) << bad.error().text();
  // Beyond the prefix, the failure must name the key at fault, here an object where a list
  // belongs.
  EXPECT_NE(bad.error().text().find("items"), std::string::npos);

  auto w = game::ParseWelcome(R"({"set":true,"text":"Hi","at":5})");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Text, "Hi");
  EXPECT_TRUE(game::ParseWelcome("").error().text().starts_with("welcome: "));

  auto a = game::ParseActivity(R"({"entity":77,"enabled":true,"lines":[{"at":1,"text":"built"}]})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Lines.at(0).Text, "built");
  EXPECT_TRUE(game::ParseActivity(R"({"lines":[{"at":"x"}]})").error().text().starts_with("activity: "));

  game::SettlerZones z;
  ASSERT_TRUE(game::ParseSettlerZones(
      R"({"placement":"chosen","zones":[{"number":4,"percent":37.5,"eligible":true,"gx":1}],"marks":[{"zone":4,"col":2,"row":3,"kind":"ally"}],"size":5})",
      z));
  EXPECT_DOUBLE_EQ(z.Zones.at(0).Percent, 37.5);
  EXPECT_EQ(z.Marks.at(0).Kind, "ally");
  EXPECT_TRUE(game::ParseSettlerZones(R"({"size":"5"})", z).error().text().starts_with("settler zones: "));

  auto s = game::ParseSettlerSent(R"({"zone":2,"x":10,"y":-3})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Y, -3);
  // Valid JSON, but a list at the top instead of an object.
  EXPECT_TRUE(game::ParseSettlerSent("[]").error().text().starts_with("settler sent: "));
}

TEST(Replies, MinimapAndItsGroundPicture) {
  game::Minimap m;
  ASSERT_TRUE(game::ParseMinimap(
      R"({"span_x":50,"span_y":40,"castles":[{"x":1,"y":2,"owner":9007199254740993,"rel":"enemy"}],
          "owners":{"9007199254740993":{"handle":"Zed","rel":"enemy"}},"visible":[[0,0,1,1]],"box":[0,0,9,9],
          "tiles":{"block":8,"x0":0,"y0":0,"w":2,"h":2,"data":"AQIDBA=="}})",
      m));
  // The owner's id is a number here and a text key in the owners table below; both must keep every
  // digit for the two to match.
  EXPECT_EQ(m.Castles.at(0).Owner, 9007199254740993LL);
  EXPECT_EQ(m.Owners.at("9007199254740993").Handle, "Zed");
  EXPECT_EQ(m.Visible, (std::vector<std::array<int, 4>>{{0, 0, 1, 1}}));
  ASSERT_TRUE(m.Tiles);
  // AQID decodes to bytes 1, 2, 3 and BA== to byte 4, which fills the 2 by 2 picture exactly.
  EXPECT_EQ(m.Tiles->bytes(), std::string("\x01\x02\x03\x04"));

  struct Case {
    int w, h;
    const char* data;
  };
  // The first three sizes do not match four bytes of data, and AQID gives three bytes where four
  // are needed. The rest are malformed Base64: a character outside the alphabet, a missing pad,
  // and padding in the middle.
  for (Case c : {Case{4097, 1, "AQIDBA=="}, Case{0, 4, "AQIDBA=="}, Case{2, 3, "AQIDBA=="}, Case{2, 2, "AQID"},
                 Case{2, 2, "AQ!DBA=="}, Case{2, 2, "AQIDBA="}, Case{2, 2, "AQ==BA=="}}) {
    game::MinimapTiles t{8, 0, 0, c.w, c.h, c.data};
    EXPECT_FALSE(t.bytes()) << c.w << "x" << c.h << " " << c.data;
  }
  // In turn: a list where the owners object belongs, a rectangle with three numbers, and a
  // rectangle holding a text.
  for (const char* data : {R"({"owners":[1]})", R"({"visible":[[0,0,1]]})", R"({"visible":[[0,0,1,"2"]]})"}) {
    auto bad = game::ParseMinimap(data, m);
    ASSERT_FALSE(bad) << data;
    EXPECT_TRUE(bad.error().text().starts_with("minimap: "));
  }
}

TEST(Replies, StandardBase64RoundTrips) {
  EXPECT_EQ(game::EncodeBase64Std(""), "");
  EXPECT_EQ(game::EncodeBase64Std("f"), "Zg==");
  EXPECT_EQ(game::EncodeBase64Std("fo"), "Zm8=");
  EXPECT_EQ(game::EncodeBase64Std("foo"), "Zm9v");
  // Chosen because its first two six-bit groups are 63, which the standard alphabet writes as a
  // slash.
  EXPECT_EQ(game::EncodeBase64Std("\xFF\xFE\xFD"), "//79");
  std::string all;
  // Appending byte by byte keeps the zero byte, at which a C string would end. 256 bytes leave a
  // remainder of one after groups of three, so padding is exercised as well.
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(game::DecodeBase64Std(game::EncodeBase64Std(all)), all);
}

}  // namespace

// A message's type is its "type" text only when it is a JSON object; the
// bytes stay as they came either way.
TEST(Message, TypeIsTheObjectsTypeText) {
  // The type is readable at the front and the brackets balance, so depth alone makes the parse
  // fail and leaves the type empty.
  const std::string deep = R"({"type":"region","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    std::string raw, type;
  };
  for (const Case& c : {Case{R"({"type":"region","x":1})", "region"}, Case{R"({"type":5})", ""},
                        Case{R"([{"type":"region"}])", ""}, Case{R"({"type":"region")", ""}, Case{"", ""},
                        Case{deep, ""}}) {
    const game::Message m = game::MessageOf(c.raw);
    // Only the first 40 bytes are printed, since the deep case is over 200000 bytes long.
    EXPECT_EQ(m.Type, c.type) << c.raw.substr(0, 40);
    EXPECT_EQ(m.Raw, c.raw);
  }
}

// The world's answers nested deeper than any record are refused with their
// record's prefix, at every size.
TEST(Replies, RefuseDeepNesting) {
  for (std::size_t levels : {70u, 100000u}) {
    const std::string data = R"({"zones":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    game::SettlerZones z;
    game::Minimap m;
    // Each reader's failure text; empty when it read the data.
    auto why = [](const auto& r) { return r ? std::string() : r.error().text(); };
    const std::pair<std::string, const char*> got[] = {{why(game::ParseWelcome(data)), "welcome: "},
                                                       {why(game::ParseSettlerZones(data, z)), "settler zones: "},
                                                       {why(game::ParseSettlerSent(data)), "settler sent: "},
                                                       {why(game::ParseMinimap(data, m)), "minimap: "}};
    // A reader that accepted the data yields an empty text, which lacks the prefix, so acceptance
    // fails this check too.
    for (const auto& [text, prefix] : got) EXPECT_TRUE(text.starts_with(prefix)) << prefix << levels << ": " << text;
  }
}
