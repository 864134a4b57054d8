// The Marks page (the empire's marks on empires and players, removed at
// once, new ones gathered from a search and set one after another) and the
// Log page (the first 100 entries, the ones newer than the visit's start
// tagged while the page has not been left).
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/empire/marks.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// A mark as shown words: each underscore becomes a space, so "do_not_attack" reads "do not
// attack".
std::string markWords(std::string_view mark) {
  std::string out(mark);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// Whether the found record must not be marked. The reply's own flag and the relation "self" lock
// both kinds; an empire is locked by any relation at all, while a player with some other relation
// can still be marked.
bool empMarkLocked(const json& found, bool player) {
  const std::string rel = loose::text(found, "relation");
  return loose::flag(found, "mark_locked") || rel == "self" || (!player && !rel.empty());
}

void drawMarksPage(playScene& s, pane& p, const json& e, const std::string& powers) {
  const bool mayAct = hasPower(powers, 'D');
  p.textBlockW(lang::Text("social_empire.marks_explained"), 14, colDim, p.w);
  // The static empty array lets marks be a reference in both cases: a real list is not copied, and
  // a reply without one is drawn as having no marks.
  static const json none = json::array();
  const json& listed = loose::at(e, "marks");
  const json& marks = listed.is_array() ? listed : none;
  playScene* sc = &s;
  if (marks.empty()) p.dim(lang::Text("social_empire.the_empire_has_no_marks_yet"));
  for (const json& m : marks) {
    p.nl();
    const std::string handle = loose::text(m, "handle");
    const std::string tag = loose::text(m, "tag");
    // A mark with a handle is a player's; one without is an empire's and is shown by tag and name.
    // The body sent for a removal is chosen by the same test.
    const std::string who = !handle.empty() ? handle : lang::T("social_empire.s_s", tag, loose::text(m, "name"));
    p.label(lang::T("social_empire.mark_s_s", markWords(loose::text(m, "mark")), who), colText);
    if (mayAct && empButton(p, lang::Text("social_empire.remove"), true, "", "Remove " + who)) {
      // A player's mark is removed by id, an empire's by tag.
      const json body = !handle.empty() ? json{{"player_id", empWhole(loose::at(m, "player"))}, {"mark", "none"}}
                                        : json{{"tag", tag}, {"mark", "none"}};
      empPost(s, "mark", body, lang::Text("social_empire.mark_removed"));
    }
    p.nl();
  }
  p.nl();
  if (!mayAct) {
    p.dim(lang::Text("social_empire.you_need_the_diplomacy_power"));
    return;
  }
  empireTab& t = empireOf(s);
  p.gap(10);
  p.h3(lang::Text("social_empire.find_an_empire_or_a_player_to_mark"));
  empSearch(s, p, t.markLook, "emp.mark.q", true);
  empCard(p, t.markLook);
  const json& d = t.markLook.data;
  // A new search sets the data to null, so the buttons go away until its answer lands and cannot
  // act on the record found before.
  if (d.is_object() && !d.empty()) {
    const bool player = t.markLook.kind == "player";
    // The key is what the server will be sent, a handle or a tag; the label is only for the chip.
    const std::string key = player ? loose::text(d, "handle") : loose::text(d, "tag");
    const std::string label = player ? key : lang::T("social_empire.s_s", key, loose::text(d, "name"));
    p.nl();
    // A locked record gets a line of text in place of the buttons. The loop below must stop at
    // three, because the table's fourth entry has no chip text.
    if (empMarkLocked(d, player)) {
      p.textBlockW(lang::Text("social_empire.mark_locked"), 14, colDim, p.w);
    } else {
      // The page sets marks; removing one is the profile's.
      for (const empMarkButton& k : std::span(kEmpMarkButtons).first(3))
        if (empButton(p, markLabel(s, k.longKey, k.shortKey), true, k.kind, std::string("mark ") + k.mark))
          empAdd(s, "mark", key, lang::T(k.chipKey, label), k.mark, player);
    }
    p.nl();
  }
  // Drawn with or without a found record, so marks gathered in earlier searches can still be sent.
  drawPending(
      s, p, "mark", lang::Text("social_empire.marks_to_set"), lang::Text("social_empire.set_the_marks"),
      [sc](std::vector<empPend> l) {
        // Emptied before the sending starts; l is the callback's own copy, so its entries outlast
        // this.
        empireOf(*sc).pend["mark"].clear();
        // One call for each entry. A player is named here by handle under "player", unlike the
        // removal above, which names the player by id under "player_id".
        empSendEach(*sc, "mark", l, [](const empPend& x) {
          return empCall{"mark", {{x.isPl ? "player" : "tag", x.key}, {"mark", x.mark}}, lang::Text("social_empire.marked")};
        });
      },
      "good");
}

void drawEmpireLog(playScene& s, pane& p, const json& e) {
  static const json none = json::array();
  const json& listed = loose::at(e, "log");
  const json& log = listed.is_array() ? listed : none;
  if (log.empty()) {
    p.dim(lang::Text("social_empire.the_log_is_empty"));
    return;
  }
  const attnState& a = panelOf(s).attn;
  // New while the visit lasts and this page has not been left.
  const bool fresh = !a.empGone.contains("log");
  for (size_t i = 0; i < log.size() && i < empLogShown; ++i) {
    const json& x = log[i];
    const int64_t at = empWhole(loose::at(x, "at"));
    p.nl();
    const rect r = p.textBlockW(socTime(at) + "  " + loose::text(x, "text"), 13, colDim, p.w);
    // Entry times are in seconds and empSince in milliseconds, hence the division. A visit begun
    // at 5400 tags an entry of second 6 but not one of second 5.
    if (fresh && a.empSince / 1000 < at) markNew(p, r);
  }
}

}  // namespace qm::desk
