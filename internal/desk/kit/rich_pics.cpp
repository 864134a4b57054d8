// The pictures of rich text: the download on a background task, the size
// check of the header before anything is decoded, and the hand-over of the
// decoded picture to the UI thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "core/game/request.h"
#include "engine/gif.h"
#include "engine/jpeg/header.h"
#include "engine/pixels.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/kit/rich.h"

namespace qm::desk {

namespace {

uint32_t be32(std::string_view b, size_t at) {
  auto u = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
int le16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
int clampSide(uint32_t v) { return v > 0x7fffffffu ? 0x7fffffff : static_cast<int>(v); }

std::optional<std::pair<int, int>> pngSize(std::string_view b) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair{clampSide(be32(b, 16)), clampSide(be32(b, 20))};
}

// The offset of a GIF's first image descriptor, its 10 bytes all there; none
// when the blocks before it do not read or the trailer comes first.
std::optional<size_t> gifFirstImage(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  size_t i = 13;
  const unsigned char flags = static_cast<unsigned char>(b[10]);
  if (flags & 0x80) i += 3u * (1u << ((flags & 7) + 1));  // the global colour table
  auto skipBlocks = [&]() -> bool {
    while (i < b.size()) {
      const size_t n = static_cast<unsigned char>(b[i]);
      ++i;
      if (n == 0) return true;
      i += n;
    }
    return false;
  };
  while (i < b.size()) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == 0x21) {  // an extension: its label, then sub-blocks
      i += 2;
      if (!skipBlocks()) return std::nullopt;
    } else if (c == 0x2c) {
      if (i + 10 > b.size()) return std::nullopt;
      return i;
    } else {
      return std::nullopt;  // the trailer or garbage before any frame: nothing to show
    }
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> gifSize(std::string_view b) {
  // The first frame may be larger than the logical screen, and the decoder
  // makes its canvas for the frame: its box counts too.
  auto at = gifFirstImage(b);
  if (!at) return std::nullopt;
  const size_t i = *at;
  const int w = le16(b, 6), h = le16(b, 8);
  const int fx = le16(b, i + 1), fy = le16(b, i + 3), fw = le16(b, i + 5), fh = le16(b, i + 7);
  return std::pair{std::max(w, fx + fw), std::max(h, fy + fh)};
}

// The GIF cut after its first image's data, with the trailer: what the frame
// decoder reads as a one-frame picture. None when that image's blocks do not
// read to their end.
std::optional<std::string> gifFirstFrame(std::string_view b) {
  auto at = gifFirstImage(b);
  if (!at) return std::nullopt;
  const unsigned char flags = static_cast<unsigned char>(b[*at + 9]);
  size_t i = *at + 10;
  if (flags & 0x80) i += 3u * (1u << ((flags & 7) + 1));  // the local colour table
  ++i;                                                     // the code size
  while (i < b.size()) {
    const size_t n = static_cast<unsigned char>(b[i]);
    ++i;
    if (n == 0) return std::string(b.substr(0, i)) + ';';
    i += n;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<int, int>> pictureSize(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return pngSize(b);
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gifSize(b);
  if (b.starts_with("\xFF\xD8")) {
    // The size libjpeg itself reads, the decoder's own: a walk of the markers
    // of our own parted ways with it on a stuffed "FF 00", fill bytes and
    // markers without a length, and then a fake frame header was checked
    // while the real one was decoded.
    if (auto h = engine::readJpegHeader(b)) return std::pair{h->w, h->h};
  }
  return std::nullopt;
}

namespace {

std::expected<engine::Pixels, std::string> decodeChecked(std::string_view bytes) {
  auto ok = [](int w, int h) { return w > 0 && h > 0 && w <= picMaxSide && h <= picMaxSide; };
  auto size = pictureSize(bytes);
  if (!size || !ok(size->first, size->second)) return std::unexpected(std::string(pictureError));
  if (bytes.starts_with("GIF8")) {
    // Our own frame decoder, never the image library's: its GIF reader skips
    // bytes it does not know and can find a stray image descriptor, of any
    // size, in the pixel data, and allocate for it whatever it says.
    auto first = gifFirstFrame(bytes);
    if (!first) return std::unexpected(std::string(pictureError));
    auto frames = engine::decodeGifFrames(std::span(reinterpret_cast<const unsigned char*>(first->data()), first->size()),
                                          1, static_cast<size_t>(picMaxSide) * picMaxSide * 4);
    if (!frames || !ok(frames->front().w, frames->front().h)) return std::unexpected(std::string(pictureError));
    engine::GifFrame& f = frames->front();
    return engine::Pixels{f.w, f.h, std::move(f.rgba)};
  }
  // Read only as the format its header was checked as.
  auto px = engine::decodePixelsAs(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                                   bytes.starts_with("\x89PNG") ? "PNG" : "JPG");
  if (!px) return std::unexpected(px.error());
  // The decoder's own idea of the size must keep to the limit too.
  if (!ok(px->w, px->h)) return std::unexpected(std::string(pictureError));
  return px;
}

}  // namespace

std::expected<engine::Pixels, std::string> decodePicture(std::string_view bytes) {
  // Memory that runs out while a checked picture is made (a 2048 × 2048
  // picture is 16 MB, held up to three times over) refuses that picture; it
  // never leaves the thread that decodes it.
  try {
    return decodeChecked(bytes);
  } catch (const std::exception&) {
    return std::unexpected(std::string(pictureError));
  }
}

std::expected<std::string, std::string> fetchPicture(const picSource& src, const std::string& id,
                                                     std::stop_token stop) {
  using namespace std::chrono_literals;
  auto r = game::GetBytes(game::Ctx::withTimeout(30s, std::move(stop)), game::joinURL(src.world, "/api/images/" + id),
                          src.token, picMaxBytes);
  if (!r) return std::unexpected(r.error().text());
  return std::move(r->data);
}

namespace {

// Everything a download needs after the scene's frame that asked for it.
struct picJob {
  std::weak_ptr<picStore> store;
  std::shared_ptr<eventQueue> events;
  std::function<picSource()> source;
  picFetchFn fetch;
};

size_t bytesOf(const picState& p) { return p.img ? static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 4 : 0; }

// Drops the pictures used longest ago until the held bytes fit, never the
// one that just arrived (keep).
void dropOldPictures(picStore& s, const std::string& keep) {
  while (s.heldBytes > s.keepBytes) {
    auto oldest = s.pics.end();
    for (auto it = s.pics.begin(); it != s.pics.end(); ++it) {
      if (it->first == keep || !it->second.img) continue;
      if (oldest == s.pics.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest == s.pics.end()) return;
    s.heldBytes -= bytesOf(oldest->second);
    s.pics.erase(oldest);
    s.picVer++;
  }
}

void startWaiting(const std::shared_ptr<picStore>& s, const picJob& job);

// On the UI thread: the download of id ended with res.
void pictureArrived(const picJob& job, const std::string& id, std::expected<engine::Pixels, std::string> res) {
  auto s = job.store.lock();
  if (!s) return;  // the scene is gone
  s->running--;
  auto it = s->pics.find(id);
  if (it != s->pics.end()) {
    picState& p = it->second;
    p.loading = false;
    if (res) {
      p.img = Image::fromRGBA(res->w, res->h, res->rgba);
      p.w = res->w;
      p.h = res->h;
    }
    if (!p.img) p.failed = true;
    s->heldBytes += bytesOf(p);
    dropOldPictures(*s, id);
  }
  s->picVer++;
  startWaiting(s, job);
}

// The downloads' threads, of every scene's store. Made once and never
// destroyed, so that a download still running while the process ends finds
// it; stopped and joined at exit (stopPictureFetches).
struct picThreads {
  std::mutex mu;
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> running;  // each with its "ended"
  std::stop_source stop;
  bool atExit = false;
};

picThreads& picPool() {
  static picThreads* p = new picThreads();
  return *p;
}

void stopPicturesAtExit() { stopPictureFetches(); }

// Starts waiting downloads while fewer than the limit run. Each is one
// background task; the task holds the queue, not the scene, so it may
// outlive the scene.
void startWaiting(const std::shared_ptr<picStore>& s, const picJob& job) {
  while (s->running < s->inFlight && !s->waiting.empty()) {
    std::string id = std::move(s->waiting.front());
    s->waiting.pop_front();
    s->running++;
    picSource src = job.source ? job.source() : picSource{};
    picThreads& pool = picPool();
    std::lock_guard lk(pool.mu);
    // The threads that have ended are joined here, so the list stays as
    // short as the downloads under way.
    for (auto it = pool.running.begin(); it != pool.running.end();) {
      if (!it->second->load()) {
        ++it;
        continue;
      }
      it->first.join();
      it = pool.running.erase(it);
    }
    if (!pool.atExit) {
      // Registered after everything a download uses was made (the first
      // picture comes after the sign-in's requests), so it runs before any
      // of that is destroyed.
      pool.atExit = true;
      std::atexit(stopPicturesAtExit);
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread t([job, src = std::move(src), id = std::move(id), stop = pool.stop.get_token(), ended] {
      // Whatever the download or the decode throws (memory that ran out
      // first of all) is a refused picture, never the end of the process:
      // an exception that left this thread would call std::terminate.
      std::optional<std::expected<engine::Pixels, std::string>> res;
      try {
        auto bytes = job.fetch(src, id, stop);
        res = bytes ? decodePicture(*bytes) : std::expected<engine::Pixels, std::string>(std::unexpected(bytes.error()));
      } catch (...) {
        res.reset();
      }
      try {
        if (!res) res = std::unexpected(std::string(pictureError));
        job.events->put([job, id, res = std::move(*res)]() mutable { pictureArrived(job, id, std::move(res)); });
      } catch (...) {
        // Not even the refusal could be handed over: the picture stays
        // loading, and its place among the downloads stays taken.
      }
      ended->store(true);
    });
    pool.running.emplace_back(std::move(t), std::move(ended));
  }
}

}  // namespace

void stopPictureFetches() {
  picThreads& pool = picPool();
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> all;
  {
    std::lock_guard lk(pool.mu);
    pool.stop.request_stop();
    all.swap(pool.running);
  }
  for (auto& [t, ended] : all) t.join();
  std::lock_guard lk(pool.mu);
  pool.stop = std::stop_source();
}

const picState& richHost::pic(const std::string& id) {
  if (!store) store = std::make_shared<picStore>();
  if (auto it = store->pics.find(id); it != store->pics.end()) {
    it->second.used = ++store->uses;
    return it->second;  // no second download, no retry
  }
  picState& st = store->pics[id];
  st.used = ++store->uses;
  if (!events) {
    // Nowhere to hand a result to: the picture cannot arrive.
    st.failed = true;
    store->picVer++;
    return st;
  }
  st.loading = true;
  store->waiting.push_back(id);
  startWaiting(store, picJob{store, events, source, picFetch ? picFetch : fetchPicture});
  return st;
}

}  // namespace qm::desk
