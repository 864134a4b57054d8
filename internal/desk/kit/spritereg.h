// The sprite registry: where each loaded picture came from and where it was
// drawn, for an art inspection tool that attaches through the hooks below.
// The program installs none of them; while they are unset, registering and
// noting do nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/assets.h"

namespace qm::desk {

struct spriteSrc {
  std::string Embedded;  // the asset path it was loaded from ("assets/sprites/12.gif")
  std::string Path, Profile, Note;  // filled by the source hook; Note also by the registering code
  int W = 0, H = 0;                 // the picture's size in pixels
  Image Img;                        // the picture itself, set when noted
};

struct spriteNoted {
  spriteSrc src;
  double x = 0, y = 0, w = 0, h = 0;  // on screen, logical pixels
};

// The source hook: the record of an asset path.
inline std::function<spriteSrc(std::string_view)> spriteSourceFn;
// Where drawn pictures are noted, and the image whose drawing is noted.
inline std::vector<spriteNoted>* spriteNotes = nullptr;
inline Image spriteView;

// The record of a registered picture; null when it is not registered.
const spriteSrc* spriteRecord(const Image& img);
// Stores the source hook's record of path under the picture, with its size.
void regSprite(const Image& img, std::string_view path);
// The same with Note set to note (pictures composed by code).
void regSpriteBaked(const Image& img, std::string_view path, std::string_view note);
// Notes a registered picture drawn on dst with op (device transform, as
// drawImg hands it on): its record and the bounding box of its corners in
// logical pixels.
void spriteNote(const Image& dst, const Image& img, const engine::DrawImageOptions& op);
// Notes a registered picture its caller draws itself, at (x0, y0)–(x1, y1) logical.
void spriteNoteRect(const Image& dst, const Image& img, double x0, double y0, double x1, double y1);
// Forgets every registered picture (tests, or an inspector detaching).
void clearSpriteRegistry();

}  // namespace qm::desk
