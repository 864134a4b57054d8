// The Messages tab of the social window: the world's in-game mail, one page
// of a box at a time (inbox or sent, with search and filters), one message
// open in full with its actions and its reward, the composer for a player,
// the own empire or (staff) everyone, the block list, and the Tab key's
// stops in the composer. UI thread only; every request goes through rest.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"

namespace qm::desk {

// Text of the world's mail records without surrounding blanks, shared by the
// desktop and phone layouts.
std::string mailTrimmed(std::string_view s);

struct Game;
struct playScene;
struct pane;

inline constexpr int mailPerPage = 12;
inline constexpr int mailQueryMax = 40, mailToMax = 40, mailTitleMax = 80, mailBodyMax = 3000;
// Senders from this id up are the world's own and cannot be blocked.
inline constexpr int64_t mailReservedIds = 4294967040LL;
// Narrower bodies take the one-pane layout.
inline constexpr double mailTwoPanesFrom = 640;

struct mailTab {
  std::string box;  // "inbox" or "sent"; empty until first shown
  int page = 0;
  nlohmann::json data = nlohmann::json::object();  // the last list reply
  bool loaded = false;
  nlohmann::json open;  // the message shown in full; null: none
  std::string claimNote;
  bool claimBad = false;
  uint64_t claimFor = 0;
  bool compose = false;
  uint64_t replyTo = 0;
  textArea body;
  std::vector<nlohmann::json> blocked;
  bool showBlk = false;
  std::string kind;  // "", "personal" or "system"
  bool unread = false;
  bool selecting = false;
  bool menu = false;
  std::string mode;   // "", "empire" or "announce"
  std::string scope;  // "all", "officers" or "leader"
  // Only the newest list and message requests apply, so that a late reply
  // never shows over a newer one.
  uint64_t listSeq = 0, openSeq = 0;
};

// One action on the open message.
struct mailAction {
  std::string id, label;
  bool enabled = false;
  std::string kind;  // "good", "danger" or ""
  std::function<void()> run;
};

mailTab& mailOf(playScene& s);

// The reward's lines: resources on one line, one line per item kind, the
// premium currency; each with " - claimed" when its part is done.
std::vector<std::string> worldMailRewardLines(const nlohmann::json& rw, bool itemsDone, bool qmcDone, bool resDone);
// The note of a claim's answer ("data"): what came and the server's reasons,
// and whether a reason came.
std::pair<std::string, bool> claimNoteOf(const nlohmann::json& data);
// The list request's path with the filters (q trimmed; a space as "+").
std::string mailURL(std::string_view box, int page, std::string_view q, std::string_view kind, bool unread);
// "Read <time>", "Read" or "Not read yet" for a sent message.
std::string receiptText(const nlohmann::json& e);
// Admin, Nature and system (any case, blanks around) cannot be blocked.
bool unblockableName(std::string_view name);
// The title of an answer: "Re: " before it unless it starts with "re:".
std::string replyTitle(std::string_view title);

void mailOpened(playScene& s);
void mailLoad(playScene& s, const std::string& box, int page);
void mailReload(playScene& s);
void mailRead(playScene& s, uint64_t id);
void mailWrite(playScene& s, const std::string& to, const std::string& title, uint64_t replyTo);
void mailWriteMode(playScene& s, const std::string& mode);
void mailSend(playScene& s);
void mailSendGroup(playScene& s);
void mailDelete(playScene& s, uint64_t id, const std::string& title);
void mailDeleteMany(playScene& s, const std::vector<uint64_t>& ids);
void mailDeleteRead(playScene& s);
void mailMarkUnread(playScene& s, uint64_t id);
void mailStar(playScene& s, uint64_t id, bool star);
void mailBlock(playScene& s, int64_t id, const std::string& name);
void mailUnblock(playScene& s, int64_t id, const std::string& name);
void mailBlocked(playScene& s);
void mailClaim(playScene& s, uint64_t id);

// The Tab key between the composer's stops; before the kit's own input.
inline std::function<std::pair<bool, bool>()> tabKey;  // pressed, backwards; unset: the keyboard's
void mailTabKey(playScene& s);

std::vector<mailAction> mailActions(playScene& s, const nlohmann::json& o);
void drawMail(playScene& s, Game& g, Image& dst, rect body);
void drawMailCompose(playScene& s, pane& p);
void drawMailOpenBody(playScene& s, pane& p, Image& dst, const nlohmann::json& o, rect right);
void drawMailReward(playScene& s, pane& p, const nlohmann::json& o);
// What both layouts share: "To my empire" and "To everyone" where the player
// may write to them (with groups), then the search field of that width with
// Search and Clear.
void drawMailGroupAndSearch(playScene& s, pane& p, double searchW, bool groups);

// The narrow layout (a body under 640 wide): one screen at a time.
inline bool mailPhoneLayout(double bodyW) { return bodyW < mailTwoPanesFrom; }
void drawMailPhone(playScene& s, Image& dst, rect body);
void drawMailPhoneList(playScene& s, Image& dst, rect body);
// One 58 px card of the list; true when it was clicked.
bool drawMailPhoneRow(playScene& s, pane& p, const nlohmann::json& e);
void drawMailPhoneMessage(playScene& s, Image& dst, const nlohmann::json& o, rect body);
// A button at a fixed place: the framed look, a "danger" one washed red.
bool mailBtn(Image& dst, std::string_view label, bool enabled, std::string_view kind, rect r);

}  // namespace qm::desk
