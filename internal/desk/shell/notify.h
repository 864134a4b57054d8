// Notifications inside a world: a toast, a chime and, when the window is not
// focused, a flash of the program's own window. Which kinds notify is the
// account's choice (per kind and per world); chat alerts can be muted per
// channel on this machine. Also the phone build's push registration and the
// banner for a push that arrives while the app is open (empty on the desktop).
//
// The play scene owns one notifyState and calls these functions from its
// update (UI thread); the settings load runs in a task of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/errors.h"
#include "core/auth/settings.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;

// ---- hooks another build (phone, tests) replaces ------------------------------

// Plays the notification chime (desktop: the sound engine's chime).
extern std::function<void()> notifySound;
// Draws attention to the program's own window (desktop: the engine's flash).
extern std::function<void()> notifyFlash;
// Whether the game window has the focus (desktop: the engine's focus query).
extern std::function<bool()> windowFocused;
// The phone's push registration: given whether to ask the player, returns
// the device's push token, or "" when notifications are not allowed. Empty
// on the desktop, which cannot receive pushes.
inline std::function<std::string(bool ask)> pushRegistrar;
// The push banner's clock in Unix milliseconds (the current time).
extern std::function<int64_t()> pushBanNow;

// ---- the play scene's notification state ----------------------------------------

struct notifyState {
  std::mutex mu;  // guards notifyPrefs (the settings load hands it over here)
  std::optional<auth::NotifyPrefs> notifyPrefs;  // empty until loaded: every kind is on
  std::string world;                             // the current world's id
  std::map<std::string, bool> chatAlertsOff;     // muted chat channels (settings file)
  bool unreadSeen = false;                       // a first unread count has been seen
  int64_t lastUnread = 0;
  int64_t lastNotify = 0;  // Unix ms of the last new-mail notice
  // The play scene's toast (a neutral toast for 6 s).
  std::function<void(const std::string&)> say;
};

// The chat channels whose alerts can be muted, in menu order.
inline constexpr std::string_view chatAlertChannels[] = {"global", "empire", "zone", "dm", "help", "system"};

// Whether kind notifies in the game: the world's own choice, else the
// account-wide one, else on; an empty kind or unloaded settings: on.
bool inGameOn(notifyState& s, std::string_view kind);

// Asks the login server for the account's notification settings in a task
// of its own and stores them in s; a failure leaves them empty (all on).
void loadNotifyPrefs(std::shared_ptr<notifyState> s, std::string login, std::string token);

// When kind is on: the toast, the chime (in the background) and, when the
// window is not focused, the flash.
void notifyPlayer(notifyState& s, std::string_view kind, const std::string& text);

// Whether text mentions handle (any case, an optional "@", not inside a
// word). A handle of 2 characters or fewer never matches.
bool mentions(std::string_view text, std::string_view handle);

// Called on every update with the player's unread count: notifies of new
// mail, at most once every 2 s; the count found on entering is not news.
void notifyUnread(notifyState& s, int64_t unread, int64_t nowMs);

// "zone:..." -> "zone", "dm:..." -> "dm", anything else as it is.
std::string alertChannel(std::string_view channelKey);

// Mutes (on = false) or unmutes a chat channel and saves ChatAlertsOff.
void setChatAlert(notifyState& s, const std::string& stateDir, const std::string& channel, bool on);

// A chat message that should alert: notifies unless its channel is muted.
void notifyChat(notifyState& s, std::string_view channelKey, std::string_view kind, const std::string& text);

// ---- push registration ------------------------------------------------------------

enum class pushOutcome { registered, noRegistrar, refused, failed };

// Registers this device for pushes; done gets the outcome (and, for
// failed, the error) on the UI thread. Without a registrar done runs at once.
void registerPush(Game& g, bool ask, std::function<void(pushOutcome, const auth::Error*)> done);

// The options scene's line for an outcome: (text, bad).
std::pair<std::string, bool> pushStatus(pushOutcome o, const auth::Error* err);

// ---- the push banner ----------------------------------------------------------------

struct pushMsg {
  std::string title;
  std::string body;
};

struct pushBan {
  std::mutex mu;  // guards everything below
  std::deque<pushMsg> queue;  // oldest first
  std::optional<pushMsg> cur;
  int64_t since = 0;
};
// The banner of the run; the phone's push receiver fills its queue.
pushBan& pushBanner();

// Drops the message on show after 8 s and shows the next queued one;
// returns a copy of the message on show.
std::optional<pushMsg> pushBannerStep(int64_t nowMs);
void pushBannerClose();
// Queues a message for the banner (any thread).
void pushBannerAdd(pushMsg m);
// Installs prefsNotSaved (settings.h): a settings save that fails shows the
// banner "Settings not saved", once per distinct failure.
void tellSettingsNotSaved();
// The body wrapped (at most 3 lines) and the banner's rectangle.
std::pair<std::vector<std::string>, rect> pushBannerRect(const Game& g, std::string_view title, std::string_view body);
// Whether the frame's pending click fell on the banner (it is then closed);
// the caller consumes the click.
bool pushBannerClick(Game& g);
void drawPushBanner(Game& g, Image& dst);

}  // namespace qm::desk
