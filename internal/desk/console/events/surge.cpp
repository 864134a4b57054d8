// Ruined Surges in the stage form: the seven buff cards in place of the
// boons, who gets them, and the "ruined" options.
#include <fmt/format.h>

#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stageinputs.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;
using inv::key;
using namespace stagein;

namespace {

// A card's number: its box, its default and the label of its input (shown
// as the card's help while it is detached). The kinds are stRuinedKinds'.
struct buffCard {
  // The last part of the input's widget id. It also tells surgeLoad which member to read: "pct"
  // takes percent, "times" takes times and "cnt" takes count.
  const char* box;
  // Kept as text because it goes straight into the input.
  const char* def;
  const char* help;
};
// Paired by index with stRuinedKinds: card 0 is ruined_strength, card 6 ruined_tier_up. The loops
// below run over the same seven.
const buffCard kCards[7] = {
    {"pct", "50", "Percent of a full unit's strength (a quarter is the normal: 25; half: 50; full: 100)"},
    {"times", "2", "Times as fast (the looks at a castle and the arrival of a Ruined unit; above 1)"},
    {"pct", "100", "Chance of a Ruined unit at every look at a castle (percent; 100 = always)"},
    {"cnt", "5", "Ruined that may stand in a ring (normal: 3)"},
    {"times", "2", "Times as fast they walk (above 1)"},
    {"times", "2", "Times as often they act (above 1; normal is every 4 hours)"},
    {"cnt", "1", "Tiers the roll goes up (1 to 3, at most tier 4)"},
};

// The most characters the box takes. The string_view makes this a comparison of text; two plain
// pointers would compare addresses.
int limitOf(const buffCard& c) { return std::string_view(c.box) == "cnt" ? 4 : 6; }

}  // namespace

// Sets every card to detached with its default number, so attaching one later shows a usable value
// at once. It overwrites whatever the boxes held.
void surgeInit(worldsTab& w) {
  stageEdit* e = stagesOf(w).edit.get();
  if (!e) return;
  e->surge = true;
  e->acts.assign(7, 0);
  for (int i = 0; i < 7; ++i) {
    // Slot i always carries buff i, so the kind is fixed by the card and never picked by the user.
    kit.setChoice(cid("a", i, "kind"), stRuinedKinds[i].v);
    put(cid("a", i, kCards[i].box), kCards[i].def, limitOf(kCards[i]));
    kit.setCheck(cid("on", i), false);
  }
}

void surgeLoad(worldsTab& w, const json& d) {
  // Starting from the defaults means that buffs the stage lacks end up detached, with no values
  // left from another stage.
  surgeInit(w);
  if (!stagesOf(w).edit) return;
  const json& acts = key(d, "actions");
  if (!acts.is_array()) return;
  for (const json& a : acts) {
    const std::string kind = js(key(a, "kind"));
    for (int i = 0; i < 7; ++i) {
      // A kind that is no Ruined buff matches no card and is passed over. For example,
      // ruined_ring_cap with count 5 ticks stg.on.3 and fills stg.a.3.cnt.
      if (stRuinedKinds[i].v != kind) continue;
      kit.setCheck(cid("on", i), true);
      const std::string_view box = kCards[i].box;
      if (box == "pct") put(cid("a", i, "pct"), numText(jn(key(a, "percent"))), 6);
      if (box == "times") put(cid("a", i, "times"), numText(jn(key(a, "times"))), 6);
      if (box == "cnt") put(cid("a", i, "cnt"), wholeText(key(a, "count"), false), 4);
    }
  }
}

// Switches the action slots between the two forms, and acts only when the form really changes.
void normKinds(worldsTab& w, bool ruined) {
  stageEdit* e = stagesOf(w).edit.get();
  if (!e) return;
  // drawRuinedSections calls this on every draw; without the check of surge, each draw would reset
  // the cards and lose what was typed.
  if (ruined && !e->surge) {
    surgeInit(w);
  } else if (!ruined && e->surge) {
    e->surge = false;
    // Back to a single boon with a default, because the seven Ruined kinds do not belong in the
    // boon form.
    e->acts.assign(1, 0);
    kit.setChoice(cid("a", 0, "kind"), "faster_training");
    put(cid("a", 0, "times"), "2", 6);
  }
}

void drawRuinedSections(worldsTab& w, pane& p) {
  // Must come before the drawing, so that the cards have their slots and defaults when they are
  // first shown.
  normKinds(w, true);
  if (!stagesOf(w).edit) return;
  boxMark node = p.beginNode("ruinedsurge", "The buffs: attach as many as you like", "");
  p.dim(
      "Each card is a buff for the Ruined that spawn round the player castles in the event's zones. Attach the ones "
      "you want and give each its number. Everything goes back to normal when the event ends. The Ruined of the "
      "castles and villages are left alone.");
  for (int i = 0; i < 7; ++i) {
    const boxMark box = p.beginBox(stRuinedKinds[i].t);
    // Detaching only hides the input. Its text is not cleared here, so attaching the buff again
    // brings the number back.
    if (p.checkbox(cid("on", i), "Attach this buff", false)) {
      p.nl();
      p.input(cid("a", i, kCards[i].box), kCards[i].help, 700, limitOf(kCards[i]));
    } else {
      p.nl();
      p.dim(kCards[i].help);
    }
    p.endBox(box);
  }
  p.endBox(node);

  // The mark is used again, which works because the first section was closed just above.
  node = p.beginNode("ruinedsurge", "Who gets it, and what else it does", "");
  p.dim(
      "Only the castles of players whose Power is in the range get the buffs (empty: no limit). The Ruined still "
      "come only to players with the rule book's minimum Power.");
  p.input(cid("rmin"), "Lowest Power", 200, 6);
  p.input(cid("rmax"), "Highest Power", 200, 6);
  p.nl();
  p.checkbox(cid("rnew"), "Only the Ruined that spawn while the event runs (not the ones already there)", false);
  p.nl();
  p.checkbox(cid("rkob"), "Pause the Kobolds in its zones while it runs (they come again after it)", false);
  p.endBox(node);
  drawStageTail(w, p);
}

// Has three outcomes: a problem text, nothing when no option is set, or an object holding only the
// options that are set.
std::expected<std::optional<json>, std::string> surgeOptions() {
  json o = json::object();
  std::int64_t power[2] = {0, 0};
  const char* boxes[2] = {"rmin", "rmax"};
  const char* members[2] = {"min_power", "max_power"};
  for (int k = 0; k < 2; ++k) {
    const std::string t = text(cid(boxes[k]));
    if (t.empty()) continue;
    auto n = digits(t);
    if (!n) return std::unexpected(std::string("The Power range is whole numbers."));
    power[k] = *n;
    // A typed 0 means no limit, the same as an empty box, so no member is written.
    if (*n > 0) o[members[k]] = *n;
  }
  // Compared only when a highest Power is given: 500 with an empty box passes, 500 to 500 passes,
  // 500 to 300 fails.
  if (power[1] > 0 && power[1] < power[0]) return std::unexpected(std::string("The highest Power is not below the lowest."));
  if (checked(cid("rnew"))) o["new_only"] = true;
  if (checked(cid("rkob"))) o["pause_kobolds"] = true;
  if (o.empty()) return std::nullopt;
  return o;
}

}  // namespace qm::desk
