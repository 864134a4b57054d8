/*
 * Finds the look of a named widget in a given state and paints it. A lookup goes through skinLook,
 * which asks the active store once per name, state and view and then answers from a cache;
 * pictures and fonts named by a look are loaded from disk and cached as well. The lookups first
 * compare the store and its revision with the ones the caches belong to, so a changed skin empties
 * them before anything stale is returned. drawSkinState paints a look in layers, and skinBox,
 * skinButton and skinPlate combine lookup and painting, reporting false when the skin has no such
 * look. The built-in looks at the end are written in the same State form, with colours as strings.
 */
#include "internal/desk/kit/skin.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "engine/text.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"

namespace qm::desk {

namespace fs = std::filesystem;

namespace {

// ok is false when the store had no look for the key; that answer is kept too, so a missing name
// costs one Resolve per revision.
struct skinAnswer {
  skin::State st;
  bool ok = false;
};
// at is the file's write time when img was read. img is empty when the file could not be read or
// decoded.
struct skinPic {
  Image img;
  fs::file_time_type at;
};

// Answers by "name\x1fstate\x1fmobile", negative ones too, for the store and
// revision they were asked of.
std::unordered_map<std::string, skinAnswer> skinCache;
// Keyed by the resolved path rather than the name in the skin, so two names that lead to one file
// share an entry.
std::unordered_map<std::string, skinPic> skinPics;
// Also by resolved path. A null entry marks a font that failed to load.
std::unordered_map<std::string, std::shared_ptr<engine::FontSource>> skinFonts;
int skinCacheRev = 0;
// A newly installed store may start at the old one's revision: its identity
// belongs to the caches' key too (weak, so a new store at a freed one's
// address is not taken for it).
std::weak_ptr<skin::Store> skinCacheStore;
std::string keyBuf;  // reused, so that a cached lookup does not allocate

// Fully transparent: the fallback for an unreadable colour where nothing should be drawn, since
// the fill and stroke helpers return at alpha 0.
constexpr RGBA kClear{0, 0, 0, 0};

// Empties every cache of skin answers, pictures and fonts when the active
// store or its revision is not the one they were made for.
void syncRev() {
  // Callers must have checked that activeSkin is set, because it is dereferenced here.
  int rev = activeSkin->Rev();
  // Both parts must match. Before the first lookup the weak pointer is empty, so lock() gives
  // null, which differs from the set store and leads to the clearing below.
  if (rev == skinCacheRev && skinCacheStore.lock() == activeSkin) return;
  skinCache.clear();
  skinPics.clear();
  skinFonts.clear();
  dropFaces();
  skinCacheStore = activeSkin;
  skinCacheRev = rev;
}

// Nothing when the file cannot be opened or reading breaks off; an empty file gives an empty
// vector, not a failure.
std::optional<std::vector<unsigned char>> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A fill that is never turned into iron: a skin's colour is drawn as given,
// even when it equals the panel colour that fillRect makes metal.
void flatFill(Image& dst, double x, double y, double w, double h, RGBA c) {
  if (c.a == 0) return;
  // Edges are rounded, not the size, as in fillRect, so stacked bands share their borders. Unlike
  // fillRect this also rounds at uk 1, where a band from 0.5 to 1.5 fills device rows 1 to 2.
  fillNative(dst, std::round(uk * x), std::round(uk * y), std::round(uk * (x + w)), std::round(uk * (y + h)), c);
}

// The outline lies wholly inside r. Its thickness is rounded to device pixels but is at least 1: t
// = 1 at uk 1.25 gives 1, and t = 0.25 gives 1 as well.
void flatStroke(Image& dst, rect r, double t, RGBA c) {
  if (c.a == 0) return;
  double x0 = std::round(uk * r.x), y0 = std::round(uk * r.y);
  double x1 = std::round(uk * (r.x + r.w)), y1 = std::round(uk * (r.y + r.h));
  double tp = std::max(1.0, std::round(uk * t));
  fillNative(dst, x0, y0, x1, y0 + tp, c);
  fillNative(dst, x0, y1 - tp, x1, y1, c);
  fillNative(dst, x0, y0, x0 + tp, y1, c);
  fillNative(dst, x1 - tp, y0, x1, y1, c);
}

void stretch(Image& dst, const Image& img, double x, double y, double w, double h) {
  // Callers rely on this guard: a box smaller than its corner pictures yields negative sizes, and
  // a missing slot yields an empty picture. Both draw nothing here.
  if (!img || w <= 0 || h <= 0 || img.width() <= 0 || img.height() <= 0) return;
  engine::DrawImageOptions op;
  op.geoM.scale(w / img.width(), h / img.height());
  op.geoM.translate(x, y);
  drawImg(dst, img, &op);
}

}  // namespace

// Problems are logged but do not stop the change: whatever store came back becomes the active one.
// The caches are not touched here; the next lookup notices the new store in syncRev.
void installSkins(const std::string& dir, const std::string& activeName) {
  skin::Loaded l = skin::Load(dir, activeName);
  for (const std::string& p : l.problems) kitLog(p);
  activeSkin = std::move(l.store);
}

// Returns a copy, so the caller's state outlives a later clearing of the cache. The shared key
// buffer and maps have no lock, so calls must not overlap on several threads.
std::pair<skin::State, bool> skinLook(std::string_view name, std::string_view state) {
  if (!activeSkin) return {skin::State{}, false};
  syncRev();
  keyBuf.assign(name);
  // The separator keeps the parts apart: without it "a" with "bc" and "ab" with "c" would be the
  // same key.
  keyBuf += '\x1f';
  keyBuf.append(state);
  keyBuf += skinMobileView ? "\x1fm" : "\x1f-";
  if (auto it = skinCache.find(keyBuf); it != skinCache.end()) return {it->second.st, it->second.ok};
  auto [st, ok] = activeSkin->Resolve(name, state, skinMobileView);
  skinCache.emplace(keyBuf, skinAnswer{st, ok});
  return {std::move(st), ok};
}

// Starts from the built-in normal look and combines it with the skin's own when there is one. A
// name the built-in skin does not know starts from an empty state.
skin::State skinMarkLook(std::string_view name, rect) {
  skin::State base = skinBuiltin(name, "normal").first;
  auto [st, ok] = skinLook(name, "normal");
  return ok ? base.Over(st) : base;
}

Image skinImage(std::string_view file) {
  if (!activeSkin || file.empty()) return {};
  syncRev();
  std::string path = activeSkin->ImagePath(file, skinMobileView);
  if (path.empty()) return {};
  std::error_code ec;
  // The write time is asked on each call, even for a cached picture, so an edited file shows up
  // without a new store revision. If the time cannot be read, the result is an empty picture.
  fs::file_time_type at = fs::last_write_time(path, ec);
  if (ec) return {};
  if (auto it = skinPics.find(path); it != skinPics.end() && it->second.at == at) return it->second.img;
  Image img;
  if (auto bytes = readAll(path)) {
    if (auto d = Image::decode(*bytes)) img = std::move(*d);
  }
  // A broken file is cached too, and read again only after it changes.
  skinPics[path] = skinPic{img, at};
  return img;
}

// Unlike pictures, fonts are not checked for a newer file: an entry stays until syncRev empties
// the cache.
std::shared_ptr<engine::FontSource> skinFont(std::string_view file) {
  if (!activeSkin || file.empty()) return nullptr;
  syncRev();
  std::string path = activeSkin->ImagePath(file, skinMobileView);
  if (path.empty()) return nullptr;
  if (auto it = skinFonts.find(path); it != skinFonts.end()) return it->second;
  // The font reads its bytes for as long as it lives: one holder keeps both.
  struct holder {
    std::vector<unsigned char> bytes;
    std::shared_ptr<engine::FontSource> src;
  };
  std::shared_ptr<engine::FontSource> font;
  if (auto bytes = readAll(path)) {
    auto h = std::make_shared<holder>();
    h->bytes = std::move(*bytes);
    // The bytes are moved into the holder before the font is made from them, because the font
    // keeps reading that buffer; it must not be changed or moved afterwards.
    if (auto f = engine::FontSource::fromBytes(h->bytes)) {
      h->src = *f;
      h->src->setFallback(fallbackFont());
      // The aliasing constructor gives a pointer to the font that owns the holder. As members are
      // destroyed in reverse order, src lets go of the font before the bytes go.
      font = std::shared_ptr<engine::FontSource>(h, h->src.get());
    }
  }
  // A null result is stored as well, so a broken font file is not read again on each call.
  skinFonts[path] = font;
  return font;
}

std::shared_ptr<engine::FontSource> skinGlobalFont() {
  auto [st, ok] = skinLook("ui.text", "normal");
  if (!ok || st.Font.empty()) return nullptr;
  return skinFont(st.Font);
}

// Runs f with the named font as the label font. Without a usable font f still runs, under whatever
// label font is already set, so nested calls keep the outer one.
void withLabelFont(std::string_view file, const std::function<void()>& f) {
  std::shared_ptr<engine::FontSource> font = skinFont(file);
  if (!font) {
    f();
    return;
  }
  // The old font is copied into keep before the new one is assigned, and put back by the
  // destructor, also when f throws.
  struct restore {
    std::shared_ptr<engine::FontSource> saved;
    ~restore() { skinLabelFont = std::move(saved); }
  } keep{skinLabelFont};
  skinLabelFont = std::move(font);
  f();
}

// The fallback covers an empty string and one that does not parse, so callers need no error path
// for a badly written colour.
RGBA skinColor(std::string_view s, RGBA fallback) {
  if (s.empty()) return fallback;
  auto c = skin::ParseColor(s);
  if (!c) return fallback;
  return {c->r, c->g, c->b, c->a};
}

// ---- drawing a look ----

bool skinBox(Image& dst, rect r, std::string_view name, std::string_view state) {
  // On false nothing has been drawn, which leaves the caller free to paint its own look.
  auto [st, ok] = skinLook(name, state);
  if (!ok) return false;
  drawSkinState(dst, r, st);
  return true;
}

void drawSkinState(Image& dst, rect r, const skin::State& st) {
  // Written as a negated test so that a NaN size is refused too.
  if (!(r.w >= 1 && r.h >= 1)) return;
  if (st.Shadow > 0) {
    // Rings fading outwards, the whole shadow 2 px low.
    int rings = static_cast<int>(std::ceil(st.Shadow));
    for (int i = 1; i <= rings; ++i) {
      // The alpha falls evenly from 60 at the innermost ring. Shadow 9 gives 60 at ring 1 and 6 at
      // ring 9; Shadow 2.5 gives three rings of 60, 36 and 12.
      double a = std::max(0.0, (st.Shadow - i + 1) / st.Shadow * 60);
      strokeRectPlain(dst, r.x - i, r.y - i + 2, r.w + 2 * i, r.h + 2 * i, {0, 0, 0, static_cast<uint8_t>(a)});
    }
  }
  Image pic;
  // One body is chosen: slots first, then the picture, then the fill. A picture that fails to load
  // falls through to the fill, so a skin can name both; with slots present the single picture is
  // not tried.
  if (st.Slots && !st.Slots->empty()) {
    drawSkinSlots(dst, r, st);
  } else if (!st.Image.empty() && (pic = skinImage(st.Image))) {
    drawSkinPicture(dst, r, pic, st);
  } else if (!st.Fill.empty()) {
    drawSkinFill(dst, r, st);
  }
  // The engraving goes over the body and the border over both, so neither is hidden by a picture
  // or fill.
  drawSkinEngraving(dst, r, st);
  if (!st.Border.empty() && st.BorderW > 0) {
    RGBA c = skinColor(st.Border, colLine);
    if (st.Radius > 0) {
      strokeRounded(dst, r, st.Radius, st.BorderW, c);
    } else {
      flatStroke(dst, r, st.BorderW, c);
    }
  }
}

void drawSkinFill(Image& dst, rect r, const skin::State& st) {
  RGBA top = skinColor(st.Fill, kClear);
  if (st.Fill2.empty()) {
    if (st.Radius > 0) {
      fillRounded(dst, r, st.Radius, top);
    } else {
      flatFill(dst, r.x, r.y, r.w, r.h, top);
    }
    return;
  }
  RGBA bottom = skinColor(st.Fill2, top);
  // A radius beyond half the shorter side would make the two insets overlap and the band widths
  // negative.
  double rad = std::min(st.Radius, std::min(r.w, r.h) / 2);
  // The gradient takes about 64 bands at most, none thinner than one logical pixel apart from a
  // remainder at the end: height 30 gives 30 bands of 1, height 640 gives 64 of 10.
  double step = std::max(1.0, r.h / 64);
  auto lerp8 = [](uint8_t a, uint8_t b, double f) { return static_cast<uint8_t>(a + (b - a) * f + 0.5); };
  for (double y = 0; y < r.h; y += step) {
    double hh = std::min(step, r.h - y);
    // The colour is taken at the band's middle, so f stays strictly between 0 and 1 and lerp8
    // cannot leave the range of a byte.
    double f = (y + hh / 2) / r.h;
    RGBA c{lerp8(top.r, bottom.r, f), lerp8(top.g, bottom.g, f), lerp8(top.b, bottom.b, f), lerp8(top.a, bottom.a, f)};
    // d is the distance from the band's middle to the nearer end of the box. Within the radius,
    // the circle equation gives how far the band draws in: with rad 7, d = 0.5 insets by 7 -
    // sqrt(49 - 42.25), about 4.4, and from d = 7 on the inset is 0.
    double d = std::min(y + hh / 2, r.h - y - hh / 2);
    double inset = rad > d ? rad - std::sqrt(std::max(0.0, rad * rad - (rad - d) * (rad - d))) : 0;
    // The extra half pixel closes the seams between bands.
    flatFill(dst, r.x + inset, r.y + y, r.w - 2 * inset, hh + 0.5, c);
  }
}

void drawSkinPicture(Image& dst, rect r, const Image& img, const skin::State& st) {
  double iw = img.width(), ih = img.height();
  if (iw <= 0 || ih <= 0) return;
  if (st.Mode == "nine") {
    // Slice is left, top, right, bottom in picture pixels. Capping each at half the picture keeps
    // opposite borders from crossing.
    double l = std::min(st.Slice[0], iw / 2), t = std::min(st.Slice[1], ih / 2);
    double rr = std::min(st.Slice[2], iw / 2), b = std::min(st.Slice[3], ih / 2);
    // A target too narrow for both side columns shrinks them by one factor until they just fill
    // it: borders of 12 and 12 in a width of 18 become 9 and 9, leaving no middle column.
    if (r.w < l + rr && l + rr > 0) {
      double k = r.w / (l + rr);
      l *= k;
      rr *= k;
    }
    if (r.h < t + b && t + b > 0) {
      double k = r.h / (t + b);
      t *= k;
      b *= k;
    }
    const double sx[4] = {0, l, iw - rr, iw}, sy[4] = {0, t, ih - b, ih};
    const double tx[4] = {r.x, r.x + l, r.x + r.w - rr, r.x + r.w}, ty[4] = {r.y, r.y + t, r.y + r.h - b, r.y + r.h};
    // A picture may itself be a part of a larger one, so cells are counted from its own origin
    // instead of 0.
    engine::IntRect base = img.bounds();
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        double sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
        double tw = tx[col + 1] - tx[col], th = ty[row + 1] - ty[row];
        // With zero slices just the middle cell remains, which amounts to a plain stretch.
        if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) continue;
        engine::IntRect src{base.x0 + static_cast<int>(sx[col]), base.y0 + static_cast<int>(sy[row]),
                            base.x0 + static_cast<int>(sx[col + 1]), base.y0 + static_cast<int>(sy[row + 1])};
        // Cutting to whole pixels can empty a cell that passed the test above, such as one from 0
        // to 0.5.
        if (src.empty()) continue;
        stretch(dst, img.subImage(src), tx[col], ty[row], tw, th);
      }
    }
    return;
  }
  if (st.Mode == "tile") {
    // The clip is rounded outwards to whole pixels. Copies are drawn at their natural size from
    // the top left corner, and the last row and column are cut off by the clip. The size check at
    // the top also keeps these loops from standing still.
    Image clip = subImg(dst, {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                              static_cast<int>(std::ceil(r.x + r.w)), static_cast<int>(std::ceil(r.y + r.h))});
    for (double y = r.y; y < r.y + r.h; y += ih) {
      for (double x = r.x; x < r.x + r.w; x += iw) {
        engine::DrawImageOptions op;
        op.geoM.translate(x, y);
        drawImg(clip, img, &op);
      }
    }
    return;
  }
  // Any other Mode, an empty one included, stretches the picture over the box.
  stretch(dst, img, r.x, r.y, r.w, r.h);
}

void drawSkinSlots(Image& dst, rect r, const skin::State& st) {
  // The fill lies under the pieces and shows through where a slot is missing or transparent.
  if (!st.Fill.empty()) drawSkinFill(dst, r, st);
  auto slot = [&](const char* name) {
    if (!st.Slots) return Image();
    auto it = st.Slots->find(name);
    return it == st.Slots->end() ? Image() : skinImage(it->second);
  };
  Image tl = slot("corner.tl"), tr = slot("corner.tr"), bl = slot("corner.bl"), br = slot("corner.br");
  Image et = slot("edge.t"), eb = slot("edge.b"), el = slot("edge.l"), er = slot("edge.r"), center = slot("center");
  auto W = [](const Image& i) { return i ? static_cast<double>(i.width()) : 0.0; };
  auto H = [](const Image& i) { return i ? static_cast<double>(i.height()) : 0.0; };
  // Border thickness comes from the corner pictures alone, taking the larger of each pair. An edge
  // picture is stretched to that thickness, so on a side without corner pictures it has size 0 and
  // is skipped.
  double left = std::max(W(tl), W(bl)), right = std::max(W(tr), W(br));
  double top = std::max(H(tl), H(tr)), bottom = std::max(H(bl), H(br));
  double x = r.x, y = r.y, w = r.w, h = r.h;
  stretch(dst, center, x + left, y + top, w - left - right, h - top - bottom);
  stretch(dst, et, x + W(tl), y, w - W(tl) - W(tr), top);
  stretch(dst, eb, x + W(bl), y + h - bottom, w - W(bl) - W(br), bottom);
  stretch(dst, el, x, y + H(tl), left, h - H(tl) - H(bl));
  stretch(dst, er, x + w - right, y + H(tr), right, h - H(tr) - H(br));
  // Corners come last and keep their natural size, so they lie over the edges and centre if the
  // box is too small for them.
  stretch(dst, tl, x, y, W(tl), H(tl));
  stretch(dst, tr, x + w - W(tr), y, W(tr), H(tr));
  stretch(dst, bl, x, y + h - H(bl), W(bl), H(bl));
  stretch(dst, br, x + w - W(br), y + h - H(br), W(br), H(br));
}

void drawSkinEngraving(Image& dst, rect r, const skin::State& st) {
  if (st.Light.empty() && st.Shade.empty() && st.Inner.empty()) return;
  double rad = std::min(st.Radius, std::min(r.w, r.h) / 2);
  // The light and shade lines stop short of the rounded corners: radius 7 leaves 4.9 free at each
  // end, so a box 160 wide gets lines of 150.2.
  double side = std::max(2.0, 0.7 * rad);
  if (r.w > 2 * side + 2) {
    if (!st.Light.empty()) flatFill(dst, r.x + side, r.y + 1, r.w - 2 * side, 1, skinColor(st.Light, kClear));
    if (!st.Shade.empty()) flatFill(dst, r.x + side, r.y + r.h - 2, r.w - 2 * side, 1, skinColor(st.Shade, kClear));
  }
  if (st.Inner.empty()) return;
  double gap = st.InnerGap > 0 ? st.InnerGap : 4;
  // Leaves room for both rings and a little space inside them; with the default gap of 4 the box
  // must be more than 12 wide and high.
  if (!(r.w > 2 * gap + 4 && r.h > 2 * gap + 4)) return;
  RGBA light = skinColor(st.Inner, kClear);
  RGBA dark = light;
  // The outer ring is the same colour at 45 percent brightness: 200 becomes 90. If the colour does
  // not parse, both rings stay transparent and draw nothing.
  if (auto c = skin::ParseColor(st.Inner)) {
    dark = {static_cast<uint8_t>(c->r * 0.45), static_cast<uint8_t>(c->g * 0.45), static_cast<uint8_t>(c->b * 0.45),
            c->a};
  }
  auto ring = [&](double inset, RGBA c) {
    rect in{r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
    // The corner radius shrinks with the inset, which keeps the rings parallel to the outline;
    // once the inset reaches the radius the ring is square.
    if (rad > inset) {
      strokeRounded(dst, in, rad - inset, 1, c);
    } else {
      flatStroke(dst, in, 1, c);
    }
  };
  ring(gap, dark);
  ring(gap + 1, light);
}

// The path is already in device pixels, scaled by uk, so it must not be scaled again. The radius
// is capped at half the shorter side, and each corner is one quadratic curve with its control
// point on the box's corner.
engine::Path roundedPath(rect r, double rad) {
  double k = uk;
  float x = static_cast<float>(r.x * k), y = static_cast<float>(r.y * k);
  float x2 = static_cast<float>((r.x + r.w) * k), y2 = static_cast<float>((r.y + r.h) * k);
  float c = static_cast<float>(std::min(k * rad, std::min(r.w, r.h) * k / 2));
  engine::Path p;
  p.moveTo(x + c, y);
  p.lineTo(x2 - c, y);
  p.quadTo(x2, y, x2, y + c);
  p.lineTo(x2, y2 - c);
  p.quadTo(x2, y2, x2 - c, y2);
  p.lineTo(x + c, y2);
  p.quadTo(x, y2, x, y2 - c);
  p.lineTo(x, y + c);
  p.quadTo(x, y, x + c, y);
  p.close();
  return p;
}

void fillRounded(Image& dst, rect r, double rad, RGBA c) {
  if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
  engine::fillPath(dst, roundedPath(r, rad), c, true);
}

void strokeRounded(Image& dst, rect r, double rad, double w, RGBA c) {
  if (c.a == 0) return;
  // A stroke lies half on each side of its path, so the path moves in by w / 2 and its radius
  // shrinks by as much. Width 2 on radius 7 follows a path 1 inside with radius 6, and the outer
  // edge stays on r.
  rect in{r.x + w / 2, r.y + w / 2, r.w - w, r.h - w};
  if (in.w <= 0 || in.h <= 0) return;
  engine::StrokeOptions so;
  so.width = static_cast<float>(std::max(1.0, uk * w));
  engine::strokePath(dst, roundedPath(in, std::max(0.0, rad - w / 2)), so, c, true);
}

// ---- skin-aware pieces ----

std::string_view skinButtonState(rect r, bool enabled, bool selected) {
  auto [px, py] = pointer();
  bool over = r.has(px, py);
  // The order decides which state wins: disabled over the rest, pressed over selected, and
  // selected over hover, so a selected button does not change under a resting pointer.
  if (!enabled) return "disabled";
  if (over && inMouseDown(0)) return "pressed";
  if (selected) return "selected";
  if (over) return "hover";
  return "normal";
}

double capMid(double size) {
  if (size == 11) return 7;
  if (size == 12) return 7.5;
  if (size == 13) return 8;
  if (size == 14) return 10;
  if (size == 15) return 10.5;
  if (size == 16) return 11;
  return 0.68 * size;
}

skinHit skinButton(Image& dst, rect r, std::string_view label, bool enabled, std::string_view name, bool selected) {
  std::string_view state = skinButtonState(r, enabled, selected);
  auto [st, ok] = skinLook(name, state);
  // The empty result tells the caller that nothing was drawn and no click was looked for.
  if (!ok) return {};
  drawSkinState(dst, r, st);
  double size = st.TextSize > 0 ? st.TextSize : 16;
  RGBA c = skinColor(st.Text, colText);
  // A text colour named by the skin wins even on a disabled button; the dim one only replaces the
  // default.
  if (st.Text.empty() && !enabled) c = colDim;
  double dy = state == "pressed" ? 1 : 0;
  // Fitting and measuring happen inside the font scope together with the drawing; measured in
  // another font, the label would be off centre.
  withLabelFont(st.Font, [&] {
    auto [shown, fitted] = fitLabel(label, size, std::min(12.0, size), r.w);
    double left = r.x + (r.w - textWidth(shown, fitted)) / 2;
    double top = r.y + r.h / 2 - capMid(fitted) + dy;
    drawText(dst, shown, left, top, fitted, c);
  });
  // Called before enabled is tested, so it runs for a disabled button too; moved behind enabled in
  // the condition it would be skipped there.
  bool hit = clicked(r);
  if (enabled && hit) {
    if (soundHook) soundHook(1);
    return {true, true};
  }
  return {true, false};
}

bool skinPlate(Image& dst, rect r, bool enabled, bool over) {
  // Follows skinButtonState without a selected state, and the caller decides whether the pointer
  // counts as over.
  std::string_view state = !enabled                  ? "disabled"
                           : over && inMouseDown(0) ? "pressed"
                           : over                   ? "hover"
                                                    : "normal";
  return skinBox(dst, r, "ui.plate", state);
}

// ---- the built-in skin ----

std::string hexOf(rgb c) {
  RGBA v = rgba(c, 1);
  return skin::FormatColor(v.r, v.g, v.b, 255);
}

std::string colHex(RGBA c) { return skin::FormatColor(c.r, c.g, c.b, c.a); }

rgb washed(rgb c) { return mix(c, {112, 16, 12}, 120.0 / 255); }

// Turns a bronze's colours into strings, so a built-in look passes through the same parsing and
// drawing as one from a skin file.
skin::State bronzeState(texKind kind, RGBA textc) {
  bronzeLook l = bronzeOf(kind);
  skin::State s;
  s.Fill = hexOf(l.top);
  s.Fill2 = hexOf(l.bottom);
  s.Light = hexOf(l.hi);
  s.Shade = hexOf(l.lo);
  s.Inner = hexOf(l.in2);
  s.Text = colHex(textc);
  s.Border = "#14100a";
  s.BorderW = 1;
  s.Radius = 7;
  s.TextSize = 16;
  s.InnerGap = 4;
  return s;
}

namespace {

constexpr RGBA kMainText{255, 243, 207, 255};

skin::State buttonLook(std::string_view state) {
  if (state == "hover") return bronzeState(texBronzeHover, colText);
  if (state == "selected") return bronzeState(texBronzeSel, {246, 220, 138, 255});
  if (state == "pressed") return bronzeState(texBronzePress, colText);
  if (state == "disabled") return bronzeState(texBronzeOff, colDim);
  // An unknown state falls back to the normal look.
  return bronzeState(texBronze, colText);
}

skin::State mainLook(std::string_view state) {
  if (state == "hover") {
    skin::State s = bronzeState(texBronzeMainHover, colText);
    // The same colour as kMainText, written as a string.
    s.Text = "#fff3cf";
    return s;
  }
  if (state == "selected") return bronzeState(texBronzeMain, kMainText);
  if (state == "pressed") return bronzeState(texBronzePress, colText);
  if (state == "disabled") return bronzeState(texBronzeOff, colDim);
  return bronzeState(texBronzeMain, kMainText);
}

skin::State flat(std::string fill, std::string border) {
  skin::State s;
  s.Fill = std::move(fill);
  s.Border = std::move(border);
  s.BorderW = 1;
  return s;
}

}  // namespace

// The flag is false only for a name not listed here. An unknown state is no failure: it gets the
// normal look of its name.
std::pair<skin::State, bool> skinBuiltin(std::string_view name, std::string_view state) {
  skin::State s;
  if (name == "ui.text") {
    s.Text = colHex(colText);
    s.TextSize = 16;
  } else if (name == "ui.button") {
    s = buttonLook(state);
  } else if (name == "ui.button.main") {
    s = mainLook(state);
  } else if (name == "ui.button.warning") {
    s = buttonLook(state);
    // Only the two fill colours are tinted, from the bronze that matches the state; disabled and
    // pressed stay like the ordinary button.
    if (state != "disabled" && state != "pressed") {
      texKind k = state == "hover" ? texBronzeHover : state == "selected" ? texBronzeSel : texBronze;
      bronzeLook l = bronzeOf(k);
      s.Fill = hexOf(washed(l.top));
      s.Fill2 = hexOf(washed(l.bottom));
    }
  } else if (name == "ui.plate") {
    s = buttonLook(state);
    // A plate is a button look without a label, so its text settings are emptied.
    s.Text.clear();
    s.TextSize = 0;
  } else if (name == "ui.input") {
    s = flat(colHex(colBG), colHex(state == "focused" ? colGold : colLine));
    s.Text = colHex(colText);
    s.TextSize = 16;
  } else if (name == "ui.checkbox") {
    s = flat(colHex(colBG), colHex(state == "selected" ? colGold : colLine));
  } else if (name == "ui.select.list") {
    s = flat(colHex(colBG), colHex(colLine));
  } else if (name == "ui.tooltip") {
    s = flat("#14100a", colHex(colGold));
    s.Text = "#fff3cf";
    s.TextSize = 13;
  } else if (name == "ui.backdrop") {
    s.Fill = "#221d15";
    s.Fill2 = "#0d0b09";
  } else if (name == "ui.panel.window" || name == "ui.panel.popup") {
    s = flat("#201d18", "#a38a4a");
    s.Fill2 = "#13110e";
    s.Inner = "#3f341c";
    // With a gap of 3 the outer inner ring keeps a radius of 1, while the one at inset 4 has none
    // left and is drawn square.
    s.Radius = 4;
    s.Shadow = 9;
    s.InnerGap = 3;
  } else if (name == "ui.scrollbar.thumb") {
    s.Fill = colHex(colLine);
  } else if (name == "ui.scrollbar.track") {
    s.Fill = colHex(colPanel2);
  } else if (name == "game.fog") {
    s.Fill = "#0c0f1c";
    s.Fill2 = "#46516e";
    s.Shadow = 0.8;
  } else if (name == "game.ring.move") {
    s.Border = colHex(colRing);
  } else if (name == "game.ring.marker.other") {
    s.Border = colHex(colOrange);
  } else if (name == "game.ring.marker.friendly") {
    s.Border = colHex(colGreen);
  } else if (name == "game.marker.warning") {
    s.Fill = "#000000b0";
    s.Text = "#ff4030";
  } else {
    return {skin::State{}, false};
  }
  return {std::move(s), true};
}

}  // namespace qm::desk
