/*
 * Runs the account endpoints of Client against a recording test server and checks both directions:
 * the method, path and body a call sends, and how JSON replies land in the structs of mailbox.h. A
 * decoding test builds the server, takes a client from it, sets the server's reply text and then
 * calls an endpoint, so the reply must be in place before the call it is meant for. The test of
 * refused world names reads the server's request count instead. The test of read and claim times
 * needs no server, since it goes straight through the JSON converters.
 */
#include "core/auth/mailbox.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/path.h"
#include "core/auth/store.h"
#include "core/auth/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using fixture::ctx;

// The base address ends in "/": the paths must not double it.
struct mailServer : fixture::recorder {
  // With a base address ending in "/", a client that simply joined base and path would ask for
  // "//api/mailbox" instead of "/api/mailbox".
  mailServer() : recorder("/") {}
};


// Each row gives a label, the call, then the expected method, target with query, and body; the GET
// rows expect an empty body. A row looks only at whether the call has a value, because the decoded
// contents are covered by the tests further down.
TEST(Mailbox, EachEndpointSendsThePartsRequest) {
  mailServer s;
  Client c = s.client();
  const std::string tok = "tok-mail";
  TownAction store{.Action = "store", .ID = 7};
  // X of 0 is left out while Y of 2.5 is sent, so the body alone cannot tell a coordinate of 0
  // from one that was never set.
  TownAction build{.Action = "build", .Kind = "farm", .Size = "s", .X = 0, .Y = 2.5};
  // The escaping rows trace pathSeg and queryEsc: "w 1/x" becomes "w%201%2Fx", so its slash cannot
  // start a new segment, and "a&b=c" becomes "a%26b%3Dc", so it stays one query value. "../admin"
  // holds more than dots, so it is accepted and sent as the single segment "..%2Fadmin". An empty
  // world in a claim is still written as "", unlike the empty members of a TownAction.
  fixture::expectRequests(s, tok, {
      {"mailbox", [&] { return c.Mailbox(ctx(), tok).has_value(); }, "GET", "/api/mailbox", ""},
      {"read", [&] { return c.MailRead(ctx(), tok, "m1").has_value(); }, "POST", "/api/mailbox/read",
       R"({"id":"m1"})"},
      {"claim without a world still sends it", [&] { return c.MailClaim(ctx(), tok, "m1", "").has_value(); }, "POST",
       "/api/mailbox/claim", R"({"id":"m1","world":""})"},
      {"claim into a world", [&] { return c.MailClaim(ctx(), tok, "m1", "w2").has_value(); }, "POST",
       "/api/mailbox/claim", R"({"id":"m1","world":"w2"})"},
      {"delete", [&] { return c.MailDelete(ctx(), tok, "m1").has_value(); }, "POST", "/api/mailbox/delete",
       R"({"id":"m1"})"},
      {"winners", [&] { return c.WorldWinners(ctx(), tok, "w1", "top", 0, 50).has_value(); }, "GET",
       "/api/world-winners/w1?board=top&offset=0&limit=50", ""},
      {"winners escape world and board, negative numbers keep their sign",
       [&] { return c.WorldWinners(ctx(), tok, "w 1/x", "a&b=c", -5, 10).has_value(); }, "GET",
       "/api/world-winners/w%201%2Fx?board=a%26b%3Dc&offset=-5&limit=10", ""},
      {"event boards", [&] { return c.WorldEventBoards(ctx(), tok, "w?1").has_value(); }, "GET",
       "/api/world-event-boards/w%3F1", ""},
      {"old worlds", [&] { return c.OldWorlds(ctx(), tok).has_value(); }, "GET", "/api/old-worlds", ""},
      {"old world escapes the world", [&] { return c.OldWorld(ctx(), tok, "../admin").has_value(); }, "GET",
       "/api/old-worlds/..%2Fadmin", ""},
      {"excursion", [&] { return c.Excursion(ctx(), tok).has_value(); }, "GET", "/api/account/excursion", ""},
      {"store order sends only action and id", [&] { return c.ExcursionTownAct(ctx(), tok, store).has_value(); },
       "POST", "/api/account/excursion/town", R"({"action":"store","id":7})"},
      {"build at x 0 sends no x", [&] { return c.ExcursionTownAct(ctx(), tok, build).has_value(); }, "POST",
       "/api/account/excursion/town", R"({"action":"build","kind":"farm","size":"s","y":2.5})"},
  });
}

// Covers the three endpoints that put a world into the path. Percent-encoding cannot help here,
// because dots are unreserved and would pass through unchanged, so such names have to be refused
// outright.
TEST(Mailbox, WorldSegmentsMadeOfDotsAreRefusedBeforeSending) {
  mailServer s;
  Client c = s.client();
  for (std::string_view w : {"", ".", "..", "..."}) {
    // Names the segment in a failure message, since the same assertions run for four inputs.
    SCOPED_TRACE(std::string(w));
    auto a = c.WorldWinners(ctx(), "t", w, "top", 0, 50);
    ASSERT_FALSE(a.has_value());
    EXPECT_TRUE(a.error().is(ErrPathSegment));
    auto b = c.WorldEventBoards(ctx(), "t", w);
    ASSERT_FALSE(b.has_value());
    EXPECT_TRUE(b.error().is(ErrPathSegment));
    auto o = c.OldWorld(ctx(), "t", w);
    ASSERT_FALSE(o.has_value());
    EXPECT_TRUE(o.error().is(ErrPathSegment));
  }
  // The count covers all twelve calls, four names by three endpoints: an error alone would not
  // show that nothing had reached the server.
  EXPECT_EQ(s.count(), 0u);
}

TEST(Mailbox, MailsAndCountsDecode) {
  mailServer s;
  Client c = s.client();
  // The first mail fills nearly every member and the second has only an id and a title, so one
  // reply covers both present and missing members. The qmc value is 2^53 + 1, which a double
  // cannot hold: a decoder going through floating point would yield 9007199254740992 and fail the
  // check below.
  s.reply = R"({"unread": 2, "unclaimed": 1, "mails": [
      {"id": "m1", "at": 1767225600123, "title": "Prize", "text": "Well done",
       "reward": {"qmc": 9007199254740993, "items": {"axe": 2}, "account_months": 1, "world_months": 3},
       "item_names": ["Axe"], "read": false, "claimed": false, "claimable": true,
       "link": {"kind": "winners", "world": "w1", "board": "top", "label": "See the board"},
       "for": "w1", "names": {"p1": "Zeda"}},
      {"id": "m2", "title": "Plain"}]})";
  auto m = c.Mailbox(ctx(), "t");
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->Unread, 2);
  EXPECT_EQ(m->Unclaimed, 1);
  // ASSERT stops the test here when the size is wrong, so the indexing below cannot run past the
  // end.
  ASSERT_EQ(m->Mails.size(), 2u);
  const Mail& a = m->Mails[0];
  EXPECT_EQ(a.At, 1767225600123);
  EXPECT_EQ(a.Reward.QMC, 9007199254740993);
  EXPECT_EQ(a.Reward.Items.at("axe"), 2);
  EXPECT_EQ(a.Reward.WorldMonths, 3);
  EXPECT_TRUE(a.Claimable);
  ASSERT_TRUE(a.Link.has_value());
  EXPECT_EQ(a.Link->Board, "top");
  EXPECT_EQ(a.Names.at("p1"), "Zeda");
  // A missing link must leave the optional empty rather than holding a MailLink with blank fields,
  // so a caller can test for its presence.
  EXPECT_FALSE(m->Mails[1].Link.has_value());
  EXPECT_EQ(m->Mails[1].Reward.QMC, 0);

  // A claim answers with the new counts only, not with the mailbox. Both numbers differ from those
  // of the first reply, so values left over from it would be noticed.
  s.reply = R"({"unread": 0, "unclaimed": 3})";
  auto n = c.MailClaim(ctx(), "t", "m1", "w1");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->Unread, 0);
  EXPECT_EQ(n->Unclaimed, 3);

  // An array is valid JSON but not the object a reply has to be. Missing members are tolerated,
  // yet a wrong outermost type is an error and not a result full of zeros.
  s.reply = "[]";
  auto bad = c.MailRead(ctx(), "t", "m1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is(ErrReplyShape));
}

TEST(Mailbox, ReadAndClaimTimesDecodeAndARewardEncodesOnlyWhatItGives) {
  // "soon" is a string where a number belongs, so ClaimedAt keeps 0 while the members beside it
  // still decode: one bad member does not spoil the mail.
  Mail m = json::parse(R"({"read_at": 9007199254740993, "claimed_at": "soon", "reward": {"qmc": 5}})").get<Mail>();
  EXPECT_EQ(m.ReadAt, 9007199254740993);
  EXPECT_EQ(m.ClaimedAt, 0);
  EXPECT_EQ(m.Reward.QMC, 5);

  // The expected texts list keys alphabetically because nlohmann::json keeps object keys sorted,
  // so "account_months" comes before "qmc" although MailReward declares QMC first.
  struct {
    MailReward r;
    const char* want;
  } cases[] = {
      {{}, "{}"},
      {{.QMC = 2500}, R"({"qmc":2500})"},
      {{.Items = {{"axe", 2}}, .WorldMonths = 3}, R"({"items":{"axe":2},"world_months":3})"},
      {{.QMC = 1, .Items = {{"a", 1}}, .AccountMonths = 12, .WorldMonths = 1},
       R"({"account_months":12,"items":{"a":1},"qmc":1,"world_months":1})"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(json(c.r).dump(), c.want);
    EXPECT_EQ(json(c.r).get<MailReward>().Items, c.r.Items);  // what is sent reads back the same
  }
}

TEST(Mailbox, WinnersBoardsAndOldWorldsDecode) {
  mailServer s;
  Client c = s.client();
  // The page starts at offset 50, counted from zero, so its first row has rank 51. The second row
  // carries no prize and no reward, to show that the optional stays empty.
  s.reply = R"({"world": "w1", "name": "Vale", "at_ms": 1767225600000,
      "boards": [{"board": "top", "title": "Top", "top_x": 10, "total": 120}],
      "board": "top", "title": "Top", "top_x": 10, "total": 120, "offset": 50,
      "rows": [{"rank": 51, "name": "Zeda", "score": "1,200", "prize": "100 QMC",
                "reward": {"qmc": 100}, "names": {"e": "Empire"}},
               {"rank": 52, "name": "Ivo", "score": "1,100"}],
      "mine": {"top": {"rank": 51, "score": "1,200"}}})";
  auto w = c.WorldWinners(ctx(), "t", "w1", "top", 50, 50);
  ASSERT_TRUE(w.has_value()) << w.error().text();
  EXPECT_EQ(w->AtMS, 1767225600000);
  ASSERT_EQ(w->Boards.size(), 1u);
  EXPECT_EQ(w->Boards[0].TopX, 10);
  EXPECT_EQ(w->Offset, 50);
  ASSERT_EQ(w->Rows.size(), 2u);
  ASSERT_TRUE(w->Rows[0].Reward.has_value());
  EXPECT_EQ(w->Rows[0].Reward->QMC, 100);
  EXPECT_FALSE(w->Rows[1].Reward.has_value());
  // Mine is keyed by board identifier, so the player's place is looked up with "top", the same
  // text as in Boards.
  EXPECT_EQ(w->Mine.at("top").Rank, 51);

  // The empire line leaves out handle and note, since players and empires share the EventLine type
  // and a line need not fill every field.
  s.reply = R"({"boards": [{"stage": "s1", "name": "Opening", "zone": 3, "closed": true, "mine": 40, "my_place": 2,
      "players": [{"rank": 1, "handle": "zeda", "tag": "VX", "name": "Zeda", "points": 90, "members": 0, "note": ""}],
      "empires": [{"rank": 1, "tag": "VX", "name": "Vex", "points": 300, "members": 4}]}]})";
  auto e = c.WorldEventBoards(ctx(), "t", "w1");
  ASSERT_TRUE(e.has_value());
  ASSERT_EQ(e->Boards.size(), 1u);
  EXPECT_EQ(e->Boards[0].MyPlace, 2);
  EXPECT_EQ(e->Boards[0].Players[0].Handle, "zeda");
  EXPECT_EQ(e->Boards[0].Empires[0].Members, 4);

  // Without an event and without rules both stay absent.
  s.reply = R"({"world": {"id": "w1", "name": "Vale", "closed_ms": 1767225600000, "players": 900, "speed": 2,
      "premium_only": true, "premium_min": 3, "days_lived": "41"}})";
  // The reply wraps the record in a "world" member, and the call hands back the OldWorld inside
  // it.
  auto o = c.OldWorld(ctx(), "t", "w1");
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->ClosedMS, 1767225600000);
  EXPECT_EQ(o->DaysLived, "41");
  EXPECT_FALSE(o->Event.has_value());
  EXPECT_FALSE(o->Rules.has_value());

  // The list comes wrapped in "worlds" and is returned as a plain sequence. The two rule values
  // are a number and an array, to show that RuleChange keeps any kind of JSON.
  s.reply = R"({"worlds": [{"id": "w1", "event": {"name": "Rush", "ended_ms": 9007199254740993, "players": 12},
      "rules": {"version": 3, "custom": true, "changes": [
        {"path": "speed", "label": "Speed", "world": 2.5},
        {"path": "races", "label": "Races", "world": [1, 3]}]}}]})";
  auto l = c.OldWorlds(ctx(), "t");
  ASSERT_TRUE(l.has_value());
  ASSERT_EQ(l->size(), 1u);
  const OldWorld& ow = (*l)[0];
  ASSERT_TRUE(ow.Event.has_value());
  EXPECT_EQ(ow.Event->EndedMS, 9007199254740993);
  ASSERT_TRUE(ow.Rules.has_value());
  EXPECT_TRUE(ow.Rules->Custom);
  ASSERT_EQ(ow.Rules->Changes.size(), 2u);
  // Parsing the stored text before comparing keeps the test independent of spacing and number
  // formatting.
  EXPECT_EQ(json::parse(ow.Rules->Changes[0].World), json(2.5));  // any JSON value, kept as JSON text
  EXPECT_EQ(json::parse(ow.Rules->Changes[1].World), json::parse("[1,3]"));
}

TEST(Mailbox, ExcursionAndTownDecode) {
  mailServer s;
  Client c = s.client();
  s.reply = R"({"look": 2, "looks": {"hood": 1},
      "total": {"villages": 3, "workers": {"miner": 4}, "buildings": {"farm": [1, 2, 3]},
                "research": {"12": 3, "x": 9}, "units": {"7": 40}, "kings": 1, "thieves": 2, "settlers": 5},
      "worlds": [{"world": "w1", "name": "Vale", "at_ms": 1767225600000, "left_ms": 1767312000000,
                  "stats": {"villages": 1}}]})";
  auto x = c.Excursion(ctx(), "t");
  ASSERT_TRUE(x.has_value()) << x.error().text();
  EXPECT_EQ(x->Looks.at("hood"), 1);
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the commas inside the braces.
  EXPECT_EQ(x->Total.Buildings.at("farm"), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(x->Total.Research, (std::map<int, int>{{12, 3}}));  // a key that is no number is skipped
  EXPECT_EQ(x->Total.Units.at(7), 40);
  EXPECT_EQ(x->Total.Settlers, 5);
  ASSERT_EQ(x->Worlds.size(), 1u);
  EXPECT_EQ(x->Worlds[0].LeftMS, 1767312000000);
  EXPECT_EQ(x->Worlds[0].Stats.Villages, 1);
  // Without a "town" member the optional stays empty, which differs from a town whose lists are
  // empty.
  EXPECT_FALSE(x->Town.has_value());

  // A town order is answered with the town itself at the top level, not wrapped in a "town" member
  // as a field of Excursion would be.
  s.reply = R"({"res": {"food": 10, "lumber": 11, "metal": 12, "energy": 13, "water": 14, "gold": 15},
      "res_cap": 500, "pop": 7, "pop_room": 9,
      "buildings": [{"id": 3, "kind": "farm", "size": "s", "x": 1.5, "y": -2, "upgradable": true,
                     "shape": [{"x": 0, "y": 0}, {"x": 1, "y": 0.5}]}],
      "stored": [{"id": 4, "kind": "hut"}], "kinds": [{"key": "farm", "name": "Farm", "sizes": ["s", "m"]}],
      "roads": [{"kind": "dirt", "dir": 2, "points": [{"x": 0, "y": 1}], "w0": 0.5, "w1": 1.25}],
      "torches": [{"x": 3, "y": 4}], "spots": [{"size": "m", "x": 5, "y": 6, "shape": []}], "locked": []})";
  auto t = c.ExcursionTownAct(ctx(), "t", TownAction{.Action = "place", .Kind = "farm", .X = 1.5, .Y = -2});
  ASSERT_TRUE(t.has_value()) << t.error().text();
  EXPECT_EQ(t->Res.Gold, 15);
  EXPECT_EQ(t->PopRoom, 9);
  ASSERT_EQ(t->Buildings.size(), 1u);
  EXPECT_DOUBLE_EQ(t->Buildings[0].X, 1.5);
  // The y of -2 is written as a JSON integer and must still be accepted for a double field, sign
  // included.
  EXPECT_DOUBLE_EQ(t->Buildings[0].Y, -2);
  EXPECT_DOUBLE_EQ(t->Buildings[0].Shape[1].Y, 0.5);
  EXPECT_EQ(t->Kinds[0].Sizes, (std::vector<std::string>{"s", "m"}));
  EXPECT_DOUBLE_EQ(t->Roads[0].W1, 1.25);
  EXPECT_EQ(t->Spots[0].Size, "m");
  // An empty array gives an empty list, the same result as a missing member.
  EXPECT_TRUE(t->Locked.empty());
}

}  // namespace
}  // namespace qm::auth
