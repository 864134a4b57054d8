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

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

namespace qm::platform {

// A started program.
struct process {
  int pid = 0;  // 0: none
  bool ownGroup = false;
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

// The visible top-level windows of Chromium-family browsers (Chrome,
// Chromium, Edge, Brave, Vivaldi) that have a title; empty without a display.
std::set<windowID> browserWindows();

// Asks the window manager to close the window; false without a display.
bool closeWindow(windowID w);

// Ends every process of this user whose arguments hold exactly the argument
// "--user-data-dir=<folder>". Gently: a termination signal, then up to 25
// checks 200 ms apart whether any is left, then a kill for the rest. Not
// gently: the kill at once. Blocks for up to 5 s when gently.
void endProfileProcesses(const std::string& folder, bool gently);

// The processes of this user whose arguments hold exactly
// "--user-data-dir=<folder>".
std::vector<int> profileProcesses(const std::string& folder);

// Kills a started program at once, with its process group when it has one.
void killProcess(process p);

// The user's cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache);
// empty when neither is known.
std::string cacheDir();

// The first of names (each looked up in every folder of PATH, in order of
// names) that is an executable file; empty when none.
std::string findInPath(const std::vector<std::string>& names);

}  // namespace qm::platform
