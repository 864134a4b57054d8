// Rankings, profiles, reports and the staff's report queue on the peer:
// what each account may see and do, the filed reports with their counts,
// the history pages around a reported line, and every staff write recorded
// with its author, refused ones too.
#include "world/orders_testing.h"

#include <cctype>

#include <fmt/format.h>

namespace qm::peer {
namespace {

// Drives a running peer from outside, over HTTP calls and order sockets, and checks the answers
// against the fixture world's numbers; now and then it reads the world directly to confirm what
// was stored. Ada's socket and the peer come from the base class, while grace signs in with a
// time-based code and acts as staff once her account has been given a role. Within a test the
// steps build on each other: reports filed, lines deleted and refusals logged earlier are counted
// by later checks, so adding or moving an order can change the expected totals.
class WorldProfile : public WorldOrders {
 protected:
  // Each code signs in once: a test takes the steps one before now, now and one after.
  std::string grace() {
    if (graceStep_ == 0) roomInStep();  // the step one before now must still count when the peer checks it
    // The code belongs to a 30-second step counted on the peer's own clock. At nowMs() 90000000
    // the current step is 3000, so successive calls use 2999, 3000 and 3001; a fourth sign-in in
    // one test would need 3002.
    return signIn("grace", "two factors are better",
                  totpAt(*unbase32(kOrdersGraceSecret), peer_->nowMs() / 30000 - 1 + graceStep_++));
  }
  int graceStep_ = 0;
};

// Ada holds no staff role here, so besides her own orders this covers what she must be refused.
// The log check at the end counts the staff writes attempted in the whole test, so another one
// added above it changes that number.
TEST_F(WorldProfile, RankingsProfilesMarksMuteBlockAndReportsForAPlayer) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  const answer players = call(ada, "GET", "/api/ranking?limit=100");
  ASSERT_EQ(players.status, 200) << players.body.dump();
  ASSERT_GE(players.body["ranking"].size(), 3u);
  // A reference into `players`, read again for the power sum further down, so `players` has to
  // stay alive and unchanged until then.
  const json& rows = players.body["ranking"];
  // Starts at 1 because each row is compared with the one before it; equal scores pass.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_GE(rows[i - 1]["score"].get<int64_t>(), rows[i]["score"].get<int64_t>()) << "the highest development first";
  EXPECT_EQ(rows[0]["rank"], 1);
  EXPECT_EQ(call(ada, "GET", "/api/ranking?limit=101").status, 400);
  const answer empires = call(ada, "GET", "/api/ranking/empires?limit=100");
  ASSERT_EQ(empires.status, 200) << empires.body.dump();
  ASSERT_GE(empires.body["ranking"].size(), 3u);

  // Every empire row tells what the empire's own profile tells, and the Iron
  // Pact's members' power adds up to the empire's military power.
  auto escaped = [](const std::string& tag) {
    std::string out;
    // Percent-encodes every byte that is not a letter or digit, so "Iron Pact" becomes
    // "Iron%20Pact". The loop variable is unsigned because std::isalnum is undefined for negative
    // values, which a plain char can hold for bytes above 127.
    for (unsigned char c : tag) out += std::isalnum(c) ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
    return out;
  };
  // Set when the Iron Pact's row turns up. Without it, a ranking that lacks the empire would skip
  // the exact figures below and still pass.
  bool ironPact = false;
  for (const json& row : empires.body["ranking"]) {
    const std::string tag = row["tag"].get<std::string>();
    const answer e = call(ada, "GET", "/api/empires/" + escaped(tag));
    ASSERT_EQ(e.status, 200) << tag << " " << e.body.dump();
    for (const char* k : {"name", "leader", "members", "score"}) EXPECT_EQ(row[k], e.body[k]) << tag << " " << k;
    // The average is a whole number, cut and not rounded: 1250 over 4 members gives 312.
    EXPECT_EQ(row["average"], row["score"].get<int64_t>() / row["members"].get<int64_t>()) << tag;
    if (tag != "Iron Pact") continue;
    ironPact = true;
    EXPECT_EQ(row["members"], 4);
    EXPECT_EQ(row["score"], 1250);
    EXPECT_EQ(row["leader"], "ada");
    int64_t power = 0;
    // Joins the roster to the player ranking by player id. A member absent from the 100 rows
    // fetched above would add nothing and leave the sum short of the empire's own figure.
    for (const json& m : e.body["roster"])
      for (const json& p : rows)
        if (p["player"] == m["player"]) power += p["power"].get<int64_t>();
    EXPECT_EQ(power, e.body["power"].get<int64_t>());
    EXPECT_EQ(power, 5400);
  }
  EXPECT_TRUE(ironPact);

  // The capitals are deliberate: a profile asked for by name must find mira, player 1003, whatever
  // the case.
  json p = ada_->order("profile", {{"to", "MIRA"}});
  ASSERT_TRUE(p.value("ok", false)) << p.dump();
  EXPECT_EQ(p["data"]["id"], 1003);
  EXPECT_FALSE(p["data"]["moderator"]);
  EXPECT_FALSE(p["data"].contains("stock")) << "the stock is for super administrators";
  EXPECT_EQ(ada_->order("profile", {{"to_id", 1001}})["data"]["relation"], "self");
  EXPECT_EQ(ada_->order("profile", {{"to_id", 4242}}).value("error", ""), "not_found");

  EXPECT_EQ(call(ada, "POST", "/api/empire/mark", {{"player_id", 1003}, {"mark", "hostile"}}).status, 200);
  EXPECT_EQ(ada_->order("profile", {{"to_id", 1003}})["data"]["mark"], "hostile");
  EXPECT_EQ(call(ada, "POST", "/api/empire/mark", {{"player_id", 1003}, {"mark", "none"}}).status, 200);
  // "none" clears a mark, and a cleared mark reads back as an empty string, not as the word that
  // was sent.
  EXPECT_EQ(ada_->order("profile", {{"to_id", 1003}})["data"]["mark"], "");
  EXPECT_EQ(call(ada, "POST", "/api/empire/mark", {{"player_id", 1003}, {"mark", "evil"}}).status, 400);

  json m = ada_->order("mute", {{"to_id", 1003}});
  EXPECT_EQ(m["data"], json({{"muted", true}, {"blocked", false}}));
  EXPECT_EQ(ada_->order("block", {{"to_id", 1003}})["data"]["blocked"], true);
  // The mute from before the block must still stand: the two are separate relations, and blocking
  // neither replaces nor clears muting.
  EXPECT_TRUE(ada_->order("profile", {{"to_id", 1003}})["data"]["muted"]);
  EXPECT_EQ(ada_->order("unmute", {{"to_id", 1003}})["data"]["muted"], false);
  EXPECT_EQ(ada_->order("mute", {{"to_id", 1001}}).value("error", ""), "bad_target");

  // A zone line of ada's zone, twice (the repeat counts), and a line that is gone.
  json r = ada_->order("report", {{"kind", "chat"}, {"channel", "zone"}, {"ref", "5135"}, {"to_id", 6}});
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  // The same report again is accepted but raises the count of the first one to 2.
  EXPECT_EQ(ada_->order("report", {{"kind", "chat"}, {"channel", "zone"}, {"ref", "5135"}, {"to_id", 6}})["data"]["count"],
            2);
  EXPECT_EQ(ada_->order("report", {{"kind", "chat"}, {"channel", "global"}, {"ref", "99999"}}).value("error", ""),
            "not_found");
  // Lines ada cannot read are not hers to report: another zone's, and one
  // of a sender she muted.
  for (const char* unseen : {"5136", "5130"})
    EXPECT_EQ(ada_->order("report", {{"kind", "chat"}, {"ref", unseen}}).value("error", ""), "not_found") << unseen;
  EXPECT_TRUE(ada_->order("report", {{"kind", "chat"}, {"channel", "dm"}, {"ref", "5139"}}).value("ok", false))
      << "a conversation of her own";
  EXPECT_EQ(ada_->order("report", {{"kind", "castle_name"}, {"entity", 5001}}).value("ok", false), true);
  EXPECT_EQ(ada_->order("report", {{"kind", "spell"}}).value("error", ""), "bad_report");

  // The staff's orders are refused to a player, and recorded as refused.
  EXPECT_EQ(ada_->order("reports", {{"status", "open"}, {"n", 100}}).value("error", ""), "forbidden");
  EXPECT_EQ(ada_->order("report_action", {{"report", 72}, {"action", "dismiss"}}).value("error", ""), "forbidden");
  EXPECT_EQ(ada_->order("chat_delete", {{"ref", "5030"}}).value("error", ""), "forbidden");
  EXPECT_EQ(ada_->order("admin_grant", {{"to_id", 1003}, {"resources", {{"gold", 1000}}}}).value("error", ""),
            "forbidden");
  const json log = peer_->world()->staffWrites();
  // Four orders were refused but two entries are expected. "reports" is a read, so its refusal is
  // not recorded; report_action and chat_delete leave one entry each, which means the refused
  // admin_grant must add none to this log.
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0]["op"], "report_action");
  EXPECT_EQ(log[0]["by"], 1001);
  EXPECT_FALSE(log[0]["ok"]);
}

// Every player of the world says since when it plays there.
TEST_F(WorldProfile, EveryProfileTellsWhenThePlayerJoined) {
  // The profile gives seconds while the peer's clock runs in milliseconds, hence the division.
  const std::int64_t now = peer_->nowMs() / 1000;
  for (std::uint64_t id : {1001u, 1002u, 1003u, 1008u, 1011u, 1201u, 1202u}) {
    const json p = ada_->order("profile", {{"to_id", id}})["data"];
    // The default of 0 makes a profile without "joined" fail here, as it would not be greater than
    // 0.
    EXPECT_GT(p.value("joined", std::int64_t{0}), 0) << id;
    EXPECT_LT(p.value("joined", std::int64_t{0}), now) << id;
  }
}

TEST_F(WorldProfile, AReportKeepsOnlyItsOwnFieldsAndNamesWhatTheReporterCanSee) {
  // Fields a report does not have are neither kept nor handed to the staff,
  // however deep they nest, and none of them passes for the server's own.
  json deep = json::array();
  // Each pass wraps the array in one more, giving 300 levels around the innermost empty one.
  for (int i = 0; i < 300; ++i) deep = json::array({deep});
  json r = ada_->order("report", {{"kind", "player_name"}, {"ref", "vex"}, {"junk", deep}, {"status", "closed"},
                                  {"count", 99}, {"by", 1003}, {"item", {{"text", "forged"}}}});
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  EXPECT_EQ(r["data"]["count"], 1);
  // The role is set before grace signs in and opens her socket, so that the session carries
  // moderator rank when the queue is read.
  setAccount("grace", {{"world_roles", {{"w1", 1}}}});
  orderSocket mod(peer_->worldPort(), grace());
  ASSERT_TRUE(mod.open());
  const json list = mod.order("reports", {{"status", "open"}, {"n", 100}});
  ASSERT_TRUE(list.value("ok", false)) << list.dump();
  // Seeding puts the fixture's reports ahead of the filed ones, so the newest filed report is the
  // last in the list.
  const json& filed = list["data"]["reports"].back();
  EXPECT_EQ(filed.value("kind", ""), "player_name");
  // The order claimed 1003 and a forged item text; the author must be ada, who sent it, and the
  // text must come from the "ref" she named.
  EXPECT_EQ(filed.value("by", 0), 1001);
  EXPECT_EQ(filed["item"].value("text", ""), "vex");
  EXPECT_FALSE(filed.contains("junk")) << filed.dump();
  EXPECT_FALSE(peer_->world()->chatReports().back().contains("junk"));
  EXPECT_EQ(ada_->order("report", {{"kind", "player_name"}, {"ref", std::string(65, 'v')}}).value("error", ""),
            "bad_request")
      << "longer than any id, handle or tag";

  // A mail message: only one in the reporter's own inbox.
  const std::string ada = signIn("ada", "correct horse battery staple"), mira = signIn("mira", "staff keys open doors");
  orderSocket miraSocket(peer_->worldPort(), mira);
  ASSERT_TRUE(miraSocket.open());
  // Returns the id of the first message in a box as text, the form in which "ref" is sent. An
  // empty box gives an empty string, which the assertions below turn into a clear failure.
  auto firstMail = [&](const char* box) {
    const answer a = call(ada, "GET", std::string("/api/messages?box=") + box + "&page=1&per_page=5");
    return a.body["messages"].empty() ? std::string() : std::to_string(a.body["messages"][0].value("id", uint64_t{0}));
  };
  const std::string inbox = firstMail("inbox"), sent = firstMail("sent");
  ASSERT_FALSE(inbox.empty());
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(ada_->order("report", {{"kind", "mail"}, {"ref", inbox}}).value("ok", false));
  EXPECT_EQ(miraSocket.order("report", {{"kind", "mail"}, {"ref", inbox}}).value("error", ""), "not_found")
      << "another's mail";
  EXPECT_EQ(ada_->order("report", {{"kind", "mail"}, {"ref", sent}}).value("error", ""), "not_found") << "her own";
  // 4294967296 is 2 to the power 32, one more than a 32-bit number holds. It must be looked up
  // whole and not found, not cut down to a smaller id.
  EXPECT_EQ(ada_->order("report", {{"kind", "mail"}, {"ref", "4294967296"}}).value("error", ""), "not_found");

  // A forum post: only one of the reporter's empire's forum, in the topic named.
  const answer topic = call(ada, "GET", "/api/forum/topic/103?page=1&per_page=20");
  ASSERT_EQ(topic.status, 200) << topic.body.dump();
  const std::string post = std::to_string(topic.body["posts"][0].value("id", uint64_t{0}));
  EXPECT_TRUE(ada_->order("report", {{"kind", "forum"}, {"topic", 103}, {"ref", post}}).value("ok", false));
  // The post exists and ada can read it, but it belongs to topic 103, so naming topic 101 must
  // fail: both parts have to agree.
  EXPECT_EQ(ada_->order("report", {{"kind", "forum"}, {"topic", 101}, {"ref", post}}).value("error", ""), "not_found")
      << "another topic";
  EXPECT_EQ(ada_->order("report", {{"kind", "forum"}, {"ref", "1"}}).value("error", ""), "not_found");
  EXPECT_EQ(miraSocket.order("report", {{"kind", "forum"}, {"topic", 103}, {"ref", post}}).value("error", ""),
            "not_found")
      << "another empire's forum";
  const json stored = peer_->world()->chatReports().back();
  // Reading with a number as the default also checks the type, since the JSON library throws if
  // the stored topic is a string.
  EXPECT_EQ(stored.value("topic", 0), 103) << stored.dump();
}

TEST_F(WorldProfile, TheQueueForModeratorsAndTheStaffView) {
  setAccount("grace", {{"world_roles", {{"w1", 1}}}});
  const std::string token = grace();
  ASSERT_FALSE(token.empty());
  orderSocket mod(peer_->worldPort(), token);
  ASSERT_TRUE(mod.open());
  ASSERT_TRUE(ada_->order("report", {{"kind", "player_name"}, {"ref", "vex"}}).value("ok", false));

  json list = mod.order("reports", {{"status", "open"}, {"n", 100}});
  ASSERT_TRUE(list.value("ok", false)) << list.dump();
  EXPECT_EQ(list["data"]["open"], 7) << "six of the fixture and ada's";
  EXPECT_EQ(list["data"]["resolved"], 1);
  EXPECT_EQ(list["data"]["dismissed"], 1);
  // This id is 2 to the power 63 plus 1. It does not fit a signed 64-bit integer and a double
  // would round it, so the peer has to carry it as unsigned all the way.
  EXPECT_EQ(list["data"]["reports"][5]["id"].get<uint64_t>(), 9223372036854775809ULL);
  // "closed" takes in both ways of being handled: the one resolved and the one dismissed report.
  EXPECT_EQ(mod.order("reports", {{"status", "closed"}, {"n", 100}})["data"]["reports"].size(), 2u);

  // The history: pages of ten ending at the reported line, older ones by "before".
  json page = mod.order("report_context", {{"report", 72}, {"before", 0}});
  ASSERT_TRUE(page.value("ok", false)) << page.dump();
  ASSERT_EQ(page["data"]["lines"].size(), 10u);
  // The last of the ten is the reported line itself, so this page runs from 5021 to 5030. Its
  // "next" is then 5021, and the older page asked for with it ends at 5020.
  EXPECT_EQ(page["data"]["lines"][9]["id"], 5030);
  EXPECT_EQ(page["data"]["after"].size(), 3u);
  EXPECT_TRUE(page["data"]["more"]);
  json older = mod.order("report_context", {{"report", 72}, {"before", page["data"]["next"]}});
  EXPECT_EQ(older["data"]["lines"][9]["id"], 5020);
  EXPECT_EQ(older["data"]["after"].size(), 0u);

  // Deleting a line (everywhere), then the report's own delete.
  EXPECT_TRUE(mod.order("chat_delete", {{"ref", "5025"}}).value("ok", false));
  // A deleted line no longer counts as a target, so a second delete finds nothing. The refusal is
  // still recorded.
  EXPECT_EQ(mod.order("chat_delete", {{"ref", "5025"}}).value("error", ""), "not_found");
  // The deleted line keeps its place for staff and is only flagged: index 4 of 5021 to 5030 is
  // 5025.
  EXPECT_TRUE(mod.order("report_context", {{"report", 72}, {"before", 0}})["data"]["lines"][4]["removed"]);
  EXPECT_TRUE(mod.order("report_action", {{"report", 72}, {"action", "delete"}}).value("ok", false));
  EXPECT_EQ(mod.order("report_action", {{"report", 72}, {"action", "dismiss"}}).value("error", ""), "already_handled");
  EXPECT_EQ(mod.order("report_action", {{"report", 71}, {"action", "delete"}}).value("error", ""), "cannot_delete");
  // This also shows that the refused delete just before left report 71 open, or it would be
  // answered with "already_handled".
  EXPECT_TRUE(mod.order("report_action", {{"report", 71}, {"action", "dismiss"}}).value("ok", false));
  json closed = mod.order("reports", {{"status", "closed"}, {"n", 100}});
  // Seven were open and two have been handled. Only the dismissal raises "dismissed", from 1 to 2;
  // report 72, closed by "delete", is counted as resolved.
  EXPECT_EQ(closed["data"]["open"], 5);
  EXPECT_EQ(closed["data"]["dismissed"], 2);
  EXPECT_EQ(closed["data"]["reports"][0]["handled"]["by"], "grace");

  // Staff view alone: reads, acts on nothing.
  setAccount("ada", {{"staff_view", true}});
  orderSocket viewer(peer_->worldPort(), signIn("ada", "correct horse battery staple"));
  EXPECT_TRUE(viewer.order("reports", {{"n", 100}}).value("ok", false));
  EXPECT_TRUE(viewer.order("report_context", {{"report", 74}, {"before", 0}}).value("ok", false));
  EXPECT_EQ(viewer.order("report_action", {{"report", 74}, {"action", "resolve"}}).value("error", ""), "forbidden");
  const json log = peer_->world()->staffWrites();
  // Three accepted writes (one chat_delete and two report_action) and four refused: the repeated
  // chat_delete, the dismiss of 72, the delete of 71 and the viewer's resolve. The reads leave no
  // entry.
  ASSERT_EQ(log.size(), 7u) << log.dump();
  EXPECT_EQ(log.back()["by"], 1001);
  EXPECT_FALSE(log.back()["ok"]);
}

// One sign-in serves three ranks: the account is changed between the blocks and each block opens a
// new socket with the same token. The blocks must keep their order, as the bans counted and
// decided later depend on it.
TEST_F(WorldProfile, SanctionsBansAndTheOnlineListByRank) {
  setAccount("grace", {{"world_roles", {{"w1", 1}}}});
  const std::string token = grace();
  ASSERT_FALSE(token.empty());
  {
    orderSocket mod(peer_->worldPort(), token);
    // A valid order that each refused variant copies with a single field changed, so the refusal
    // can only come from that field.
    const json base = {{"to_id", 1001}, {"chat", "mute"}, {"pm", ""}, {"n", 90}, {"text", "Spam in global."}};
    EXPECT_TRUE(mod.order("moderate", base).value("ok", false));
    json noReason = base;
    // Blanks alone do not make a reason.
    noReason["text"] = "  ";
    EXPECT_EQ(mod.order("moderate", noReason).value("error", ""), "reason_required");
    json mail = base;
    mail["pm"] = "kick";
    EXPECT_EQ(mod.order("moderate", mail).value("error", ""), "forbidden") << "mail is for server admins";
    json tooLong = base;
    // 5256000 minutes are 3650 days, so this asks for one minute more.
    tooLong["n"] = 5256001;
    EXPECT_EQ(mod.order("moderate", tooLong).value("error", ""), "bad_minutes");
    json higher = base;
    higher["to_id"] = 1003;
    EXPECT_EQ(mod.order("moderate", higher).value("error", ""), "forbidden") << "mira ranks higher";
    const json prof = mod.order("profile", {{"to_id", 1001}})["data"];
    EXPECT_TRUE(prof["moderator"]);
    EXPECT_FALSE(prof["server_admin"]);
    // Of the orders above only the first went through, so exactly one sanction may show; a refused
    // one must leave no trace.
    ASSERT_EQ(prof["sanctions"].size(), 1u);
    EXPECT_EQ(prof["sanctions"][0]["channel"], "all");
    EXPECT_EQ(mod.order("profile", {{"to_id", 1003}})["data"]["may_act"], false);
    EXPECT_EQ(mod.order("profile", {{"to_id", 1202}})["data"]["sanctions"].size(), 3u);
    EXPECT_TRUE(mod.order("sanction_lift", {{"sanction", 301}, {"text", "Served."}}).value("ok", false));
    EXPECT_EQ(mod.order("sanction_lift", {{"sanction", 303}, {"text", "Served."}}).value("error", ""), "forbidden");
    EXPECT_EQ(mod.order("ban", {{"to_id", 1001}, {"public", "x"}, {"text", "y"}}).value("error", ""), "forbidden");
    EXPECT_EQ(mod.order("online", {{"q", ""}, {"offset", 0}, {"n", 50}}).value("error", ""), "forbidden");
    // The ban refused two lines up must not be among those waiting.
    EXPECT_EQ(mod.order("bans", json::object())["data"]["waiting"], 1);
  }
  setAccount("grace", {{"world_roles", {{"w1", 2}}}});
  {
    orderSocket admin(peer_->worldPort(), token);
    EXPECT_EQ(admin.order("ban", {{"to_id", 1001}, {"public", "Cheating."}, {"text", ""}}).value("error", ""),
              "reason_required");
    json ban = admin.order("ban", {{"to_id", 1001}, {"public", "Cheating."}, {"text", "Two accounts."}});
    ASSERT_TRUE(ban.value("ok", false)) << ban.dump();
    const uint64_t id = ban["data"]["ban"]["id"];
    EXPECT_EQ(admin.order("ban", {{"to_id", 1001}, {"public", "a"}, {"text", "b"}}).value("error", ""), "already_banned");
    EXPECT_EQ(admin.order("profile", {{"to_id", 1001}})["data"]["ban"]["state"], "waiting");
    // The admin who placed the ban may undo it while it waits, but may not make it permanent; the
    // last block does that with a super administrator.
    EXPECT_EQ(admin.order("ban_permanent", {{"ban_id", id}}).value("error", ""), "forbidden");
    EXPECT_TRUE(admin.order("ban_undo", {{"ban_id", id}, {"text", "A mistake."}}).value("ok", false));
    // An undone ban stays on record as decided, so the second undo is refused for that and not as
    // unknown.
    EXPECT_EQ(admin.order("ban_undo", {{"ban_id", id}, {"text", "Again."}}).value("error", ""), "already_decided");
    json first = admin.order("online", {{"q", ""}, {"offset", 0}, {"n", 50}});
    ASSERT_TRUE(first.value("ok", false)) << first.dump();
    EXPECT_GE(first["data"]["online"].get<int>(), 121);
    EXPECT_EQ(first["data"]["players"].size(), 50u);
    json last = admin.order("online", {{"q", "VISITOR1"}, {"offset", 0}, {"n", 50}});
    EXPECT_EQ(last["data"]["matching"], 21) << "visitor100 to visitor120 and visitor1xx";
  }
  // The world role is taken away at the same time, so what follows rests on the super
  // administrator flag alone.
  setAccount("grace", {{"world_roles", json::object()}, {"super_admin", true}});
  {
    orderSocket super(peer_->worldPort(), token);
    EXPECT_TRUE(super.order("ban_permanent", {{"ban_id", 401}}).value("ok", false));
    EXPECT_EQ(super.order("bans", json::object())["data"]["waiting"], 0);
  }
}

TEST_F(WorldProfile, LinksCastleNamesStylesAndColours) {
  EXPECT_TRUE(ada_->order("streamer_links", {{"text", "https://www.youtube.com/c/ada"}, {"title", ""}}).value("ok", false));
  EXPECT_EQ(ada_->order("profile", {{"to_id", 1001}})["data"]["youtube"], "https://www.youtube.com/c/ada");
  EXPECT_EQ(ada_->order("streamer_links", {{"text", "https://www.youtube.example/ada"}, {"title", ""}}).value("error", ""),
            "bad_link");
  // The prefix is right this time; the blank in the path is what makes the link bad.
  EXPECT_EQ(ada_->order("streamer_links", {{"text", ""}, {"title", "https://www.twitch.tv/a b"}}).value("error", ""),
            "bad_link");
  // The handle form of a channel address: "@" after the prefix is path.
  EXPECT_TRUE(ada_->order("streamer_links", {{"text", "https://www.youtube.com/@ada"}, {"title", ""}}).value("ok", false));
  EXPECT_EQ(ada_->order("profile", {{"to_id", 1001}})["data"]["youtube"], "https://www.youtube.com/@ada");

  // ada's castle 5001 in the map fixture; a name of 21 characters and a fixture word are refused.
  json named = ada_->order("castle_name", {{"entity", 5001}, {"text", "Oakhold"}});
  ASSERT_TRUE(named.value("ok", false)) << named.dump();
  EXPECT_EQ(peer_->world()->entity(5001).value("name", ""), "Oakhold");
  EXPECT_EQ(ada_->order("castle_name", {{"entity", 5001}, {"text", std::string(21, 'a')}}).value("error", ""), "bad_name");
  EXPECT_EQ(ada_->order("castle_name", {{"entity", 5001}, {"text", "fiddlesticks"}}).value("error", ""), "bad_name");
  // An empty text is accepted where a long or barred name is not.
  EXPECT_TRUE(ada_->order("castle_name", {{"entity", 5001}, {"text", ""}}).value("ok", false));

  json many = json::array();
  for (int i = 30001; i <= 30201; ++i) many.push_back(i);
  EXPECT_EQ(ada_->order("name_styles", {{"entities", many}}).value("error", ""), "bad_request") << "201 ids";
  // Dropping the last id leaves 30001 to 30200, exactly 200, the largest request accepted. Each id
  // must then get an entry of its own.
  many.erase(many.size() - 1);
  json styles = ada_->order("name_styles", {{"entities", many}});
  ASSERT_TRUE(styles.value("ok", false));
  EXPECT_EQ(styles["data"]["styles"].size(), 200u);
  // Styles are keyed by the id as text, because JSON object keys are strings.
  EXPECT_EQ(ada_->order("name_styles", {{"entities", {1202}}})["data"]["styles"]["1202"]["color"], "#ff9900");

  // Colours and the crown are for world members: grace is one.
  EXPECT_EQ(ada_->order("chat_color", {{"text", "#ff9900"}}).value("error", ""), "not_member");
  EXPECT_EQ(ada_->order("crown_show", {{"confirm", false}}).value("error", ""), "not_member");
  orderSocket member(peer_->worldPort(), grace());
  ASSERT_TRUE(member.open());
  EXPECT_EQ(member.order("chat_color", {{"text", "#FF9900"}}).value("error", ""), "bad_color") << "lower case only";
  EXPECT_TRUE(member.order("chat_color", {{"text", "#ff9900"}}).value("ok", false));
  EXPECT_EQ(member.order("chat_color", {{"text", "#4da6ff"}}).value("error", ""), "forbidden") << "the moderators' blue";
  EXPECT_TRUE(member.order("crown_show", {{"confirm", false}}).value("ok", false));
  const json own = member.order("profile", {{"to_id", 1002}})["data"];
  EXPECT_EQ(own["own_color"], "#ff9900");
  EXPECT_FALSE(own["crown_shown"]);
  // A second sign-in after the role is given takes the next code, since the first was used for
  // `member`.
  setAccount("grace", {{"world_roles", {{"w1", 1}}}});
  orderSocket staff(peer_->worldPort(), grace());
  EXPECT_EQ(staff.order("chat_color", {{"text", "#88cc88"}}).value("error", ""), "forbidden") << "staff keep their role's colour";
}

}  // namespace
}  // namespace qm::peer
