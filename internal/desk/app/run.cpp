#include "internal/desk/app/run.h"
#include "internal/desk/app/tour.h"
#include "internal/desk/app/worlds_hooks.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <utf8proc.h>

#include "core/auth/device.h"
#include "core/auth/saved.h"
#include "core/auth/statedir.h"
#include "core/game/catalog.h"
#include "core/sysinfo/sysinfo.h"
#include "core/update/update.h"
#include "engine/engine.h"
#include "engine/frametime.h"
#include "engine/memory.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/account/account.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/billing/install.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/fleet/install.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/ops/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/army/install.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/town/install.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/buildings/install.h"
#include "internal/desk/play/install.h"
#include "internal/desk/store/install.h"
#include "internal/desk/quests/install.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/social/install.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/display.h"
#include "internal/desk/shell/framerecord.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/trace.h"
#include "internal/desk/shell/winglue.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/outdated.h"
#include "internal/desk/start/resume.h"
#include "internal/desk/start/update.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/shots.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"
#include "platform/seal.h"
#include "platform/sysinfo.h"

namespace qm::desk {
namespace {

// The engine's view of the Game.
// Test builds with QM_FIRST_FRAME_EXIT set: the wall clock (Unix
// nanoseconds) at each step of the start-up, one line each, so that a script
// can show where the time to the first present goes.
bool startTimed() { return testBuild && std::getenv("QM_FIRST_FRAME_EXIT") != nullptr; }
void startMark(const char* step) {
  if (!startTimed()) return;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::printf("start step %s at %lld\n", step, static_cast<long long>(ns));
}

struct loopAdapter : engine::Game {
  desk::Game& g;
  // Test builds: with QM_FIRST_FRAME_EXIT set, the run prints the wall clock
  // (Unix nanoseconds) once the first frame has been presented and ends, so
  // that a script can time the start-up from the moment it started the program.
  bool timeStart = startTimed();
  bool drawn = false;
  // The window's icons wait for the first present: decoding them is not part
  // of the picture, and the player sees the window sooner.
  bool iconsPending = false;
  // So does the sound: making its effects (a few hundred thousand samples)
  // and opening the mixer are not part of the picture either.
  bool audioPending = false;
  // Test builds: each frame's work time, printed when the run ends (see runLoop).
  frameRecord frames;
  int64_t noted;  // the engine's frames already in the record
  explicit loopAdapter(desk::Game& game) : g(game), noted(engine::lastFrameWork().serial) {}
  // Notes the frame the engine finished last, on the scene that drew it.
  void noteFrame() {
    const engine::FrameWork w = engine::lastFrameWork();
    if (w.serial == noted) return;
    noted = w.serial;
    frames.note(w.ms, drewOn, w.did, shotOn);
  }
  const char* drewOn = "no scene";
  // The picture a frame takes for the tour; empty on every other frame.
  std::string shotOn;
  std::pair<int, int> layout(int w, int h) override { return g.Layout(w, h); }
  std::expected<void, std::string> update() override {
    if (timeStart && drawn) {
      // The loop presents a frame before the next update: this is just after the first present.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      std::printf("first frame presented at %lld\n", static_cast<long long>(ns));
      std::fflush(stdout);
      return std::unexpected(std::string(engine::errQuit));
    }
    if (iconsPending && drawn) {
      iconsPending = false;
      if (auto icons = windowIcons(); !icons.empty()) engine::setWindowIcons(icons);
    }
    if (audioPending && drawn) {
      audioPending = false;
      audioOn = true;
    }
    return g.Update();
  }
  void draw(Image& screen) override {
    if (testBuild) noteFrame();
    drewOn = g.current ? g.current->typeName() : "no scene";
    shotOn.clear();
    if (!g.shotName.empty()) shotOn = g.shotName;
    if (timeStart && !drawn) startMark("first-update");
    g.Draw(screen);
    if (timeStart && !drawn) startMark("first-draw");
    drawn = true;
  }
};

std::string_view trimBlanks(std::string_view s) {
  // White space at both ends: ASCII blanks and the Unicode separators.
  auto isSpace = [](utf8proc_int32_t c) {
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85) return true;
    auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
  };
  // Front: step over code points while they are blanks.
  while (!s.empty()) {
    utf8proc_int32_t c;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &c);
    if (n <= 0 || !isSpace(c)) break;
    s.remove_prefix(static_cast<size_t>(n));
  }
  // Back: find the start of the last code point and test it.
  while (!s.empty()) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    utf8proc_int32_t c;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0 || !isSpace(c)) break;
    s.remove_suffix(s.size() - i);
  }
  return s;
}

// The text case-folded code point by code point; invalid bytes stay as they are.
std::string caseFold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    utf8proc_int32_t c;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &c);
    if (n <= 0) {
      out += s.front();
      s.remove_prefix(1);
      continue;
    }
    s.remove_prefix(static_cast<size_t>(n));
    // Full case folding of one code point (ß → ss); decomposition is not wanted here.
    utf8proc_int32_t folded[8];
    int opts = 0;
    auto m = utf8proc_decompose_char(c, folded, 8, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD), &opts);
    if (m < 0 || m > 8) {
      folded[0] = c;
      m = 1;
    }
    for (int i = 0; i < m; ++i) {
      utf8proc_uint8_t buf[4];
      auto len = utf8proc_encode_char(folded[i], buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
  }
  return out;
}

std::string normalServer(std::string_view s) {
  s = trimBlanks(s);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return caseFold(s);
}

}  // namespace

bool sameServer(std::string_view a, std::string_view b) { return normalServer(a) == normalServer(b); }

std::unique_ptr<scene> firstScene(Game& g) {
  if (g.cfg.ShotDir.empty()) {
    if (auto saved = auth::LoadSaved(auth::StateDir(g.cfg.StateDir)); saved && sameServer(saved->LoginURL, g.cfg.Server)) {
      return newResumeScene(g, *saved);
    }
  }
  return newLoginScene(g);
}

void installRooms(Game& g) {
  installWorldHooks();
  installPlay();
  installMapDrawing();
  installTown();
  installOrders();
  installEconomy();
  installBuildings();
  installArmy();
  installStore();
  installQuests();
  installTutorial();
  installSocial();
  installEmpire();
  installProfile();
  // A "legal_needed" refusal of any request brings the player home to accept.
  installLegalHook(g);
  installAccountHooks();
  installConsoleFrame();
  installConsoleAccounts();
  installConsoleWorlds();
  installConsoleEvents();
  installConsoleQuests();
  installConsoleItems();
  installConsoleBilling();
  installConsoleOps();
  installConsoleFleet();
}

std::expected<std::unique_ptr<Game>, std::string> newGame(Config cfg) {
  // The tour must never read or change the player's own settings, saved
  // sign-in or log: it runs only in a state folder of its own.
  if (!cfg.ShotDir.empty() && cfg.StateDir.empty())
    return std::unexpected(std::string("the screenshot tour needs a state folder of its own"));
  std::string stateDir = auth::StateDir(cfg.StateDir);
  // The log first, before anything can log.
  startKeeper(stateDir);

  auto assets = LoadAssets();
  if (!assets) return std::unexpected(assets.error());

  lang::Mobile(cfg.Mobile);
  // The rule queries' few words (resource names, worker kinds) in the player's language.
  game::Translate = [](std::string_view key) { return lang::Text(key); };
  cfg.Server = loginServerFor(cfg.Server);

  auto g = std::make_unique<Game>();
  g->cfg = cfg;
  g->assets = *assets;
  g->events = std::make_shared<eventQueue>(64);
  g->w = 1280;
  g->h = 720;
  g->sess.LoginURL = cfg.Server;

  // The tour runs without a device identity of its own.
  if (cfg.ShotDir.empty()) auth::SetDeviceDir(stateDir);

  // The trace's recorder sits behind the header wrapper, so it sees each
  // request once, as it leaves.
  enableTrace();
  // Every request leaves with the client's headers; the device's identity
  // only to the login server (world servers are added as they are given).
  installAgent();
  allowDeviceHeaders(cfg.Server);
  // A settings save that fails shows a banner over any screen.
  tellSettingsNotSaved();
  sysinfo::StartCPUSampler();
  {
    // Through the queue held weakly: a hook that outlives its Game does nothing.
    Game* gp = g.get();
    std::weak_ptr<eventQueue> q = g->events;
    setUpgradeHook([gp, q] {
      if (auto events = q.lock()) {
        events->put([gp] { showOutdated(*gp); });
      }
    });
  }

  update::CleanupOld();
  installRooms(*g);
  // The map's water atlases are decoded on a thread of their own, not on a frame.
  waterAside = true;

  Game* gp = g.get();
  g->setScene(startUpdateScene(*g, [gp] { return firstScene(*gp); }, false));

  // The pictures show secrets (the two-factor setup's QR code, recovery
  // codes): the folder is the user's alone. A folder that cannot be made is
  // not an error here: the shots then fail to save, and the log says so.
  if (!cfg.ShotDir.empty()) {
    if (auto made = platform::MakePrivateDir(cfg.ShotDir); !made) logf("the screenshot folder: %s", made.error());
#if QM_TEST_BUILD
    g->autoTour = newAutoRun(cfg, cfg.TourTicks);
#endif
  }

  prefs kept = loadPrefs(cfg.StateDir);
  loadAudioVolumes(kept.Audio);
  // The language the player chose last; one the tables do not have is English.
  lang::Set(kept.Language);
  audioOn = cfg.ShotDir.empty() && !cfg.AdminApp;
  // The kit's clickable widgets ask for their sound through this hook.
  soundHook = [](int kind) { playSound(static_cast<soundKind>(kind)); };
  return g;
}

void startHostBridges(const Config& cfg) {
  webBuild = cfg.Web;
  // The desktop's own window has one layout; a host may still ask for another.
  if (cfg.Mobile || cfg.Web) layoutWanted = cfg.Mobile ? 2 : 1;
}

namespace {

// X11's input method compiles the locale's compose table (some 6,000 lines
// for a UTF-8 locale, a tenth of the start-up's work) at every start unless
// it finds a compiled copy, which it keeps only in a folder the user made
// (~/.compose-cache) or in the one XCOMPOSECACHE names. Without either, the
// compiled copy goes to a private folder in the state folder, so that every
// start after the first reads it back; the keys compose as before. Called
// before any thread starts, since it changes the environment.
void useComposeCache(const std::string& stateDir) {
  if (stateDir.empty() || std::getenv("XCOMPOSECACHE") != nullptr) return;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    struct stat st {};
    if (::stat((std::string(home) + "/.compose-cache").c_str(), &st) == 0) return;
  }
  const std::string dir = stateDir + "/compose-cache";
  if (!platform::MakePrivateDir(dir)) return;
  ::setenv("XCOMPOSECACHE", dir.c_str(), 0);
}

// What is resident at the end (the tour ends on the map), by kind, in MiB:
// the mappings by what backs them, the allocator's blocks, and what the
// engine holds (its textures by whose pictures they are; on the software
// renderer they are the allocator's blocks too).
std::string memoryByKind() {
  constexpr double mib = 1 << 20;
  const residentKinds r = residentByKind();
  const platform::HeapInfo heap = platform::HeapStats();
  const engine::MemoryUse e = engine::memoryUse();
  using engine::PictureKind;
  auto tex = [&](PictureKind k) { return double(e.texturesBy[size_t(k)]) / mib; };
  return fmt::format(
             "memory: resident {:.1f} MiB at the end: files (the code, libraries, mapped files) {:.1f}, the heap's "
             "mapping {:.1f}, other anonymous {:.1f}, {} thread stacks {:.1f}; the allocator's blocks in use {:.1f}, "
             "free and kept {:.1f}\n",
             double(r.total) / 1024, double(r.files) / 1024, double(r.heap) / 1024, double(r.anonymous) / 1024,
             r.threadStacks, double(r.stacks) / 1024, double(heap.inUse) / mib,
             double(heap.fromSystem - std::min(heap.fromSystem, heap.inUse)) / mib) +
         fmt::format(
             "memory: textures {:.1f} MiB at the end: glyph pages {:.1f}, ground {:.1f}, chrome {:.1f}, art {:.1f}, "
             "other {:.1f} (scaled copies {:.1f}); beside them: pictures' pixels {:.1f}, glyph coverage {:.1f}, the "
             "ground's bytes {:.1f}; large blocks mapped {:.1f}, the medium region {:.1f}\n",
             double(e.textures) / mib, tex(PictureKind::glyphs), tex(PictureKind::ground), tex(PictureKind::chrome),
             tex(PictureKind::art), tex(PictureKind::other), double(e.scaledCopies) / mib, double(e.pixelCopies) / mib,
             double(e.glyphCoverage) / mib, double(terrainArtBytes()) / mib, double(e.largeBlocks) / mib,
             double(e.mediumRegion) / mib);
}

// Test builds: the frame record and the peak memory of the run, on standard
// output for the screenshot tour (or whenever QM_FRAME_RECORD is set), and
// into the file QM_FRAME_RECORD names.
void writeFrameRecord(const Game& g, const frameRecord& rec) {
  const char* path = std::getenv("QM_FRAME_RECORD");
  if (g.cfg.ShotDir.empty() && path == nullptr) return;
  const std::string text = rec.text() +
                           fmt::format("memory: peak {:.1f} MiB, textures {:.1f} MiB at the end\n", peakMemoryMiB(),
                                       double(engine::imageMemory()) / (1 << 20)) +
                           memoryByKind() + fmt::format("renderer: {}\n", engine::graphicsChoice());
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (path != nullptr && *path != '\0') {
    if (std::FILE* f = std::fopen(path, "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
}

std::expected<int, std::string> runLoop(Game& g, bool afterFirstPresent) {
  loopAdapter a(g);
  a.iconsPending = afterFirstPresent;
  if (afterFirstPresent && audioOn) {
    a.audioPending = true;
    audioOn = false;
  }
  auto r = engine::run(a);
  // Work done aside (the map's water and ground) reads caches that other
  // files own: it ends before the program's statics are torn down.
  awaitAside();
  // The tour's last pictures may still be being written aside: none is lost.
  shotQueue().wait();
  // The window's close ends the loop without the game's own quit, which logs itself.
  if (r && !g.quit) {
    logf("the game ends: the window was closed on %s", g.current ? g.current->typeName() : "no scene");
    flushKeeper();
  }
  if (testBuild) {
    a.noteFrame();
    writeFrameRecord(g, a.frames);
  }
  if (r || r.error() == errQuit) return g.quitCode;
  return std::unexpected(r.error());
}

}  // namespace

std::expected<int, std::string> runGame(Game& g) { return runLoop(g, false); }

std::expected<int, std::string> Run(Config cfg) {
  platform::ShareOneHeap();
  if (cfg.Web) clientKind = "web";
  startMark("run");
  if (cfg.ShotDir.empty()) useComposeCache(auth::StateDir(cfg.StateDir));
  // The translation tables decode while the log, the assets and the rooms are
  // set up; the first text waits for them.
  lang::Preload();

  auto made = newGame(std::move(cfg));
  if (!made) return std::unexpected(made.error());
  Game& g = **made;
  startHostBridges(g.cfg);
  startMark("new-game");

  if (auto ok = engine::init(); !ok) return std::unexpected(ok.error());
  startMark("engine-init");
  logf("the renderer: %s", engine::graphicsChoice());
  if (g.cfg.Web) {
    engine::setWindowTitle(lang::T("app.quellmarch"));
    return runGame(g);
  }
  if (!g.cfg.ShotDir.empty()) {
    engine::setWindowSize(1280, 720);
  } else {
    startDisplay(g);
  }
  engine::setWindowTitle(lang::T("app.quellmarch"));
  engine::setWindowResizable(true);
  if (!g.cfg.ShotDir.empty()) {
    engine::setWindowSizeLimits(1200, 600, -1, -1);
  } else {
    engine::setWindowSizeLimits(1600, 900, -1, -1);
  }
  // The sign-in screen stands on the backdrop: it is painted aside while the
  // loop starts, for the window's size (where the window's pixels are not its
  // size, the first frame paints its own).
  if (!g.cfg.AdminApp && !g.cfg.Mobile) {
    auto [ww, wh] = engine::windowSize();
    prepareBackdrop(ww, wh);
  }
  auto code = runLoop(g, true);
  stopAudio();  // the mixer closes before the engine does
  engine::shutdown();
  return code;
}

}  // namespace qm::desk
