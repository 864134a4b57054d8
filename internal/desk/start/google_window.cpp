#include "internal/desk/start/google_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <filesystem>
#include <thread>

#include "internal/desk/shell/winglue.h"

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
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec).string();
  }
  return (std::filesystem::path(base) / "Quellmarch" / "google-profile").string();
}

void endGoogleProfileProcesses() {
  if (endProfile) endProfile(googleProfileDir(), true);
}
void endStaleProfileProcesses() {
  if (endProfile) endProfile(googleProfileDir(), false);
}

bool startSharedWindowDefault(const std::string& exe, const std::string& address, std::uint64_t gen) {
  auto list = browserWindows;
  auto closeIt = postWindowClose;
  std::set<platform::windowID> before = list ? list() : std::set<platform::windowID>{};
  if (!startBrowser) return false;
  auto started = startBrowser({exe, "--app=" + address, "--window-size=520,760"}, false);
  if (!started) return false;
  // The started process is not the window's: a running browser hands the
  // page to its own process and exits. The window is found by comparing.
  std::thread([list, closeIt, before = std::move(before), gen, looks = googleLooks, every = googleLookEvery] {
    for (int i = 0; i < looks && list; ++i) {
      std::this_thread::sleep_for(every);
      for (platform::windowID w : list()) {
        if (before.count(w)) continue;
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
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  // The profile holds the player's Google cookies: for this user alone.
  std::filesystem::path p(dir);
  for (int i = 0; i < 2 && !p.empty(); ++i, p = p.parent_path())
    if (::chmod(p.c_str(), 0700) != 0) return std::nullopt;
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
  // The profile's browser is asked to end first, so that it keeps its
  // files whole; whatever of its process group is left then goes at once.
  std::thread([proc = *cmd, end = endProfile, dir = googleProfileDir()] {
    if (end) end(dir, true);
    platform::killProcess(proc);
  }).detach();
}

}  // namespace qm::desk
