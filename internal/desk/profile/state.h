// The profile room's state in the play scene (profOf): the Rankings tab with
// the profile on show, the name-style cache and the pending moderation
// choice. One per world visit; UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/badges.h"

namespace qm::desk {

struct playScene;

// The pending moderation action of the Rankings tab: the chat and mail
// choices ("", "mute" or "kick"), the length in minutes (0: for good) and
// whether the defaults were applied.
struct modDraft {
  std::string chat;
  std::string pm;
  int64_t mins = 0;
  bool set = false;
  void defaults() {
    if (set) return;
    mins = 60;
    set = true;
  }
};

// The Rankings tab: the list or profile on show, the list a profile goes
// back to, the replies.
struct rankTab {
  std::string view;  // "players", "empires", "player", "empire"; empty until first shown
  std::string back;  // "players" or "empires"
  nlohmann::json players;  // null until the first reply
  nlohmann::json empires;
  nlohmann::json prof = nlohmann::json::object();  // the player profile on show
  modDraft san;
  nlohmann::json ep = nlohmann::json::object();  // the empire on show
  // The newest "profile" order sent and the one whose answer is on show:
  // an older answer arriving late never replaces a newer one.
  uint64_t profAsked = 0, profShown = 0;
};

using nameClock = std::chrono::steady_clock;
// The name colour picker of one's own profile.
struct namePicker {
  int64_t forID = 0;
  bool ready = false;
  int h = 0;  // 0 to 100; the hue is h × 3.6 degrees
  bool crown = false;
  bool busy = false;
};
// The name styles of the world's players, fetched in batches.
struct nameStyleState {
  std::map<int64_t, nameStyle> got;
  std::map<int64_t, nameClock::time_point> at;
  std::set<int64_t> pending;
  bool busy = false;
  namePicker pick;
};

// The staff's Bans tab.
struct bansTab {
  nlohmann::json data = nlohmann::json::object();
  bool loaded = false;
  std::chrono::steady_clock::time_point loadedAt{};
  bool busy = false;
  bool denied = false;  // a quiet fetch was refused: none is tried again
};

// The staff's Online tab (its page is the social window's onlineOffset).
struct onlineTab {
  nlohmann::json data = nlohmann::json::object();
  bool loaded = false;
  bool busy = false;
  bool again = false;  // asked for while a load ran: load once more after it
  std::chrono::steady_clock::time_point loadedAt{};
  std::string q;
  std::string bad;
};

// The streamer links editor of one's own profile.
struct streamerEdit {
  int64_t forID = 0;  // the profile whose links the inputs hold
  bool ready = false;
  bool busy = false;
};

struct profileState {
  rankTab rank;
  nameStyleState ns;
  // The view-only staff's seen mark of this world and user, read once.
  uint64_t seen = 0;
  bool seenOK = false;
  std::shared_ptr<struct reportHist> hist;  // the Reports tab's open history view
  std::string repsFrom;                     // the reports text last parsed, and its parse
  nlohmann::json repsParsed;
  bansTab bans;
  onlineTab online;
  streamerEdit streamEdit;
  int64_t nameEdit = 0;  // the castle whose name is being edited; 0: none
};

profileState& profOf(playScene& s);
inline rankTab& rankOf(playScene& s) { return profOf(s).rank; }

}  // namespace qm::desk
