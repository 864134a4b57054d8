// The window, the renderer and the loop.
#include "engine/engine.h"

#include <SDL2/SDL_image.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/resource.h>

#include "engine/bigblocks.h"
#include "engine/fresh.h"
#include "engine/engine_testing.h"
#include "engine/frametime.h"
#include "engine/image_write.h"
#include "engine/memory.h"
#include "engine/renderpick.h"
#include "engine/sdl_internal.h"
#include "platform/platform.h"

namespace qm::engine {

using detail::state;

namespace detail {

State& state() {
  static State s;
  return s;
}

SDL_Renderer* renderer() { return state().renderer; }

bool ensureInit() { return state().renderer != nullptr || init().has_value(); }

// Mesa's llvmpipe bins a frame's draws into a scene before its threads
// rasterise it, and each change of the texture drawn from stores the whole
// sampling state in the scene (about 64 KB by a heap profile); a scene goes
// out on its own only at 36 MB, and more are held while they wait for the
// threads: a map frame of a few thousand small ground pictures held 74 MB of
// them at the tour's peak. Every changesPerScene changes the work so far
// goes out, after the part sent the time before has been rasterised: one
// part is rasterised while the next is binned, about 16 MB at most.
void noteSource(SDL_Texture* tex) {
  constexpr int changesPerScene = 128;
  auto& s = state();
  auto& gl = s.cpuGL;
  if (tex == s.lastSource) return;
  s.lastSource = tex;
  if (++s.sourceChanges < changesPerScene) return;
  s.sourceChanges = 0;
  SDL_RenderFlush(s.renderer);
  if (gl.sent) {
    constexpr unsigned flushCommands = 0x1;
    gl.clientWaitSync(gl.sent, flushCommands, UINT64_MAX);
    gl.deleteSync(gl.sent);
  }
  constexpr unsigned commandsComplete = 0x9117;
  gl.sent = gl.fenceSync(commandsComplete, 0);
  gl.flush();
}

// A frame's last part needs no wait: the present rasterises it.
void forgetSentPart() {
  auto& gl = state().cpuGL;
  if (!gl.sent) return;
  gl.deleteSync(gl.sent);
  gl.sent = nullptr;
}

// The driver's name for a GL renderer (GL_RENDERER), "" for another kind. The
// renderer's context is current.
std::string glRendererName(const SDL_RendererInfo& info) {
  if ((info.flags & SDL_RENDERER_SOFTWARE) || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return "";
  using getString = const unsigned char* (*)(unsigned);
  constexpr unsigned rendererName = 0x1F01;
  auto name = reinterpret_cast<getString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* r = name ? name(rendererName) : nullptr;
  return r ? reinterpret_cast<const char*>(r) : "";
}

// The GL functions noteSource needs, when the renderer is GL on Mesa's
// processor rasterisers; else none. The renderer's context is current.
CpuGL cpuGLOf(const SDL_RendererInfo& info) {
  CpuGL gl;
  if (!processorRasteriser(glRendererName(info))) return gl;
  CpuGL got;
  got.flush = reinterpret_cast<decltype(got.flush)>(SDL_GL_GetProcAddress("glFlush"));
  got.fenceSync = reinterpret_cast<decltype(got.fenceSync)>(SDL_GL_GetProcAddress("glFenceSync"));
  got.clientWaitSync = reinterpret_cast<decltype(got.clientWaitSync)>(SDL_GL_GetProcAddress("glClientWaitSync"));
  got.deleteSync = reinterpret_cast<decltype(got.deleteSync)>(SDL_GL_GetProcAddress("glDeleteSync"));
  return got.flush && got.fenceSync && got.clientWaitSync && got.deleteSync ? got : gl;
}

}  // namespace detail

namespace {

std::pair<int64_t, int64_t> threadFaultsAndPreemptions();  // below, with the occasional work's counts

// Window settings made before the window exists, applied when it is made.
struct WindowPrefs {
  std::string title = "Quellmarch";
  int w = 1280, h = 720;
  bool resizable = true;
  int minW = -1, minH = -1, maxW = -1, maxH = -1;
  bool posSet = false;
  int x = 0, y = 0;
  WindowMode mode = WindowMode::windowed;
  bool floating = false;
  std::vector<uint8_t> icon;  // RGBA
  int iconW = 0, iconH = 0;
};

struct Loop {
  WindowPrefs prefs;
  Image screen;
  Image last;
  double fps = 0;
  uint64_t fpsStart = 0;
  int fpsFrames = 0;
  int frames = 0, drawn = 0;  // made and drawn (not dropped as repeats), for the benchmarks
  FrameWork work;             // the last finished frame's work (frametime.h)
  // What the window was last given: the screen as the drawn frame `drawn`
  // left it, at that output size, from that renderer. The software renderer
  // draws into the window's own surface, which keeps it until the next present.
  struct Shown {
    uint32_t gen = 0;
    int w = 0, h = 0;
    const ImageData* screen = nullptr;
    int drawn = -1;
    bool operator==(const Shown&) const = default;
  } shown;
  std::vector<IntRect> parts;  // scratch: the rectangles of a partial present
  bool partialPresents = true;
  int64_t presentedArea = 0;  // pixels the last present copied (tests)
};

Loop& loop() {
  static Loop l;
  return l;
}

std::string sdlError(const char* what) { return fmt::format("engine: {}: {}", what, SDL_GetError()); }

SDL_Window* window() { return state().window; }

void applySizeLimits() {
  auto& p = loop().prefs;
  if (!window()) return;
  // SDL takes no "none": the smallest and a very large size stand in for it.
  SDL_SetWindowMinimumSize(window(), p.minW > 0 ? p.minW : 1, p.minH > 0 ? p.minH : 1);
  SDL_SetWindowMaximumSize(window(), p.maxW > 0 ? p.maxW : 16384, p.maxH > 0 ? p.maxH : 16384);
}

void applyIcon() {
  auto& p = loop().prefs;
  if (!window() || p.icon.empty()) return;
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(p.icon.data(), p.iconW, p.iconH, 32, p.iconW * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window(), s);
  SDL_FreeSurface(s);
}

void applyMode(WindowMode m) {
  if (!window()) return;
  Uint32 flag = 0;
  if (m == WindowMode::fullscreen) {
    // Exclusive full screen at the desktop's own mode, never the window's size.
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window())), &dm) == 0) {
      SDL_SetWindowDisplayMode(window(), &dm);
    }
    flag = SDL_WINDOW_FULLSCREEN;
  } else if (m == WindowMode::borderless) {
    flag = SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  SDL_SetWindowFullscreen(window(), flag);
}

bool isDummyDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d && (std::strcmp(d, "dummy") == 0 || std::strcmp(d, "offscreen") == 0);
}

// The player (or the test set-up) asked for SDL's software renderer by name.
bool softwareAsked() {
  const char* r = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return r && SDL_strcasecmp(r, "software") == 0;
}

// The renderer made for the window and why, for the log (graphicsChoice).
std::string& choiceNote() {
  static std::string note;
  return note;
}

// A window renderer from SDL's driver `index` (-1: SDL's own choice, which
// honours SDL_RENDER_DRIVER), synchronised with the display where it can be.
SDL_Renderer* makeRenderer(SDL_Window* w, int index) {
  SDL_Renderer* r = SDL_CreateRenderer(w, index, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  return r ? r : SDL_CreateRenderer(w, index, SDL_RENDERER_TARGETTEXTURE);
}

// SDL's software renderer for the window, made as SDL_RENDER_DRIVER=software
// makes it.
SDL_Renderer* makeSoftwareRenderer(SDL_Window* w) {
  // The software renderer draws into the window's own surface; left to
  // itself SDL first opens an OpenGL context to see whether a texture
  // would serve that surface better, loading the whole GL stack for nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; i++) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
      return makeRenderer(w, i);
  }
  return nullptr;
}

// The window's renderer: the one named, else SDL's software renderer where
// the GPU renderer would draw on the processor (renderpick.h), else SDL's own.
SDL_Renderer* chooseRenderer(SDL_Window* w) {
  detail::RenderFound found;
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  found.asked = asked ? asked : "";
  if (found.asked.empty()) found.gpuDevice = detail::gpuDeviceFound();
  auto pick = detail::pickRenderer(found);
  SDL_Renderer* r = nullptr;
  std::string glName;
  if (pick == detail::RenderPick::named) {
    if (softwareAsked()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    r = makeRenderer(w, -1);
  } else if (pick == detail::RenderPick::look) {
    r = makeRenderer(w, -1);
    SDL_RendererInfo info{};
    if (r && SDL_GetRendererInfo(r, &info) == 0) glName = detail::glRendererName(info);
    found.glName = glName;
    pick = detail::pickRenderer(found);
    if (pick == detail::RenderPick::software && r) {
      // The GL stack stays loaded: Mesa's libraries are not unloaded, and a
      // new window without GL was measured to keep the same peak memory.
      SDL_DestroyRenderer(r);
      r = nullptr;
    }
  }
  if (pick == detail::RenderPick::software) r = makeSoftwareRenderer(w);
  SDL_RendererInfo info{};
  const std::string made = r && SDL_GetRendererInfo(r, &info) == 0 && info.name ? info.name : "none";
  choiceNote() = made + (glName.empty() || pick != detail::RenderPick::keep ? "" : " on " + glName) + ": " +
                 std::string(detail::pickReason(found, pick)) +
                 (glName.empty() || pick != detail::RenderPick::software ? "" : " (" + glName + ")");
  return r;
}

// Fits the screen image into the output keeping its aspect ratio, centred.
struct Fit {
  double scale = 1, offX = 0, offY = 0;
};

Fit fitScreen(int outW, int outH, int sw, int sh) {
  Fit f;
  if (sw <= 0 || sh <= 0 || outW <= 0 || outH <= 0) return f;
  f.scale = std::min(double(outW) / sw, double(outH) / sh);
  f.offX = (outW - sw * f.scale) / 2;
  f.offY = (outH - sh * f.scale) / 2;
  return f;
}

// Window coordinates to screen pixels: window → output pixels → fitted screen.
void mapInput(int outW, int outH, int sw, int sh) {
  int ww = 0, wh = 0;
  if (window()) SDL_GetWindowSize(window(), &ww, &wh);
  const double rx = ww > 0 ? double(outW) / ww : 1, ry = wh > 0 ? double(outH) / wh : 1;
  const Fit f = fitScreen(outW, outH, sw, sh);
  // screen = (window·r − off) / scale
  detail::setScreenMapping(-f.offX / f.scale, -f.offY / f.scale, rx / f.scale, ry / f.scale, sw, sh);
}

void outputSize(int& w, int& h) {
  w = h = 0;
  auto& s = state();
  if (s.renderer) SDL_GetRendererOutputSize(s.renderer, &w, &h);
}

std::pair<int, int> layoutAndMap(Game& g) {
  int ow, oh;
  outputSize(ow, oh);
  auto [sw, sh] = g.layout(ow, oh);
  mapInput(ow, oh, sw, sh);
  return {sw, sh};
}

// Draws one frame into the screen image (remade when the size changes).
// False when the frame's drawing was the last frame's again: the screen
// already holds it and nothing was rasterised.
bool drawFrame(Game& g, int sw, int sh) {
  auto& l = loop();
  if (sw <= 0 || sh <= 0) return false;
  if (!l.screen || l.screen.width() != sw || l.screen.height() != sh) {
    l.screen = Image();
    l.screen = Image::create(sw, sh);
    if (!l.screen) return false;
  }
  detail::beginFrameList();
  struct Ender {
    bool done = false;
    ~Ender() {
      if (!done) detail::endFrameList(true);  // an exception: what was drawn goes out
    }
  } ender;
  l.screen.clear();
  g.draw(l.screen);
  ender.done = true;
  auto& s = state();
  const bool drawn = detail::endFrameList(s.redraw || s.drawEveryFrame);
  s.redraw = false;
  l.last = l.screen;
  l.frames++;
  l.drawn += drawn ? 1 : 0;
  return drawn;
}

// The screen's tiles onto the window, each cut to the rectangles r (screen
// pixels, the window being the screen's size) or, without r, whole and
// fitted into the window.
void copyScreen(const Fit& f, const std::vector<IntRect>* r) {
  auto& s = state();
  auto& l = loop();
  const bool whole = std::abs(f.scale - std::round(f.scale)) < 1e-9;
  detail::syncDrawn(*l.screen.data());
  for (auto& t : l.screen.data()->tiles) {
    detail::setTileScale(t, whole ? Filter::nearest : Filter::linear);
    // The window is opaque: the screen's colour goes there as it is.
    SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_NONE);
    // The software renderer leaves a draw's colour on the texture it copied.
    SDL_SetTextureColorMod(t.tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(t.tex, 255);
    if (!r) {
      const SDL_FRect dst{float(f.offX + t.r.x0 * f.scale), float(f.offY + t.r.y0 * f.scale),
                          float(t.r.width() * f.scale), float(t.r.height() * f.scale)};
      SDL_RenderCopyF(s.renderer, t.tex, nullptr, &dst);
      continue;
    }
    for (const IntRect& part : *r) {
      const IntRect c = detail::intersect(part, t.r);
      if (c.empty()) continue;
      const SDL_Rect src{c.x0 - t.r.x0, c.y0 - t.r.y0, c.width(), c.height()};
      const SDL_Rect dst{c.x0, c.y0, c.width(), c.height()};
      SDL_RenderCopy(s.renderer, t.tex, &src, &dst);
    }
  }
}

// The window as the renderer's target, unclipped, drawn on without blending.
void windowTarget() {
  auto& s = state();
  detail::setTarget(nullptr);
  SDL_RenderSetClipRect(s.renderer, nullptr);
  s.clipKnown = false;
  SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
}

// The window as the renderer's target, unclipped and cleared to black.
void clearWindow() {
  auto& s = state();
  windowTarget();
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
}

void present() {
  auto& s = state();
  auto& l = loop();
  windowTarget();
  int ow, oh;
  outputSize(ow, oh);
  const bool alive = l.screen && l.screen.data()->alive();
  const Loop::Shown now{s.gen, ow, oh, alive ? l.screen.data().get() : nullptr, l.drawn};
  // On the software renderer the window still holds the last frame drawn
  // when that was presented at this size: a frame drawn only in a few
  // rectangles of the screen sends just those, copied texel for texel.
  Loop::Shown before = now;
  before.drawn = now.drawn - 1;
  const bool part = alive && l.partialPresents && s.software && l.shown == before && ow == l.screen.width() &&
                    oh == l.screen.height() && detail::lastFrameParts(*l.screen.data(), l.parts);
  if (part) {
    copyScreen(Fit{}, &l.parts);
    l.presentedArea = 0;
    for (const IntRect& r : l.parts) l.presentedArea += int64_t(r.width()) * r.height();
  } else {
    clearWindow();
    if (alive) copyScreen(fitScreen(ow, oh, l.screen.width(), l.screen.height()), nullptr);
    l.presentedArea = int64_t(ow) * oh;
  }
  detail::forgetSentPart();
  SDL_RenderPresent(s.renderer);
  l.shown = now;
}

void countFrame() {
  auto& l = loop();
  const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
  if (l.fpsStart == 0) l.fpsStart = now;
  l.fpsFrames++;
  const double el = double(now - l.fpsStart) / double(freq);
  if (el >= 1.0) {
    l.fps = l.fpsFrames / el;
    l.fpsFrames = 0;
    l.fpsStart = now;
  }
}

bool windowShown() { return window() && (SDL_GetWindowFlags(window()) & SDL_WINDOW_SHOWN) != 0; }

// A GPU renderer's driver does a part of its work at the first draw of each
// kind rather than when the renderer is made: llvmpipe compiles a shader for
// each state (blend, filter, target) it first meets, 10 to 13 ms of the
// sign-in screen's first frame by perf, and more in the first frames of later
// screens. One tiny draw of each kind the engine makes, into a picture and
// into the window, carried out before the loop's first frame, moves that
// work out of the frames.
void warmRenderer() {
  auto& s = state();
  if (!s.renderer || s.software) return;
  Image src = Image::create(4, 4), dst = Image::create(4, 4);
  if (!src || !dst) return;
  src.fill(Color{255, 255, 255, 128});
  dst.fill(Color{0, 0, 0, 255});
  for (Filter f : {Filter::nearest, Filter::linear})
    for (Blend b : {Blend::normal, Blend::additive, Blend::multiply}) {
      DrawImageOptions op;
      op.geoM.scale(0.75, 0.75);
      op.filter = f;
      op.blend = b;
      dst.drawImage(src, op);
      op.colorScale.scale(0.5f, 0.5f, 0.5f, 0.5f);
      dst.drawImage(src, op);
    }
  copyOpaque(dst, src, 1, 1);
  dst.fillRect(0.5, 0.5, 2, 2, Color{10, 20, 30, 128});
  dst.fillRect(1, 1, 1, 1, Color{10, 20, 30, 255});
  const Vertex tri[3] = {{0, 0, 0, 0, 1, 0, 0, 0.5f}, {3, 0, 0, 0, 0, 1, 0, 0.5f}, {0, 3, 0, 0, 0, 0, 1, 0.5f}};
  const uint32_t idx[3] = {0, 1, 2};
  dst.drawTriangles(tri, idx, nullptr);
  // The window as present() draws into it, then one pixel read back, which
  // waits for all of it.
  clearWindow();
  for (Filter f : {Filter::nearest, Filter::linear}) {
    Tile& t = dst.data()->tiles[0];
    detail::setTileScale(t, f);
    SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_NONE);
    const SDL_FRect to{0, 0, 3, 3};
    SDL_RenderCopyF(s.renderer, t.tex, nullptr, &to);
  }
  SDL_RenderClear(s.renderer);
  uint32_t px = 0;
  const SDL_Rect one{0, 0, 1, 1};
  SDL_RenderReadPixels(s.renderer, &one, SDL_PIXELFORMAT_RGBA32, &px, 4);
  detail::forgetRenderState();
}

// The process's first frame makes its full-screen pictures (the screen and
// the game's own, such as a backdrop) and presents into the window's surface
// for the first time, and fresh memory costs its first touch: 8 MB of it took
// from 1 to over 100 ms on this kind of machine (the kernel zeroing each page,
// and a virtual machine's host backing it). On the software renderer, threads
// aside have that memory made resident while the start-up goes on: two
// blocks of the monitor's size, kept for the first frame's large blocks, from
// just after SDL's set-up (while the window and the renderer are made and the
// game sizes the window), and the window's surface once the loop starts.
// Drawing never waits for them; what they have not reached yet is touched by
// the frame as before.
struct FirstFrameWarmUp {
  std::thread blocks, surface;
  void startBlocks(int w, int h) {
    if (blocks.joinable() || w <= 0 || h <= 0) return;
    // SDL asks for a surface's pixels with room for aligning them.
    const size_t n = size_t(w) * size_t(h) * 4 + 4096;
    blocks = std::thread([n] { detail::warmBigBlocks(n, 2); });
  }
  void startSurface() {
    auto& s = state();
    if (surface.joinable() || !s.software || s.fallbackSurface || !s.window) return;
    SDL_Surface* ws = SDL_GetWindowSurface(s.window);
    if (!ws || !ws->pixels) return;
    void* px = ws->pixels;
    const size_t bytes = size_t(ws->pitch) * size_t(ws->h);
    surface = std::thread([px, bytes] { detail::makeResident(px, bytes); });
  }
  void join() {
    if (blocks.joinable()) blocks.join();
    if (surface.joinable()) surface.join();
  }
  // After the first frame: nothing more is made from the kept blocks.
  void finish() {
    join();
    detail::dropSpareBlocks();
  }
  ~FirstFrameWarmUp() { join(); }
};

FirstFrameWarmUp& warmUp() {
  static FirstFrameWarmUp w;
  return w;
}

// After the first frame, a picture of a huge page and more (a window's iron
// panel, a shade or a layer of the screen's size) is made in whatever frame
// first shows it, and on the software renderer its pixels are fresh memory
// that SDL clears: some 1,400 page faults for the screen's size, several
// milliseconds here. So one block of the window's size is kept resident,
// made so by a thread aside below the frame's priority (nice 10), and such a picture
// takes it (bigblocks.h: pictureSpares); once taken, the next frame's end
// has the thread make another. A picture let go gives its block back to the
// kept ones too. It costs a block of the window's size of resident memory.
struct PictureBlockWarmer {
  bool on = true;      // testing::setPictureBlockWarming
  size_t largest = 0;  // the largest picture's block so far
  std::thread thread;
  std::atomic<bool> busy{false};
  size_t keptWhenRefused = SIZE_MAX;  // the kept blocks when the last warming made none
  void join() {
    if (thread.joinable()) thread.join();
  }
  ~PictureBlockWarmer() { join(); }
};

PictureBlockWarmer& pictureBlockWarmer() {
  static PictureBlockWarmer w;
  return w;
}

}  // namespace

void detail::notePictureSize(int w, int h) {
  size_t& l = pictureBlockWarmer().largest;
  l = std::max(l, size_t(w) * size_t(h) * 4 + 4096);  // with SDL's room for aligning
}

namespace {

// At a frame's end: a block of the window's size (or of the largest picture
// so far, where that is larger) made resident aside unless
// one is kept already (or the kept ones are at their bound: then until one
// is taken).
void keepPictureBlockWarm() {
  auto& s = state();
  if (!s.software || !s.window || detail::makingBigBlocks()) return;
  PictureBlockWarmer& w = pictureBlockWarmer();
  if (!w.on || w.busy.load(std::memory_order_acquire)) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(s.window, &ww, &wh);
  if (ww <= 0 || wh <= 0) return;
  const size_t n = std::max(size_t(ww) * size_t(wh) * 4 + 4096, w.largest);  // with SDL's room for aligning
  // Blocks given back by pictures let go, beside the warm one, go once none took them for a while.
  detail::dropSpareBlocksKeptLong(n);
  if (detail::spareBlocksOf(n) > 0) return;
  if (detail::spareBlocksHeld() == w.keptWhenRefused) return;
  w.join();
  detail::pictureSpares(true);
  w.busy.store(true, std::memory_order_release);
  w.thread = std::thread([n, &w] {
    platform::lowerThreadPriority(10);  // as the ground's painter: ahead of the idle work, behind the frame
    const bool made = detail::warmBigBlocks(n, 1) > 0;
    w.keptWhenRefused = made ? SIZE_MAX : detail::spareBlocksHeld();
    w.busy.store(false, std::memory_order_release);
  });
}

// The memory of the next frame of many new pictures (prepareFreshPictures),
// made resident aside: ready once the thread is done, taken by the first
// frame after that.
struct FreshPictures {
  std::thread warm;
  std::atomic<bool> ready{false};
  std::atomic<bool> warming{false};
  size_t bytes = 0;  // asked for last
  bool pooling = false;
  bool endWithList = false;  // turned off while a frame list was open: ends as it is sent
  void join() {
    if (warm.joinable()) warm.join();
  }
  ~FreshPictures() { join(); }
};

FreshPictures& fresh() {
  static FreshPictures f;
  return f;
}

// Whether the window's renderer will be SDL's software one, before it is
// made: the one named, else the choice where no GPU device shows.
bool softwareComing() {
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (asked && *asked) return softwareAsked();
  return !detail::gpuDeviceFound();
}

}  // namespace

// ---- set-up ----

std::expected<void, std::string> init() {
  auto& s = state();
  if (s.renderer) return {};
  if (!s.sdlUp) {
    detail::useBigBlocks();
    // The engine only talks to SDL through its render API, so batching is safe
    // (SDL turns it off by default when SDL_RENDER_DRIVER is set).
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdlError("SDL_Init"));
    s.sdlUp = true;
    // A window on a real display, the first time: the first frame's large
    // blocks are warmed aside from here (a headless run has no first frame
    // of a player's to speed up).
    static bool warmed = false;
    SDL_DisplayMode mode{};
    if (!warmed && !isDummyDriver() && softwareComing() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      warmed = true;
      warmUp().startBlocks(mode.w, mode.h);
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  }
  auto& p = loop().prefs;
  if (!s.window) {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (p.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const int x = p.posSet ? p.x : int(SDL_WINDOWPOS_CENTERED), y = p.posSet ? p.y : int(SDL_WINDOWPOS_CENTERED);
    s.window = SDL_CreateWindow(p.title.c_str(), x, y, p.w, p.h, flags);
    if (!s.window) return std::unexpected(sdlError("SDL_CreateWindow"));
    applySizeLimits();
    applyIcon();
    if (p.floating) SDL_SetWindowAlwaysOnTop(s.window, SDL_TRUE);
    if (p.mode != WindowMode::windowed) applyMode(p.mode);
  }
  if (isDummyDriver()) {
    if (softwareAsked()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    choiceNote() = "software: no display";
  } else {
    s.renderer = chooseRenderer(s.window);
    if (!s.renderer) {
      s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
      if (s.renderer) choiceNote() += ", software made instead";
    }
  }
  if (!s.renderer) {
    // No window surface to draw on: a software renderer over a plain surface still
    // renders headless frames.
    s.fallbackSurface = SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s.fallbackSurface) s.renderer = SDL_CreateSoftwareRenderer(s.fallbackSurface);
    if (s.renderer) choiceNote() = "software over a plain surface: no window surface";
  }
  if (!s.renderer) return std::unexpected(sdlError("SDL_CreateRenderer"));
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(s.renderer, &info) == 0) {
    const int m = std::min(info.max_texture_width > 0 ? info.max_texture_width : 16384,
                           info.max_texture_height > 0 ? info.max_texture_height : 16384);
    s.maxTex = std::max(64, m);
    s.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    s.software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  } else {
    s.maxTex = 4096;
    info = SDL_RendererInfo{};
  }
  s.gen++;
  s.texBytes = 0;
  std::fill(std::begin(s.texBytesBy), std::end(s.texBytesBy), 0);
  s.cpuGL = detail::cpuGLOf(info);
  s.lastSource = nullptr;
  s.sourceChanges = 0;
  detail::forgetRenderState();
  detail::inputInit();
  detail::prepareFrameList();
  return {};
}

void shutdown() {
  auto& s = state();
  auto& l = loop();
  warmUp().finish();  // before the window whose surface it may still be touching goes
  fresh().join();
  pictureBlockWarmer().join();
  detail::pictureSpares(false);
  l.screen = Image();
  l.last = Image();
  s.cpuGL = {};  // its fence goes with the renderer's context
  if (s.renderer) {
    SDL_DestroyRenderer(s.renderer);
    s.renderer = nullptr;
  }
  s.gen++;  // every texture went with the renderer
  s.texBytes = 0;
  std::fill(std::begin(s.texBytesBy), std::end(s.texBytesBy), 0);
  detail::forgetRenderState();
  if (s.fallbackSurface) {
    SDL_FreeSurface(s.fallbackSurface);
    s.fallbackSurface = nullptr;
  }
  if (s.window) {
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
  }
  if (s.sdlUp) {
    IMG_Quit();
    SDL_Quit();
    s.sdlUp = false;
  }
}

// ---- the loop ----

std::expected<void, std::string> run(Game& g) {
  if (auto r = init(); !r) return r;
  auto& s = state();
  SDL_ShowWindow(s.window);
  warmRenderer();
  const double freq = double(SDL_GetPerformanceFrequency());
  const double tick = 1.0 / ticksPerSecond();
  uint64_t last = SDL_GetPerformanceCounter();
  double acc = 0;
  bool first = true;
  // The process's first frame makes its full-screen pictures on huge pages.
  static bool presentedBefore = false;
  if (!presentedBefore) {
    detail::makeBigBlocks(true);
    warmUp().startSurface();
  }
  presentedBefore = true;
  // A still screen changes only with input or with time, and what changes
  // with time on it (a caret's blink, the water's turn, a clock) steps a few
  // times a second: once idleAfter frames in a row have repeated the last
  // with no event between, the loop still updates every tick but makes a
  // frame only every idleStride-th tick (an eighth of a second at most late
  // for what comes from the network or the wall clock), until an event comes
  // or a frame differs. Building a frame of a busy map costs about a
  // millisecond even when it is then dropped as a repeat.
  // A frame that changed with no event for a while changed with time alone
  // (the water's turn, the fog's step, a clock): one repeat after it shows
  // that nothing moves every tick, so the loop goes back to the sparse frames
  // at once; and those count the ticks from the last change, so a change
  // that comes every 8k ticks (the clouds' 16, the water's 32) is made in the
  // pass that runs its tick.
  constexpr int idleAfter = 4, idleAfterTimed = 1, idleStride = 8;
  int quiet = 0, settle = idleAfter;
  int sinceEvent = 0;       // passes since the last event, up to idleAfter + 1
  int64_t sinceChange = 0;  // ticks since the last change or event
  double skippedMs = 0;  // the work of passes that made no frame, counted in the next frame's
  WorkCounts workSeen = workSoFar();  // the occasional work noted up to the last frame
  std::pair<int64_t, int64_t> faultsSeen = threadFaultsAndPreemptions();
  try {
    for (;;) {
      const uint64_t frameStart = SDL_GetPerformanceCounter();
      bool quit = false;
      if (detail::pumpEvents(quit)) {
        quiet = 0, sinceEvent = 0, sinceChange = 0, settle = idleAfter;
      } else if (sinceEvent <= idleAfter) {
        sinceEvent++;
      }
      if (quit) return {};
      const auto [sw, sh] = layoutAndMap(g);

      acc += double(frameStart - last) / freq;
      last = frameStart;
      int n = int(acc / tick);
      // A vsynced 60 Hz frame jitters around one tick: take a nearly full tick as one.
      if (n == 0 && acc > tick * 0.9) n = 1;
      if (first) n = std::max(n, 1);
      first = false;
      if (n > 5) {
        n = 5;
        acc = 5 * tick;  // drop the backlog rather than spiral
      }
      acc = std::max(acc - n * tick, -0.1 * tick);
      for (int i = 0; i < n; i++) {
        detail::inputTick();
        auto r = g.update();
        if (!r) {
          if (r.error() == errQuit) return {};
          return r;
        }
      }

      // An unchanged frame is neither rasterised nor presented: the window keeps it.
      const int64_t ticksBefore = sinceChange;
      sinceChange += n;
      const bool strideDue = sinceChange / idleStride != ticksBefore / idleStride;
      // A pass that ran no tick and had no event has nothing new to show.
      const bool dense = quiet < settle && (n > 0 || sinceEvent == 0);
      const bool make = dense || s.redraw || s.wake || s.drawEveryFrame || strideDue;
      s.wake = false;
      const bool drawn = make && drawFrame(g, sw, sh);
      if (drawn) {
        present();
        if (detail::makingBigBlocks()) {
          detail::makeBigBlocks(false);  // the start-up's full-screen pictures are made
          warmUp().finish();
        }
        quiet = 0, sinceChange = 0;
        settle = sinceEvent > idleAfter ? idleAfterTimed : idleAfter;
      } else if (make) {
        quiet++;
      }
      countFrame();

      // Without vsync (or minimized, where presenting returns at once, or with
      // nothing presented) pace to 60 frames.
      const bool minimized = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_MINIMIZED) != 0;
      const double minFrame = (!s.vsync || minimized || !drawn) ? tick : 1.0 / 240;
      const double spent = double(SDL_GetPerformanceCounter() - frameStart) / freq;
      if (make) {
        static const int faults = workKind("page faults"), preempted = workKind("times preempted");
        const auto now = threadFaultsAndPreemptions();
        countWork(faults, now.first - faultsSeen.first);
        countWork(preempted, now.second - faultsSeen.second);
        faultsSeen = now;
        const WorkCounts did = workSoFar();
        loop().work = {skippedMs + spent * 1000, loop().work.serial + 1, did - workSeen};
        workSeen = did;
        skippedMs = 0;
      } else {
        skippedMs += spent * 1000;
      }
      // The allocator keeps the blocks of pixels let go resident until asked:
      // asked in a tick with time to spare, not in a frame's.
      if (minFrame - spent > 0.006 && detail::heapTrimDue()) detail::trimHeap();
      const double after = double(SDL_GetPerformanceCounter() - frameStart) / freq;
      if (after < minFrame) SDL_Delay(Uint32((minFrame - after) * 1000));
    }
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("PANIC: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("PANIC: unknown exception"));
  }
}

std::expected<void, std::string> stepFrame(Game& g) {
  if (auto r = init(); !r) return r;
  bool quit = false;
  detail::pumpEvents(quit);
  const auto [sw, sh] = layoutAndMap(g);
  detail::inputTick();
  auto r = g.update();
  if (drawFrame(g, sw, sh) && windowShown()) present();
  SDL_RenderFlush(state().renderer);
  countFrame();
  return r;
}

Image lastScreen() { return loop().last; }

FrameWork lastFrameWork() { return loop().work; }

// ---- occasional work, counted ----

namespace {

struct WorkNames {
  std::mutex mu;
  std::array<std::atomic<const char*>, maxWorkKinds> names{};
  std::atomic<int> count{0};
};
WorkNames& workNames() {
  static WorkNames w;
  return w;
}
thread_local WorkCounts threadWork;

// The page faults the calling thread has taken so far (first touches of
// fresh memory, which some virtual machines make costly), and the times it
// was made to give its core to another thread (a busy machine).
std::pair<int64_t, int64_t> threadFaultsAndPreemptions() {
#ifdef RUSAGE_THREAD
  rusage u{};
  if (getrusage(RUSAGE_THREAD, &u) == 0) return {int64_t(u.ru_minflt) + int64_t(u.ru_majflt), int64_t(u.ru_nivcsw)};
#endif
  return {0, 0};
}

}  // namespace

WorkCounts WorkCounts::operator-(const WorkCounts& before) const {
  WorkCounts d;
  for (int k = 0; k < maxWorkKinds; k++) d.n[size_t(k)] = n[size_t(k)] - before.n[size_t(k)],
                                         d.ms[size_t(k)] = ms[size_t(k)] - before.ms[size_t(k)];
  return d;
}

bool WorkCounts::empty() const {
  for (int64_t v : n)
    if (v != 0) return false;
  return true;
}

int workKind(const char* name) {
  WorkNames& w = workNames();
  std::lock_guard lock(w.mu);
  const int have = w.count.load();
  for (int k = 0; k < have; k++)
    if (std::strcmp(w.names[size_t(k)].load(), name) == 0) return k;
  if (have == maxWorkKinds) return maxWorkKinds - 1;
  w.names[size_t(have)].store(have == maxWorkKinds - 1 ? "other" : name);
  w.count.store(have + 1);
  return have;
}

const char* workName(int kind) {
  WorkNames& w = workNames();
  if (kind < 0 || kind >= w.count.load()) return "";
  return w.names[size_t(kind)].load();
}

void countWork(int kind, int64_t n, double ms) {
  if (kind < 0 || kind >= maxWorkKinds) return;
  threadWork.n[size_t(kind)] += n;
  threadWork.ms[size_t(kind)] += ms;
}

WorkCounts workSoFar() { return threadWork; }

std::string describeWork(const WorkCounts& did) {
  std::string out;
  for (int k = 0; k < maxWorkKinds; k++) {
    const int64_t n = did.n[size_t(k)];
    if (n == 0) continue;
    if (!out.empty()) out += ", ";
    const double ms = did.ms[size_t(k)];
    out += ms >= 0.05 ? fmt::format("{} {} ({:.1f} ms)", workName(k), n, ms) : fmt::format("{} {}", workName(k), n);
  }
  return out;
}

TimedWork::TimedWork(int kind) : kind_(kind), start_(SDL_GetPerformanceCounter()) {}

TimedWork::~TimedWork() {
  const double ms = double(SDL_GetPerformanceCounter() - start_) * 1000.0 / double(SDL_GetPerformanceFrequency());
  countWork(kind_, 1, ms);
}

int ticksPerSecond() { return 60; }
double actualFPS() { return loop().fps; }

std::string graphicsChoice() { return choiceNote(); }

void prepareFreshPictures(size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
  if (!state().software || bytes == 0) return;
  FreshPictures& f = fresh();
  // Memory made ready (or being made so) for at least as much and not taken
  // yet is kept: asked for ahead of the frame and again as it comes, it
  // would start over.
  if (!f.pooling && f.bytes >= bytes && (f.warming.load() || f.ready.load())) return;
  f.join();
  f.ready.store(false);
  f.bytes = bytes;
  f.warming.store(true);
  f.warm = std::thread([&f, bytes] {
    // Below the frame's priority, which a frame that comes before the memory
    // is ready does not wait for (it makes its pictures as it always has);
    // not in the idle class, where the world's other work aside kept it from
    // being ready for the first frame on one core.
    platform::lowerThreadPriority(10);
    detail::warmMediumPool(bytes);
    f.ready.store(true, std::memory_order_release);
    f.warming.store(false);
  });
#else
  (void)bytes;
#endif
}

namespace testing {
bool freshPicturesReady() { return fresh().ready.load(std::memory_order_acquire); }
}  // namespace testing

void freshPictures(bool on) {
  FreshPictures& f = fresh();
  if (on) {
    if (f.pooling || !f.ready.load(std::memory_order_acquire)) return;
    f.ready.store(false);
    f.pooling = true;
    detail::poolMediumBlocks(true);
    return;
  }
  if (!f.pooling) return;
  // The frame's list goes to the renderer after the frame is drawn: the
  // blocks its sending grows (the renderer's queue, a fill's read-back) are
  // the frame's too.
  if (state().listActive) {
    f.endWithList = true;
    return;
  }
  f.endWithList = false;
  f.pooling = false;
  detail::poolMediumBlocks(false);
  detail::dropMediumPool();
}

void detail::frameListEnded() {
  if (fresh().endWithList) freshPictures(false);
  keepPictureBlockWarm();
}

std::string graphicsName() {
  SDL_RendererInfo info;
  if (!state().renderer || SDL_GetRendererInfo(state().renderer, &info) != 0 || !info.name) return "";
  return info.name;
}

int64_t imageMemory() { return state().texBytes; }

MemoryUse memoryUse() {
  const auto& s = state();
  MemoryUse m;
  m.textures = s.texBytes;
  for (size_t k = 0; k < size_t(PictureKind::count); ++k) m.texturesBy[k] = s.texBytesBy[k];
  m.glyphCoverage = detail::glyphCoverageBytes();
  m.pixelCopies = s.pixelCopyBytes;
  m.scaledCopies = s.scaledCopyBytes;
  const auto [big, medium] = detail::blockBytes();
  m.largeBlocks = int64_t(big);
  m.mediumRegion = int64_t(medium);
  return m;
}

int maxTextureSize() {
  auto& s = state();
  if (s.maxTexOverride > 0) return s.maxTexOverride;
  return s.maxTex > 0 ? s.maxTex : 4096;
}

void requestFrame() { state().redraw = true; }
void wakeFrame() { state().wake = true; }

namespace testing {
void setMaxTextureSize(int n) { state().maxTexOverride = std::max(0, n); }
void setSkipGeometry(bool on) { state().skipGeometry = on; }
void setDrawEveryFrame(bool on) { state().drawEveryFrame = on; }
int loopFrames() { return loop().frames; }
int drawnFrames() { return loop().drawn; }
void setPartialPresents(bool on) { loop().partialPresents = on; }
void setPictureBlockWarming(bool on) {
  pictureBlockWarmer().on = on;
  if (!on) detail::pictureSpares(false);
}
std::int64_t lastPresentedArea() { return loop().presentedArea; }
}  // namespace testing

// ---- the window ----

void setWindowTitle(const std::string& title) {
  loop().prefs.title = title;
  if (window()) SDL_SetWindowTitle(window(), title.c_str());
}

void setWindowIcons(const std::vector<Image>& icons) {
  // SDL 2 takes one icon: the largest serves best, the window manager scales it down.
  const Image* best = nullptr;
  for (const auto& i : icons) {
    if (i && (!best || i.width() * i.height() > best->width() * best->height())) best = &i;
  }
  if (!best) return;
  auto& p = loop().prefs;
  p.icon = best->readPixels();
  p.iconW = best->width();
  p.iconH = best->height();
  applyIcon();
}

void setWindowResizable(bool on) {
  loop().prefs.resizable = on;
  if (window()) SDL_SetWindowResizable(window(), on ? SDL_TRUE : SDL_FALSE);
}

void setWindowSizeLimits(int minW, int minH, int maxW, int maxH) {
  auto& p = loop().prefs;
  p.minW = minW;
  p.minH = minH;
  p.maxW = maxW;
  p.maxH = maxH;
  applySizeLimits();
}

void setWindowSize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  auto& p = loop().prefs;
  p.w = w;
  p.h = h;
  if (window()) SDL_SetWindowSize(window(), w, h);
}

std::pair<int, int> windowSize() {
  if (!window()) return {loop().prefs.w, loop().prefs.h};
  int w = 0, h = 0;
  SDL_GetWindowSize(window(), &w, &h);
  return {w, h};
}

void setWindowPosition(int x, int y) {
  auto& p = loop().prefs;
  p.posSet = true;
  p.x = x;
  p.y = y;
  if (window()) SDL_SetWindowPosition(window(), x, y);
}

void placeWindowOnDisplay(int x, int y) {
  SDL_Rect b{0, 0, 0, 0};
  if (state().sdlUp) {
    const int di = window() ? std::max(0, SDL_GetWindowDisplayIndex(window())) : 0;
    if (SDL_GetDisplayBounds(di, &b) != 0) b = {0, 0, 0, 0};
  }
  setWindowPosition(b.x + x, b.y + y);
}

std::pair<int, int> windowPosition() {
  if (!window()) return {loop().prefs.x, loop().prefs.y};
  int x = 0, y = 0;
  SDL_GetWindowPosition(window(), &x, &y);
  return {x, y};
}

void setWindowMode(WindowMode m) {
  loop().prefs.mode = m;
  applyMode(m);
}

WindowMode windowMode() {
  if (!window()) return loop().prefs.mode;
  const Uint32 f = SDL_GetWindowFlags(window());
  if ((f & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) return WindowMode::borderless;
  if (f & SDL_WINDOW_FULLSCREEN) return WindowMode::fullscreen;
  return WindowMode::windowed;
}

std::pair<int, int> monitorSize() {
  if (!state().sdlUp) return {0, 0};
  const int di = window() ? std::max(0, SDL_GetWindowDisplayIndex(window())) : 0;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(di, &dm) != 0) return {0, 0};
  return {dm.w, dm.h};
}

double deviceScaleFactor() {
  auto& s = state();
  if (!s.window) return 1;
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(s.window, &ww, &wh);
  if (s.renderer) SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
  if (ww > 0 && ow > ww) return double(ow) / ww;  // a high-density backing store
  float ddpi = 0;
  if (!isDummyDriver() && SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(s.window)), &ddpi, nullptr, nullptr) == 0 &&
      ddpi > 0) {
    // Physical DPI wobbles around 96 on ordinary screens: keep a quarter-step scale.
    const double q = std::round(ddpi / 96.0 * 4) / 4;
    return std::clamp(q, 1.0, 4.0);
  }
  return 1;
}

bool isFocused() { return window() && (SDL_GetWindowFlags(window()) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void setWindowFloating(bool on) {
  loop().prefs.floating = on;
  if (window()) SDL_SetWindowAlwaysOnTop(window(), on ? SDL_TRUE : SDL_FALSE);
}

bool isWindowFloating() {
  if (!window()) return loop().prefs.floating;
  return (SDL_GetWindowFlags(window()) & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
}

void minimizeWindow() {
  if (window()) SDL_MinimizeWindow(window());
}

bool isWindowMinimized() { return window() && (SDL_GetWindowFlags(window()) & SDL_WINDOW_MINIMIZED) != 0; }

void restoreWindow() {
  if (window()) SDL_RestoreWindow(window());
}

void raiseWindow() {
  if (window()) SDL_RaiseWindow(window());
}

void flashWindow() {
  if (window()) SDL_FlashWindow(window(), SDL_FLASH_UNTIL_FOCUSED);
}

}  // namespace qm::engine
