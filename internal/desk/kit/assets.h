// The embedded art tree: the object list of units and buildings, the picture
// store that decodes each picture on first use, the choice of picture for an
// object type under the current art look, and the window icons.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/embed.h"
#include "engine/image.h"

namespace qm::desk {

using Image = engine::Image;

// One entry of "assets/objects.json".
struct Object {
  int64_t ID = 0;
  std::string Name;         // English
  std::string Sprite;       // file under "assets/sprites/", "ruined", "empire" or empty
  std::string Description;  // English
  int Race = 0;             // 0 nature and empire, 1 Elf ... 5 Night Elf, 6 Ruined
  std::string RaceName;     // as written in the entry
  std::string Kind;         // "unit", "building" or "nature"
  std::string Role;         // "castle", "soldier", "tree", ...
};

// One picture of an art folder: its file, and for an animation strip its
// frame count (1: a plain picture) and frames per second.
struct animEntry {
  std::string file;
  int frames = 1;
  double fps = 8;
};

// A picture's identity: its pixel store and its rectangle (the frames of a
// strip share one store).
struct imageKey {
  const void* data = nullptr;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static imageKey of(const Image& img) {
    auto b = img.bounds();
    return {img.data().get(), b.x0, b.y0, b.x1, b.y1};
  }
  auto operator<=>(const imageKey&) const = default;
};

// Which pictures the map shows: the "Beta" pack, the season folder
// ("summer", "fall" or "winter") and the isometric view.
struct artLook {
  bool beta = false;
  std::string season;
  bool iso = false;
};

// A picture the map picked for an entity: a plain one, or the frames of an
// animation strip (held in the store's strips) shown by the clock.
struct spritePick {
  Image still;
  const std::vector<Image>* frames = nullptr;
  double fps = 8;
};

// A picture a frame will ask the store for: Sprite(id), or SpriteAt(id, x, y)
// when at.
struct spriteAsk {
  int64_t id = 0;
  int x = 0, y = 0;
  bool at = false;
};

struct asideDecodes;  // the pictures being decoded aside

// The picture store of the embedded tree. Used on the UI thread only.
// A picture is decoded at most once per run, also when it fails; a null
// Image is "no picture".
struct Assets {
  std::unordered_map<int64_t, desk::Object> objs;
  std::map<int, std::string> races;
  // Decoded pictures of "sprites", "beta", "ruined" and "empire", keyed by the
  // name relative to its directory (these never collide); null: it failed.
  std::unordered_map<std::string, Image> sprites;
  std::unordered_map<std::string, Image> ui;  // "ui", by file name
  artLook look;
  // The map's sprite code: each folder's pictures by name (filled on first
  // use of the folder), and the frames cut from each animation strip.
  std::unordered_map<std::string, std::map<std::string, animEntry>> animDirs;
  std::map<imageKey, std::vector<Image>> strips;
  // The map's picks by an entity's type, state and cell variant, made under
  // pickLook: another look starts them afresh; a change to objs clears them.
  std::unordered_map<uint64_t, spritePick> picks;
  artLook pickLook;

  // The record with Name and Description translated; false for an unknown id.
  std::pair<desk::Object, bool> Object(int64_t id) const;
  // The translated race name; "?" for a race without a name.
  std::string RaceName(int race) const;
  // The picture of an object type; null when it has none.
  Image Sprite(int64_t id);
  // The picture of an object on a map cell (tree variants, beta pictures).
  Image SpriteAt(int64_t id, int x, int y);
  // An interface picture of "assets/ui" (beta icons replace some); null when missing.
  Image UI(std::string_view file);
  // The name of the tree picture a cell shows: "tree1".."tree8" or "1_1".."1_3".
  std::string TreePicture(int x, int y) const;

  // The "Beta" pack's picture of a type on a cell, falling back to summer.
  Image betaSprite(int x, int y, const desk::Object& o);
  // The type's picture as in summer; the look is restored afterwards.
  Image SummerSprite(int64_t id);
  // The castle picture of a type in the Beta look, summer, for the isometric
  // or the flat view; null when the type is unknown or has no such picture.
  // The look is restored afterwards.
  Image BetaCastle(int64_t id, bool iso);
  // The art of the Ruined types and of the empire structures, by the view.
  Image ruinedSprite(int64_t id);
  Image empireSprite(int64_t id);
  // The spawn marker of the Ruined, by the view.
  Image ruinedMarkerSprite();

  // The one loader: "assets/<dir>/<name>" through cache, tried once.
  Image load(std::unordered_map<std::string, Image>& cache, std::string_view dir, const std::string& name);

  // Pictures decoded ahead of the frame that first shows them (a world's
  // first, which would otherwise decode a few dozen): decodeAside starts
  // decoding, on a thread of its own, the files that Sprite or SpriteAt
  // would load for each ask under look l, those not loaded yet, at most
  // asideLimit at a time. load takes a picture's bytes when the thread has
  // them, and decodes the file itself when not (it never waits on the
  // thread): the same pixels either way, the bytes let go once taken.
  // forgetAside drops what no frame took (a world's leftovers, as the next
  // is entered). The asset tree must outlive the store's thread.
  static constexpr size_t asideLimit = 96;
  static constexpr size_t asideBytes = size_t(16) << 20;  // held and not taken
  void decodeAside(const std::vector<spriteAsk>& asks, const artLook& l);
  void forgetAside();
  // Waits until the thread has nothing left to decode (tests).
  void awaitAside();
  // How many pictures load took from the thread's bytes (tests).
  int takenAside = 0;
  std::shared_ptr<asideDecodes> aside;
};

// Builds the store from "assets/objects.json" and installs resIconSource.
// A missing file or a JSON error is returned as the error.
// The store is shared so that the installed hook can tell when it is gone.
std::expected<std::shared_ptr<Assets>, std::string> LoadAssets();
// The same from given JSON text (for tests and tools).
std::expected<std::shared_ptr<Assets>, std::string> LoadAssetsFrom(std::string_view objectsJSON);

// The cell hash that picks tree variants, in wrapping 32-bit arithmetic.
uint32_t cellHash(int x, int y);

// Turns a "res:" picture name of text into a picture; LoadAssets installs it.
inline std::function<Image(std::string_view)> resIconSource;
// Optional pictures made by code, by name; no build installs one.
inline std::function<Image(std::string_view)> codeArt;
// The art tree the store reads: the embedded one, or the tree set here
// (tests serve small in-memory trees). Paths are relative to "assets/".
inline const engine::EmbeddedFS* assetTree = nullptr;
const engine::EmbeddedFS& assetFS();

// Resource icon name to interface picture file ("gold" → "gold.gif").
std::map<std::string, std::string>& resIcons();

// Draws the code-art picture for name at (x, y) scaled to size × size, dimmed
// to 0.4 of its colour when dim; false when there is no such picture.
bool drawCodeArt(Image& dst, std::string_view name, bool dim, double x, double y, double size);

// The window icons that decode, smallest first.
std::vector<Image> windowIcons();
// Decodes one embedded picture; null when it is missing or undecodable.
Image loadIcon(std::string_view path);

// The water-drop resource icon, 64 × 64, drawn once with vector shapes.
Image waterDropIcon();

}  // namespace qm::desk
