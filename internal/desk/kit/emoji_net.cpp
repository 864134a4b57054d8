#include "internal/desk/kit/emoji_net.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/game/request.h"
#include "core/game/url.h"
#include "engine/jpeg/header.h"

namespace qm::desk {

namespace {

struct customEntry {
  bool asked = false;
  uint64_t used = 0;  // the store's use count when the name was last drawn
  std::chrono::steady_clock::time_point failed{};
  std::vector<engine::GifFrame> decoded;
  std::vector<int> delays;
  std::shared_ptr<emojiPic> pic;
};

// One download waiting for a worker.
struct fetchJob {
  std::string base, name, ver;
};

// The tables and the downloads' workers. Made once and never destroyed, so
// that nothing that still runs while the process ends finds it gone; its
// workers are stopped and joined at exit (stopEmojiFetches).
struct emojiStore {
  std::mutex mu;
  std::condition_variable wake;  // a job queued, or the workers told to stop
  std::string base;
  std::map<std::string, std::string> ver;
  std::map<std::string, std::shared_ptr<customEntry>> pics;
  uint64_t uses = 0;
  std::map<char32_t, std::string> overrides;
  std::map<std::string, emojiSize> large;

  std::deque<fetchJob> queue;
  std::vector<std::thread> workers;
  size_t running = 0;  // downloads under way
  bool stopping = false;
  std::stop_source stop;
  bool atExit = false;  // the exit's stop is registered
};

emojiStore& emojiNet() {
  static emojiStore* s = new emojiStore();
  return *s;
}

constexpr std::chrono::seconds emojiTimeout{20};

std::optional<std::string> defaultGet(const std::string& address, size_t max, std::stop_token stop) {
  auto r = game::GetBytes(game::Ctx::withTimeout(emojiTimeout, std::move(stop)), address, "", max);
  if (!r) return std::nullopt;
  return std::move(r->data);
}

uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The size a picture's header gives; (0, 0) when it does not read.
std::pair<int, int> headerSize(std::span<const unsigned char> d) {
  if (d.size() >= 24 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d.data() + 12, "IHDR", 4) == 0)
    return {int(std::min<uint32_t>(be32(d.data() + 16), 1u << 30)), int(std::min<uint32_t>(be32(d.data() + 20), 1u << 30))};
  if (d.size() >= 10 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0)) {
    // Every image, not only the logical screen: the decoder makes each
    // frame as large as its image.
    auto shape = engine::gifShape(d);
    return shape ? std::pair{shape->w, shape->h} : std::pair{0, 0};
  }
  if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    // The frame header libjpeg reads, the decoder's own (engine/jpeg/header.h):
    // a walk of the markers of our own could be led to a fake one.
    if (auto h = engine::readJpegHeader(d)) return {h->w, h->h};
  }
  return {0, 0};
}

// One still picture as straight RGBA, decoded without a renderer: a PNG or a
// JPEG, as its header says (emojiSizeOK let no other through), and read only
// as that, never as whatever else the image library finds in the bytes.
std::optional<engine::GifFrame> decodeStill(std::span<const unsigned char> data) {
  SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
  if (!rw) return std::nullopt;
  SDL_Surface* raw = !data.empty() && data[0] == 0x89 ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
  SDL_RWclose(rw);
  if (!raw) return std::nullopt;
  // The decoder's own idea of the size must keep to the limit too.
  if (raw->w < 1 || raw->h < 1 || raw->w > emojiMaxSide || raw->h > emojiMaxSide) {
    SDL_FreeSurface(raw);
    return std::nullopt;
  }
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!conv) return std::nullopt;
  engine::GifFrame f;
  f.w = conv->w;
  f.h = conv->h;
  f.rgba.resize(size_t(f.w) * size_t(f.h) * 4);
  SDL_LockSurface(conv);
  for (int y = 0; y < f.h; ++y)
    std::memcpy(f.rgba.data() + size_t(y) * f.w * 4, static_cast<const uint8_t*>(conv->pixels) + size_t(y) * conv->pitch,
                size_t(f.w) * 4);
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return f;
}

// The download of one picture; its result lands in the entry only while the
// base is the one it started with and the entry still stands. Any failure,
// a refused picture or memory that ran out, is a failure of the name.
void fetchEmoji(emojiStore& st, const fetchJob& job, std::stop_token stop) {
  std::optional<std::pair<std::vector<engine::GifFrame>, std::vector<int>>> got;
  // Whatever the download or the decode throws (memory that ran out first
  // of all) is a refused picture: an exception that left the worker would
  // end the process.
  try {
    std::string address = job.base + "/api/emoji/" + game::queryEscape(job.name);
    if (!job.ver.empty()) address += "?v=" + game::queryEscape(job.ver);
    if (auto body = emojiHTTPGet(address, emojiMaxBytes, stop))
      got = decodeEmoji(std::span(reinterpret_cast<const unsigned char*>(body->data()), body->size()));
  } catch (...) {
    got.reset();
  }
  std::lock_guard lk(st.mu);
  if (st.base != job.base) return;
  auto it = st.pics.find(job.name);
  if (it == st.pics.end()) return;
  customEntry& e = *it->second;
  e.asked = false;
  // Stopped: not the name's failure, the next use asks again.
  if (stop.stop_requested()) return;
  if (got) {
    e.decoded = std::move(got->first);
    e.delays = std::move(got->second);
  } else {
    e.failed = std::chrono::steady_clock::now();
  }
}

// One worker: takes queued downloads one at a time until it is told to stop.
void fetchWorker(emojiStore& st) {
  std::unique_lock lk(st.mu);
  for (;;) {
    st.wake.wait(lk, [&] { return st.stopping || !st.queue.empty(); });
    if (st.stopping) return;
    fetchJob job = std::move(st.queue.front());
    st.queue.pop_front();
    st.running++;
    std::stop_token stop = st.stop.get_token();
    lk.unlock();
    fetchEmoji(st, job, stop);
    lk.lock();
    st.running--;
  }
}

void stopAtExit() { stopEmojiFetches(); }

// Queues a download; a worker is started while fewer than the limit run and
// none is free. Called with the store's lock held.
void queueFetch(emojiStore& st, fetchJob job) {
  st.queue.push_back(std::move(job));
  if (st.workers.size() < emojiMaxFetches && st.workers.size() - st.running < st.queue.size()) {
    if (!st.atExit) {
      // Registered after everything the downloads use was made, so it runs
      // before any of that is destroyed.
      st.atExit = true;
      std::atexit(stopAtExit);
    }
    st.workers.emplace_back(fetchWorker, std::ref(st));
  }
  st.wake.notify_one();
}

// Drops the names drawn longest ago while the table holds more than its
// limit, never keep (the name just asked for).
void dropOldNames(emojiStore& st, const std::string& keep) {
  while (st.pics.size() > emojiMaxNames) {
    auto oldest = st.pics.end();
    for (auto it = st.pics.begin(); it != st.pics.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == st.pics.end() || it->second->used < oldest->second->used) oldest = it;
    }
    if (oldest == st.pics.end()) return;
    st.pics.erase(oldest);
  }
}

}  // namespace

std::optional<std::string> emojiHTTPGet(const std::string& address, size_t max, std::stop_token stop) {
  return emojiGet ? emojiGet(address, max, stop) : defaultGet(address, max, std::move(stop));
}

void stopEmojiFetches() {
  emojiStore& st = emojiNet();
  std::vector<std::thread> workers;
  {
    std::lock_guard lk(st.mu);
    st.stopping = true;
    st.stop.request_stop();
    // A queued name was never asked: the next use asks again.
    for (const fetchJob& j : st.queue)
      if (auto it = st.pics.find(j.name); it != st.pics.end() && j.base == st.base) it->second->asked = false;
    st.queue.clear();
    workers.swap(st.workers);
  }
  st.wake.notify_all();
  for (std::thread& w : workers) w.join();
  std::lock_guard lk(st.mu);
  st.stopping = false;
  st.stop = std::stop_source();
}

emojiFetchCounts emojiFetches() {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  return {st.running, st.queue.size(), st.workers.size(), st.pics.size()};
}

const engine::Image& emojiPic::frame(int64_t nowMs) const {
  static const engine::Image none;
  if (frames.empty()) return none;
  if (frames.size() == 1 || total <= 0) return frames.front();
  int64_t t = ((nowMs % total) + total) % total;
  for (size_t i = 0; i < frames.size() && i < delays.size(); ++i) {
    if (delays[i] > t) return frames[i];
    t -= delays[i];
  }
  return frames.back();
}

void setEmojiWorld(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  if (st.base == base) return;
  st.base = base;
  st.ver.clear();
  st.pics.clear();
  // Downloads of the old server not yet started are of no use now.
  st.queue.clear();
}

void noteEmojiVersion(const std::string& name, const std::string& ver) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  auto it = st.ver.find(name);
  if ((it == st.ver.end() ? std::string() : it->second) == ver) return;
  st.ver[name] = ver;
  st.pics.erase(name);
}

const emojiPic* customPic(const std::string& name) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  auto& slot = st.pics[name];
  const bool fresh = !slot;
  if (!slot) slot = std::make_shared<customEntry>();
  customEntry& e = *slot;
  e.used = ++st.uses;
  if (fresh) dropOldNames(st, name);
  if (e.pic) return e.pic.get();
  if (!e.decoded.empty()) {
    auto pic = std::make_shared<emojiPic>();
    for (size_t i = 0; i < e.decoded.size(); ++i) {
      const engine::GifFrame& f = e.decoded[i];
      pic->frames.push_back(engine::Image::fromRGBA(f.w, f.h, f.rgba));
      pic->delays.push_back(i < e.delays.size() ? e.delays[i] : 100);
      pic->total += pic->delays.back();
    }
    if (pic->frames.size() == 1) pic->delays.clear(), pic->total = 0;
    e.decoded.clear();
    e.pic = std::move(pic);
    return e.pic.get();
  }
  // Names of dots would leave the pictures' folder on the server.
  if (name.empty() || name == "." || name == "..") return nullptr;
  const auto now = std::chrono::steady_clock::now();
  if (!e.asked && !st.base.empty() && !st.stopping &&
      (e.failed == std::chrono::steady_clock::time_point{} || now - e.failed > emojiRetry)) {
    e.asked = true;
    auto v = st.ver.find(name);
    queueFetch(st, fetchJob{st.base, name, v == st.ver.end() ? std::string() : v->second});
  }
  return nullptr;
}

bool customPicFailed(const std::string& name) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  auto it = st.pics.find(name);
  if (it == st.pics.end() || !it->second) return false;
  const customEntry& e = *it->second;
  return !e.pic && e.decoded.empty() && e.failed != std::chrono::steady_clock::time_point{};
}

void setEmojiOverrides(std::map<char32_t, std::string> t) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  st.overrides = std::move(t);
}

std::optional<std::string> overrideOf(char32_t r) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  auto it = st.overrides.find(r);
  if (it == st.overrides.end()) return std::nullopt;
  return it->second;
}

void setEmojiLarge(std::map<std::string, emojiSize> t) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  st.large = std::move(t);
}

emojiSize sizeOfEmoji(const std::string& key) {
  emojiStore& st = emojiNet();
  std::lock_guard lk(st.mu);
  auto it = st.large.find(key);
  return it == st.large.end() ? emojiSize{} : it->second;
}

bool emojiSizeOK(std::span<const unsigned char> data) {
  if (data.empty() || data.size() > emojiMaxBytes) return false;
  auto [w, h] = headerSize(data);
  return w >= 1 && w <= emojiMaxSide && h >= 1 && h <= emojiMaxSide;
}

std::optional<std::pair<std::vector<engine::GifFrame>, std::vector<int>>> decodeEmoji(std::span<const unsigned char> data) {
  if (!emojiSizeOK(data)) return std::nullopt;
  if (engine::gifShape(data)) {
    // A GIF the frame decoder refuses is refused, and never tried again as
    // a still picture: the still decoder's GIF reader skips bytes it does not
    // know and can find a stray image, of any size, in the pixel data.
    auto frames = engine::decodeGifFrames(data, emojiMaxFrames, emojiMaxFrameBytes);
    if (!frames) return std::nullopt;
    std::vector<int> delays;
    for (const engine::GifFrame& f : *frames) {
      if (f.w < 1 || f.h < 1 || f.w > emojiMaxSide || f.h > emojiMaxSide) return std::nullopt;
      delays.push_back(f.delayMs < 20 ? 100 : f.delayMs);
    }
    return std::make_pair(std::move(*frames), std::move(delays));
  }
  auto still = decodeStill(data);
  if (!still) return std::nullopt;
  std::vector<engine::GifFrame> one;
  one.push_back(std::move(*still));
  return std::make_pair(std::move(one), std::vector<int>{1000});
}

}  // namespace qm::desk
