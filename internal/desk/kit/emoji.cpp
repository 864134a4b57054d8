/*
 * Cuts text into plain runs and emoji pieces, then measures and draws those pieces as pictures
 * within a line. splitEmoji fills each piece with a name, a stem or both, and with its size entry;
 * the width, height and drawing functions work from these pieces. They share picOf, which chooses
 * the picture of the moment, and pieceBox, which turns a size entry into pixels. Uploaded
 * pictures, overrides and sizes come from the emoji_net store, while built-in pictures come from
 * embedded art through two tables kept here.
 */
#include "internal/desk/kit/emoji.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/embed.h"
#include "engine/text.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/utf8.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace qm::desk {

namespace {

constexpr char32_t kOpen = 0xE000;
constexpr char32_t kClose = 0xE001;
constexpr char32_t kVS16 = 0xFE0F;
constexpr char32_t kFirstEmoji = 0x203C;
// Counted in code points, not bytes, because splitEmoji looks for the closing mark in decoded
// text.
constexpr size_t kMaxName = 25;

// Code point → picture stem of the built-in set, built once from the files
// under "emoji/" of the embedded art. The table is empty until the pictures
// are added to the art; nothing else changes when they arrive.
std::once_flag builtinOnce;
// Read without a lock, so a lookup must come after loadBuiltinIndex, as in splitEmoji and stemOf.
std::unordered_map<char32_t, std::string> builtinStem;

void loadBuiltinIndex() {
  std::call_once(builtinOnce, [] {
    for (const std::string& name : embed::assets().list("emoji")) {
      if (!name.ends_with(".png")) continue;
      std::string stem = name.substr(0, name.size() - 4);
      // The table is keyed by one code point, so a stem with a hyphen has no key here.
      if (stem.empty() || stem.find('-') != std::string::npos) continue;
      uint32_t v = 0;
      auto [p, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), v, 16);
      // The whole stem must be hexadecimal: "1f44d" gives 0x1F44D, while "1f44d_x" stops at the
      // underscore and is skipped.
      if (ec != std::errc() || p != stem.data() + stem.size()) continue;
      builtinStem.emplace(static_cast<char32_t>(v), stem);
    }
  });
}

bool hasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Built-in pictures, decoded on first use; a failure is cached as a null image.
std::unordered_map<std::string, engine::Image> builtinPics;

// The returned pointer stays good because entries are never erased and a rehash does not move
// them. The map has no lock, so calls must not overlap across threads.
const engine::Image* builtinPic(const std::string& stem) {
  auto it = builtinPics.find(stem);
  if (it == builtinPics.end()) {
    engine::Image img;
    if (auto bytes = embed::assets().open("emoji/" + stem + ".png")) {
      if (auto d = engine::Image::decode(*bytes)) img = *d;
    }
    it = builtinPics.emplace(stem, img).first;
  }
  return it->second ? &it->second : nullptr;
}

int64_t nowUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The picture of a piece at this moment: for a "res:" name the resource
// picture the hook gives (never a download); for another name its uploaded
// picture, the built-in one standing in for an overridden emoji until it
// comes; else the built-in one.
engine::Image picOf(const richPiece& p) {
  constexpr std::string_view res = "res:";
  // Tested before customPic, which would queue a download for the name.
  if (p.custom.starts_with(res)) {
    if (!resPicHook) return engine::Image();
    auto pic = resPicHook(std::string_view(p.custom).substr(res.size()));
    return pic && !pic->frames.empty() ? pic->frames.front() : engine::Image();
  }
  if (!p.custom.empty()) {
    if (const emojiPic* pic = customPic(p.custom)) return pic->frame(nowUnixMs());
    if (p.stem.empty()) return engine::Image();
  }
  if (!p.stem.empty()) {
    const engine::Image* img = builtinPic(p.stem);
    return img ? *img : engine::Image();
  }
  return engine::Image();
}

// A source-sized picture gets a square box of its longer side: 40 × 20 gives 40 × 40, and 200 × 50
// gives 96 × 96. While the picture is missing the box is (0, 0), so the piece is laid out
// font-sized and the line may change when the picture arrives.
std::pair<double, double> pieceBox(const richPiece& p) {
  if (p.sz.w > 0 && p.sz.h > 0) return {static_cast<double>(p.sz.w), static_cast<double>(p.sz.h)};
  if (p.sz.source) {
    if (const engine::Image img = picOf(p)) {
      double side = std::min<double>(96, std::max(img.width(), img.height()));
      return {side, side};
    }
  }
  return {0, 0};
}

}  // namespace

std::vector<richPiece> splitEmoji(std::string_view s) {
  if (!hasHighBytes(s)) return {};
  loadBuiltinIndex();
  std::vector<char32_t> cps = utf8::decode(s);
  std::vector<richPiece> out;
  bool any = false;
  size_t runStart = 0;
  auto closeRun = [&](size_t end) {
    if (end > runStart) {
      richPiece t;
      t.text = utf8::encode(cps, runStart, end);
      out.push_back(std::move(t));
    }
  };
  for (size_t i = 0; i < cps.size();) {
    char32_t c = cps[i];
    if (c == kOpen) {
      size_t j = 0;
      for (size_t k = i + 1; k <= i + kMaxName + 1 && k < cps.size(); ++k) {
        if (cps[k] == kClose) {
          j = k;
          break;
        }
      }
      // Fails both for no closing mark (j is still 0) and for an empty name (j is i + 1). The
      // opening mark then stays in the current text run.
      if (j > i + 1) {
        closeRun(i);
        richPiece e;
        e.custom = utf8::encode(cps, i + 1, j);
        e.sz = sizeOfEmoji(e.custom);
        out.push_back(std::move(e));
        any = true;
        i = j + 1;
        runStart = i;
        continue;
      }
      ++i;
      continue;
    }
    if (c < kFirstEmoji) {
      ++i;
      continue;
    }
    auto it = builtinStem.find(c);
    if (it == builtinStem.end()) {
      ++i;
      continue;
    }
    closeRun(i);
    richPiece e;
    e.stem = it->second;
    if (auto o = overrideOf(c)) e.custom = std::move(*o);
    // The size goes by the built-in stem even when an override has set custom.
    e.sz = sizeOfEmoji("s:" + e.stem);
    out.push_back(std::move(e));
    any = true;
    ++i;
    // The variation selector belongs to the emoji just cut; left in place, it would begin the next
    // text run.
    if (i < cps.size() && cps[i] == kVS16) ++i;
    runStart = i;
  }
  if (!any) return {};
  closeRun(cps.size());
  return out;
}

double rawWidth(std::string_view s, double size) {
  if (s.empty()) return 0;
  return textFace(size).advance(s);
}

// At size 20 the threshold is 24: a source box of 24 advances 24, one of 40 advances 44, and an
// explicit box 10 wide advances 14.
double pieceAdvance(const richPiece& p, double size) {
  double bw = pieceBox(p).first;
  if (bw > 0 && (p.sz.w > 0 || bw > 1.2 * size)) return bw + 4;
  return 1.2 * size;
}

double richWidth(const std::vector<richPiece>& pieces, double size) {
  double w = 0;
  for (const richPiece& p : pieces) w += p.text.empty() ? pieceAdvance(p, size) : rawWidth(p.text, size);
  return w;
}

void drawEmojiPic(engine::Image& dst, const richPiece& p, double x, double y, double size) {
  const engine::Image img = picOf(p);
  if (!img) return;
  double bw = img.width(), bh = img.height();
  if (bw <= 0 || bh <= 0) return;
  auto [dw, dh] = pieceBox(p);
  // These three cases must agree with pieceAdvance, or pictures would drift from the measured
  // width. An explicit box scales each axis by itself, so it can stretch the picture; the other
  // two keep its proportions.
  double sx, sy, adv;
  if (p.sz.w > 0 && dw > 0) {
    sx = dw / bw;
    sy = dh / bh;
    adv = dw + 4;
  } else if (dw > 1.2 * size) {
    sx = sy = dw / std::max(bw, bh);
    adv = dw + 4;
  } else {
    sx = sy = 1.1 * size / std::max(bw, bh);
    adv = 1.2 * size;
  }
  engine::DrawImageOptions op;
  op.geoM.scale(sx, sy);
  op.geoM.translate(x + (adv - bw * sx) / 2, y + 0.62 * size - bh * sy / 2);
  op.filter = engine::Filter::linear;
  drawImg(dst, img, &op);
}

double lineHeight(std::string_view line, double size) {
  double h = size + 5;
  for (const richPiece& p : splitEmoji(line)) {
    if (!p.text.empty()) continue;
    double bh = pieceBox(p).second;
    // An explicit box 16 high at size 20 asks for 20 and leaves the line at 25; one 40 high raises
    // it to 44.
    if (bh > 0 && (p.sz.w > 0 || bh > 1.2 * size)) h = std::max(h, bh + 4);
  }
  return h;
}

std::string plainEmoji(std::string_view s) {
  static constexpr std::string_view open = "\xEE\x80\x80", close = "\xEE\x80\x81";
  if (s.find(open) == std::string_view::npos) return std::string(s);
  // Every mark becomes ":", paired or not, so that no private-use character
  // reaches the clipboard.
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    if (s.starts_with(open) || s.starts_with(close)) {
      out += ':';
      // Both marks take three bytes in UTF-8, so one length serves for either.
      s.remove_prefix(open.size());
      continue;
    }
    out += s.front();
    s.remove_prefix(1);
  }
  return out;
}

std::optional<std::string> stemOf(std::string_view u) {
  loadBuiltinIndex();
  for (char32_t c : utf8::decode(u)) {
    if (c == 0xFE0F) continue;
    auto it = builtinStem.find(c);
    if (it == builtinStem.end()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

engine::Image pieceImage(const richPiece& p) { return picOf(p); }

}  // namespace qm::desk
