// The empire forum's model without a server: quotes, remarks, log lines,
// the starter's id, the reply flag, the form's checks and the search's
// least length, and the opening page.
#include "internal/desk/social/forum.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "core/game/player.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/forum_page.h"
#include "internal/desk/social/forum_testing.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// A quote opens with the author's line, puts "> " before each line of the trimmed text and ends
// with a blank line, so the reply typed after it stands apart. The \r of a Windows line end must
// not survive into the quote.
TEST(forumText, QuotesKeepFourHundredCharactersAndMarkEveryLine) {
  EXPECT_EQ(quoteOf("ada", "  one\r\ntwo  "), "> ada wrote:\n> one\n> two\n\n");
  // The limit is inclusive: 400 characters pass whole, and the 401st is replaced by three dots.
  const std::string full(400, 'x');
  EXPECT_EQ(quoteOf("b", full), "> b wrote:\n> " + full + "\n\n");
  EXPECT_EQ(quoteOf("b", full + "y"), "> b wrote:\n> " + full + "...\n\n");
  // Characters, not bytes: 400 two-byte letters stay whole.
  std::string wide;
  // Each letter is two bytes in UTF-8, so the text is 800 bytes long; a limit counted in bytes
  // would cut it at half.
  for (int i = 0; i < 400; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(quoteOf("c", wide), "> c wrote:\n> " + wide + "\n\n");
}

TEST(forumText, RemarksLogLinesAndReadersOfTheReplies) {
  EXPECT_EQ(stickyRemark(json{{"sticky_by", "ada"}}), "Made sticky by ada.");
  // With no name in the reply the remark says "someone" instead of leaving a gap.
  EXPECT_EQ(lockedRemark(json::object()), "Locked by someone. Only the empire's leader can reply.");
  EXPECT_EQ(removedRemark("ada", json{{"removed_mod", true}, {"removed_by", "mira"}}),
            "This message was removed by moderator mira.");
  // A flag of the wrong type counts as not set: the string "yes" gives the author's wording.
  EXPECT_EQ(removedRemark("ada", json{{"removed_mod", "yes"}}), "This message was removed by its author.");
  // The time is added only when the reply has one. Only the " on " is checked, so the test does
  // not depend on how the date is written.
  EXPECT_NE(stickyRemark(json{{"sticky_by", "ada"}, {"sticky_at", 1765000000}}).find(" on "), std::string::npos);
  struct row {
    json entry;
    std::string want;
  };
  // The count picks singular or plural, with 0 taking the plural. The last entry has no kind and
  // reads as a deleted topic.
  const row rows[] = {
      {{{"kind", "forum_deleted"}, {"by", "ada"}, {"title", "Old"}, {"count", 1}},
       "ada deleted the forum \"Old\"; its 1 topic or forum moved up."},
      {{{"kind", "forum_deleted"}, {"by", "ada"}, {"title", "Old"}, {"count", 3}},
       "ada deleted the forum \"Old\"; its 3 topics and forums moved up."},
      {{{"kind", "topic_deleted"}, {"by", "ada"}, {"title", "T"}, {"count", 1}},
       "ada deleted the topic \"T\" with its 1 reply."},
      {{{"by", "ada"}, {"title", "T"}, {"count", 0}}, "ada deleted the topic \"T\" with its 0 replies."},
  };
  for (const row& r : rows) EXPECT_EQ(forumLogText(r.entry), r.want) << r.entry.dump();
  // "author_id" wins over "author" when both are there, and a value that is not an object gives 0.
  EXPECT_EQ(forumAuthorID(json{{"author_id", 7}, {"author", 9}}), 7);
  EXPECT_EQ(forumAuthorID(json{{"author", 9}}), 9);
  EXPECT_EQ(forumAuthorID(json("x")), 0);
  // A missing flag allows the reply, but a flag that is there must be the boolean true: the number
  // 1 refuses.
  EXPECT_TRUE(canReply(json::object()));
  EXPECT_TRUE(canReply(json{{"can_reply", true}}));
  EXPECT_FALSE(canReply(json{{"can_reply", false}}));
  EXPECT_FALSE(canReply(json{{"can_reply", 1}}));
}

class forumTest : public testing::socialSceneTest {};

TEST_F(forumTest, TheFormsChecksAndTheSearchesLeastLengthSendNothing) {
  forumTab& f = forumOf(*s);
  struct row {
    const char* mode;
    const char* title;
    const char* text;
    const char* said;
  };
  // Text of spaces or line breaks counts as empty. A topic needs both parts, so each is left out
  // once.
  const row rows[] = {{"edit", "", "  ", "A post cannot be empty."},
                      {"forum", " ", "", "A forum needs a title."},
                      {"topic", "T", "", "A topic needs a title and a first post."},
                      {"topic", "", "x", "A topic needs a title and a first post."},
                      {"reply", "", "\n", "Write something first."}};
  for (const row& r : rows) {
    f.mode = r.mode;
    // The title lives in the kit under its field's name and the body in the tab, so both are set
    // anew for each row; otherwise a title would carry over to the next.
    kit.setValue("forum.title", r.title);
    f.body.text = r.text;
    // Two rows expect the same sentence; without clearing, the second could pass on the message
    // left by the first.
    socialOf(*s).msg.clear();
    forumSubmit(*s);
    EXPECT_EQ(socialOf(*s).msg, r.said) << r.mode;
    EXPECT_EQ(f.mode, r.mode) << "the form stays open";
  }
  forumSearch(*s, "a");
  EXPECT_EQ(socialOf(*s).msg, "Type at least two letters to search.");
  EXPECT_TRUE(f.hits.is_null());
  // Without an empire the opening sends nothing and leaves the page as it was.
  f.page = 0;
  forumOpened(*s);
  // The text area's limit is set even when nothing is loaded.
  EXPECT_EQ(f.body.max, forumBodyMax);
  EXPECT_FALSE(f.loaded);
}

TEST_F(forumTest, RowsOfForumsAndTopicsWideAndNarrow) {
  // An "at" of 0 stands for no time, and "unread" is a number for a forum but a boolean for a
  // topic.
  const json forum = {{"id", 2}, {"title", "War room"}, {"desc", "Plans"}, {"unread", 2}, {"topics", 3}, {"posts", 17},
                      {"last", {{"author", "rook"}, {"at", 0}}}};
  forumRowSpec w = forumRowOf(*s, forum, false), n = forumRowOf(*s, forum, true);
  EXPECT_EQ(w.title, "War room");
  EXPECT_EQ(w.meta, "Plans");
  EXPECT_TRUE(w.unread);
  EXPECT_FALSE(w.pinned);
  EXPECT_EQ(w.count, "3");
  EXPECT_EQ(w.last1, "rook");
  EXPECT_EQ(w.last2, "") << "no time without \"at\"";
  EXPECT_EQ(n.count, "3 topics, 17 posts");
  EXPECT_EQ(n.last1, "Last: rook,") << "trimmed";
  EXPECT_FALSE(forumRowOf(*s, json{{"unread", 0}}, false).unread);
  EXPECT_EQ(forumRowOf(*s, json{{"topics", 0}}, true).last1, "Last: ,") << "no last post: the phrase, trimmed";

  struct row {
    json topic;
    std::string wide, narrow;
  };
  // "posts" includes the opening post, so replies are one less and never below 0: 46 posts give 45
  // replies, and both 0 and 1 give none.
  const row rows[] = {
      {{{"posts", 0}}, "0", "0 replies"},
      {{{"posts", 1}}, "0", "0 replies"},
      {{{"posts", 2}}, "1", "1 reply"},
      {{{"posts", 46}}, "45", "45 replies"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(topicRowOf(*s, r.topic, false).count, r.wide) << r.topic.dump();
    EXPECT_EQ(topicRowOf(*s, r.topic, true).count, r.narrow) << r.topic.dump();
  }
  const forumRowSpec t = topicRowOf(
      *s, json{{"sticky", true}, {"locked", true}, {"unread", true}, {"author", 9}, {"last", {{"author", "ada"}, {"at", 1765000000}}}},
      false);
  EXPECT_TRUE(t.pinned && t.locked && t.unread);
  EXPECT_TRUE(t.meta.starts_with("Started by player 9, ")) << t.meta << ": \"author\" when \"author_id\" is absent";
  EXPECT_FALSE(t.last2.empty());
}

TEST(forumPosts, NumbersFollowThePageOfTheReply) {
  // Twenty posts fill a page: page 3 starts at 2 * 20 + 1 = 41, and the last of page 1 is 19 + 1 =
  // 20.
  EXPECT_EQ(forumPostNumber(3, 0), 41);
  EXPECT_EQ(forumPostNumber(1, 19), 20);
  EXPECT_EQ(forumPostNumber(0, 0), 1) << "a reply of page 0 numbers from 1";
  EXPECT_EQ(forumPostNumber(-4, 2), 3);
}

TEST_F(forumTest, WithoutAnEmpireOnlyTheNote) {
  testing::forumInEmpireTab(*s);
  // The pointer is kept outside the window so that it touches nothing on the page.
  frame(-100, -100, false, [&] { drawSocial(*s, g, img); });
  EXPECT_FALSE(forumOf(*s).asked) << "nothing asked";
  shot(img, "forum-no-empire");
  // With a player of no empire too.
  s->me = std::make_shared<game::Player>();
  frame(-100, -100, false, [&] { drawSocial(*s, g, img); });
  EXPECT_FALSE(forumOf(*s).asked);
  EXPECT_FALSE(forumOf(*s).loaded);
}

TEST_F(forumTest, AMalformedTopicShowsLessAndAnotherTopicsAnswerWaits) {
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Empire = "Iron Pact";
  s->me = me;
  forumTab& f = forumOf(*s);
  // Drawing the page would otherwise start the opening load.
  f.asked = true;  // nothing is asked of a server here
  f.topic = 5;
  // A post that is a number, an author id that is a string and a page that is a word: drawing has
  // to get past all three without throwing.
  f.tdata = json{{"can_reply", false}, {"posts", json::array({42, {{"body", "hi"}, {"author_id", "x"}}})}, {"page", "two"}};
  // tdataOf is the topic the answer belongs to; the page shows tdata only when it equals the topic
  // opened.
  f.tdataOf = 4;
  kit.recording = true;
  testing::forumInEmpireTab(*s);
  frame(-100, -100, false, [&] { drawSocial(*s, g, img); });
  EXPECT_FALSE(kit.noted.contains("Lock")) << "another topic's answer is not shown";
  // Now the answer does allow locking, so a missing Lock can only come from the topic not
  // matching.
  f.tdata["can_lock"] = true;
  frame(-100, -100, false, [&] { drawSocial(*s, g, img); });
  EXPECT_FALSE(kit.noted.contains("Lock"));
  f.tdataOf = 5;
  kit.noted.clear();
  frame(-100, -100, false, [&] { drawSocial(*s, g, img); });
  EXPECT_TRUE(kit.noted.contains("Lock"));
  // The one flag hides both ways into the reply form.
  EXPECT_FALSE(kit.noted.contains("Reply")) << "can_reply false";
  EXPECT_FALSE(kit.noted.contains("Quote"));
}

}  // namespace
}  // namespace qm::desk
