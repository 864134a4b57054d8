// The forum page's views inside the Empire tab: a forum's list (sub-forums,
// topics, the moderation actions, pager and search box), a topic with its
// posts, the compose forms, the search results and the moderation log.
// Built from the forum look's pieces (forum_look.h); state and requests are
// forum.h's. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

struct pane;
struct playScene;

// A pane narrower than this draws the forum's narrow rows.
inline constexpr double forumNarrowBelow = 560;
bool forumNarrow(const pane& p);

// What one row of a forum list shows.
struct forumRowSpec {
  std::string title;
  std::string meta;  // the dim second line
  bool pinned = false;
  bool locked = false;
  bool unread = false;
  std::string count;  // the count column (wide) or the count phrase (narrow)
  std::string last1;  // the last poster (wide) or the last-post phrase (narrow)
  std::string last2;  // the time of the last post (wide only)
};
// The row of a sub-forum or of a topic of a list reply, for a narrow pane or not.
forumRowSpec forumRowOf(playScene& s, const nlohmann::json& forum, bool narrow);
forumRowSpec topicRowOf(playScene& s, const nlohmann::json& topic, bool narrow);

// A title row 34 px high with a main plate (when plate is not empty) at its
// right; true when the plate is clicked.
bool forumTitleRow(pane& p, std::string_view title, std::string_view plate, bool enabled);
// A header plate 24 px high with three column titles (the last two only
// when the pane is not narrow).
void forumListHeader(pane& p, std::string_view first, std::string_view middle, std::string_view last);
// One list row, 50 px high (64 narrow); true when it is clicked.
bool forumRow(pane& p, const forumRowSpec& spec);

// The number of the i-th post (from 0) of a topic reply's page (below 1: 1).
int forumPostNumber(int page, int i);

void drawForumList(playScene& s, pane& p);
void drawForumTopic(playScene& s, pane& p);
void drawForumPost(playScene& s, pane& p, const nlohmann::json& d, const nlohmann::json& x, int n);
void drawForumCompose(playScene& s, pane& p);
void drawForumSearchBox(playScene& s, pane& p);
void drawForumSearch(playScene& s, pane& p);
void drawForumLog(playScene& s, pane& p);

}  // namespace qm::desk
