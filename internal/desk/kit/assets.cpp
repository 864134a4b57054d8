#include "internal/desk/kit/assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "engine/embed.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "engine/vector.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/spritereg.h"
#include "internal/lang/lang.h"
#include "platform/platform.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace qm::desk {

const engine::EmbeddedFS& assetFS() { return assetTree ? *assetTree : embed::assets(); }

namespace {

using json = nlohmann::json;

constexpr std::array<const char*, 3> treeVariants{"1_1.gif", "1_2.gif", "1_3.gif"};

// With the beta pack these interface icons come from "assets/beta/icons/".
const std::map<std::string, std::string, std::less<>>& betaIcons() {
  static const std::map<std::string, std::string, std::less<>> m{
      {"gold.gif", "gold.png"}, {"wood.gif", "wood.png"}, {"iron.gif", "iron.png"},
      {"food.gif", "food.png"}, {"energy.gif", "energy.png"}};
  return m;
}

bool isRuined(int64_t id) { return (id >= 300 && id <= 316) || id == 345 || id == 346; }
bool isEmpire(int64_t id) { return (id >= 317 && id <= 334) || id == 347; }

// The embedded tree's root is the "assets" folder; the names the code uses
// start with it.
std::optional<std::span<const unsigned char>> openAsset(std::string_view path) {
  if (path.starts_with("assets/")) path.remove_prefix(7);
  return assetFS().open(path);
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads one entry; keys are matched without regard to case, unknown keys ignored.
std::expected<Object, std::string> decodeObject(const json& j, size_t index) {
  if (!j.is_object()) return std::unexpected(fmt::format("assets: objects.json: entry {} is not an object", index));
  Object o;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    auto bad = [&](const char* want) {
      return std::unexpected(fmt::format("assets: objects.json: entry {}: \"{}\" is not {}", index, k, want));
    };
    auto text = [&](std::string& out) -> bool {
      if (v.is_null()) return true;
      if (!v.is_string()) return false;
      out = v.get<std::string>();
      return true;
    };
    if (sameLetters(k, "id")) {
      if (v.is_number_integer()) o.ID = v.get<int64_t>();
      else if (!v.is_null()) return bad("a whole number");
    } else if (sameLetters(k, "race")) {
      if (v.is_number_integer()) o.Race = static_cast<int>(v.get<int64_t>());
      else if (!v.is_null()) return bad("a whole number");
    } else if (sameLetters(k, "name")) {
      if (!text(o.Name)) return bad("a text");
    } else if (sameLetters(k, "sprite")) {
      if (!text(o.Sprite)) return bad("a text");
    } else if (sameLetters(k, "description")) {
      if (!text(o.Description)) return bad("a text");
    } else if (sameLetters(k, "race_name")) {
      if (!text(o.RaceName)) return bad("a text");
    } else if (sameLetters(k, "kind")) {
      if (!text(o.Kind)) return bad("a text");
    } else if (sameLetters(k, "role")) {
      if (!text(o.Role)) return bad("a text");
    }
  }
  return o;
}



}  // namespace

uint32_t cellHash(int x, int y) {
  uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 12;
  return h;
}

std::map<std::string, std::string>& resIcons() {
  static std::map<std::string, std::string> m{
      {"gold", "gold.gif"}, {"iron", "iron.gif"}, {"food", "food.gif"}, {"wood", "wood.gif"}};
  return m;
}

namespace {

// The choice of a type's picture file, written once for the loader and for
// the plan of what to decode aside: tryFile(dir, name) gives the picture of
// that file (R an Image), or for the plan whether it is there (R a bool),
// and the first file that gives one is the answer.
template <class R, class Try>
R pickBeta(const artLook& look, int x, int y, const Object& o, Try& tryFile) {
  std::string name;
  if (o.Role == "tree") {
    name = fmt::format("trees/tree{}.png", (cellHash(x, y) & 7) + 1);
  } else if (o.Role == "iron_node") {
    name = "nodes/iron.png";
  } else if (o.Role == "gold_node") {
    name = "nodes/gold.png";
  } else if (o.Role == "berry_node") {
    name = "nodes/berries.png";
  } else if (o.Kind == "building" && !o.RaceName.empty() && !o.Role.empty()) {
    std::string race = o.RaceName;
    std::erase(race, ' ');
    name = race + "/" + o.Role + ".png";
  } else {
    return R{};
  }
  const char* view = look.iso ? "isometric" : "2d";
  if (!look.season.empty() && look.season != "summer") {
    if (R r = tryFile("beta", fmt::format("{}/{}/{}", view, look.season, name))) return r;
  }
  return tryFile("beta", fmt::format("{}/summer/{}", view, name));
}

template <class R, class Try>
R pickSprite(const Assets& a, int64_t id, Try& tryFile) {
  auto it = a.objs.find(id);
  if (it == a.objs.end() || it->second.Sprite.empty()) return R{};
  const char* view = a.look.iso ? "isometric" : "2d";
  if (isRuined(id)) return tryFile("ruined", fmt::format("{}/{}.png", view, id));
  if (isEmpire(id)) return tryFile("empire", fmt::format("{}/{}.png", view, id));
  if (a.look.beta) {
    if (R r = pickBeta<R>(a.look, 0, 0, it->second, tryFile)) return r;
  }
  return tryFile("sprites", it->second.Sprite);
}

template <class R, class Try>
R pickSpriteAt(const Assets& a, int64_t id, int x, int y, Try& tryFile) {
  if (isRuined(id)) return pickSprite<R>(a, id, tryFile);
  auto it = a.objs.find(id);
  if (a.look.beta && it != a.objs.end()) {
    if (R r = pickBeta<R>(a.look, x, y, it->second, tryFile)) return r;
  }
  if (id == 1) {
    if (R r = tryFile("sprites", std::string(treeVariants[cellHash(x, y) % 3]))) return r;
  }
  return pickSprite<R>(a, id, tryFile);
}

}  // namespace

// The pictures being decoded aside: the files waiting, in order, and every
// path asked for and not taken yet, with its bytes once they are ready. The
// thread holds the lock only to take a job or to leave its bytes, never
// while it decodes; a path the frame took (or that was forgotten) while it
// was decoded is dropped when it is done.
struct asideDecodes {
  struct job {
    std::string path;
    std::span<const unsigned char> bytes;
  };
  std::mutex mu;
  std::condition_variable idle;
  std::deque<job> waiting;
  std::unordered_map<std::string, std::optional<engine::Pixels>> known;
  size_t held = 0;  // the bytes of the ready pictures
  bool busy = false;
  std::jthread thread;  // last: it is stopped and joined before the rest goes

  void work(std::stop_token st) {
    // Below the frame's priority: a frame that finds a picture unfinished
    // decodes it itself, so this must not take the core from it.
    platform::lowerThreadPriority();
    std::unique_lock lk(mu);
    for (;;) {
      if (st.stop_requested() || waiting.empty()) break;
      job j = std::move(waiting.front());
      waiting.pop_front();
      if (!known.contains(j.path)) continue;
      if (held >= Assets::asideBytes) {
        known.erase(j.path);  // the frame decodes it
        continue;
      }
      lk.unlock();
      auto px = engine::decodePixels(j.bytes);
      lk.lock();
      auto it = known.find(j.path);
      if (it == known.end()) continue;
      if (!px) {
        known.erase(it);  // the frame tries it and keeps the failure
        continue;
      }
      held += px->rgba.size();
      it->second = std::move(*px);
    }
    busy = false;
    idle.notify_all();
  }

  // The picture's bytes if they are ready; otherwise the thread is told to
  // leave it, as the frame decodes it itself.
  std::optional<engine::Pixels> take(const std::string& path) {
    std::lock_guard lk(mu);
    auto it = known.find(path);
    if (it == known.end()) return std::nullopt;
    std::optional<engine::Pixels> out = std::move(it->second);
    if (out) held -= out->rgba.size();
    known.erase(it);
    return out;
  }
};

Image Assets::load(std::unordered_map<std::string, Image>& cache, std::string_view dir, const std::string& name) {
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::string path = fmt::format("assets/{}/{}", dir, name);
  engine::PictureKindScope art(engine::PictureKind::art);
  Image img;
  if (aside) {
    if (auto px = aside->take(path)) {
      img = Image::fromRGBA(px->w, px->h, px->rgba);
      if (img) takenAside++;
    }
  }
  if (!img) {
    if (auto bytes = openAsset(path)) {
      if (auto decoded = Image::decode(*bytes)) img = std::move(*decoded);
    }
  }
  if (img) regSprite(img, path);
  // A failure is kept too, so a missing picture is tried once per run.
  cache.emplace(name, img);
  return img;
}

void Assets::decodeAside(const std::vector<spriteAsk>& asks, const artLook& l) {
  if (asks.empty()) return;
  if (!aside) aside = std::make_shared<asideDecodes>();
  asideDecodes& d = *aside;
  std::vector<asideDecodes::job> jobs;
  {
    std::lock_guard lk(d.mu);
    size_t room = d.known.size() < asideLimit ? asideLimit - d.known.size() : 0;
    // Each file the loader would try, up to the first that is there; one
    // already loaded (or missing) answers as the loader's cache does.
    auto plan = [&](std::string_view dir, const std::string& name) -> bool {
      if (auto it = sprites.find(name); it != sprites.end()) return bool(it->second);
      std::string path = fmt::format("assets/{}/{}", dir, name);
      auto bytes = openAsset(path);
      if (!bytes) return false;
      if (room > 0 && d.known.try_emplace(path).second) {
        room--;
        jobs.push_back({std::move(path), *bytes});
      }
      return true;
    };
    const artLook kept = look;
    look = l;
    for (const spriteAsk& q : asks) {
      if (q.at)
        pickSpriteAt<bool>(*this, q.id, q.x, q.y, plan);
      else
        pickSprite<bool>(*this, q.id, plan);
    }
    look = kept;
    if (jobs.empty()) return;
    for (auto& j : jobs) d.waiting.push_back(std::move(j));
    if (d.busy) return;
    d.busy = true;
  }
  // A thread that ended has cleared busy as its last step under the lock.
  if (d.thread.joinable()) d.thread.join();
  d.thread = std::jthread([&d](std::stop_token st) { d.work(st); });
}

void Assets::forgetAside() {
  if (!aside) return;
  std::lock_guard lk(aside->mu);
  aside->waiting.clear();
  aside->known.clear();
  aside->held = 0;
}

void Assets::awaitAside() {
  if (!aside) return;
  std::unique_lock lk(aside->mu);
  aside->idle.wait(lk, [this] { return !aside->busy; });
}

std::pair<Object, bool> Assets::Object(int64_t id) const {
  auto it = objs.find(id);
  if (it == objs.end()) return {desk::Object{}, false};
  desk::Object o = it->second;
  o.Name = lang::ObjName(id, o.Name);
  o.Description = lang::ObjDesc(id, o.Description);
  return {o, true};
}

std::string Assets::RaceName(int race) const {
  auto it = races.find(race);
  if (it == races.end()) return "?";
  return lang::RaceName(race, it->second);
}

Image Assets::ruinedSprite(int64_t id) {
  return load(sprites, "ruined", fmt::format("{}/{}.png", look.iso ? "isometric" : "2d", id));
}

Image Assets::ruinedMarkerSprite() { return load(sprites, "ruined", look.iso ? "isometric/marker.png" : "2d/marker.png"); }

Image Assets::empireSprite(int64_t id) {
  return load(sprites, "empire", fmt::format("{}/{}.png", look.iso ? "isometric" : "2d", id));
}

Image Assets::betaSprite(int x, int y, const desk::Object& o) {
  auto file = [this](std::string_view dir, const std::string& name) { return load(sprites, dir, name); };
  return pickBeta<Image>(look, x, y, o, file);
}

Image Assets::Sprite(int64_t id) {
  auto file = [this](std::string_view dir, const std::string& name) { return load(sprites, dir, name); };
  return pickSprite<Image>(*this, id, file);
}

Image Assets::SpriteAt(int64_t id, int x, int y) {
  auto file = [this](std::string_view dir, const std::string& name) { return load(sprites, dir, name); };
  return pickSpriteAt<Image>(*this, id, x, y, file);
}

Image Assets::UI(std::string_view file) {
  if (look.beta) {
    auto& icons = betaIcons();
    if (auto it = icons.find(file); it != icons.end()) {
      if (auto img = load(sprites, "beta", "icons/" + it->second)) return img;
    }
  }
  return load(ui, "ui", std::string(file));
}

std::string Assets::TreePicture(int x, int y) const {
  uint32_t h = cellHash(x, y);
  if (look.beta) return fmt::format("tree{}", (h & 7) + 1);
  std::string_view v = treeVariants[h % 3];
  v.remove_suffix(4);
  return std::string(v);
}

Image Assets::SummerSprite(int64_t id) {
  artLook kept = look;
  look.season = "summer";
  Image img = id == 1 ? SpriteAt(1, 0, 0) : Sprite(id);
  look = kept;
  return img;
}

Image Assets::BetaCastle(int64_t id, bool iso) {
  auto it = objs.find(id);
  if (it == objs.end()) return {};
  artLook kept = look;
  look = {true, "summer", iso};
  Image img = betaSprite(0, 0, it->second);
  look = kept;
  return img;
}

std::expected<std::shared_ptr<Assets>, std::string> LoadAssetsFrom(std::string_view objectsJSON) {
  json doc = json::parse(objectsJSON, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("assets: objects.json is not valid JSON"));
  if (!doc.is_array()) return std::unexpected(std::string("assets: objects.json is not a list"));
  auto a = std::make_shared<Assets>();
  // The hook outlives nothing: once the store is gone it gives no pictures.
  std::weak_ptr<Assets> weak = a;
  resIconSource = [weak](std::string_view n) -> Image {
    auto s = weak.lock();
    if (!s) return {};
    if (n == "water") return waterDropIcon();
    if (n.starts_with("nature")) {
      std::string_view digits = n.substr(6);
      int64_t id = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return {};
      return s->SummerSprite(id);
    }
    auto& icons = resIcons();
    auto it = icons.find(std::string(n));
    if (it == icons.end()) return {};
    return s->UI(it->second);
  };
  for (size_t i = 0; i < doc.size(); ++i) {
    auto o = decodeObject(doc[i], i);
    if (!o) return std::unexpected(o.error());
    if (!o->RaceName.empty()) a->races[o->Race] = o->RaceName;
    a->objs[o->ID] = std::move(*o);
  }
  return a;
}

std::expected<std::shared_ptr<Assets>, std::string> LoadAssets() {
  auto bytes = openAsset("assets/objects.json");
  if (!bytes) return std::unexpected(std::string("assets: assets/objects.json is not in the program"));
  return LoadAssetsFrom(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool drawCodeArt(Image& dst, std::string_view name, bool dim, double x, double y, double size) {
  if (!codeArt) return false;
  Image img = codeArt(name);
  if (!img || img.width() <= 0 || img.height() <= 0) return false;
  engine::DrawImageOptions op;
  op.geoM.scale(size / img.width(), size / img.height());
  op.geoM.translate(x, y);
  if (dim) op.colorScale.scale(0.4f, 0.4f, 0.4f, 1);
  drawImg(dst, img, &op);
  return true;
}

Image loadIcon(std::string_view path) {
  auto bytes = openAsset(path);
  if (!bytes) return {};
  auto img = Image::decode(*bytes);
  return img ? *img : Image{};
}

std::vector<Image> windowIcons() {
  std::vector<Image> out;
  for (const char* p : {"assets/icon-16.png", "assets/icon-24.png", "assets/icon-32.png", "assets/icon-48.png",
                        "assets/icon.png"}) {
    if (Image img = loadIcon(p)) out.push_back(std::move(img));
  }
  return out;
}

Image waterDropIcon() {
  static Image cached;
  if (cached) return cached;
  Image img = Image::create(64, 64);
  // A drop with its tip at (cx, top): a line down the right flank to the
  // belly, a clockwise arc of radius r under the centre 2.1 r below the tip,
  // and back up the left flank. The outer drop runs past the bottom edge.
  auto drop = [](float cx, float top, float r) {
    const float cy = top + 2.1f * r;
    engine::Path p;
    p.moveTo(cx, top);
    p.lineTo(cx + 0.93f * r, cy - 0.4f * r);
    p.arc(cx, cy, r, -0.38f, 3.14159265f + 0.38f);
    p.close();
    return p;
  };
  engine::fillPath(img, drop(32, 3, 22), {29, 92, 176, 255}, true);
  engine::fillPath(img, drop(32, 8, 17), {63, 147, 230, 255}, true);
  engine::fillCircle(img, 24, 40, 4, {214, 236, 255, 208}, true);
  cached = img;
  return cached;
}

}  // namespace qm::desk
