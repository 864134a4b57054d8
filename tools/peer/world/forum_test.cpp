// The empire forums on the peer: members only, flags by rank, a locked
// topic, the last page of a long topic, search inside the empire, the log,
// deleting posts, topics and forums, and the refused links.
#include "world/orders_testing.h"

#include <thread>

namespace qm::peer {
namespace {

class WorldForum : public WorldOrders {
 protected:
  WorldForum() { rawPaths_ = true; }
};

TEST_F(WorldForum, MembersFlagsPagesSearchAndTheLog) {
  const std::string ada = signIn("ada", "correct horse battery staple"), mira = signIn("mira", "staff keys open doors");
  const answer top = call(ada, "GET", "/api/forum?forum=0&page=1&per_page=20");
  ASSERT_EQ(top.status, 200) << top.body.dump();
  EXPECT_EQ(top.body["unread"], 3);
  EXPECT_TRUE(top.body["can_lock"]);
  EXPECT_TRUE(top.body["can_moderate"]);
  EXPECT_EQ(top.body["forums"].size(), 2u);
  ASSERT_EQ(top.body["topics"].size(), 2u);
  EXPECT_EQ(top.body["topics"][0]["title"], "Welcome to the Iron Pact") << "sticky first";
  const answer sub = call(ada, "GET", "/api/forum?forum=3&page=1&per_page=20");
  ASSERT_EQ(sub.body["path"].size(), 2u) << "War room, Scouting";
  EXPECT_EQ(sub.body["path"][0]["title"], "War room");
  EXPECT_EQ(top.body["forums"][1]["last"]["author"], "vex") << "the newest post under War room";
  // mira's empire has a forum of its own: Iron Pact's ids are not found there.
  EXPECT_EQ(call(mira, "GET", "/api/forum?forum=1&page=1&per_page=20").status, 404);
  EXPECT_EQ(call(mira, "GET", "/api/forum/topic/101?page=1&per_page=20").status, 404);
  const answer salt = call(mira, "GET", "/api/forum?forum=0&page=1&per_page=20");
  EXPECT_FALSE(salt.body.value("can_lock", true));
  EXPECT_EQ(call(mira, "GET", "/api/forum/log").status, 403);

  // The last page of a 45-post topic, asked for as page 1048576.
  const answer last = call(ada, "GET", "/api/forum/topic/103?page=1048576&per_page=20");
  EXPECT_EQ(last.body["page"], 3);
  EXPECT_EQ(last.body["pages"], 3);
  EXPECT_EQ(last.body["posts"].size(), 5u);
  const answer first = call(ada, "GET", "/api/forum/topic/103?page=1&per_page=20");
  EXPECT_TRUE(first.body["posts"][3]["removed"]);
  EXPECT_FALSE(first.body["posts"][3].contains("body")) << "a removed post shows only its remark";
  EXPECT_TRUE(call(ada, "GET", "/api/forum/topic/102?page=1&per_page=20").body["can_reply"]) << "the leader";

  const answer hits = call(ada, "GET", "/api/forum/search?q=north+line");
  EXPECT_EQ(hits.body["hits"].size(), 43u) << "every word, in the title or the post; not the removed one ";
  EXPECT_EQ(call(ada, "GET", "/api/forum/search?q=n").status, 400);
  const answer log = call(ada, "GET", "/api/forum/log");
  ASSERT_EQ(log.body["log"].size(), 2u);
  EXPECT_EQ(log.body["log"][0]["title"], "Spam") << "newest first";

  // Unread marks per member: a topic until it is opened, a forum by its unread topics.
  auto subUnread = [&](const std::string& who, int forum, int sub) {
    const answer a = call(who, "GET", "/api/forum?forum=" + std::to_string(forum) + "&page=1&per_page=20");
    for (const json& f : a.body["forums"])
      if (f["id"] == sub) return f["unread"].get<int>();
    return -1;
  };
  EXPECT_EQ(subUnread(ada, 2, 3), 1) << "Scout reports, not ada's";
  EXPECT_TRUE(call(ada, "GET", "/api/forum?forum=3&page=1&per_page=20").body["topics"][0]["unread"]);
  EXPECT_EQ(call(ada, "POST", "/api/forum/mark_read", {{"forum", 3}}).status, 200);
  EXPECT_EQ(subUnread(ada, 2, 3), 0);
  EXPECT_FALSE(call(ada, "GET", "/api/forum?forum=0&page=1&per_page=20").body["topics"][0]["unread"]) << "her own";
  EXPECT_EQ(subUnread(ada, 0, 2), 0) << "103 was opened above";
}

// The counts are the reader's own: a forum's "unread" holds its unread topics
// and those of the forums beneath it, and reading or marking lowers them.
TEST_F(WorldForum, UnreadCountsFollowWhatTheReaderRead) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  auto unread = [&](int forum) {
    return call(ada, "GET", "/api/forum?forum=" + std::to_string(forum) + "&page=1&per_page=20").body.value("unread", -1);
  };
  auto rowOf = [&](int forum, int sub) {
    const answer a = call(ada, "GET", "/api/forum?forum=" + std::to_string(forum) + "&page=1&per_page=20");
    for (const json& f : a.body["forums"])
      if (f["id"] == sub) return f.value("unread", -1);
    return -1;
  };
  // 102 has rook's replies since ada wrote it; 103 and 104 are others'.
  EXPECT_EQ(unread(0), 3);
  EXPECT_EQ(unread(2), 2) << "103, and 104 in Scouting beneath";
  EXPECT_EQ(rowOf(0, 2), 2);
  EXPECT_EQ(unread(3), 1);
  ASSERT_EQ(call(ada, "GET", "/api/forum/topic/104?page=1&per_page=20").status, 200);
  EXPECT_EQ(unread(0), 2);
  EXPECT_EQ(unread(3), 0);
  EXPECT_EQ(call(ada, "POST", "/api/forum/mark_read", {{"forum", 2}}).status, 200);
  EXPECT_EQ(unread(2), 0);
  EXPECT_EQ(unread(0), 1) << "102 at the top is still unread";
  EXPECT_EQ(call(ada, "POST", "/api/forum/mark_read", {{"forum", 0}}).status, 200);
  EXPECT_EQ(unread(0), 0);
  ASSERT_EQ(call(ada, "POST", "/api/forum/topic", {{"forum", 1}, {"title", "Harvest"}, {"body", "Bring carts."}}).status, 200);
  EXPECT_EQ(unread(0), 0) << "her own topic";
}

TEST_F(WorldForum, PostingEditingDeletingAndTheLockedTopic) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  const answer made = call(ada, "POST", "/api/forum/topic", {{"forum", 1}, {"title", "Harvest"}, {"body", "Bring carts."}});
  ASSERT_EQ(made.status, 200) << made.body.dump();
  const uint64_t topic = made.body["data"]["id"];
  EXPECT_EQ(call(ada, "POST", "/api/forum/reply", {{"topic", topic}, {"body", "See www.example.com"}}).body.value("error", ""),
            "link_blocked");
  const answer reply = call(ada, "POST", "/api/forum/reply", {{"topic", topic}, {"body", "Carts ready."}});
  ASSERT_EQ(reply.status, 200);
  const uint64_t post = reply.body["data"]["id"];
  EXPECT_EQ(call(ada, "POST", "/api/forum/edit", {{"id", post}, {"body", "Carts ready at dawn."}}).status, 200);
  const answer shown = call(ada, "GET", "/api/forum/topic/" + std::to_string(topic) + "?page=1&per_page=20");
  EXPECT_EQ(shown.body["posts"][1]["body"], "Carts ready at dawn.");
  EXPECT_GT(shown.body["posts"][1].value("edited", 0), 0);
  EXPECT_EQ(call(ada, "POST", "/api/forum/flags", {{"id", topic}, {"locked", true}}).status, 200);
  EXPECT_TRUE(call(ada, "GET", "/api/forum/topic/" + std::to_string(topic) + "?page=1&per_page=20").body["topic"]["locked"]);
  // The own post goes as the author's; the opening post takes the topic and logs it.
  EXPECT_EQ(call(ada, "POST", "/api/forum/delete", {{"id", post}}).status, 200);
  const answer gone = call(ada, "GET", "/api/forum/topic/" + std::to_string(topic) + "?page=1&per_page=20");
  EXPECT_TRUE(gone.body["posts"][1]["removed"]);
  EXPECT_FALSE(gone.body["posts"][1]["removed_mod"]);
  const uint64_t opening = gone.body["posts"][0]["id"];
  EXPECT_EQ(call(ada, "POST", "/api/forum/delete", {{"id", opening}}).status, 200);
  EXPECT_EQ(call(ada, "GET", "/api/forum/topic/" + std::to_string(topic) + "?page=1&per_page=20").status, 404);
  // A forum's topics and forums move up when it goes.
  EXPECT_EQ(call(ada, "POST", "/api/forum/delete", {{"id", 2}}).status, 200);
  EXPECT_EQ(call(ada, "GET", "/api/forum?forum=0&page=1&per_page=20").body["forums"].size(), 2u) << "General and Scouting";
  const json log = call(ada, "GET", "/api/forum/log").body["log"];
  EXPECT_EQ(log[0]["kind"], "forum_deleted");
  EXPECT_EQ(log[0]["count"], 2);
  EXPECT_EQ(log[1]["kind"], "topic_deleted");
  EXPECT_EQ(log[1]["count"], 1);
  EXPECT_EQ(call(ada, "POST", "/api/forum/nonsense", json::object()).status, 404);
}

TEST_F(WorldForum, ScriptsKeepAnswersBackAndRefuseWithAnyCode) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  WorldServer& w = *peer_->world();
  // The first topic's answer is kept back; the second comes at once, the first after it.
  w.holdRoute("/api/forum/topic/", 1, "GET");
  answer slow;
  std::thread first([&] { slow = call(ada, "GET", "/api/forum/topic/101?page=1&per_page=20"); });
  EXPECT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(5)));
  const answer quick = call(ada, "GET", "/api/forum/topic/103?page=1&per_page=20");
  EXPECT_EQ(quick.body["topic"]["id"], 103);
  EXPECT_EQ(slow.status, 0) << "still kept back";
  w.releaseRoutes();
  first.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body["topic"]["id"], 101);
  EXPECT_EQ(w.heldRoutes(), 0);

  // A refusal of any status and code, for its count of requests, of one method.
  w.refuseRoute("/api/messages", 418, "teapot", "world: short and stout", 1, "GET");
  const answer refused = call(ada, "GET", "/api/messages?box=inbox&page=1&per_page=12");
  EXPECT_EQ(refused.status, 418);
  EXPECT_EQ(refused.body["error"], "teapot");
  EXPECT_EQ(refused.body["message"], "world: short and stout");
  EXPECT_EQ(call(ada, "GET", "/api/messages?box=inbox&page=1&per_page=12").status, 200) << "once only";
  w.refuseRoute("/api/forum/reply", 409, "topic_locked", "", 1, "POST");
  EXPECT_EQ(call(ada, "GET", "/api/forum/topic/101?page=1&per_page=20").status, 200) << "another route";
  EXPECT_EQ(call(ada, "POST", "/api/forum/reply", {{"topic", 101}, {"body", "x"}}).body.value("error", ""), "topic_locked");
}

}  // namespace
}  // namespace qm::peer
