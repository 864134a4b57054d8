// Automatic world updates: the login server brings the worlds whose server
// programs are behind up to date by itself, a canary world first when one is
// set, and holds the run after a failed update. The Worlds list shows their
// block (the worlds behind, the hold and "Try again", the state and the
// settings form), the world page a canary checkbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

// The last answer of the automatic-update settings (none until the first),
// and whether the settings form is open. Kept for the whole run, whichever
// console shows them.
inline std::optional<nlohmann::json> autoView;
inline bool autoOpen = false;

// The settings form's four numbers as typed.
struct autoNumbers {
  std::int64_t warning = 0, start = 0, hours = 0, soak = 0;
};
// The form's numbers read from the trimmed texts, or none when any is not a
// whole number or out of its range (warning 0 to 1440, start hour 0 to 23,
// hours 1 to 24, watch 0 to 60), the window's numbers whether it is on or not.
std::optional<autoNumbers> autoNumbersOf(std::string_view warning, std::string_view start, std::string_view hours,
                                         std::string_view soak);
// The block's state line: "Automatic updates: OFF." or ON with the warning
// and, with the window on, its hours.
std::string autoStateLine(const nlohmann::json& settings);

// Writes settings into the form's boxes ("au." ids).
void fillAutoUpdateBoxes(const nlohmann::json& settings);
// GET the settings; a failure changes nothing, an answer fills the form
// unless it is open.
void loadAutoUpdate(adminScene& s);
// POST body; the Worlds tab's status line shows done or the refusal; a
// success closes the form and fills it from the answer.
void saveAutoUpdate(adminScene& s, nlohmann::json body, std::string done);
// Whether the last answer names world its canary.
bool isCanary(adminScene& s, const std::string& world);
// The block of the Worlds list, and a world page's canary checkbox.
void drawAutoUpdate(adminScene& s, pane& p);
void drawCanaryBox(adminScene& s, pane& p, const std::string& world);

// Sets the Worlds room's automatic-update slots.
void installAutoUpdate();

}  // namespace qm::desk
