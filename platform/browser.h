// Browser windows of the system: starting a browser from one argument list,
// the program that opens https addresses, the browsers' top-level windows and
// closing one, and ending the processes of a browser profile. The Google
// sign-in window is built on these.
//
// Linux (browser_linux.cpp): programs start through posix_spawn; the https
// handler is the "Exec=" program of the .desktop file that
// "xdg-mime query default x-scheme-handler/https" names; windows come from
// the X server (libX11 is loaded when it is present; without it, or without
// a display, there are no windows); profiles are found in /proc.
//
// Windows (to sit beside it as browser_windows.cpp), the same operations:
// - startProgram: CreateProcess with the arguments quoted into one command
//   line, the show-window state SW_HIDE for the command-line tools.
// - httpsHandler: "reg query
//   HKCU\Software\Microsoft\Windows\Shell\Associations\UrlAssociations\https\UserChoice
//   /v ProgId", the identifier picked by "ProgId\s+REG_SZ\s+(\S+)"; then
//   "reg query <root><ProgId>\shell\open\command /ve" for the roots
//   "HKCU\Software\Classes\" and "HKLM\SOFTWARE\Classes\", the first quoted
//   path ending in ".exe" of the first that answers.
// - browserWindows: EnumWindows to the end, keeping the windows that
//   IsWindowVisible, whose GetClassNameW (64 characters) is exactly
//   "Chrome_WidgetWin_1" and whose GetWindowTextLengthW is not 0.
// - closeWindow: PostMessageW(hwnd, WM_CLOSE (16), 0, 0).
// - endProfileProcesses: "powershell -NoProfile -NonInteractive -Command"
//   with a script that takes the processes named msedge.exe, chrome.exe or
//   brave.exe whose command line holds "\Quellmarch\google-profile", asks
//   those with a main window to close it (CloseMainWindow), checks up to 25
//   times 200 ms apart whether any is left and force-stops the rest
//   (Stop-Process -Force), ignoring failures; not gently: only the
//   force-stop. killProcess: "taskkill /PID <pid> /T /F", then the process
//   itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qm::platform {

// What the reaper of a started program knows of it: whether it has ended.
// Shared by every copy of its process.
struct processWatch;

// A started program.
struct process {
  int pid = 0;  // 0: none
  bool ownGroup = false;
  // Set by startProgram; without it killProcess signals nothing, since
  // nothing says the id is still the program's.
  std::shared_ptr<processWatch> watch;
};

// Starts argv[0] (a path, or a name looked up in PATH) with the rest of argv
// as its arguments, never through a shell, without waiting; the child is
// reaped in the background. ownGroup puts it into a process group of its
// own, so that it and its children can be ended together. Fails with a
// "platform: ..." text when it cannot start.
std::expected<process, std::string> startProgram(const std::vector<std::string>& argv, bool ownGroup);

// The executable (a path, or a name for PATH) of the program that opens
// https addresses; empty when the system does not say. The query's wait is
// bounded (2 s) and so is the output read (4 KiB): the caller may be the
// UI thread.
std::string httpsHandler();

// A top-level window of the desktop.
using windowID = std::uint64_t;

// What a browser's window says of itself.
struct browserWindow {
  std::string instance;  // the instance half of its class (an app window's names its page)
  std::string title;
};

// The visible top-level windows of Chromium-family browsers (Chrome,
// Chromium, Edge, Brave, Vivaldi) that have a title; empty without a display.
std::map<windowID, browserWindow> browserWindows();

// Asks the window manager to close the window; false without a display.
bool closeWindow(windowID w);

// Processes taken at one moment and held from then on: by a pidfd where the
// kernel has them, else by the id and the start time, so that a signal
// never reaches a process that took one of their ids later. Move only.
class heldProcesses {
 public:
  heldProcesses() = default;
  explicit heldProcesses(const std::vector<int>& pids);
  heldProcesses(heldProcesses&& o) noexcept;
  heldProcesses& operator=(heldProcesses&& o) noexcept;
  heldProcesses(const heldProcesses&) = delete;
  heldProcesses& operator=(const heldProcesses&) = delete;
  ~heldProcesses();

  // The ids of those that have not ended.
  std::vector<int> alive() const;
  // Sends sig to each that has not ended.
  void signal(int sig) const;
  // Waits up to limit for all of them to end (or hurry to say so, looked at
  // every 50 ms); whether none is left.
  bool waitEnded(std::chrono::milliseconds limit, const std::function<bool()>& hurry = {}) const;

 private:
  struct one {
    int pid = 0;
    int fd = -1;                  // the pidfd; -1 without
    unsigned long long start = 0; // the start time in /proc/<pid>/stat
  };
  std::vector<one> procs_;
  bool ended(const one& p) const;
};

// The processes of this user whose arguments hold exactly the argument
// "--user-data-dir=<folder>" now, held.
heldProcesses holdProfileProcesses(const std::string& folder);

// Ends held processes and only those. Gently: a termination signal, then up
// to 5 s for them to end (cut short when hurry says so), then a kill for the
// rest. Not gently: the kill at once. Either way waits up to 1 s more for
// the killed to go.
void endHeldProcesses(const heldProcesses& procs, bool gently, const std::function<bool()>& hurry = {});

// Ends the processes of the profile as they are at the call, as
// endHeldProcesses does.
void endProfileProcesses(const std::string& folder, bool gently);

// The processes of this user whose arguments hold exactly
// "--user-data-dir=<folder>".
std::vector<int> profileProcesses(const std::string& folder);

// Kills a started program at once, with its process group when it has one.
// Nothing once its reaper saw it end: its id (and so its group's) may be
// another process's by then.
void killProcess(const process& p);

// The user's cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache);
// empty when neither is known.
std::string cacheDir();

// The first of names (each looked up in every folder of PATH, in order of
// names) that is an executable file; empty when none.
std::string findInPath(const std::vector<std::string>& names);

}  // namespace qm::platform
