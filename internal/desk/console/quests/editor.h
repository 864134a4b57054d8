// The quest editor of one quest set: the global set ("*global*"), which
// every world may take lines of, or one world's own quests. It loads the
// set's whole document, draws the editor's page, and hosts the line and
// quest forms that the editor's windows draw; every change is one POST that
// the server answers with the whole document again.
//
//   questEditor& ed = *s.worlds->qe;
//   ed.drawQuests(s, p, world);          // every frame, in the "w.quests" pop-up
//   ed.startQuestForm(line, &quest);     // a click on a quest of the tree
//   ed.drawQuestForm(s, body, ed.qa.world);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct pane;
struct questEditor;

// The set id of the global quest set.
inline constexpr std::string_view globalSet = "*global*";
// The server's words to staff who are not the world's Server Admin.
inline constexpr const char* kQuestsNeedAdmin = "Only the world's Server Admin changes its quests.";

// The editor's state of the set it shows.
struct questsAdmin {
  bool global = false;                // the set is the global set
  std::string world;                  // the set the state belongs to ("*global*" or a world id)
  std::optional<nlohmann::json> data;  // the set's document; none until a load succeeded
  std::string err;                    // the last failed load's text
  bool busy = false;                  // a request of the editor is under way
  std::string msg;                    // the last change's outcome
  bool bad = false;                   // msg reports a failure
  std::string form;                   // the open form: "", "line", "quest" or "view"
  std::string editL;                  // the line in the line form; empty: a new line
  std::string editQ;                  // the quest in the quest form or view; empty: a new quest
  std::string inLn;                   // the line of the quest form
  int crits = 0;                      // requirement rows of the quest form (at least 1)
  int conds = 0;                      // start condition rows of the line form
  int items = 0;                      // reward item rows of the quest form
  std::vector<std::string> pre;       // the prerequisites ticked in the quest form
  std::string lineOpen;               // the line whose window is open; empty: none
  std::map<std::string, bool> collapsed;  // the tree's folded branches
  double treeX = 0;                   // the tree's horizontal scroll
  // The line window's tree as last laid out, with what it was laid out from.
  std::shared_ptr<struct keptQuestTree> tree;
};

// A quest object built from the quest form, or the first problem with it.
struct questBuilt {
  nlohmann::json quest;  // null when msg is set
  std::string msg;
};

// The pieces of the editor that its windows, the line start rules and the
// world's global picker bring (set by their install); an unset one draws
// nothing and keeps nothing from being saved.
struct questEditorParts {
  // Fills the line form's start rule inputs from line (none: a new line).
  std::function<void(questEditor&, const nlohmann::json* line)> loadLineStart;
  // Draws the start rules of mode, adds their keys to body, and returns
  // what keeps the line from being saved (empty: nothing).
  std::function<std::string(questEditor&, pane&, const std::string& mode, nlohmann::json& body)> drawLineStart;
  // A line's tags in the pane's row (the page's list and the line window).
  std::function<void(questEditor&, pane&, const nlohmann::json& line)> lineTags;
  // The "Global quests this world runs" section of a world's page.
  std::function<void(questEditor&, adminScene&, pane&, const std::string& world)> drawPicker;
  // The line and form windows over the console.
  std::function<void(questEditor&, adminScene&, Image&, double W, double H)> drawWindows;
};
inline questEditorParts questParts;

struct questEditor : adminOverlay {
  questsAdmin qa;
  // The set's loads, keyed by set id: a reply for another set than the one
  // now shown, or one that a newer load replaced, is dropped.
  poller loads;
  std::shared_ptr<struct globalPicker> gp;  // a world's choice of global lines

  questEditor();
  ~questEditor() override;

  // adminOverlay: Close takes the form first, then the line window.
  void closeTopOverlay() override;
  void drawOverlays(adminScene& s, Image& dst, double W, double H) override;
  bool overlayOpen() const override;

  // Forgets the set: the next drawQuests loads afresh, and replies still on
  // their way are dropped.
  void clear();

  // The editor's page for the set whose id is rec's "id", every frame; a
  // new set (once no request runs) clears the state and loads it.
  void drawQuests(adminScene& s, pane& p, const nlohmann::json& rec);
  // GET the set's document.
  void loadQuests(adminScene& s, const std::string& set);
  // POST one change of the set; on success the reply replaces the document,
  // done goes to msg and after (when given) runs.
  void questPost(adminScene& s, const std::string& set, nlohmann::json body, std::string done,
                 std::function<void()> after);
  // Whether the signed-in staff member may change the set: the global set
  // is read only with full staff rights, a world's is changed by its Server
  // Admin; other staff read it with its changes greyed.
  bool changes(const adminScene& s) const;
  // The "name" of quest id, or id itself when no quest has it.
  std::string questName(const std::string& id) const;
  // The set's document, or an empty object before one is loaded.
  const nlohmann::json& doc() const;

  // The line form: opened empty (line none) or from a stored line; drawn
  // in the form window every frame, where it sends "save_line".
  void startLineForm(const nlohmann::json* line);
  void drawLineForm(adminScene& s, pane& p, const std::string& set);
  // The line object the line form would send (into line), with the start
  // rules' keys of start, and the first problem with it: the form's own,
  // else why (the start rules' reason); empty when none. Draws nothing.
  std::string lineBuilt(nlohmann::json& line, const nlohmann::json& start, const std::string& why) const;

  // The quest form: opened for a line, empty (quest none) or from a stored
  // quest; drawn every frame, where it sends "save_quest". The "+" of a
  // quest opens a following one: startQuestForm(line, nullptr, &its id).
  void startQuestForm(const std::string& line, const nlohmann::json* quest, const std::string* after = nullptr);
  void drawQuestForm(adminScene& s, pane& p, const std::string& set);
  // The quest object of the quest form's inputs, or the first problem.
  questBuilt questPayload() const;
};

// The Global quests tab's state: the global set's editor.
struct globalQuestsTab {
  questEditor ed;
  // The tab's page: the heading and the editor's page of the global set.
  void draw(adminScene& s, Image& dst, rect r);
};

// ---- the document's shared readers ----

// One part of an input id: a text, or a number printed in decimal.
struct qidPart {
  std::string s;
  qidPart(const char* v) : s(v) {}
  qidPart(std::string_view v) : s(v) {}
  qidPart(const std::string& v) : s(v) {}
  qidPart(int n) : s(std::to_string(n)) {}
};
// "qst" and each part after a ".": qid({"q", "it", 2, "n"}) is "qst.q.it.2.n".
std::string qid(std::initializer_list<qidPart> parts);

// Puts text into the text input id, cut to its first max characters, and
// gives the input that limit (a form's loader fills inputs before they are
// first drawn).
void qFill(const std::string& id, std::string_view text, int max);

// A line's text in the line form's box, each line break shown as " || ",
// and back (one blank on either side of the bars belongs to the mark).
std::string lineTextToBox(std::string_view text);
std::string lineTextFromBox(std::string_view box);

// The options of doc's "choices" list (value as text, label its "name");
// a non-empty any label first gives the option of the empty value.
std::vector<opt> qChoices(const nlohmann::json& doc, std::string_view list, std::string_view any);

// The line's start modes, in order (value and label).
extern const std::vector<opt> qModes;

// ---- criteria ----

// The nine kinds of a criterion, in order (value and label).
extern const std::vector<opt> qcKinds;
// The row's fifteen drop-down fields: "kind", "worker", "level", then
// "role"/"tech" for the positions 1 to 6.
extern const std::vector<std::string> critChoiceFields;
// The most alternatives a requirement row shows.
inline constexpr int qcMostAlts = 6;
// The criterion's alternatives under base ("role" or "tech") and base + "s",
// as texts; empty texts and zeros skipped.
std::vector<std::string> altsOf(const nlohmann::json& crit, std::string_view base);
// The zone numbers of a typed list ("1, 3;4"); none when a piece is not a
// whole number of 1 or more. An empty text is no zones.
std::optional<std::vector<std::int64_t>> parseZones(std::string_view text);
// The criterion's "zones" joined with ", ".
std::string zonesField(const nlohmann::json& crit);
// The criterion in words, with labels from doc's choices, without and with
// its zones.
std::string critBase(const nlohmann::json& doc, const nlohmann::json& crit);
std::string critText(const nlohmann::json& doc, const nlohmann::json& crit);

}  // namespace qm::desk
