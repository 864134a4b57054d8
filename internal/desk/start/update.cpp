/*
 * Looks for a newer build at start and gets it in place before the next scene opens. A check runs
 * in the background and its answer either goes on to the next scene, starts the download or asks
 * the player first; the download's answer then applies the file and quits, or hands it to the
 * device's installer when staff() holds. The phase number links these steps to drawing: 0
 * checking, 1 downloading, 2 applying, 3 failed with a retry, 4 asking, 5 given up, 6 waiting for
 * the installer. An optional update that fails leaves a note and lets the game go on, while a
 * mandatory one stays on this scene.
 */
#include "internal/desk/start/update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fmt/core.h>

#include "core/auth/statedir.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/playlock.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// This and the function variables below can be assigned at run time, which swaps the step they
// stand for without touching the scene.
std::function<std::vector<std::string>()> updateKeys = [] {
  // Latest takes the keys as text; only those that decode count, so a
  // build whose keys are all unusable has update checks off.
  std::vector<std::string> out;
  // Each key is decoded in a list of its own, so a bad one drops out without taking the others
  // with it.
  for (const auto& k : update::PublicKeys)
    if (!update::DecodeKeys({k}).empty()) out.push_back(k);
  return out;
};

std::function<std::expected<update::Manifest, update::Error>(const game::Ctx&, std::string_view,
                                                             const std::vector<std::string>&)>
    updateLatest = [](const game::Ctx& ctx, std::string_view base, const std::vector<std::string>& keys) {
      return update::Latest(ctx, base, keys, nullptr);
    };
std::function<std::expected<void, update::Error>(const std::string&)> updateApply = update::Apply;
std::function<std::expected<std::string, update::Error>()> updateNewPath = update::NewFilePath;
// Empty until something assigns it. appInstall reads it under appInstallMu, so code that sets it
// while the program runs must hold the same lock.
std::function<std::expected<void, std::string>(const std::string&)> appInstaller;

// Milliseconds since the Unix epoch; serverTimeText adds g.serverSkew to it in the same unit.
std::function<int64_t()> startClock = [] {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
};

// The test of updateKeys itself comes before the call, since calling an empty std::function
// throws. The keys are decoded last, only when the settings allow a check.
bool updateChecksOn(const Game& g) {
  return g.cfg.ShotDir.empty() && !g.cfg.NoUpdate && !g.cfg.Server.empty() && updateKeys && !updateKeys().empty();
}

std::expected<update::Manifest, update::Error> latestOn(const update::Channel& ch, const game::Ctx& ctx,
                                                        std::string_view server,
                                                        const std::vector<std::string>& keys) {
  // This compares addresses, not contents: only the update::Desktop object itself goes through the
  // replaceable updateLatest, and a copy of that channel would not.
  if (&ch == &update::Desktop) return updateLatest(ctx, server, keys);
  return ch.Latest(ctx, server, keys, nullptr);
}

namespace {

// A name with no folder part that is not "." or "..".
bool plainFileName(const std::string& name) {
  // Both kinds of slash are refused on every platform, so "a/b" and "a\b" fail while "app.bin"
  // passes. A NUL is refused because system calls would take the name as ending there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

void drawCentred(Image& dst, rect p, std::string_view s, double y, double size, RGBA c) {
  drawText(dst, s, p.x + std::floor((p.w - textWidth(s, size)) / 2), p.y + y, size, c);
}

// Wrapped lines of s from y, gap apart; at most max lines (0: all).
void drawWrapped(Image& dst, std::string_view s, double x, double y, double size, double width, double gap,
                 RGBA c, size_t max = 0) {
  auto lines = wrap(s, size, width);
  if (max > 0 && lines.size() > max) lines.resize(max);
  for (const auto& line : lines) {
    drawText(dst, line, x, y, size, c);
    y += gap;
  }
}

}  // namespace

// Returns a reference to the channel object itself. The scene keeps its address and latestOn
// compares it, so it must not become a copy.
const update::Channel& updateLine(const Game& g) { return g.cfg.AdminApp ? update::AdminApp : update::Desktop; }

// Gives the path for a download inside a newly made "update" folder: "/data/st" and "app.bin"
// become "/data/st/update/app.bin". The name is checked before anything on disk changes, and
// whatever an earlier download left in that folder is deleted.
std::expected<std::string, std::string> appUpdatePath(const std::string& stateDir, const std::string& name) {
  namespace fs = std::filesystem;
  if (stateDir.empty()) return std::unexpected(lang::T("scene_update.no_folder_for_the_update"));
  if (!plainFileName(name)) return std::unexpected(fmt::format("update: {} is not a plain file name", name));
  std::error_code ec;
  fs::create_directories(stateDir, ec);
  const fs::path dir = fs::path(stateDir) / "update";
  fs::remove_all(dir, ec);
  if (ec) return std::unexpected(fmt::format("update: {}: {}", dir.string(), ec.message()));
  // Plain mkdir fails if the folder exists again by now, where create_directories would accept it,
  // and it sets the owner-only mode as the folder is made.
  if (::mkdir(dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("update: {}: {}", dir.string(), std::strerror(errno)));
  return (dir / name).string();
}

// next is a factory, not a finished scene, so the following scene is built only once the update
// has been settled. With confirmed set, a mandatory update downloads without asking.
std::unique_ptr<scene> startUpdateScene(Game& g, const std::function<std::unique_ptr<scene>()>& next,
                                        bool confirmed) {
  if (!updateChecksOn(g)) return next();
  auto s = std::make_unique<updateScene>();
  s->ch = &updateLine(g);
  s->next = next;
  s->confirmed = confirmed;
  // The check copies ch and reads the settings at once, so the fields above must be set before it.
  s->check(g);
  return s;
}

void updateScene::check(Game& g) {
  phase = 0;
  msg.clear();
  using result = std::expected<update::Manifest, update::Error>;
  const int64_t current = BuildNumber();
  // The task works on copies of the channel pointer, server and keys and does not read the scene
  // or g. The stop token goes into the request's context along with the time limit.
  inBackground<updateScene, result>(
      g, this, life,
      [c = ch, server = g.cfg.Server, keys = updateKeys()](std::stop_token stop) {
        return latestOn(*c, game::Ctx::withTimeout(updateCheckTimeout, stop), server, keys);
      },
      [current](Game& g, updateScene& s, result r) { s.checked(g, current, r); });
}

void updateScene::checked(Game& g, int64_t current, const std::expected<update::Manifest, update::Error>& r) {
  // A failed check never keeps the player from playing.
  if (!r || !r->Newer(current)) {
    g.setScene(next());
    return;
  }
  m = std::make_shared<const update::Manifest>(*r);
  mandatory = m->Mandatory(current);
  // An optional update downloads without a question. A mandatory one waits in phase 4 for the
  // Update button, unless the player has agreed already.
  if (!mandatory || confirmed)
    download(g);
  else
    phase = 4;
}

void updateScene::download(Game& g) {
  phase = 1;
  msg.clear();
  // Both counters are reset before the task starts, so a retry does not show the last attempt's
  // progress. The manifest's size serves as the total until the download reports one.
  done->store(0);
  total->store(m->Size);
  using result = std::expected<std::string, std::string>;
  inBackground<updateScene, result>(
      g, this, life,
      [c = ch, staffApp = staff(), man = *m, server = g.cfg.Server, stateDir = auth::StateDir(g.cfg.StateDir),
       done = done, total = total]() -> result {
        auto ctx = game::Ctx::withTimeout(updateDownloadTimeout);
        // Starts as an error because a default-made result would hold an empty path and count as
        // success.
        result dest = std::unexpected(std::string());
        if (staffApp) {
          dest = appUpdatePath(stateDir, man.File);
        } else if (auto p = updateNewPath(); p) {
          dest = *p;
        } else {
          dest = std::unexpected(p.error().text);
        }
        if (!dest) return dest;
        auto d = c->Download(ctx, server, man, *dest, [done, total](int64_t n, int64_t of) {
          done->store(n);
          total->store(of);
        });
        if (!d) return std::unexpected(d.error().text);
        return dest;
      },
      [](Game& g, updateScene& s, result r) { s.downloaded(g, r); });
}

void updateScene::downloaded(Game& g, const std::expected<std::string, std::string>& r) {
  if (!r) return failed(g, r.error());
  // The path is kept in the scene so that "Ask again" can offer the same file to the installer
  // without a second download.
  if (staff()) {
    path = *r;
    return install(g);
  }
  phase = 2;
  if (auto a = updateApply(*r); !a) return failed(g, a.error().text);
  // The new build is running already; this one ends after the tick.
  g.quit = true;
}

// Ends a failed download, apply or install. For a mandatory update the first three failures lead
// to phase 3 with its retry button; the fourth makes fails > 3 and leads to phase 5, which has
// none.
void updateScene::failed(Game& g, const std::string& err) {
  std::string text = lang::T("scene_update.the_update_to_version_s_could", m ? m->Display() : "", err);
  if (mandatory) {
    ++fails;
    phase = fails > 3 ? 5 : 3;
    msg = text;
    return;
  }
  // The text goes into g.note before next() runs, because this scene is about to be replaced and
  // the note has to outlast it.
  g.note = lang::T("scene_update.s_the_game_goes_on_with_the", text);
  g.setScene(next());
}

std::expected<void, std::string> appInstall(const std::string& path) {
  std::function<std::expected<void, std::string>(const std::string&)> hook;
  {
    // The hook is copied under the lock and called after it is released, so a slow installer does
    // not hold up other users of the lock, and one that takes the lock itself does not deadlock.
    std::lock_guard lock(appInstallMu);
    hook = appInstaller;
  }
  if (!hook) return std::unexpected(lang::T("scene_update.this_device_has_no_installer_for"));
  return hook(path);
}

// Phase 6 means that the installer took the file, not that the new version is in place. Each call
// offers the file again, and a failure counts in failed like a failed download.
void updateScene::install(Game& g) {
  if (auto r = appInstall(path); !r) return failed(g, r.error());
  phase = 6;
  msg.clear();
}

void updateScene::update(Game& g) {
  // Escape quits in the two failure phases only; the question in phase 4 is answered by its
  // buttons.
  if ((phase == 3 || phase == 5) && keyJust(engine::Key::Escape)) g.quit = true;
}

rect updateScene::panel(const Game& g) {
  // At least 16 stay free at each side: a window 400 wide gives a panel of 368 at x 16.
  double w = std::min(520.0, g.w - 32.0), h = 250;
  return {std::floor((g.w - w) / 2), std::floor((g.h - h) / 2), w, h};
}

void updateScene::draw(Game& g, Image& dst) {
  const rect p = panel(g);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  drawCentred(dst, p, lang::T("scene_update.quellmarch"), 24, 40, colGold);
  const double cw = p.w - 60, x = p.x + 30;
  // The right-hand button slot, ending 30 inside the panel like the text. A second button sits 162
  // to its left, which is its width of 150 and a gap of 12.
  const rect right{p.x + p.w - 180, p.y + 196, 150, 36};
  const std::string display = m ? m->Display() : "";
  switch (phase) {
    case 0:
      drawCentred(dst, p, lang::T("scene_update.looking_for_a_newer_version"), 110, 18, colDim);
      break;
    case 1:
    case 2: {
      drawCentred(dst, p, lang::T("scene_update.updating_to_version_s", display), 90, 20, colText);
      // Two lines of notes at most: a third would come too close to the progress bar at 176.
      if (m && !m->Notes.empty()) drawWrapped(dst, m->Notes, x, p.y + 122, 14, cw, 18, colDim, 2);
      fillRect(dst, x, p.y + 176, cw, 18, colBG);
      strokeRect(dst, x, p.y + 176, cw, 18, 1, colLine);
      // The two counters are read one after the other while the download may be changing them, so
      // the count is held within the total. The inner max keeps the upper bound from falling below
      // 0, which std::clamp does not allow. With a total of 200, 50 done and cw 460, the bar is
      // 458 * 50 / 200 = 114.5 wide.
      const int64_t of = total->load(), n = std::clamp<int64_t>(done->load(), 0, std::max<int64_t>(of, 0));
      if (of > 0) fillRect(dst, x + 1, p.y + 177, (cw - 2) * static_cast<double>(n) / static_cast<double>(of), 16, colGold);
      drawText(dst, lang::T(phase == 1 ? "scene_update.downloading" : "scene_update.installing"), x, p.y + 200, 13,
               colDim);
      break;
    }
    case 3:
      drawWrapped(dst, msg, x, p.y + 90, 14, cw, 18, colBad);
      drawText(dst, lang::T("scene_update.this_version_of_the_game_can"), x, p.y + 170, 13, colDim);
      if (button(dst, {x, p.y + 196, 200, 36}, lang::T("scene_update.try_again"), true)) {
        // Trying again counts as agreeing, so the new check goes on to the download without
        // passing through phase 4.
        confirmed = true;
        check(g);
      }
      if (!staff() && button(dst, {p.x + p.w - 230, p.y + 196, 200, 36}, lang::T("scene_update.quit"), true))
        g.quit = true;
      break;
    case 4:
      drawCentred(dst, p, lang::T("scene_update.your_game_is_out_of_date"), 84, 22, colGold);
      drawWrapped(dst, lang::T("scene_update.this_version_of_quellmarch_must_be", display), x, p.y + 122, 15, cw, 20,
                  colText);
      if (greenButton(dst, right, lang::T("scene_update.update"), true)) {
        confirmed = true;
        download(g);
      }
      if (!staff() && button(dst, {right.x - 162, right.y, 150, 36}, lang::T("scene_update.quit"), true)) g.quit = true;
      break;
    case 5:
      drawCentred(dst, p, lang::T("scene_update.unable_to_download_update"), 100, 22, colBad);
      drawWrapped(dst, lang::T("scene_update.the_update_could_not_be_downloaded"), x, p.y + 140, 14, cw, 18, colDim);
      if (!staff() && button(dst, right, lang::T("scene_update.quit"), true)) g.quit = true;
      break;
    case 6:
      drawInstallWait(g, dst, p);
      break;
  }
}

void updateScene::drawInstallWait(Game& g, Image& dst, rect p) {
  drawCentred(dst, p, lang::T("scene_update.installing_the_update"), 84, 22, colGold);
  drawWrapped(dst, lang::T("scene_update.version_s_is_ready_answer_the", m ? m->Display() : ""), p.x + 30, p.y + 122,
              15, p.w - 60, 20, colText);
  const rect right{p.x + p.w - 180, p.y + 196, 150, 36};
  // Returns at once, because a failed install can replace this scene or change its phase.
  if (greenButton(dst, right, lang::T("scene_update.ask_again"), true)) return install(g);
  // Only an optional update can be put off.
  if (!mandatory && button(dst, {right.x - 162, right.y, 150, 36}, lang::T("scene_update.not_now"), true))
    g.setScene(next());
}

// With a window 720 high the version line is at 698, or at 658 while the play banner is shown;
// drawVersionCorner puts the time 17 above it.
std::pair<double, double> versionCorner(const Game& g) {
  return {14, g.h - 22 - (playBannerShown(g) ? 40 : 0)};
}

std::string serverTimeText(const Game& g) {
  const int64_t ms = startClock() + g.serverSkew;
  // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would give
  // 0.
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string clock;
  if (shownTime.Clock == "12") {
    // On the 12-hour clock, hours 0 and 12 both give 0 here and are shown as 12; 13 is shown as 1
    // PM.
    int h = tm.tm_hour % 12;
    clock = fmt::format("{}:{:02}:{:02} {}", h == 0 ? 12 : h, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
  } else {
    clock = fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return lang::T("scene_update.server_time_s_utc", clock);
}

void drawVersionCorner(Game& g, Image& dst) {
  auto [x, y] = versionCorner(g);
  drawText(dst, lang::T("scene_update.version_s", buildNameText), x, y, 12, colDim);
  drawText(dst, serverTimeText(g), x, y - 17, 12, colDim);
}

// The shell draws the corner under its screens.
[[maybe_unused]] const bool cornerHooked = (drawCornerHook = &drawVersionCorner, true);

}  // namespace qm::desk
