// The frame list: a frame's draws, kept until the frame ends, so that a frame
// that repeats the last one costs neither rasterising nor a present, and so
// that runs of quads from one texture reach SDL as one call.
#include <cstring>
#include <vector>

#include "engine/sdl_internal.h"

namespace qm::engine::detail {

namespace {

enum class Kind : uint8_t { geometry, fill, fillRect };

// One waiting draw. Laid out without padding, so that the list hashes as bytes.
struct Cmd {
  ImageData* dst = nullptr;
  SDL_Texture* tex = nullptr;  // the source, null for colour
  // The source's version when listed; 0 for a source the list itself drew
  // into, whose content then follows from the list.
  uint64_t srcVersion = 0;
  int32_t clip[4] = {0, 0, 0, 0};
  float rect[4] = {0, 0, 0, 0};  // fillRect: x, y, w, h
  uint32_t v0 = 0, nv = 0, i0 = 0, ni = 0;
  uint8_t color[4] = {0, 0, 0, 0};
  Kind kind = Kind::geometry;
  uint8_t blend = 0, scale = 0, quads = 0;
};
static_assert(sizeof(Cmd) == 8 * 3 + 16 * 3 + 4 + 4, "Cmd must have no padding");

struct List {
  std::vector<Cmd> cmds;
  std::vector<SDL_Vertex> verts;
  std::vector<int> idx;
  std::vector<ImageData*> written;  // the images the list draws into, once each
  // False when dropping the frame could leave a picture other than the one
  // its list makes: an image it draws into did not start with a whole fill,
  // was changed since the last list, or was made during the frame.
  bool droppable = true;
  // The last frame's list, by its hash.
  bool haveLast = false;
  uint64_t lastHash = 0;
};

List& list() {
  static List l;
  return l;
}

// A 64-bit hash of bytes, four words a step in independent lanes.
uint64_t hashBytes(const void* p, size_t n, uint64_t seed) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  auto mix = [](uint64_t h, uint64_t w) {
    h ^= w * k2;
    h = (h << 31) | (h >> 33);
    return h * k1;
  };
  const auto* b = static_cast<const unsigned char*>(p);
  uint64_t h0 = seed ^ n, h1 = seed + k1, h2 = seed + k2, h3 = ~seed;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, b + i, 32);
    h0 = mix(h0, w[0]);
    h1 = mix(h1, w[1]);
    h2 = mix(h2, w[2]);
    h3 = mix(h3, w[3]);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    h0 = mix(h0, w);
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, b + i, n - i);
    h1 = mix(h1, w);
  }
  uint64_t h = mix(mix(mix(h0, h1), h2), h3);
  h ^= h >> 29;
  return h * k2;
}

uint64_t hashList(const List& l) {
  uint64_t h = hashBytes(l.cmds.data(), l.cmds.size() * sizeof(Cmd), 0x51ED);
  h = hashBytes(l.verts.data(), l.verts.size() * sizeof(SDL_Vertex), h);
  return hashBytes(l.idx.data(), l.idx.size() * sizeof(int), h);
}

IntRect clipOf(const Cmd& c) { return IntRect{c.clip[0], c.clip[1], c.clip[2], c.clip[3]}; }

void setClipOf(Cmd& c, const IntRect& r) {
  c.clip[0] = r.x0;
  c.clip[1] = r.y0;
  c.clip[2] = r.x1;
  c.clip[3] = r.y1;
}

void setColorOf(Cmd& c, Color col) {
  c.color[0] = col.r;
  c.color[1] = col.g;
  c.color[2] = col.b;
  c.color[3] = col.a;
}

// Notes that the list draws into d; whole: the draw replaces all of d.
void noteWrite(ImageData& d, bool whole) {
  auto& s = state();
  auto& l = list();
  d.listedIn = s.listSerial;
  if (d.writtenIn == s.listSerial) return;
  d.writtenIn = s.listSerial;
  l.written.push_back(&d);
  // A frame can only be dropped when each image it draws into holds what the
  // last list left there, and the list's result does not depend on what the
  // image held before it.
  if (!whole || d.version != d.listEndVersion) l.droppable = false;
}

void clearList(List& l) {
  l.cmds.clear();
  l.verts.clear();
  l.idx.clear();
  l.written.clear();
  l.droppable = true;
}

// The images drawn into keep what the list made: a fresh version each, noted as the list's own.
void markWritten(List& l) {
  for (ImageData* d : l.written) {
    touched(*d);
    d->listEndVersion = d->version;
  }
}

void send(List& l) {
  for (const Cmd& c : l.cmds) {
    const IntRect clip = clipOf(c);
    const Color col{c.color[0], c.color[1], c.color[2], c.color[3]};
    switch (c.kind) {
      case Kind::fill: fillNow(*c.dst, clip, col); break;
      case Kind::fillRect:
        fillRectNow(*c.dst, clip, SDL_FRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, col);
        break;
      case Kind::geometry:
        if (ImageData* from = ownerOf(c.tex)) {
          // A queued draw reads its texture's filter when it runs: set the one it was listed with.
          for (auto& t : from->tiles) {
            if (t.tex == c.tex) setTileScale(t, c.scale ? Filter::linear : Filter::nearest);
          }
        }
        submitNow(*c.dst, clip, c.tex, l.verts.data() + c.v0, int(c.nv), l.idx.data() + c.i0, int(c.ni),
                  SDL_BlendMode(c.blend));
        break;
    }
  }
  markWritten(l);
}

}  // namespace

void beginFrameList() {
  auto& s = state();
  clearList(list());
  s.listSerial++;
  s.listActive = true;
}

bool endFrameList(bool force) {
  auto& s = state();
  auto& l = list();
  if (!s.listActive) {
    // Sent part-way: the frame was drawn, and there is no list to compare next time.
    l.haveLast = false;
    clearList(l);
    return true;
  }
  s.listActive = false;
  const uint64_t h = hashList(l);
  const bool same = !force && l.droppable && l.haveLast && l.lastHash == h;
  if (!same) send(l);
  l.haveLast = true;
  l.lastHash = h;
  clearList(l);
  return !same;
}

void flushFrameList() {
  auto& s = state();
  auto& l = list();
  if (!s.listActive) return;
  s.listActive = false;  // the rest of the frame goes straight to SDL
  send(l);
  clearList(l);
}

void listSawNewImage() { list().droppable = false; }

void listGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                  const int* idx, int ni, SDL_BlendMode bm, bool quads) {
  auto& s = state();
  auto& l = list();
  ImageData* from = ownerOf(tex);
  if (from == &dst) {
    // An image drawn onto itself: only SDL's own order serves.
    flushFrameList();
    touched(dst);
    submitNow(dst, clip, tex, v, nv, idx, ni, bm);
    return;
  }
  noteWrite(dst, false);
  SDL_ScaleMode sm = SDL_ScaleModeNearest;
  if (tex) SDL_GetTextureScaleMode(tex, &sm);
  const uint8_t scale = sm == SDL_ScaleModeNearest ? 0 : 1;
  uint64_t version = 0;
  if (from) {
    if (from->writtenIn != s.listSerial) version = from->version;
    from->listedIn = s.listSerial;
  }
  const uint32_t base = uint32_t(l.verts.size());
  l.verts.insert(l.verts.end(), v, v + nv);
  if (quads && !l.cmds.empty()) {
    Cmd& last = l.cmds.back();
    const IntRect lc = clipOf(last);
    if (last.kind == Kind::geometry && last.quads && last.dst == &dst && last.tex == tex &&
        last.srcVersion == version && last.blend == uint8_t(bm) && last.scale == scale && lc.x0 == clip.x0 &&
        lc.y0 == clip.y0 && lc.x1 == clip.x1 && lc.y1 == clip.y1) {
      // More quads from the texture of the last draw: the same call, their corners after its own.
      const int shift = int(base - last.v0);
      for (int i = 0; i < ni; i++) l.idx.push_back(idx[i] + shift);
      last.nv += uint32_t(nv);
      last.ni += uint32_t(ni);
      return;
    }
  }
  Cmd c;
  c.kind = Kind::geometry;
  c.dst = &dst;
  c.tex = tex;
  c.srcVersion = version;
  setClipOf(c, clip);
  c.v0 = base;
  c.nv = uint32_t(nv);
  c.i0 = uint32_t(l.idx.size());
  c.ni = uint32_t(ni);
  c.blend = uint8_t(bm);
  c.scale = scale;
  c.quads = quads ? 1 : 0;
  l.idx.insert(l.idx.end(), idx, idx + ni);
  l.cmds.push_back(c);
}

void listFill(ImageData& dst, const IntRect& area, Color col) {
  noteWrite(dst, area.x0 == 0 && area.y0 == 0 && area.x1 == dst.w && area.y1 == dst.h);
  Cmd c;
  c.kind = Kind::fill;
  c.dst = &dst;
  setClipOf(c, area);
  setColorOf(c, col);
  list().cmds.push_back(c);
}

void listFillRect(ImageData& dst, const IntRect& clip, const SDL_FRect& r, Color col) {
  noteWrite(dst, false);
  Cmd c;
  c.kind = Kind::fillRect;
  c.dst = &dst;
  setClipOf(c, clip);
  c.rect[0] = r.x;
  c.rect[1] = r.y;
  c.rect[2] = r.w;
  c.rect[3] = r.h;
  setColorOf(c, col);
  list().cmds.push_back(c);
}

}  // namespace qm::engine::detail
