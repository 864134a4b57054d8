// The world display options of the in-world options window (graphics pack,
// map view, seasons and, for super administrators, full visibility), the
// drop-down row they are made of, and the small flat button several scenes
// use. The choices are the play scene's; each setter keeps the scene's copy
// and settings.json in step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
class Conn;
}

namespace qm::desk {

struct Game;
struct pane;
struct prefs;

// One entry of a choice row: the text shown, whether it is the current one,
// and what picking it does.
struct dispChoice {
  std::string name;
  bool on = false;
  std::function<void()> set;
};

// A drop-down row over choices with caption (none when empty): the current
// entry is the last one that is on (the first when none is); picking
// another runs its set.
void choiceRow(pane& p, const std::string& id, std::string_view caption, const std::vector<dispChoice>& choices);

// Runs the set of the choice whose index picked names ("0", "1", ...).
// Returns false, running nothing, for anything that is not such an index.
bool runChoice(const std::vector<dispChoice>& choices, std::string_view picked);

// A flat button at r: the hover colour while the pointer is over it, a
// one-pixel outline, the label fitted at 13 px (down to 11). In the bronze
// look a button of the standard colour is a bronze button instead. Returns
// whether it was clicked.
bool smallButton(Image& dst, std::string_view label, RGBA normal, RGBA hover, rect r);

// How long the background send of a full-vision change may take.
inline constexpr int fullVisionSendSeconds = 10;

// The play scene's world display choices.
struct worldDisplay {
  std::string stateDir;     // the configured state directory (settings.json)
  std::string pack;         // "original" or "beta"; "" counts as "original"
  bool iso = true;          // isometric map; false: the flat strategy view
  bool seasons = false;     // seasonal look of the map
  std::string season;       // "auto", "summer", "fall", "winter"; "" counts as "auto"
  bool fullVision = false;  // a super administrator sees the whole map
  bool superAdmin = false;  // the signed-in account is a super administrator

  // Called when the camera view must be recomputed (the play scene clears
  // its haveView). May be empty.
  std::function<void()> resetView;
  // The play scene's open world link, read under the scene's lock; null
  // when there is none. Empty (the default) until the play scene sets it:
  // full-vision changes are then stored but not sent.
  std::function<std::shared_ptr<game::Conn>()> worldLink;
  // Called after every change with the choices as they now stand, so that an
  // open world takes them at once. May be empty.
  std::function<void(const worldDisplay&)> apply;

  // The choices as a new play scene takes them from the settings: the view,
  // pack and seasons; full vision only for a super administrator. An empty
  // pack becomes "beta" with betaDefault (the phone layout).
  static worldDisplay fromPrefs(const prefs& p, std::string stateDir, bool superAdmin, bool betaDefault);

  // Each sets the choice here, stores it in the settings and calls apply.
  void setIso(bool on);
  void setPack(std::string_view pack);
  void setSeasons(bool on);
  void setSeason(std::string_view season);
  // Also sends {"op": "full_vision", "on": on} over the world link, when
  // there is one, from a background task with a 10 s limit; the outcome is
  // not looked at (the stored choice is sent again on the next connection).
  void setFullVision(bool on);
};

// The world display block in a pane of the in-world options window. With
// screen (and not on the phone layout) the "Screen" and "Interface size"
// blocks follow.
void drawWorldDisplay(Game& g, pane& p, worldDisplay& wd, bool screen);

}  // namespace qm::desk
