/*
 * Fetches a small version file on a worker thread and turns its answer into a banner or a screen
 * lock. tickPlayUpdate starts the fetch, and the result returns through ui.post, where g.pu takes
 * what the file named and g.pl the lock. A lock stops further fetches, so playLockRecheck, which
 * asks the store alone, is the way out of it. The draw functions read that state each frame, and
 * the shell reaches them and the tick through startHooks.
 */
#include "internal/desk/start/playlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "core/netretry/transport.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/outdated.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string gameLatestURL = QM_GAME_LATEST_URL;
std::string playLatestURL = QM_PLAY_LATEST_URL;
std::string gameListingURL = QM_GAME_LISTING_URL;
std::string playListingURL = QM_PLAY_LISTING_URL;

namespace {

bool storeWatchOn(const Game& g) { return g.cfg.Mobile && playTestForce; }

// What one fetch of the version file found.
struct storeAnswer {
  // Stays false on every early return; the other members then hold defaults and are not read.
  bool good = false;
  int latest = 0;
  std::string name;
  bool lock = false;
};

// The file's number has 64 bits, so 5000000000 becomes 2147483647 here instead of wrapping.
int clampedBuild(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max())); }

// Blocks for the request and perhaps the store's check, so it belongs on a worker thread.
storeAnswer fetchVersionFile(const std::string& url, int build) {
  storeAnswer a;
  netretry::Request req;
  req.method = "GET";
  req.url = url;
  req.maxReply = storeFileMax;
  req.deadline = netretry::Clock::now() + storeFileTimeout;
  auto res = netretry::Client(storeFileTimeout).Do(std::move(req));
  if (!res || res->status != 200) return a;
  // A longer file is cut at the limit, and then it no longer decodes.
  auto j = jsontext::Parse(res->body);
  if (!j.is_object()) return a;
  // A member of the wrong type makes the file unreadable, as a missing one
  // reads as zero or empty.
  bool typed = true;
  // One wrong type clears typed for the whole file, and later calls then give 0. A fraction such
  // as 3.5 counts as wrong and is not rounded.
  auto num = [&](const char* key) -> int64_t {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) typed = false;
    return typed ? it->get<int64_t>() : 0;
  };
  const int64_t version = num("version"), requiredFrom = num("required_from");
  std::string name;
  if (auto it = j.find("name"); it != j.end() && !it->is_null()) {
    if (it->is_string())
      name = it->get<std::string>();
    else
      typed = false;
  }
  // A missing version reads as 0 and is refused here, while a missing required_from is allowed and
  // locks nothing.
  if (!typed || version < 1) return a;
  a.good = true;
  a.latest = clampedBuild(version);
  a.name = name;
  // With required_from 2, build 1 asks the store and build 2 does not. Any word but "available"
  // leaves the game open.
  if (build < requiredFrom) a.lock = playStatus() == "available";
  return a;
}

}  // namespace

std::string playStatus() {
  // The hook is copied under the mutex and called after its release, so a slow store check does
  // not hold up a thread that sets the hooks.
  std::function<std::string()> check;
  {
    std::lock_guard lk(playUpdMu);
    check = playUpdCheck;
  }
  return check ? check() : "unknown";
}

void tickPlayUpdate(Game& g) {
  if (!storeWatchOn(g) || g.pl.on || g.pu.busy) return;
  const int64_t now = startClock();
  // A checkedAt of 0 means no check yet, so the first tick fetches at once.
  if (g.pu.checkedAt != 0 && now - g.pu.checkedAt < storeCheckEveryMs) return;
  // Set before the thread starts, so the next tick cannot start a second fetch.
  g.pu.busy = true;
  std::thread([tk = taskGroup::enter(g.tasks), ui = g.ui(), url = g.cfg.AdminApp ? playLatestURL : gameLatestURL, build = BuildNumber()] {
    storeAnswer a = fetchVersionFile(url, build);
    ui.post([a](Game& g) {
      g.pu.busy = false;
      const int64_t now = startClock();
      if (!a.good) {
        // The next try comes 10 minutes later.
        g.pu.checkedAt = now - (storeCheckEveryMs - storeRetryAfterMs);
        return;
      }
      g.pu.checkedAt = now;
      g.pu.latest = a.latest;
      g.pu.name = a.name;
      // An answer without a lock does not clear one; that is left to playLockRecheck.
      if (a.lock) {
        g.pl.on = true;
        g.pl.msg.clear();
      }
    });
  }).detach();
}

bool playUpdateWaiting(const Game& g) { return BuildNumber() < g.pu.latest; }

bool playBannerShown(const Game& g) { return storeWatchOn(g) && playUpdateWaiting(g); }

void playLockRecheck(Game& g) {
  // Greys out both buttons of the panel until the answer is in, so one recheck runs at a time.
  g.pl.busy = true;
  g.pl.msg = lang::T("playlock.checking");
  std::thread([tk = taskGroup::enter(g.tasks), ui = g.ui()] {
    std::string status = playStatus();
    ui.post([status](Game& g) {
      g.pl.busy = false;
      if (status == "available") {
        g.pl.msg = lang::T("playlock.the_update_is_still_waiting_install_it");
        return;
      }
      // Every other word unlocks, "unknown" included; the fetch that follows may lock again.
      g.pl.on = false;
      g.pl.msg.clear();
      // The version file is fetched again at the next tick.
      g.pu.checkedAt -= storeCheckEveryMs;
    });
  }).detach();
}

void drawPlayLock(Game& g, Image& dst) {
  if (!g.pl.on) return;
  auto [p, y] = drawNoticePanel(g, dst, 240, 250, lang::T("playlock.update_required"),
                                lang::T("playlock.a_new_version_is_ready_on_google"), 62);
  if (!g.pl.msg.empty()) {
    y += 6;
    for (const auto& line : wrap(g.pl.msg, 14, p.w - 48)) {
      drawText(dst, line, p.x + 24, y, 14, colDim);
      y += 19;
    }
  }
  // In a panel 520 wide each button gets (520 - 48 - 12) / 2 = 230, so the second starts at 24 +
  // 230 + 12 = 266.
  const double bw = (p.w - 48 - 12) / 2, by = p.y + p.h - 54;
  if (button(dst, {p.x + 24, by, bw, 36}, lang::T("playlock.check_again"), !g.pl.busy)) playLockRecheck(g);
  if (greenButton(dst, {p.x + 24 + bw + 12, by, bw, 36}, lang::T("playlock.update"), !g.pl.busy)) {
    std::function<std::string()> start;
    {
      std::lock_guard lk(playUpdMu);
      start = playUpdStart;
    }
    if (!start) {
      g.pl.msg = lang::T("playlock.google_play_cannot_be_reached_from");
    } else if (std::string line = start(); !line.empty()) {
      // An empty line from the hook leaves the message as it was.
      g.pl.msg = line;
    }
  }
}

void drawPlayUpdate(Game& g, Image& dst) {
  if (!playBannerShown(g)) return;
  const rect bar{0, g.h - 40.0, static_cast<double>(g.w), 40};
  fillRect(dst, bar.x, bar.y, bar.w, bar.h, colGold);
  std::string text = g.pu.name.empty() ? std::string("A new version is on Google Play - tap to update")
                                       : "Version " + g.pu.name + " is on Google Play - tap to update";
  text += fmt::format(" (this build {}, Play {})", BuildNumber(), g.pu.latest);
  drawText(dst, fit(text, 15, g.w - 24.0), 12, bar.y + 11, 15, colBG);
  if (clicked(bar)) {
    // Uses up the click, so that nothing handled later in the frame takes it too.
    pendingClick.ok = false;
    if (openURL) openURL(g.cfg.AdminApp ? playListingURL : gameListingURL);
  }
}

// The shell runs the watch and draws the lock and the banner.
[[maybe_unused]] const bool storeHooked =
    (startHooks.tickPlayUpdate = &tickPlayUpdate, startHooks.drawPlayLock = &drawPlayLock,
     startHooks.drawPlayUpdate = &drawPlayUpdate, true);

}  // namespace qm::desk
