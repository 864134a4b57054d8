/*
 * Maps each picture's pixel store to the record of its source, and turns draws of mapped pictures
 * into entries on the list behind spriteNotes. Registering must come before drawing, since a
 * picture without a record is passed over. Each entry copies its record, so the list outlives a
 * cleared registry.
 */
#include "internal/desk/kit/spritereg.h"

#include <algorithm>
#include <tuple>

#include "internal/desk/kit/frame.h"

namespace qm::desk {

namespace {

struct regEntry {
  spriteSrc src;
  Image keep;  // holds the pixel store, so its key is never reused
};

std::map<imageKey, regEntry>& spriteReg() {
  static std::map<imageKey, regEntry> m;
  return m;
}

// A null note keeps the Note the hook gave, while an empty one overwrites it.
void store(const Image& img, std::string_view path, const std::string* note) {
  if (!img || !spriteSourceFn) return;
  spriteSrc s = spriteSourceFn(path);
  s.W = img.width();
  s.H = img.height();
  if (note) s.Note = *note;
  s.Img = Image();
  spriteReg()[imageKey::of(img)] = {std::move(s), img};
}

// Notes are kept only for pictures drawn into the noted view (or a part of it).
bool noting(const Image& dst) {
  if (!spriteNotes || !spriteView) return false;
  auto d = dst.bounds();
  if (d.empty()) return true;
  auto v = spriteView.bounds();
  return dst.data() == spriteView.data() && d.x0 >= v.x0 && d.y0 >= v.y0 && d.x1 <= v.x1 && d.y1 <= v.y1;
}

}  // namespace

// The pointer leads into the map, so clearSpriteRegistry leaves it dangling.
const spriteSrc* spriteRecord(const Image& img) {
  auto it = spriteReg().find(imageKey::of(img));
  return it == spriteReg().end() ? nullptr : &it->second.src;
}

void regSprite(const Image& img, std::string_view path) { store(img, path, nullptr); }

void regSpriteBaked(const Image& img, std::string_view path, std::string_view note) {
  std::string n(note);
  store(img, path, &n);
}

void spriteNote(const Image& dst, const Image& img, const engine::DrawImageOptions& op) {
  if (!img || !noting(dst)) return;
  const spriteSrc* rec = spriteRecord(img);
  if (!rec) return;
  double k = uk > 0 ? uk : 1;
  double xs[4], ys[4];
  const double w = img.width(), h = img.height();
  const double cx[4] = {0, w, 0, w}, cy[4] = {0, 0, h, h};
  // A turn or flip can make any corner the outermost, so all four are mapped. With uk 2, a 20 × 10
  // picture scaled by 2, then moved to (30, 40), spans 30–70 by 40–60 and is noted at (15, 20),
  // sized 20 × 10.
  for (int i = 0; i < 4; i++) std::tie(xs[i], ys[i]) = op.geoM.apply(cx[i], cy[i]);
  auto [x0, x1] = std::minmax_element(xs, xs + 4);
  auto [y0, y1] = std::minmax_element(ys, ys + 4);
  spriteNoted n{*rec, *x0 / k, *y0 / k, (*x1 - *x0) / k, (*y1 - *y0) / k};
  n.src.Img = img;
  spriteNotes->push_back(std::move(n));
}

void spriteNoteRect(const Image& dst, const Image& img, double x0, double y0, double x1, double y1) {
  if (!img || !noting(dst)) return;
  const spriteSrc* rec = spriteRecord(img);
  if (!rec) return;
  // These corners are logical already, so uk plays no part.
  spriteNoted n{*rec, x0, y0, x1 - x0, y1 - y0};
  n.src.Img = img;
  spriteNotes->push_back(std::move(n));
}

void clearSpriteRegistry() { spriteReg().clear(); }

}  // namespace qm::desk
