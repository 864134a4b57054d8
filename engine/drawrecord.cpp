// Draw recordings (drawrecord.h): the draws of a stretch kept as they reached
// the engine's one path to the renderer, with the pictures they read, and
// sent down that path again.
#include "engine/drawrecord.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/sdl_internal.h"

namespace qm::engine::detail {

struct Recording {
  enum class Kind : uint8_t { geometry, fill, fillRect };
  struct Cmd {
    Kind kind = Kind::geometry;
    SDL_Texture* tex = nullptr;
    IntRect clip;
    uint32_t v0 = 0, nv = 0, i0 = 0, ni = 0;
    SDL_BlendMode bm = SDL_BLENDMODE_NONE;
    bool quads = false;
    SDL_ScaleMode scale = SDL_ScaleModeNearest;
    SDL_FRect rect{0, 0, 0, 0};
    Color col{0, 0, 0, 0};
  };
  // A picture the draws read, held so that its textures stay, in the version read.
  struct Source {
    std::shared_ptr<ImageData> d;
    uint64_t version = 0;
  };
  std::shared_ptr<ImageData> dst;
  IntRect bounds;
  uint32_t gen = 0;
  bool software = false, skip = false;
  std::vector<Source> sources;
  std::unordered_map<const ImageData*, size_t> sourceAt;
  std::vector<Cmd> cmds;
  std::vector<SDL_Vertex> verts;
  std::vector<int> idx;
  bool open = false, ok = false;

  void reset() {
    dst.reset();
    sources.clear();
    sourceAt.clear();
    cmds.clear();
    verts.clear();
    idx.clear();
    open = ok = false;
  }
  // The entry of a picture read, or null.
  Source* sourceOf(const ImageData* d) {
    const auto it = sourceAt.find(d);
    return it == sourceAt.end() ? nullptr : &sources[it->second];
  }
};

namespace {

bool recordingsOn = true;  // test hook
int64_t replays = 0;

Recording* active() {
  Recording* r = recording;
  return r && r->ok ? r : nullptr;
}

// Whether a draw into d can be kept: d is the recording's target.
bool intoTarget(Recording& r, const ImageData& d) {
  if (&d == r.dst.get()) return true;
  r.ok = false;
  return false;
}

Filter filterOf(SDL_ScaleMode m) { return m == SDL_ScaleModeNearest ? Filter::nearest : Filter::linear; }

}  // namespace

void recordBreak() {
  if (Recording* r = recording) r->ok = false;
}

void recordSource(const std::shared_ptr<ImageData>& d) {
  Recording* r = active();
  if (!r || !d) return;
  auto& s = state();
  // The recording's own target, or a picture the frame being listed draws
  // into (its version is not yet its pixels'): not a picture it can hold.
  if (d.get() == r->dst.get() || (s.listActive && d->writtenIn == s.listSerial)) {
    r->ok = false;
    return;
  }
  if (Recording::Source* had = r->sourceOf(d.get())) {
    if (had->version != d->version) r->ok = false;  // changed during the stretch
    return;
  }
  r->sourceAt.emplace(d.get(), r->sources.size());
  r->sources.push_back({d, d->version});
}

void recordGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                    const int* idx, int ni, SDL_BlendMode bm, bool quads) {
  Recording* r = active();
  if (!r || !intoTarget(*r, dst)) return;
  SDL_ScaleMode scale = SDL_ScaleModeNearest;
  if (tex) {
    // Only a texture of a picture the recording holds, in the version it holds.
    const ImageData* from = ownerOf(tex);
    const Recording::Source* src = from ? r->sourceOf(from) : nullptr;
    if (!src || src->version != from->version) {
      r->ok = false;
      return;
    }
    const auto t = std::find_if(from->tiles.begin(), from->tiles.end(), [&](const Tile& k) { return k.tex == tex; });
    if (t == from->tiles.end()) {
      r->ok = false;
      return;
    }
    scale = t->scale;
  }
  const uint32_t base = uint32_t(r->verts.size());
  r->verts.insert(r->verts.end(), v, v + nv);
  if (quads && !r->cmds.empty()) {
    // More quads of the last draw's kind: one call, as the frame list makes it.
    Recording::Cmd& last = r->cmds.back();
    if (last.kind == Recording::Kind::geometry && last.quads && last.tex == tex && last.bm == bm &&
        last.scale == scale && last.clip == clip) {
      const int shift = int(base - last.v0);
      for (int i = 0; i < ni; i++) r->idx.push_back(idx[i] + shift);
      last.nv += uint32_t(nv);
      last.ni += uint32_t(ni);
      return;
    }
  }
  Recording::Cmd c;
  c.tex = tex;
  c.clip = clip;
  c.v0 = base;
  c.nv = uint32_t(nv);
  c.i0 = uint32_t(r->idx.size());
  c.ni = uint32_t(ni);
  c.bm = bm;
  c.quads = quads;
  c.scale = scale;
  r->idx.insert(r->idx.end(), idx, idx + ni);
  r->cmds.push_back(c);
}

namespace {

void recordFilled(ImageData& dst, Recording::Kind kind, const IntRect& clip, const SDL_FRect& rect, Color c) {
  Recording* r = active();
  if (!r || !intoTarget(*r, dst)) return;
  Recording::Cmd k;
  k.kind = kind;
  k.clip = clip;
  k.rect = rect;
  k.col = c;
  r->cmds.push_back(k);
}

}  // namespace

void recordFill(ImageData& dst, const IntRect& area, Color c) {
  recordFilled(dst, Recording::Kind::fill, area, SDL_FRect{0, 0, 0, 0}, c);
}

void recordFillRect(ImageData& dst, const IntRect& clip, const SDL_FRect& rect, Color c) {
  recordFilled(dst, Recording::Kind::fillRect, clip, rect, c);
}

}  // namespace qm::engine::detail

namespace qm::engine {

DrawRecording::DrawRecording() = default;

DrawRecording::~DrawRecording() {
  if (r_ && detail::recording == r_.get()) detail::recording = nullptr;
}

void DrawRecording::clear() {
  if (!r_) return;
  if (detail::recording == r_.get()) detail::recording = nullptr;
  r_->reset();
}

bool DrawRecording::start(const Image& dst) {
  auto& s = detail::state();
  if (!r_) r_ = std::make_unique<detail::Recording>();
  if (detail::recording == r_.get()) detail::recording = nullptr;
  r_->reset();
  // Another is being made, or they are off: this one stays empty.
  if (detail::recording || !detail::recordingsOn || !dst.data() || !dst.data()->alive()) return false;
  r_->dst = dst.data();
  r_->bounds = dst.bounds();
  r_->gen = s.gen;
  r_->software = s.software;
  r_->skip = s.skipGeometry;
  r_->open = r_->ok = true;
  detail::recording = r_.get();
  return true;
}

bool DrawRecording::stop() {
  if (!r_ || !r_->open) return false;
  r_->open = false;
  if (detail::recording == r_.get()) detail::recording = nullptr;
  // The pictures read stay as they were read (a picture drawn into during the
  // stretch after it was read).
  for (const auto& src : r_->sources)
    if (src.d->version != src.version) r_->ok = false;
  if (!r_->ok) r_->reset();
  return r_->ok;
}

bool DrawRecording::usable(const Image& dst) const {
  const auto& s = detail::state();
  if (!detail::recordingsOn || !r_ || !r_->ok || r_->open || !dst.data() || dst.data() != r_->dst ||
      !(dst.bounds() == r_->bounds) || !dst.data()->alive() || r_->gen != s.gen || r_->software != s.software ||
      r_->skip != s.skipGeometry)
    return false;
  for (const auto& src : r_->sources) {
    if (!src.d->alive() || src.d->version != src.version) return false;
    // A picture the frame being listed draws into: its version is not yet its pixels'.
    if (s.listActive && src.d->writtenIn == s.listSerial) return false;
  }
  return true;
}

bool DrawRecording::replay(const Image& dst) {
  if (!usable(dst)) return false;
  detail::replays++;
  // Replayed inside another recording: that one holds these pictures too.
  if (detail::recording)
    for (const auto& src : r_->sources) detail::recordSource(src.d);
  ImageData& d = *r_->dst;
  for (const auto& c : r_->cmds) {
    switch (c.kind) {
      case detail::Recording::Kind::fill:
        if (detail::recording) detail::recordFill(d, c.clip, c.col);
        detail::fillArea(d, c.clip, c.col);
        break;
      case detail::Recording::Kind::fillRect:
        if (detail::recording) detail::recordFillRect(d, c.clip, c.rect, c.col);
        detail::fillRectArea(d, c.clip, c.rect, c.col);
        break;
      case detail::Recording::Kind::geometry:
        if (ImageData* from = detail::ownerOf(c.tex)) {
          for (auto& t : from->tiles)
            if (t.tex == c.tex) detail::setTileScale(t, detail::filterOf(c.scale));
        }
        detail::submitGeometry(d, c.clip, c.tex, r_->verts.data() + c.v0, int(c.nv), r_->idx.data() + c.i0,
                               int(c.ni), c.bm, c.quads);
        break;
    }
  }
  return true;
}

}  // namespace qm::engine

namespace qm::engine::testing {
void setDrawRecordings(bool on) { detail::recordingsOn = on; }
std::int64_t drawRecordingReplays() { return detail::replays; }
}  // namespace qm::engine::testing
