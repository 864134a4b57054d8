#include "platform/browser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/spawn_linux.h"

extern char** environ;

namespace qm::platform {
namespace {

std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- a short command whose answer is read with bounds ----

// Runs argv (argv[0] looked up in PATH) with its standard output in a pipe;
// reads at most maxBytes and waits at most limit, then kills it. Empty on
// any failure.
std::string boundedOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit, size_t maxBytes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  std::string out;
  const auto end = std::chrono::steady_clock::now() + limit;
  bool finished = false;
  char buf[512];
  while (out.size() < maxBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = read(fds[0], buf, std::min(sizeof buf, maxBytes - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Past its time or its output bound the command is not waited for further.
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

// The first program of a .desktop file's "Exec=" line in its [Desktop Entry]
// group; empty when there is none.
std::string execProgram(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  bool entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      entry = line == "[Desktop Entry]";
      continue;
    }
    if (!entry || !line.starts_with("Exec=")) continue;
    std::string v = line.substr(5);
    size_t i = v.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    if (v[i] == '"') {
      size_t j = v.find('"', i + 1);
      return j == std::string::npos ? std::string() : v.substr(i + 1, j - i - 1);
    }
    size_t j = v.find_first_of(" \t", i);
    return v.substr(i, j == std::string::npos ? std::string::npos : j - i);
  }
  return {};
}

// The folders that hold .desktop files, most personal first.
std::vector<std::filesystem::path> applicationDirs() {
  std::vector<std::filesystem::path> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && dataHome[0] == '/')
    out.emplace_back(std::filesystem::path(dataHome) / "applications");
  else if (home && home[0] == '/')
    out.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && d[0] == '/') out.emplace_back(std::filesystem::path(d) / "applications");
  return out;
}

// ---- X11, loaded when present ----

struct xlib {
  void* so = nullptr;
  Display* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(Display*) = nullptr;
  Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
  int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**) = nullptr;
  int (*Free)(void*) = nullptr;
  Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
  Status (*SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*Flush)(Display*) = nullptr;
  int (*SetErrorHandler)(int (*)(Display*, XErrorEvent*)) = nullptr;
  bool ok = false;
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

const xlib& X() {
  static xlib x;
  static std::once_flag once;
  std::call_once(once, [] {
    x.so = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x.so) return;
    auto sym = [](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(x.so, name)); };
    sym(x.OpenDisplay, "XOpenDisplay");
    sym(x.CloseDisplay, "XCloseDisplay");
    sym(x.InternAtom, "XInternAtom");
    sym(x.GetWindowProperty, "XGetWindowProperty");
    sym(x.Free, "XFree");
    sym(x.GetWindowAttributes, "XGetWindowAttributes");
    sym(x.SendEvent, "XSendEvent");
    sym(x.Flush, "XFlush");
    sym(x.SetErrorHandler, "XSetErrorHandler");
    x.ok = x.OpenDisplay && x.CloseDisplay && x.InternAtom && x.GetWindowProperty && x.Free &&
           x.GetWindowAttributes && x.SendEvent && x.Flush && x.SetErrorHandler;
  });
  return x;
}

// One connection per call: the calls come from several threads, and a
// connection of its own never shares Xlib's state with the game window's.
struct xConn {
  Display* d = nullptr;
  xConn() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || !X().ok) return;
    // A window that vanishes between the list and a look is no error here.
    X().SetErrorHandler(ignoreXErrors);
    d = X().OpenDisplay(name);
  }
  ~xConn() {
    if (d) X().CloseDisplay(d);
  }
  xConn(const xConn&) = delete;
  xConn& operator=(const xConn&) = delete;
};

// A property's bytes (8-bit) or items (32-bit, as longs); empty when missing.
std::vector<unsigned char> property(Display* d, Window w, Atom prop, Atom type, int& format, unsigned long& items) {
  Atom actual = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  items = 0;
  format = 0;
  if (X().GetWindowProperty(d, w, prop, 0, 1 << 16, False, type, &actual, &format, &items, &after, &data) != Success ||
      !data)
    return {};
  size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
  std::vector<unsigned char> out(data, data + items * unit);
  X().Free(data);
  return out;
}

bool chromiumClass(std::string_view cls) {
  std::string c = lowerText(std::string(cls));
  for (const char* p : {"google-chrome", "chromium", "microsoft-edge", "brave-browser", "vivaldi"})
    if (c.starts_with(p)) return true;
  return false;
}

// ---- /proc ----

// The arguments of a process of this user; none for another user's.
std::optional<std::vector<std::string>> ownProcessArgs(const std::string& pidDir) {
  struct stat st {};
  if (stat(pidDir.c_str(), &st) != 0 || st.st_uid != getuid()) return std::nullopt;
  std::ifstream in(pidDir + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  return args;
}

// The start time of a process (the 22nd field of /proc/<pid>/stat, in clock
// ticks since boot); 0 when there is no such process.
unsigned long long startTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The name (field 2) is in parentheses and may hold blanks or ")": the
  // fields that follow start after the last ")".
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the name; field 22 is the 20th.
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

// Whether a process has ended and waits for its parent to take its status
// (or is not there at all).
bool zombie(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  auto close = line.rfind(')');
  if (close == std::string::npos) return true;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  return !(rest >> state) || state == "Z" || state == "X";
}

}  // namespace

std::expected<process, std::string> startProgram(const std::vector<std::string>& argv, bool ownGroup) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(std::string("platform: no program to start"));
  auto child = spawnReaped(argv[0], argv[0].find('/') == std::string::npos, argv, ownGroup);
  if (!child) return std::unexpected(child.error());
  return process{child->pid, ownGroup, std::move(child->watch)};
}

std::string httpsHandler() {
  std::string name =
      boundedOutput({"xdg-mime", "query", "default", "x-scheme-handler/https"}, std::chrono::seconds(2), 4096);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  // The answer names a file in the applications folders: a plain name.
  if (name.empty() || !name.ends_with(".desktop") || name.find('/') != std::string::npos || name.starts_with("."))
    return {};
  for (const auto& dir : applicationDirs()) {
    std::error_code ec;
    auto file = dir / name;
    if (std::filesystem::is_regular_file(file, ec)) return execProgram(file);
  }
  return {};
}

std::map<windowID, browserWindow> browserWindows() {
  std::map<windowID, browserWindow> out;
  xConn c;
  if (!c.d) return out;
  Display* d = c.d;
  const Window root = DefaultRootWindow(d);
  int format = 0;
  unsigned long n = 0;
  auto list = property(d, root, X().InternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, format, n);
  if (format != 32) return out;
  const Atom netName = X().InternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = X().InternAtom(d, "UTF8_STRING", False);
  const long* ids = reinterpret_cast<const long*>(list.data());
  for (unsigned long i = 0; i < n; ++i) {
    Window w = static_cast<Window>(ids[i]);
    XWindowAttributes wa{};
    if (!X().GetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) continue;
    int f = 0;
    unsigned long k = 0;
    // WM_CLASS holds the instance and the class, each ended by a zero byte.
    auto cls = property(d, w, XA_WM_CLASS, XA_STRING, f, k);
    std::string text(cls.begin(), cls.end());
    size_t zero = text.find('\0');
    std::string instance = zero == std::string::npos ? text : text.substr(0, zero);
    std::string klass = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    if (auto z = klass.find('\0'); z != std::string::npos) klass.resize(z);
    if (!chromiumClass(klass)) continue;
    auto title = property(d, w, netName, utf8, f, k);
    if (title.empty()) title = property(d, w, XA_WM_NAME, AnyPropertyType, f, k);
    if (title.empty()) continue;
    out[static_cast<windowID>(w)] = browserWindow{instance, std::string(title.begin(), title.end())};
  }
  return out;
}

bool closeWindow(windowID w) {
  xConn c;
  if (!c.d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(w);
  e.xclient.message_type = X().InternAtom(c.d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // the request comes from a tool, not an application's own window
  X().SendEvent(c.d, DefaultRootWindow(c.d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  X().Flush(c.d);
  return true;
}

std::vector<int> profileProcesses(const std::string& folder) {
  std::vector<int> out;
  const std::string want = "--user-data-dir=" + folder;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
    auto args = ownProcessArgs(std::string("/proc/") + e->d_name);
    if (args && std::find(args->begin(), args->end(), want) != args->end()) out.push_back(static_cast<int>(pid));
  }
  closedir(proc);
  return out;
}

heldProcesses::heldProcesses(const std::vector<int>& pids) {
  for (int pid : pids) {
    if (pid <= 0) continue;
    one p;
    p.pid = pid;
    p.start = startTime(pid);
    p.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Gone already, or never ours to see: nothing to hold.
    if (p.fd < 0 && p.start == 0) continue;
    // The pidfd may name a later process of that id when it was opened after
    // the id changed hands: the start time is looked at again with it open.
    if (p.fd >= 0 && p.start != 0 && startTime(pid) != p.start) {
      ::close(p.fd);
      continue;
    }
    procs_.push_back(p);
  }
}

heldProcesses::heldProcesses(heldProcesses&& o) noexcept : procs_(std::move(o.procs_)) { o.procs_.clear(); }

heldProcesses& heldProcesses::operator=(heldProcesses&& o) noexcept {
  if (this != &o) {
    for (const auto& p : procs_)
      if (p.fd >= 0) ::close(p.fd);
    procs_ = std::move(o.procs_);
    o.procs_.clear();
  }
  return *this;
}

heldProcesses::~heldProcesses() {
  for (const auto& p : procs_)
    if (p.fd >= 0) ::close(p.fd);
}

bool heldProcesses::ended(const one& p) const {
  if (p.fd >= 0) {
    // A pidfd reads as ready once its process has ended.
    pollfd pf{p.fd, POLLIN, 0};
    return ::poll(&pf, 1, 0) > 0;
  }
  return startTime(p.pid) != p.start || zombie(p.pid);
}

std::vector<int> heldProcesses::alive() const {
  std::vector<int> out;
  for (const auto& p : procs_)
    if (!ended(p)) out.push_back(p.pid);
  return out;
}

void heldProcesses::signal(int sig) const {
  for (const auto& p : procs_) {
    if (ended(p)) continue;
    if (p.fd >= 0)
      ::syscall(SYS_pidfd_send_signal, p.fd, sig, nullptr, 0);
    else if (startTime(p.pid) == p.start)
      ::kill(p.pid, sig);
  }
}

bool heldProcesses::waitEnded(std::chrono::milliseconds limit, const std::function<bool()>& hurry) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (alive().empty()) return true;
    if ((hurry && hurry()) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

heldProcesses holdProfileProcesses(const std::string& folder) {
  if (folder.empty()) return {};
  return heldProcesses(profileProcesses(folder));
}

void endHeldProcesses(const heldProcesses& procs, bool gently, const std::function<bool()>& hurry) {
  if (gently) {
    procs.signal(SIGTERM);
    if (procs.waitEnded(std::chrono::seconds(5), hurry)) return;
  }
  procs.signal(SIGKILL);
  procs.waitEnded(std::chrono::seconds(1));
}

void endProfileProcesses(const std::string& folder, bool gently) {
  endHeldProcesses(holdProfileProcesses(folder), gently);
}

void killProcess(const process& p) {
  if (p.pid <= 0 || !p.watch) return;
  // Held across the signal: the reaper cannot take the status meanwhile,
  // so the id cannot pass to another process before the signal lands.
  std::lock_guard lock(p.watch->mu);
  if (p.watch->ended) return;
  ::kill(p.ownGroup ? -p.pid : p.pid, SIGKILL);
}

std::string cacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return (std::filesystem::path(home) / ".cache").string();
  return {};
}

std::string findInPath(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const auto& name : names) {
    std::stringstream ss(path);
    for (std::string dir; std::getline(ss, dir, ':');) {
      if (dir.empty() || dir[0] != '/') continue;
      std::string file = (std::filesystem::path(dir) / name).string();
      struct stat st {};
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
    }
  }
  return {};
}

}  // namespace qm::platform
