// The play scene's host for rich text (kit/rich.h): its pictures come from
// the world server with the session token, its dialog is the scene's text
// dialog, an "app:" link opens the social window, a coordinate link moves
// the map, and a link taken from the welcome window closes that window.
#pragma once

namespace qm::desk {

struct playScene;
struct richHost;

// The scene's rich-text host, made on first use and kept for the scene.
richHost& richOf(playScene& s);

}  // namespace qm::desk
