#include "internal/desk/kit/emoji_net.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/game/request.h"
#include "core/game/url.h"

namespace qm::desk {

namespace {

struct customEntry {
  bool asked = false;
  std::chrono::steady_clock::time_point failed{};
  std::vector<engine::GifFrame> decoded;
  std::vector<int> delays;
  std::shared_ptr<emojiPic> pic;
};

struct {
  std::mutex mu;
  std::string base;
  std::map<std::string, std::string> ver;
  std::map<std::string, std::shared_ptr<customEntry>> pics;
  std::map<char32_t, std::string> overrides;
  std::map<std::string, emojiSize> large;
} emojiNet;

constexpr std::chrono::seconds emojiTimeout{20};

std::optional<std::string> defaultGet(const std::string& address, size_t max) {
  auto r = game::GetBytes(game::Ctx::withTimeout(emojiTimeout), address, "", max);
  if (!r) return std::nullopt;
  return std::move(r->data);
}

uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The size a picture's header gives; (0, 0) when it does not read.
std::pair<int, int> headerSize(std::span<const unsigned char> d) {
  if (d.size() >= 24 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d.data() + 12, "IHDR", 4) == 0)
    return {int(std::min<uint32_t>(be32(d.data() + 16), 1u << 30)), int(std::min<uint32_t>(be32(d.data() + 20), 1u << 30))};
  if (d.size() >= 10 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
    return {d[6] | (d[7] << 8), d[8] | (d[9] << 8)};
  if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    // The first start-of-frame marker holds the size.
    size_t i = 2;
    while (i + 9 < d.size()) {
      if (d[i] != 0xFF) return {0, 0};
      const unsigned char m = d[i + 1];
      const size_t len = (size_t(d[i + 2]) << 8) | d[i + 3];
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
        return {(d[i + 7] << 8) | d[i + 8], (d[i + 5] << 8) | d[i + 6]};
      i += 2 + len;
    }
  }
  return {0, 0};
}

// One still picture as straight RGBA, decoded without a renderer.
std::optional<engine::GifFrame> decodeStill(std::span<const unsigned char> data) {
  SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
  if (!rw) return std::nullopt;
  SDL_Surface* raw = IMG_Load_RW(rw, 1);
  if (!raw) return std::nullopt;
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
// base is the one it started with and the entry still stands.
void fetchEmoji(std::string base, std::string name, std::string ver) {
  std::string address = base + "/api/emoji/" + game::queryEscape(name);
  if (!ver.empty()) address += "?v=" + game::queryEscape(ver);
  std::optional<std::pair<std::vector<engine::GifFrame>, std::vector<int>>> got;
  if (auto body = emojiHTTPGet(address, emojiMaxBytes))
    got = decodeEmoji(std::span(reinterpret_cast<const unsigned char*>(body->data()), body->size()));
  std::lock_guard lk(emojiNet.mu);
  if (emojiNet.base != base) return;
  auto it = emojiNet.pics.find(name);
  if (it == emojiNet.pics.end()) return;
  customEntry& e = *it->second;
  e.asked = false;
  if (got) {
    e.decoded = std::move(got->first);
    e.delays = std::move(got->second);
  } else {
    e.failed = std::chrono::steady_clock::now();
  }
}

}  // namespace

std::optional<std::string> emojiHTTPGet(const std::string& address, size_t max) {
  return emojiGet ? emojiGet(address, max) : defaultGet(address, max);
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
  std::lock_guard lk(emojiNet.mu);
  if (emojiNet.base == base) return;
  emojiNet.base = base;
  emojiNet.ver.clear();
  emojiNet.pics.clear();
}

void noteEmojiVersion(const std::string& name, const std::string& ver) {
  std::lock_guard lk(emojiNet.mu);
  auto it = emojiNet.ver.find(name);
  if ((it == emojiNet.ver.end() ? std::string() : it->second) == ver) return;
  emojiNet.ver[name] = ver;
  emojiNet.pics.erase(name);
}

const emojiPic* customPic(const std::string& name) {
  std::string base, ver;
  bool start = false;
  {
    std::lock_guard lk(emojiNet.mu);
    auto& slot = emojiNet.pics[name];
    if (!slot) slot = std::make_shared<customEntry>();
    customEntry& e = *slot;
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
    if (!e.asked && !emojiNet.base.empty() &&
        (e.failed == std::chrono::steady_clock::time_point{} || now - e.failed > emojiRetry)) {
      e.asked = start = true;
      base = emojiNet.base;
      auto v = emojiNet.ver.find(name);
      ver = v == emojiNet.ver.end() ? std::string() : v->second;
    }
  }
  if (start) std::thread(fetchEmoji, base, name, ver).detach();
  return nullptr;
}

void setEmojiOverrides(std::map<char32_t, std::string> t) {
  std::lock_guard lk(emojiNet.mu);
  emojiNet.overrides = std::move(t);
}

std::optional<std::string> overrideOf(char32_t r) {
  std::lock_guard lk(emojiNet.mu);
  auto it = emojiNet.overrides.find(r);
  if (it == emojiNet.overrides.end()) return std::nullopt;
  return it->second;
}

void setEmojiLarge(std::map<std::string, emojiSize> t) {
  std::lock_guard lk(emojiNet.mu);
  emojiNet.large = std::move(t);
}

emojiSize sizeOfEmoji(const std::string& key) {
  std::lock_guard lk(emojiNet.mu);
  auto it = emojiNet.large.find(key);
  return it == emojiNet.large.end() ? emojiSize{} : it->second;
}

bool emojiSizeOK(std::span<const unsigned char> data) {
  if (data.empty() || data.size() > emojiMaxBytes) return false;
  auto [w, h] = headerSize(data);
  return w >= 1 && w <= emojiMaxSide && h >= 1 && h <= emojiMaxSide;
}

std::optional<std::pair<std::vector<engine::GifFrame>, std::vector<int>>> decodeEmoji(std::span<const unsigned char> data) {
  if (!emojiSizeOK(data)) return std::nullopt;
  if (auto shape = engine::gifShape(data)) {
    // Refused, and not tried again as a still picture.
    const size_t bytes = size_t(std::max(shape->w, 1)) * size_t(std::max(shape->h, 1)) * 4 * shape->frames;
    if (shape->frames > emojiMaxFrames || bytes > emojiMaxFrameBytes) return std::nullopt;
    if (auto frames = engine::decodeGifFrames(data, emojiMaxFrames, emojiMaxFrameBytes)) {
      std::vector<int> delays;
      for (const engine::GifFrame& f : *frames) delays.push_back(f.delayMs < 20 ? 100 : f.delayMs);
      return std::make_pair(std::move(*frames), std::move(delays));
    }
  }
  auto still = decodeStill(data);
  if (!still) return std::nullopt;
  std::vector<engine::GifFrame> one;
  one.push_back(std::move(*still));
  return std::make_pair(std::move(one), std::vector<int>{1000});
}

}  // namespace qm::desk
