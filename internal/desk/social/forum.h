// The empire forum's model and requests: the forum list and the open topic
// (only the newest reply of each kind applies, and a reply goes to the topic
// on screen), the compose form's checks and sending, deletion, search and
// the moderation log, and the texts made from the server's records (quotes,
// remarks, log lines). Rights come from the replies' flags only. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/textarea.h"

namespace qm::desk {

struct pane;
struct playScene;

inline constexpr int forumPerPage = 20;
inline constexpr int forumLastPage = 1048576;  // past the end of any topic: its last page
inline constexpr int forumBodyMax = 4000, forumTitleMax = 80, forumDescMax = 120, forumSearchMax = 60;
inline constexpr size_t forumQuoteMax = 400;  // characters of a quoted post

struct forumTab {
  uint64_t forum = 0;  // the forum listed; 0: the empire's top level
  int page = 0;
  nlohmann::json data = nlohmann::json::object();
  bool loaded = false;
  uint64_t topic = 0;  // the open topic; 0: none
  int tpage = 0;
  nlohmann::json tdata = nlohmann::json::object();
  uint64_t tdataOf = 0;  // the topic whose answer tdata is
  nlohmann::json hits;  // the search reply; set: the search view
  std::string query;
  nlohmann::json log;  // the moderation log; set: the log view
  std::string mode;    // "", "topic", "reply", "edit" or "forum"
  uint64_t editID = 0;
  bool asked = false;
  bool sending = false;  // a post, reply, edit or new forum is on its way (the form's Post waits)
  textArea body;
  // The newest list and topic requests; older answers are dropped.
  uint64_t listSeq = 0, topicSeq = 0;
};

forumTab& forumOf(playScene& s);

void forumOpened(playScene& s);
// The Empire tab's forum page, drawn into the page's pane: it loads the
// forum list the first time it is drawn after its `asked` mark was cleared.
void drawForumPage(playScene& s, pane& p);
void forumShow(playScene& s, uint64_t id, int page);
void forumTopic(playScene& s, uint64_t id, int page);
// Sends the compose form (one at a time: a second Post while one is on its
// way sends nothing, so a double click posts once).
void forumSubmit(playScene& s);
// POST "/api/forum/" + path; ok on the status line, then then with "data";
// answered, when set, runs first on any answer (a failure too).
void forumPost(playScene& s, const std::string& path, const nlohmann::json& body, const std::string& ok,
               std::function<void(const nlohmann::json& data)> then, std::function<void()> answered = {});
void forumDelete(playScene& s, uint64_t id, const std::string& what, std::function<void()> then);
void forumSearch(playScene& s, const std::string& q);
void forumLogLoad(playScene& s);

// The start of a reply quoting a post: "> <author> wrote:", the post's first
// 400 characters (and "...") as quote lines, an empty line.
std::string quoteOf(std::string_view author, std::string_view body);
// A post's text with its quote blocks dimmed.
void drawPostText(pane& p, std::string_view body);
std::string remarkWhen(int64_t at);
std::string remarkWho(std::string_view name);
std::string stickyRemark(const nlohmann::json& topic);
std::string lockedRemark(const nlohmann::json& topic);
std::string removedRemark(std::string_view author, const nlohmann::json& post);
std::string forumLogText(const nlohmann::json& entry);
int64_t forumAuthorID(const nlohmann::json& x);
// "can_reply" of a topic reply; absent: true.
bool canReply(const nlohmann::json& d);

}  // namespace qm::desk
