#include "internal/desk/start/google_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <filesystem>
#include <set>
#include <thread>

#include "core/auth/statedir.h"
#include "core/netretry/address.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/winglue.h"
#include "platform/seal.h"

namespace qm::desk {
namespace {

// The own-profile browsers by their program names, in order of preference.
const std::vector<std::string>& ownProfileNames() {
  static const std::vector<std::string> names{
      "microsoft-edge-stable", "microsoft-edge", "google-chrome-stable", "google-chrome",
      "brave-browser",         "brave",          "chromium",             "chromium-browser"};
  return names;
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return b;
}

// Waits for the own-profile ends still running (hurried: no gentle wait),
// so that a new browser of the profile never starts while the old one still
// holds it, and is never among what an end takes.
void waitForProfileEnd() {
  std::unique_lock lock(googleWin.mu);
  if (googleWin.ending == 0) return;
  googleWin.hurry = true;
  googleWin.ended.wait_for(lock, googleEndWait, [] { return googleWin.ending == 0; });
}

}  // namespace

bool chromiumFamily(const std::string& exe) {
  static const char* names[] = {"google-chrome", "google-chrome-stable", "google-chrome-beta", "chrome",
                                "chromium",      "chromium-browser",     "microsoft-edge",     "microsoft-edge-stable",
                                "msedge",        "brave",                "brave-browser",      "vivaldi",
                                "vivaldi-stable"};
  std::string b = baseName(exe);
  for (const char* n : names)
    if (b == n) return true;
  return false;
}

std::string defaultChromiumExe() {
  std::string exe = httpsHandler ? httpsHandler() : std::string();
  return chromiumFamily(exe) ? exe : std::string();
}

std::vector<std::string> googleBrowserCandidates() {
  std::vector<std::string> out;
  const char* path = std::getenv("PATH");
  if (!path) return out;
  std::vector<std::string> dirs;
  std::string p = path;
  for (size_t i = 0, j; i <= p.size(); i = j + 1) {
    j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string d = p.substr(i, j - i);
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  }
  for (const auto& n : ownProfileNames())
    for (const auto& d : dirs) out.push_back((std::filesystem::path(d) / n).string());
  return out;
}

std::string googleBrowserPath() {
  for (const auto& c : googleBrowserCandidates()) {
    struct stat st {};
    if (stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

std::string googleProfileDir() {
  std::string base = platform::cacheDir();
  if (!base.empty()) return (std::filesystem::path(base) / "Quellmarch" / "google-profile").string();
  // A fixed name in the shared temporary folder could be made first, or be
  // a link, by another user: the state folder's private one serves instead.
  std::string state = auth::StateDir("");
  return state.empty() ? std::string() : (std::filesystem::path(state) / "google-profile").string();
}

profileEnder holdProfileDefault(const std::string& folder) {
  auto held = std::make_shared<platform::heldProcesses>(platform::holdProfileProcesses(folder));
  return [held](bool gently, const std::function<bool()>& hurry) { platform::endHeldProcesses(*held, gently, hurry); };
}

void endGoogleProfileProcesses() {
  if (auto hold = holdProfile; hold) {
    if (auto end = hold(googleProfileDir())) end(true, {});
  }
}
void endStaleProfileProcesses() {
  if (auto hold = holdProfile; hold) {
    if (auto end = hold(googleProfileDir())) end(false, {});
  }
}

bool windowOfHost(const platform::browserWindow& w, const std::string& host) {
  if (host.empty()) return false;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string h = lower(host);
  return lower(w.instance).find(h) != std::string::npos || lower(w.title).find(h) != std::string::npos;
}

bool startSharedWindowDefault(const std::string& exe, const std::string& address, std::uint64_t gen) {
  auto list = browserWindows;
  auto closeIt = postWindowClose;
  auto page = netretry::parseAddress(address);
  if (!page) return false;
  std::set<platform::windowID> before;
  if (list)
    for (const auto& [w, names] : list()) before.insert(w);
  if (!startBrowser) return false;
  auto started = startBrowser({exe, "--app=" + address, "--window-size=520,760"}, false);
  if (!started) return false;
  // The started process is not the window's: a running browser hands the
  // page to its own process and exits. The window is found by comparing,
  // and only one that names the page's host is taken: a window the player
  // opens meanwhile must never be the one closed at the end.
  std::thread([list, closeIt, before = std::move(before), host = page->host, gen, looks = googleLooks,
               every = googleLookEvery] {
    for (int i = 0; i < looks && list; ++i) {
      std::this_thread::sleep_for(every);
      for (const auto& [w, names] : list()) {
        if (before.count(w) || !windowOfHost(names, host)) continue;
        bool current;
        {
          std::lock_guard lock(googleWin.mu);
          current = googleWin.gen == gen;
          if (current) googleWin.hwnd = w;
        }
        // Closed or replaced meanwhile: this window is no longer wanted.
        if (!current && closeIt) closeIt(w);
        return;
      }
    }
  }).detach();
  return true;
}

std::optional<platform::process> startGoogleWindowDefault(const std::string& address) {
  const std::string exe = googleBrowserPath();
  if (exe.empty()) return std::nullopt;
  const std::string dir = googleProfileDir();
  // The profile holds the player's Google cookies: for this user alone, a
  // real folder of the user's own (a link is refused, never followed).
  if (dir.empty()) return std::nullopt;
  if (auto made = platform::MakePrivateDir(dir); !made) {
    logf("google sign-in: the browser profile cannot be used: %s", made.error());
    return std::nullopt;
  }
  endStaleProfileProcesses();
  if (!startBrowser) return std::nullopt;
  auto started = startBrowser({exe, "--user-data-dir=" + dir, "--no-first-run", "--no-default-browser-check",
                               "--disable-sync", "--disable-extensions",
                               "--disable-features=msImplicitSignin,msEdgeSyncConsent,ImplicitSignin,msEdgeOnRampFRE",
                               "--disable-background-networking", "--window-size=520,760", "--app=" + address},
                              true);
  if (!started) return std::nullopt;
  return *started;
}

[[maybe_unused]] const bool googleWindowDefaults =
    (startSharedWindow = startSharedWindowDefault, startGoogleWindow = startGoogleWindowDefault, true);

bool openGoogleWindow(const std::string& address) {
  if (!googleAppWindow) return false;
  closeGoogleWindow();
  std::uint64_t gen;
  {
    std::lock_guard lock(googleWin.mu);
    gen = ++googleWin.gen;
  }
  if (googleUseDefaultBrowser && startSharedWindow) {
    if (std::string exe = defaultChromiumExe(); !exe.empty() && startSharedWindow(exe, address, gen)) return true;
  }
  if (!startGoogleWindow) return false;
  waitForProfileEnd();
  auto proc = startGoogleWindow(address);
  if (!proc) return false;
  std::lock_guard lock(googleWin.mu);
  googleWin.cmd = *proc;
  return true;
}

void closeGoogleWindow() {
  if (webGoogleClose) webGoogleClose();
  std::optional<platform::process> cmd;
  platform::windowID hwnd = 0;
  {
    std::lock_guard lock(googleWin.mu);
    cmd = googleWin.cmd;
    hwnd = googleWin.hwnd;
    googleWin.cmd.reset();
    googleWin.hwnd = 0;
    ++googleWin.gen;
  }
  if (hwnd != 0) {
    if (postWindowClose) postWindowClose(hwnd);
    return;
  }
  if (!cmd) return;
  // The processes of the profile now, and only those: a window opened after
  // this close starts a browser of its own that this end must never take.
  profileEnder end;
  if (auto hold = holdProfile; hold) end = hold(googleProfileDir());
  {
    std::lock_guard lock(googleWin.mu);
    ++googleWin.ending;
  }
  // The profile's browser is asked to end first, so that it keeps its
  // files whole; whatever of its process group is left then goes at once.
  std::thread([proc = *cmd, end = std::move(end)] {
    if (end)
      end(true, [] {
        std::lock_guard lock(googleWin.mu);
        return googleWin.hurry;
      });
    platform::killProcess(proc);
    {
      std::lock_guard lock(googleWin.mu);
      if (--googleWin.ending == 0) googleWin.hurry = false;
    }
    googleWin.ended.notify_all();
  }).detach();
}

}  // namespace qm::desk
