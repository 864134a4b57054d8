// The quest editor's full-screen windows over the console: the window of
// one quest line (its tags, actions and the tree of its quests) and above
// it the form window (the line form, the quest form under the quest's head,
// or the read-only view of a quest of a global line). The window frame is
// shared with the other full-screen editors.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct questEditor;

// The fixed colours of the windows and the tree.
inline constexpr RGBA colWinDim{0, 0, 0, 140};
inline constexpr RGBA colTreeLine{138, 111, 46, 255};
inline constexpr RGBA colTreeMarker{28, 24, 16, 255};
inline constexpr RGBA colTreeHover{58, 48, 28, 255};

// One window: the screen (fw × fh) dimmed, the panel at (x, y, w, h) with
// its title and "Close", and a scrolling pane "qw." + key that body draws
// into. hold makes the whole window inert (a window lies above it); close
// runs on "Close", and then nothing more is drawn in this frame.
void drawQuestWin(Image& dst, std::string_view key, std::string_view title, bool hold,
                  const std::function<void()>& close, const std::function<void(pane&)>& body, double fw, double fh,
                  double x, double y, double w, double h);

// The horizontal band the windows use on a screen fw wide: its left edge
// and width (the whole width less 12 px each side below 760 px, else the
// middle 80 %).
std::pair<double, double> questWinBand(double fw);

// The editor's windows, drawn over everything while one is open and the
// document is loaded.
void drawQuestWindows(questEditor& ed, adminScene& s, Image& dst, double fw, double fh);
// The line window's body, the tree of a line, the head above the quest
// form and the read-only quest view.
void drawLineWindow(questEditor& ed, adminScene& s, pane& p, const std::string& scope);
void drawQuestTree(questEditor& ed, adminScene& s, pane& p, const std::string& line, bool readOnly);
void drawQuestHead(questEditor& ed, adminScene& s, pane& p, const std::string& scope);
void drawQuestView(questEditor& ed, adminScene& s, pane& p);
// The line's tags in the pane's row: on or off, how it starts, GLOBAL.
void lineTags(questEditor& ed, pane& p, const nlohmann::json& line);

// A quest in words: what it waits for, what it asks, what it gives.
std::vector<std::string> questSummary(const questEditor& ed, const nlohmann::json& quest);
// Who runs it (the global set) or how many players hold it (a world).
std::string questNumbers(const questEditor& ed, const std::string& quest);

// The first line or quest of the document with that id, or none; the
// quests of a line in document order.
const nlohmann::json* lineByID(const questEditor& ed, const std::string& id);
const nlohmann::json* questByID(const questEditor& ed, const std::string& id);
std::vector<const nlohmann::json*> questsOfLine(const questEditor& ed, const std::string& line);

// Fills the editor's window, tree, start rule and global line hooks, the
// console's active overlay for Global quests and the world's Quests pop-up,
// and the New world form's global quest choice.
void installQuestWindows();

// Whether a line is shown read-only: a global line in a world's editor.
bool lineReadOnly(const questEditor& ed, const nlohmann::json& line);

}  // namespace qm::desk
