// The forum's own drawing pieces: iron plates for rows and post bodies,
// brass header plates, plate buttons, underlined text actions, small tags,
// the unread bead, the measuring of pane content off-screen, and the two
// computed textures behind the plates with their cache. Each piece has the
// framed look (phoneStyle) and the flat look of the kit's plain colours.
// UI thread, inside a frame's drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "internal/desk/kit/engrave.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"

namespace qm::desk {

struct pane;

// Colours. The ones the engine would take premultiplied are given as such
// and drawn so that they act as premultiplied colours do.
inline constexpr RGBA forumGoldText{236, 200, 110, 255};
inline constexpr RGBA forumHeadText{240, 220, 154, 255};
// Premultiplied: its colour exceeds its alpha, so the line adds almost full
// light over 91 % of what lies below.
inline constexpr RGBA forumLit{255, 240, 200, 22};
inline constexpr RGBA forumDark{0, 0, 0, 168};
inline constexpr RGBA forumHov{255, 230, 160, 16};  // straight alpha
inline constexpr RGBA forumDanger{207, 122, 102, 255};
inline constexpr RGBA forumMainLabel{255, 243, 207, 255};
inline constexpr RGBA forumDangerHover{255, 154, 134, 255};
inline constexpr RGBA forumPinStripe{196, 154, 58, 255};

enum forumTexKind : uint8_t { forumTexHead = 0, forumTexIron = 1 };

// Past this many cached textures a new one empties the cache first.
inline constexpr size_t forumTexCacheMax = 120;

// The iron plate over r (the hover wash when hover).
void forumIron(Image& dst, rect r, bool hover);
// The brass header plate over r.
void forumHeader(Image& dst, rect r);
// A plate button at rt in pane p; true on the frame it is clicked (never
// while disabled). A main plate is the green-labelled one.
bool forumPlateAt(pane& p, rect rt, std::string_view label, bool enabled, bool main);
// A plate button in p's row flow, as wide as its label at 13 px plus 24 and 24 high.
bool forumPlate(pane& p, std::string_view label, bool enabled, bool main);
// An underlined text action in p's row flow; danger: the red one.
bool forumAction(pane& p, std::string_view label, bool danger);
// A small tag at (x, y); returns the advance to the next tag (its width + 6).
double forumTag(Image& dst, double x, double y, std::string_view label, bool dark);
// The unread bead, its body's top left at (x, y).
void forumBead(Image& dst, double x, double y);
// How tall draw's content is at width in a copy of p that lies far above
// the screen (so nothing in it draws or takes a click); p is not changed.
double forumMeasure(const pane& p, double width, const std::function<void(pane&)>& draw);

// The computed pictures at w × h device pixels: straight opaque RGBA.
picture makeForumHead(int w, int h);
picture makeForumIron(int w, int h);
// The cached texture of kind at w × h device pixels.
Image forumTexture(forumTexKind kind, int w, int h);
// The texture of kind over r (logical pixels) on whole device pixels, one
// texture pixel per device pixel; nothing when r is under 3 device pixels
// on either side.
void drawForumTex(Image& dst, rect r, forumTexKind kind);
// The cached textures (tests and benchmarks).
size_t forumTexCacheSize();

}  // namespace qm::desk
