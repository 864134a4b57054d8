// Saved places: the drop-down under the coordinate box that lists the
// player's named map positions kept on the world server, the name field,
// and the four orders of the "places" family (one in flight at a time).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/play/nav.h"

namespace qm::desk {

rect placesRect(playScene& s);
// Sends op with fields unless a places op is on its way; the answer
// replaces the list and the foot line says success (or the refusal).
// false (and nothing sent) while one is on its way.
bool placesCommand(playScene& s, std::string_view op, const nlohmann::json& fields, std::string success);
// Opens the menu and asks for the list.
void openPlacesMenu(playScene& s);
// Saves the camera's centre under the name field's text.
void savePlaceHere(playScene& s);
// Escape and the name field's typing; true when taken.
bool placesUpdate(playScene& s);
void drawPlacesMenu(playScene& s, Game& g, Image& dst);
// Reads an answer's data loosely; false when it is not a JSON object.
bool readPlacesView(std::string_view raw, placesView& out);

}  // namespace qm::desk
