#include "internal/desk/map/spritestate.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/kit/spritereg.h"

namespace qm::desk {

namespace {

int64_t stripNow() {
  if (spriteClock) return spriteClock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool wholePositive(std::string_view s, int& out) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && out > 0;
}

double rateOf(std::string_view s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0 && std::isfinite(v) ? v : 8;
}

// The name under which a file is indexed, and its entry.
std::pair<std::string, animEntry> indexEntry(const std::string& file, const std::string& stem) {
  auto at = stem.rfind("_anim");
  if (at != std::string::npos && at > 0) {
    std::string_view after = std::string_view(stem).substr(at + 5);
    auto fps = after.find("_fps");
    int n = 0;
    if (wholePositive(after.substr(0, fps), n))
      return {stem.substr(0, at), animEntry{file, n, fps == std::string_view::npos ? 8 : rateOf(after.substr(fps + 4))}};
  }
  return {stem, animEntry{file, 1, 8}};
}

std::string noBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

}  // namespace

std::vector<std::string> variantSuffixes(int level, bool working, bool /*moving*/, int ritual) {
  std::string lv = fmt::format("_L{}", level), rt = fmt::format("_ritual{}", ritual);
  std::vector<std::string> out;
  if (level > 1 && ritual > 0) out.push_back(lv + rt);
  if (ritual > 0) out.push_back(rt);
  if (working) out.push_back(level > 1 ? lv + "_active" : "_active");
  if (level > 1) out.push_back(lv);
  if (working && level > 1) out.push_back("_active");
  return out;
}

const std::map<std::string, animEntry>& animIndex(Assets& a, const std::string& folder) {
  if (auto it = a.animDirs.find(folder); it != a.animDirs.end()) return it->second;
  std::map<std::string, animEntry> idx;
  std::vector<std::string> names = assetFS().list(folder);
  std::sort(names.begin(), names.end());
  for (const auto& file : names) {
    auto dot = file.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = file.substr(dot);
    if (ext != ".png" && ext != ".gif") continue;
    auto [key, e] = indexEntry(file, file.substr(0, dot));
    auto old = idx.find(key);
    // A strip wins over a plain picture of its name; otherwise the later name wins.
    if (old != idx.end() && old->second.frames >= 2 && e.frames < 2) continue;
    idx[key] = e;
  }
  return a.animDirs[folder] = std::move(idx);
}

const std::vector<Image>& frameCache(Assets& a, const Image& strip, int n) {
  auto& frames = a.strips[imageKey::of(strip)];
  if (static_cast<int>(frames.size()) == n) return frames;
  frames.clear();
  int w = strip.width() / n;
  auto b = strip.bounds();
  const spriteSrc* rec = spriteRecord(strip);
  for (int i = 0; i < n; i++) {
    Image f = strip.subImage({i * w, 0, (i + 1) * w, b.height()});
    if (rec && spriteSourceFn)
      regSpriteBaked(f, rec->Embedded, fmt::format("frame {} of {} of an animation strip", i + 1, n));
    frames.push_back(f);
  }
  return frames;
}

namespace {

// What is shown of a pick now: a strip's frame by the clock.
Image shownNow(const spritePick& p) {
  if (!p.frames) return p.still;
  auto shown = static_cast<int64_t>(std::floor(static_cast<double>(stripNow()) * p.fps / 1000));
  int n = static_cast<int>(p.frames->size());
  return (*p.frames)[static_cast<size_t>(((shown % n) + n) % n)];
}

// Whether a pick shows a picture: a strip's frames are all of one size, so
// its first answers for whichever the clock shows.
bool shows(const spritePick& p) { return p.frames ? bool(p.frames->front()) : bool(p.still); }

spritePick animatedPick(Assets& a, const std::string& folder, const std::string& name, bool stripsOnly) {
  std::string dir = folder, leaf = name;
  if (auto slash = name.rfind('/'); slash != std::string::npos) {
    dir = folder + "/" + name.substr(0, slash);
    leaf = name.substr(slash + 1);
  }
  const auto& idx = animIndex(a, dir);
  auto it = idx.find(leaf);
  if (it == idx.end() || (stripsOnly && it->second.frames < 2)) return {};
  // The store caches by the top folder ("sprites", "beta"), the rest in the name.
  auto top = dir.find('/');
  std::string rel = top == std::string::npos ? it->second.file : dir.substr(top + 1) + "/" + it->second.file;
  Image img = a.load(a.sprites, dir.substr(0, top), rel);
  if (!img || it->second.frames < 2) return {img};
  return {Image(), &frameCache(a, img, it->second.frames), it->second.fps};
}

spritePick betaBuildingPick(Assets& a, const std::string& base, int level, bool working, bool moving, int ritual) {
  std::string season = a.look.season.empty() ? "summer" : a.look.season;
  auto suffixes = variantSuffixes(level, working, moving, ritual);
  for (;;) {
    std::string folder = "beta/" + std::string(a.look.iso ? "isometric" : "2d") + "/" + season;
    for (const auto& s : suffixes)
      if (spritePick p = animatedPick(a, folder, base + s, false); shows(p)) return p;
    if (spritePick p = animatedPick(a, folder, base, true); shows(p)) return p;
    // A season folder that has the building keeps it; one that lacks it
    // falls back to the summer art.
    auto slash = base.rfind('/');
    std::string dir = slash == std::string::npos ? folder : folder + "/" + base.substr(0, slash);
    if (animIndex(a, dir).contains(base.substr(slash == std::string::npos ? 0 : slash + 1)) || season == "summer")
      return {};
    season = "summer";
  }
}

spritePick variantPick(Assets& a, int level, bool working, bool moving, int ritual, const game::Entity& e) {
  auto it = a.objs.find(e.Type);
  if (it == a.objs.end() || it->second.Sprite.empty() || !a.look.iso) return {};
  const Object& o = it->second;
  if (o.Kind == "building") {
    if (a.look.beta && !o.RaceName.empty() && !o.Role.empty())
      return betaBuildingPick(a, noBlanks(o.RaceName) + "/" + o.Role, level, working, moving, ritual);
    return {};
  }
  if (o.Kind == "unit") {
    std::string stem = o.Sprite.substr(0, o.Sprite.rfind('.'));
    if (moving)
      if (spritePick p = animatedPick(a, "sprites", stem + "_moving", false); shows(p)) return p;
    return animatedPick(a, "sprites", stem, true);
  }
  return {};
}

}  // namespace

Image animated(Assets& a, const std::string& folder, const std::string& name, bool stripsOnly) {
  return shownNow(animatedPick(a, folder, name, stripsOnly));
}

Image betaBuildingVariant(Assets& a, const std::string& base, int level, bool working, bool moving, int ritual) {
  return shownNow(betaBuildingPick(a, base, level, working, moving, ritual));
}

Image variantFor(Assets& a, int level, bool working, bool moving, int ritual, const game::Entity& e) {
  return shownNow(variantPick(a, level, working, moving, ritual, e));
}

Image SpriteVar(Assets& a, int64_t serverNow, const game::Entity& e) {
  bool moving = e.Class == "unit" && e.Move.has_value();
  int level = 0, ritual = 0;
  bool working = false;
  if (e.Class == "building") {
    level = e.Level;
    // A building still under construction neither works nor holds a ritual.
    if (serverNow >= e.ReadyAt) {
      working = e.Workers > 0 || e.Queue > 0 || e.Research != 0 || !e.Researching.empty() || e.Charged;
      ritual = e.Ritual >= 1 && e.Ritual <= 6 ? e.Ritual : 0;
    }
  }
  auto pick = [&] {
    spritePick p = variantPick(a, level, working, moving, ritual, e);
    return shows(p) ? p : spritePick{a.SpriteAt(e.Type, e.X, e.Y)};
  };
  // The same type in the same state shows the same picture, on every cell
  // whose hash picks the same tree (modulo 3, and modulo 8 in the Beta
  // look): kept, the lookup is one find rather than a walk of the folders'
  // names. A level past what the key holds is picked anew each time.
  if (e.Type < 0 || level < 0 || level > 0xffff) return shownNow(pick());
  if (a.pickLook.iso != a.look.iso || a.pickLook.beta != a.look.beta || a.pickLook.season != a.look.season) {
    a.picks.clear();
    a.pickLook = a.look;
  }
  const uint64_t key = uint64_t(uint32_t(e.Type)) | uint64_t(level) << 32 | uint64_t(ritual) << 48 |
                       uint64_t(working) << 51 | uint64_t(moving) << 52 | uint64_t(cellHash(e.X, e.Y) % 24) << 53;
  auto [it, fresh] = a.picks.try_emplace(key);
  if (fresh) it->second = pick();
  return shownNow(it->second);
}

}  // namespace qm::desk
