// The phone build's store watch: a small version file on the makers' site
// says which build the store has and the lowest that may still play. A
// newer build shows a gold banner along the bottom; a build below the
// lowest, while the store itself offers the update, locks the screen behind
// "Update required" until the store's update is installed. Runs only in the
// phone mode with playTestForce on; the desktop never turns it on.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "internal/desk/shell/game.h"

namespace qm::desk {

// The switch of the store watch (off; the phone build turns it on).
inline bool playTestForce = false;

// The platform's store interface, set by the phone platform layer (maybe
// on another thread); read only under playUpdMu. playUpdCheck gives the
// store's update status ("available": the store offers an update for this
// app); playUpdStart starts the store's update flow and may give a line to
// show. Unset: the store cannot be asked.
inline std::mutex playUpdMu;
inline std::function<std::string()> playUpdCheck;
inline std::function<std::string()> playUpdStart;

// The version files of the game app and of the staff app, and the store
// listings of the two: build settings (tests point the files at the peer).
extern std::string gameLatestURL;
extern std::string playLatestURL;
extern std::string gameListingURL;
extern std::string playListingURL;

// The longest version file read, and the wait for it.
inline constexpr size_t storeFileMax = 4096;
inline constexpr std::chrono::seconds storeFileTimeout{10};
// How often the version file is fetched, and how soon again after a failure.
inline constexpr int64_t storeCheckEveryMs = 30 * 60 * 1000;
inline constexpr int64_t storeRetryAfterMs = 10 * 60 * 1000;

// The store's status through playUpdCheck; "unknown" without the hook.
std::string playStatus();
// Once per tick: fetches the version file when it is due.
void tickPlayUpdate(Game& g);
// This build is below the newest the version file named.
bool playUpdateWaiting(const Game& g);
// The banner is on screen (phone mode, the switch on, a newer build).
bool playBannerShown(const Game& g);
// "Check again" of the lock: asks the store once more.
void playLockRecheck(Game& g);
void drawPlayLock(Game& g, Image& dst);
void drawPlayUpdate(Game& g, Image& dst);

}  // namespace qm::desk
