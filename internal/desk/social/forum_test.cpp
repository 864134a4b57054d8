// The empire forum's model without a server: quotes, remarks, log lines,
// the starter's id, the reply flag, the form's checks and the search's
// least length, and the opening page.
#include "internal/desk/social/forum.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/game/player.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(forumText, QuotesKeepFourHundredCharactersAndMarkEveryLine) {
  EXPECT_EQ(quoteOf("ada", "  one\r\ntwo  "), "> ada wrote:\n> one\n> two\n\n");
  const std::string full(400, 'x');
  EXPECT_EQ(quoteOf("b", full), "> b wrote:\n> " + full + "\n\n");
  EXPECT_EQ(quoteOf("b", full + "y"), "> b wrote:\n> " + full + "...\n\n");
  // Characters, not bytes: 400 two-byte letters stay whole.
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(quoteOf("c", wide), "> c wrote:\n> " + wide + "\n\n");
}

TEST(forumText, RemarksLogLinesAndReadersOfTheReplies) {
  EXPECT_EQ(stickyRemark(json{{"sticky_by", "ada"}}), "Made sticky by ada.");
  EXPECT_EQ(lockedRemark(json::object()), "Locked by someone. Only the empire's leader can reply.");
  EXPECT_EQ(removedRemark("ada", json{{"removed_mod", true}, {"removed_by", "mira"}}),
            "This message was removed by moderator mira.");
  EXPECT_EQ(removedRemark("ada", json{{"removed_mod", "yes"}}), "This message was removed by its author.");
  EXPECT_NE(stickyRemark(json{{"sticky_by", "ada"}, {"sticky_at", 1765000000}}).find(" on "), std::string::npos);
  struct row {
    json entry;
    std::string want;
  };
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
  EXPECT_EQ(forumAuthorID(json{{"author_id", 7}, {"author", 9}}), 7);
  EXPECT_EQ(forumAuthorID(json{{"author", 9}}), 9);
  EXPECT_EQ(forumAuthorID(json("x")), 0);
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
  const row rows[] = {{"edit", "", "  ", "A post cannot be empty."},
                      {"forum", " ", "", "A forum needs a title."},
                      {"topic", "T", "", "A topic needs a title and a first post."},
                      {"topic", "", "x", "A topic needs a title and a first post."},
                      {"reply", "", "\n", "Write something first."}};
  for (const row& r : rows) {
    f.mode = r.mode;
    kit.setValue("forum.title", r.title);
    f.body.text = r.text;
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
  EXPECT_EQ(f.body.max, forumBodyMax);
  EXPECT_FALSE(f.loaded);
}

}  // namespace
}  // namespace qm::desk
