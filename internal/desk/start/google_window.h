// The small browser window of a Google sign-in: the provider's page in an
// app-style window of 520 × 760, closed again as soon as the sign-in ends.
// Two ways are tried in order: the player's default browser when it is of
// the Chromium family, started with the page as an app window in the
// player's own profile (the window is found among the browser's windows
// afterwards and closed by a close message); else an installed Edge,
// Chrome, Brave or Chromium with a profile folder of the program's own,
// closed by ending the processes of that profile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"

namespace qm::desk {

// Use an app window at all; when off, openGoogleWindow declines at once.
inline bool googleAppWindow = true;
// Try the player's default browser first.
inline bool googleUseDefaultBrowser = true;

// The one open Google window. Every read and write of its fields holds mu,
// and nothing else is called while holding it.
struct googleWindow {
  std::mutex mu;
  std::optional<platform::process> cmd;  // the browser of an own-profile window
  platform::windowID hwnd = 0;           // a shared window, once found
  std::uint64_t gen = 0;                 // raised by every open and every close
  int ending = 0;                        // own-profile ends still running
  bool hurry = false;                    // an open waits for them: no gentle waiting
  std::condition_variable ended;         // told when an end finishes
};
// Never destroyed: a watcher may still look at it while the program ends.
inline googleWindow& googleWin = *new googleWindow;

// How the window is looked for after a shared start: 80 looks 150 ms apart.
inline int googleLooks = 80;
inline std::chrono::milliseconds googleLookEvery{150};
// How long an own-profile open waits for the end of the one before.
inline std::chrono::milliseconds googleEndWait{7000};

// Ends the processes a profile had at one moment, gently or at once, the
// gentle wait cut short once the second argument says so.
using profileEnder = std::function<void(bool gently, const std::function<bool()>& hurry)>;
// Takes the processes of a profile folder as they are now (platform::
// holdProfileProcesses); its ender never reaches a process started later.
profileEnder holdProfileDefault(const std::string& folder);

// The platform operations, replaceable (tests). A started watcher keeps the
// ones it started with.
inline std::function<std::expected<platform::process, std::string>(const std::vector<std::string>&, bool ownGroup)>
    startBrowser = platform::startProgram;
inline std::function<std::map<platform::windowID, platform::browserWindow>()> browserWindows =
    platform::browserWindows;
inline std::function<bool(platform::windowID)> postWindowClose = platform::closeWindow;
inline std::function<std::string()> httpsHandler = platform::httpsHandler;
inline std::function<profileEnder(const std::string& folder)> holdProfile = holdProfileDefault;

// Starts exe with the page as an app window and a watcher that notes the
// page's new window under generation gen (or closes it when gen has moved
// on); false when it does not start. Only a window whose class instance or
// title names the page's host is the page's: any other new window is the
// player's and is left alone, and when none shows, none is closed later.
inline std::function<bool(const std::string& exe, const std::string& address, std::uint64_t gen)> startSharedWindow;
// Starts the own-profile window; none when no browser is there or it does
// not start.
inline std::function<std::optional<platform::process>(const std::string& address)> startGoogleWindow;
bool startSharedWindowDefault(const std::string& exe, const std::string& address, std::uint64_t gen);
std::optional<platform::process> startGoogleWindowDefault(const std::string& address);

// Whether a browser window names host (case aside) in its class instance or
// its title.
bool windowOfHost(const platform::browserWindow& w, const std::string& host);

// Shows address (as googlePage writes it) in an app window, closing any
// earlier one first; an own-profile window waits for the end of the one
// before, hurrying it. False means the caller should fall back to the
// system's handler.
bool openGoogleWindow(const std::string& address);
// Closes whatever Google window is open; safe when none is. An own-profile
// window's processes, as they are at the close, are ended on a task of their
// own; a browser started after the close is never among them.
void closeGoogleWindow();

// Whether an executable's file name is a Chromium-family browser's.
bool chromiumFamily(const std::string& exe);
// The default https handler's executable when it is Chromium-family; empty
// otherwise.
std::string defaultChromiumExe();
// Where an own-profile browser may be: Edge, Chrome, Brave and Chromium, in
// that order, under each folder of PATH.
std::vector<std::string> googleBrowserCandidates();
// The first candidate that is an executable file; empty when none.
std::string googleBrowserPath();
// "Quellmarch/google-profile" in the user's cache folder; without one,
// "google-profile" in the state folder (auth::StateDir), which is then a
// private folder of this process's own; empty when neither is known.
std::string googleProfileDir();
// End the processes of the own profile: gently (then at once), or at once.
void endGoogleProfileProcesses();
void endStaleProfileProcesses();

}  // namespace qm::desk
