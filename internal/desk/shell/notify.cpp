/*
 * Carries an event inside a world to the player, and runs the push side next to it. Mail counts
 * and chat messages pass their own filters first, then meet in notifyPlayer, which asks inGameOn
 * before it fires the toast, the chime and the flash. The settings load and the push registration
 * wait on the network in detached threads that work on copies: the load hands its result over
 * under the mutex of notifyState, the registration through the UI queue. The banner is one shared
 * queue without a timer, so it moves on when a click check or a draw calls pushBannerStep.
 */
#include "internal/desk/shell/notify.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <re2/re2.h>

#include "core/auth/client.h"
#include "engine/engine.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// notifyPlayer copies this hook before it starts the chime's thread, so replacing the hook later
// does not touch a chime already under way.
std::function<void()> notifySound = [] { playChime(); };
std::function<void()> notifyFlash = [] { engine::flashWindow(); };
std::function<bool()> windowFocused = [] { return engine::isFocused(); };
std::function<int64_t()> pushBanNow = [] {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
};

namespace {

using namespace std::chrono_literals;
constexpr auto kNotifyTimeout = 20s;
constexpr int64_t kMailGapMs = 2000;
constexpr int64_t kBannerMs = 8000;

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so "ül" is 3 bytes but 2
// characters.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The result is a view into the caller's bytes and must not outlive them. Text made of nothing but
// ASCII white space ends up empty.
std::string_view trimmed(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

auth::Client clientFor(const std::string& login) {
  auth::Client c;
  c.BaseURL = login;
  c.Version = clientVersion;
  return c;
}

}  // namespace

// The lock is held through the lookups because the settings load may fill notifyPrefs from its own
// thread. A world that lists other kinds but not this one falls through to the account-wide table.
bool inGameOn(notifyState& s, std::string_view kind) {
  std::lock_guard lock(s.mu);
  if (kind.empty() || !s.notifyPrefs) return true;
  const std::string k(kind);
  if (auto w = s.notifyPrefs->Worlds.find(s.world); w != s.notifyPrefs->Worlds.end())
    if (auto e = w->second.find(k); e != w->second.end()) return e->second.InGame;
  if (auto e = s.notifyPrefs->Types.find(k); e != s.notifyPrefs->Types.end()) return e->second.InGame;
  return true;
}

// The thread shares ownership of s, so the state outlives a scene that is left before the answer
// comes. The lock is taken after the request has ended, so inGameOn never waits on the network.
void loadNotifyPrefs(std::shared_ptr<notifyState> s, std::string login, std::string token) {
  std::thread([s = std::move(s), login = std::move(login), token = std::move(token)] {
    auto r = clientFor(login).GetNotifications(auth::Ctx::withTimeout(kNotifyTimeout), token);
    if (!r) return;  // every kind stays on
    std::lock_guard lock(s->mu);
    s->notifyPrefs = std::move(r->Prefs);
  }).detach();
}

// inGameOn has released the mutex by the time the toast runs. An unset windowFocused counts as not
// focused, so the flash still happens.
void notifyPlayer(notifyState& s, std::string_view kind, const std::string& text) {
  if (!inGameOn(s, kind)) return;
  if (s.say) s.say(text);
  if (auto chime = notifySound) std::thread(std::move(chime)).detach();
  // The flash is asked of the window system on the UI thread (SDL's window
  // calls belong there); it returns at once.
  if (notifyFlash && !(windowFocused && windowFocused())) notifyFlash();
}

bool mentions(std::string_view text, std::string_view handle) {
  handle = trimmed(handle);
  // Measured after trimming and in characters: " bo " counts 2 and is turned away.
  if (codePoints(handle) <= 2) return false;
  // Compiling the pattern (with its Unicode classes) costs far more than a
  // match, and a batch of chat lines asks for the same handle each time:
  // the last handle's pattern is kept, one per thread.
  thread_local std::string lastHandle;
  thread_local std::unique_ptr<RE2> lastRE;
  if (!lastRE || lastHandle != handle) {
    // The neighbours are spelled out as classes because RE2's \b knows ASCII words only. QuoteMeta
    // keeps a handle such as "a.b" literal, so it does not match "axb".
    const std::string pattern = R"((?i)(?:^|[^\p{L}\p{N}_])@?)" +
                                RE2::QuoteMeta(re2::StringPiece(handle.data(), handle.size())) + R"((?:$|[^\p{L}\p{N}_]))";
    RE2::Options o;
    o.set_log_errors(false);
    lastRE = std::make_unique<RE2>(pattern, o);
    lastHandle = std::string(handle);
  }
  // A pattern that failed to compile stays cached too, so the same handle is not compiled again
  // for the next line.
  if (!lastRE->ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *lastRE);
}

// With counts 3, 4 and 5 at 0, 1000 and 2500 ms, the 3 is the starting point, the 4 notifies, and
// the 5 comes 1500 ms later and is absorbed.
void notifyUnread(notifyState& s, int64_t unread, int64_t nowMs) {
  if (!s.unreadSeen) {
    s.unreadSeen = true;
  } else if (unread > s.lastUnread && (s.lastNotify == 0 || nowMs - s.lastNotify > kMailGapMs)) {
    // Set before notifyPlayer checks the kind, so a notice the player has switched off also starts
    // the gap.
    s.lastNotify = nowMs;
    notifyPlayer(s, "mail", lang::T("notify.you_have_a_new_message"));
  }
  // Stored even when no notice was given: an absorbed rise is not told later, and a drop from 6 to
  // 2 makes 3 news again.
  s.lastUnread = unread;
}

std::string alertChannel(std::string_view key) {
  if (key.starts_with("zone:")) return "zone";
  if (key.starts_with("dm:")) return "dm";
  return std::string(key);
}

// Unmuting erases the entry instead of storing false. The saved map is replaced whole, so s must
// already hold the mutes saved earlier.
void setChatAlert(notifyState& s, const std::string& stateDir, const std::string& channel, bool on) {
  if (on) s.chatAlertsOff.erase(channel);
  else s.chatAlertsOff[channel] = true;
  // Loaded afresh so that the other settings in the file are written back as they were.
  prefs p = loadPrefs(stateDir);
  p.ChatAlertsOff = s.chatAlertsOff;
  p.save(stateDir);
}

void notifyChat(notifyState& s, std::string_view channelKey, std::string_view kind, const std::string& text) {
  // find rather than operator[], which would add an entry for a channel nobody muted, and the next
  // save would write it out.
  auto it = s.chatAlertsOff.find(alertChannel(channelKey));
  if (it != s.chatAlertsOff.end() && it->second) return;
  notifyPlayer(s, kind, text);
}

// ---- push registration ------------------------------------------------------------

void registerPush(Game& g, bool ask, std::function<void(pushOutcome, const auth::Error*)> done) {
  if (!pushRegistrar) {
    done(pushOutcome::noRegistrar, nullptr);
    return;
  }
  // The registrar may ask the player and the server may be slow: the task
  // holds the queue, never the Game, which may be gone when it ends.
  std::thread([ui = g.ui(), ask, reg = pushRegistrar, done = std::move(done), login = g.sess.LoginURL,
               token = g.sess.Token]() mutable {
    // An empty device token skips the request and leaves the outcome at refused, with no error.
    std::string device = reg(ask);
    pushOutcome out = pushOutcome::refused;
    std::optional<auth::Error> err;
    if (!device.empty()) {
      auto r = clientFor(login).PushRegister(auth::Ctx::withTimeout(kNotifyTimeout), token, "android", device);
      if (r) out = pushOutcome::registered;
      else {
        out = pushOutcome::failed;
        err = r.error();
      }
    }
    // The error lives in the posted task, so the pointer is good only while done runs; a callback
    // that needs it longer must copy it.
    ui.post([done = std::move(done), out, err = std::move(err)](Game&) { done(out, err ? &*err : nullptr); });
  }).detach();
}

std::pair<std::string, bool> pushStatus(pushOutcome o, const auth::Error* err) {
  switch (o) {
    case pushOutcome::registered:
      return {lang::T("notify.push_registered"), false};
    case pushOutcome::refused:
      return {lang::T("notify.push_refused"), true};
    // A failure without an error object gives an empty line that is still marked bad.
    case pushOutcome::failed: {
      // The server's own sentence when it gave one; else the local failure.
      if (!err) return {"", true};
      if (const auth::APIError* a = err->api(); a && !a->Message.empty()) return {lang::Of(a->Message), true};
      return {err->text(), true};
    }
    case pushOutcome::noRegistrar:
      break;
  }
  return {"", false};
}

// ---- the push banner ----------------------------------------------------------------

pushBan& pushBanner() {
  // Built on the first call, which C++ makes safe between threads, and kept for the rest of the
  // run.
  static pushBan b;
  return b;
}

// The eight seconds run from the step that first shows a message, not from when it was queued.
// Shown at 1000, it is still there at 8999; at 9000 it is dropped and the next one takes its place
// in the same call.
std::optional<pushMsg> pushBannerStep(int64_t nowMs) {
  pushBan& b = pushBanner();
  std::lock_guard lock(b.mu);
  if (b.cur && nowMs - b.since >= kBannerMs) b.cur.reset();
  if (!b.cur && !b.queue.empty()) {
    b.cur = std::move(b.queue.front());
    b.queue.pop_front();
    b.since = nowMs;
  }
  return b.cur;
}

void pushBannerClose() {
  pushBan& b = pushBanner();
  std::lock_guard lock(b.mu);
  // The queue stays, and since needs no reset: the next step sets it when it takes up a message.
  b.cur.reset();
}

void pushBannerAdd(pushMsg m) {
  pushBan& b = pushBanner();
  std::lock_guard lock(b.mu);
  b.queue.push_back(std::move(m));
}

void tellSettingsNotSaved() {
  // The reason stays in the log; the player learns what it means for them.
  prefsNotSaved = [](const std::string&) {
    pushBannerAdd({lang::T("settings.not_saved"), lang::T("settings.not_saved_the_last_saved_are_kept")});
  };
}

// The title does not affect the size. With g.w at 400 the banner is 384 wide, the text gets 356
// (14 free on either side), and one line makes it 18 + 38 = 56 high.
std::pair<std::vector<std::string>, rect> pushBannerRect(const Game& g, std::string_view, std::string_view body) {
  rect r;
  r.x = 8;
  r.y = g.cfg.Mobile ? 36 : 8;
  r.w = g.w - 16;
  std::vector<std::string> lines = wrap(body, 14, r.w - 28);
  if (lines.size() > 3) lines.resize(3);
  r.h = static_cast<double>(lines.size()) * 18 + 38;
  return {std::move(lines), r};
}

bool pushBannerClick(Game& g) {
  // Stepping first means an expired message cannot take the click; the test is against the one now
  // due.
  auto m = pushBannerStep(pushBanNow());
  if (!m || !pendingClick.ok) return false;
  auto [lines, r] = pushBannerRect(g, m->title, m->body);
  if (!r.has(pendingClick.x, pendingClick.y)) return false;
  pushBannerClose();
  return true;
}

void drawPushBanner(Game& g, Image& dst) {
  auto m = pushBannerStep(pushBanNow());
  if (!m) return;
  auto [lines, r] = pushBannerRect(g, m->title, m->body);
  // A window 16 wide or less gives a width of zero or below, and such a rectangle is not shielded.
  if (r.w > 0 && r.h > 0 && !(r.w > 2000 && r.h > 1200)) shield(r);
  fillRect(dst, r.x, r.y, r.w, r.h, RGBA{20, 18, 14, 240});
  strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
  const std::string title = m->title.empty() ? std::string("Quellmarch") : m->title;
  drawText(dst, fit(title, 16, r.w - 28), r.x + 14, r.y + 8, 16, colGold);
  for (size_t i = 0; i < lines.size(); ++i)
    drawText(dst, lines[i], r.x + 14, r.y + 32 + 18 * static_cast<double>(i), 14, colText);
}

}  // namespace qm::desk
