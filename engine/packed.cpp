#include "engine/packed.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/sdl_internal.h"

namespace qm::engine {

// A page and the room given out on it: shelves of one height each, filled
// left to right, one under another. Room once given is never given again,
// so a picture's texels change only when it is first placed.
struct PackedPage {
  Image img;
  struct Shelf {
    int y = 0, h = 0, x = 0;
  };
  std::vector<Shelf> shelves;
  int nextY = 0;  // the top of the room under the last shelf
  // Pictures placed while a frame was listed, to go up as the list is sent.
  struct Upload {
    IntRect r;
    std::vector<uint8_t> px;
  };
  std::vector<Upload> pending;
};

namespace {

int packMode = -1;  // test hook

// The pages with uploads waiting for the list to be sent (held: a full page
// lives on only in its pictures' textures).
std::vector<std::shared_ptr<PackedPage>> waiting;

// Room for a w × h box on p: its corner, or false when the page is full.
bool placeOn(PackedPage& p, int pw, int ph, int w, int h, int& ox, int& oy) {
  for (auto& s : p.shelves)
    if (s.h == h && s.x + w <= pw) {
      ox = s.x, oy = s.y;
      s.x += w;
      return true;
    }
  if (p.nextY + h > ph || w > pw) return false;
  p.shelves.push_back({p.nextY, h, w});
  ox = 0, oy = p.nextY;
  p.nextY += h;
  return true;
}

}  // namespace

bool picturesPacked() {
  if (packMode >= 0) return packMode == 1;
  return detail::ensureInit() && !detail::state().software;
}

PictureSheet::PictureSheet(int pageW, int pageH) : pageW_(pageW), pageH_(pageH) {}
PictureSheet::~PictureSheet() = default;

Image PictureSheet::add(int w, int h, std::span<const uint8_t> rgba) {
  if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4) return {};
  if (!picturesPacked()) return Image::fromRGBA(w, h, rgba);
  const int pw = std::min(pageW_, maxTextureSize()), ph = std::min(pageH_, maxTextureSize());
  const int bw = w + 2, bh = h + 2;  // with the repeated edge around it
  if (bw > pw || bh > ph) return Image::fromRGBA(w, h, rgba);
  int ox = 0, oy = 0;
  const bool usable = open_ && open_->img && open_->img.data()->alive() && open_->img.data()->tiles.size() == 1;
  if (!usable || !placeOn(*open_, pw, ph, bw, bh, ox, oy)) {
    // A new page: the old one lives on in its pictures.
    auto p = std::make_shared<PackedPage>();
    // Its texels are written before anything reads them (room is read only
    // once placed), so the texture need not be cleared first.
    p->img = detail::createUncleared(pw, ph);
    if (!p->img || p->img.data()->tiles.size() != 1 || !placeOn(*p, pw, ph, bw, bh, ox, oy))
      return Image::fromRGBA(w, h, rgba);
    open_ = std::move(p);
    pagesMade_++;
  }
  std::vector<uint8_t> px(size_t(bw) * bh * 4);
  for (int y = 0; y < bh; y++) {
    const uint8_t* from = rgba.data() + size_t(std::clamp(y - 1, 0, h - 1)) * w * 4;
    uint8_t* to = px.data() + size_t(y) * bw * 4;
    std::copy_n(from, size_t(w) * 4, to + 4);
    std::copy_n(from, 4, to);
    std::copy_n(from + size_t(w - 1) * 4, 4, to + size_t(w + 1) * 4);
  }
  ImageData& d = *open_->img.data();
  const IntRect r{ox, oy, ox + bw, oy + bh};
  if (detail::listing()) {
    // An upload into a page this frame has drawn from would send the list
    // there and then, and under llvmpipe wait for all drawn before it.
    if (open_->pending.empty()) waiting.push_back(open_);
    open_->pending.push_back({r, std::move(px)});
    const uint64_t was = d.version;
    detail::touched(d);
    detail::renewListed(d, was);
    // Read back before the list goes (a colour-matrix copy, say), the page
    // sends the list and its uploads first.
    d.writtenIn = detail::state().listSerial;
  } else {
    detail::uploadRGBA(d, r, px.data(), bw * 4);
  }
  return open_->img.subImage(IntRect{ox + 1, oy + 1, ox + 1 + w, oy + 1 + h});
}

void detail::uploadPendingPictures() {
  if (waiting.empty()) return;
  auto pages = std::move(waiting);
  waiting.clear();
  for (const auto& p : pages) {
    auto ups = std::move(p->pending);
    p->pending.clear();
    if (!p->img || !p->img.data()->alive()) continue;
    ImageData& d = *p->img.data();
    const uint64_t was = d.version;
    for (const auto& u : ups) uploadRGBA(d, u.r, u.px.data(), u.r.width() * 4);
    detail::renewListed(d, was);
  }
}

void testing::setPackedPictures(int mode) { packMode = mode; }

}  // namespace qm::engine
