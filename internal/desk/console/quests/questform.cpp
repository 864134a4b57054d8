// The quest form: a quest's name and text, the quests of its line it waits
// for, its switches, its requirement rows and its reward; it sends the
// object questPayload builds.
#include <algorithm>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/quests/criteria.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// The limit for requirement rows and for item rows alike. It only disables the add buttons; a
// stored quest with more rows is still loaded in full.
constexpr int kMostRows = 8;
// These are lengths in characters, not values. Six digits leave room for 100000 but also for
// 999999, so questPayload still has to check the range.
constexpr int kQuestNameMax = 80, kQuestTextMax = 1000, kRewardMax = 9, kItemCountMax = 6;
// questPayload reads the boxes by its own list of the same four names. A resource added here alone
// would be shown but not sent.
const char* const kResources[] = {"food", "wood", "iron", "gold"};



std::string itemField(int row, const char* part) { return qid({"q", "it", row, part}); }

// Used for stored rows, for a new row and for moving a row up, so both inputs of a row are always
// set together.
void setItemRow(int row, const std::string& id, const std::string& count) {
  kit.setChoice(itemField(row, "id"), id);
  qFill(itemField(row, "n"), count, kItemCountMax);
}

}  // namespace

// quest is the stored quest to change, or null for a new one. after is the quest a new one
// follows; when given, it replaces whatever prerequisites were read from quest.
void questEditor::startQuestForm(const std::string& line, const json* quest, const std::string* after) {
  qa.form = "quest";
  qa.editQ.clear();
  qa.msg.clear();
  qa.inLn = line;
  // Both counts start from zero and go up as stored rows are filled in below.
  qa.crits = 0;
  qa.items = 0;
  qa.pre.clear();
  if (quest)
    for (const json& id : ja(loose::at(*quest, "prereqs"))) qa.pre.push_back(js(id));
  if (after) qa.pre = {*after};
  const std::string self = quest ? loose::text(*quest, "id") : std::string();
  // Only the quests of the line are listed, so a stored prerequisite in
  // another line (or one gone) is let go at the next save.
  for (const json& q : ja(loose::at(doc(), "quests"))) {
    const std::string id = loose::text(q, "id");
    // Every quest of the document is set, ticked or not, whatever its line, so that ticks from a
    // form opened earlier don't carry over.
    kit.setCheck(qid({"q", "pre", id}), std::find(qa.pre.begin(), qa.pre.end(), id) != qa.pre.end());
  }

  // The inputs outlive the form, so they are emptied first. Otherwise a new quest would start with
  // the text of the last one.
  qFill(qid({"q", "name"}), "", kQuestNameMax);
  qFill(qid({"q", "text"}), "", kQuestTextMax);
  kit.setCheck(qid({"q", "retro"}), false);
  kit.setCheck(qid({"q", "gate"}), false);
  for (const char* r : kResources) qFill(qid({"q", "rw", r}), "", kRewardMax);
  if (quest) {
    // With an id in editQ the payload changes this quest; while it is empty the payload makes a
    // new one.
    qa.editQ = self;
    qFill(qid({"q", "name"}), loose::text(*quest, "name"), kQuestNameMax);
    qFill(qid({"q", "text"}), loose::text(*quest, "text"), kQuestTextMax);
    kit.setCheck(qid({"q", "retro"}), loose::flag(*quest, "retro"));
    kit.setCheck(qid({"q", "gate"}), loose::flag(*quest, "zone_gate"));
    const json reward = jm(loose::at(*quest, "reward"));
    for (const char* r : kResources) {
      const std::int64_t n = loose::whole(reward, r);
      // An amount of 0 is shown as an empty box, which questPayload reads as 0 again and leaves
      // out.
      qFill(qid({"q", "rw", r}), n > 0 ? std::to_string(n) : "", kRewardMax);
    }
    for (const json& it : ja(loose::at(reward, "items")))
      setItemRow(qa.items++, loose::text(it, "id"), std::to_string(loose::whole(it, "n")));
    for (const json& c : ja(loose::at(*quest, "crits"))) fillCritRow(qa.crits++, jm(c));
  }
  // A quest has at least one requirement row here, and drawQuestForm offers "Remove" only while
  // there are more.
  if (qa.crits == 0) {
    newCritRow(0);
    qa.crits = 1;
  }
}

void questEditor::drawQuestForm(adminScene& s, pane& p, const std::string& set) {
  const json& d = doc();
  p.h2(qa.editQ.empty() ? "New quest" : "Change the quest");
  p.input(qid({"q", "name"}), "Name (the players see it)", 420, kQuestNameMax);
  p.input(qid({"q", "text"}), "What it is about (optional)", 560, kQuestTextMax);
  p.nl();

  p.h3("Opens after (the quests that must be done first; none: it opens when the line starts)");
  std::vector<std::string> ticked;
  bool any = false;
  for (const json& q : ja(loose::at(d, "quests"))) {
    const std::string id = loose::text(q, "id");
    // The quest being changed is skipped along with those of other lines, so it can't be set to
    // wait for itself.
    if (loose::text(q, "line") != qa.inLn || id == qa.editQ) continue;
    any = true;
    if (p.checkbox(qid({"q", "pre", id}), loose::text(q, "name"), false)) ticked.push_back(id);
    p.nl();
  }
  if (!any) p.dim("There is no other quest in this line yet.");
  // Replaced in every frame by what is ticked on screen, so pre holds only quests listed here, and
  // before the payload is built below.
  qa.pre = std::move(ticked);
  p.checkbox(qid({"q", "retro"}), "It also counts what the player did before it opened", false);
  p.nl();
  p.checkbox(qid({"q", "gate"}), "Only show it to players with a castle in the zones its requirements name", false);
  p.nl();

  p.h3("What it asks (all of them)");
  for (int row = 0; row < qa.crits; ++row) {
    drawCritRow(d, p, row);
    if (qa.crits > 1 && notedButton(p, "Remove", qid({"q", "c", row, "remove"}), true, "danger")) {
      // The rows below move up by one, from the top down so that each is copied before it is
      // overwritten. Removing row 0 of three moves 1 to 0 and 2 to 1, and the count becomes 2.
      for (int r = row; r + 1 < qa.crits; ++r) moveCritRow(r + 1, r);
      --qa.crits;
      // The rest of this frame is skipped, since the row just drawn no longer matches its inputs;
      // the next frame draws the shortened list.
      return;
    }
    p.nl();
  }
  // The old count is the index of the new row: with two rows, numbered 0 and 1, the new one is 2.
  if (notedButton(p, "Add a requirement", "qst.q.addcrit", qa.crits < kMostRows)) newCritRow(qa.crits++);

  p.nl();
  p.h3("Reward (resources)");
  for (const char* r : kResources) {
    std::string label = r;
    // Turns "food" into "Food". The arithmetic relies on every resource name starting with a small
    // letter from a to z.
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
    p.input(qid({"q", "rw", r}), label, 130, kRewardMax);
  }
  p.nl();
  p.h3("Reward (items)");
  const auto itemOpts = qChoices(d, "items", "");
  // The item a new row starts with, and what the select falls back to.
  const std::string firstItem = itemOpts.empty() ? std::string() : itemOpts.front().v;
  for (int row = 0; row < qa.items; ++row) {
    drawSelect(p, itemField(row, "id"), "Item", itemOpts, firstItem);
    p.input(itemField(row, "n"), "How many", 120, kItemCountMax);
    if (notedButton(p, "Remove the item", qid({"q", "it", row, "remove"}), true, "danger")) {
      // The same move up as for requirements, going through the inputs because item rows are
      // stored nowhere else.
      for (int r = row; r + 1 < qa.items; ++r)
        setItemRow(r, kit.choice(itemField(r + 1, "id")), std::string(trimSpace(kit.value(itemField(r + 1, "n")))));
      --qa.items;
      return;
    }
    p.nl();
  }
  // Without items to choose from a row could not name one, so none can be added.
  if (notedButton(p, "Add an item", "qst.q.additem", qa.items < kMostRows && !itemOpts.empty()))
    setItemRow(qa.items++, firstItem, "1");

  p.nl();
  // Built after all inputs are drawn and read, so the button and the message below reflect this
  // frame.
  questBuilt built = questPayload();
  // Saving needs three things: no request under way, a scene where changes are allowed, and a
  // payload without a problem. The quest is moved out only on a click, and built.msg stays usable
  // afterwards.
  if (notedButton(p, "Save the quest", "qst.q.save", !qa.busy && changes(s) && built.msg.empty(), "good"))
    questPost(s, set, {{"action", "save_quest"}, {"quest", std::move(built.quest)}}, "The quest was saved.",
              [this] { qa.form.clear(); });
  if (notedButton(p, "Cancel", "qst.q.cancel")) qa.form.clear();
  p.nl();
  // What still stops the form from being saved, shown while typing; qa.msg below it is separate
  // and stays until it is replaced or cleared.
  if (!built.msg.empty()) p.dim(built.msg);
  if (!qa.msg.empty()) p.status(qa.msg, qa.bad);
}

}  // namespace qm::desk
