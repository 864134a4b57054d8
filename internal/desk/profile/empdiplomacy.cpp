// The diplomacy block of another empire's profile: the viewer's empire's
// relation with it and, for a member with the letter D, its mark, war and
// peace, leaving a shared pact and offering one, each a single call.
#include <cctype>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/empire/marks.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// Seen from the viewer's side: "war" is our own declaration, "at_war_with_us" is theirs alone. An
// empty or unknown word reads as no relation.
std::string empRelationWord(std::string_view relation) {
  if (relation == "self") return lang::Text("social_empire.your_own_empire");
  if (relation == "alliance") return lang::Text("social_empire.allied");
  if (relation == "nap") return lang::Text("social_empire.non_aggression_pact");
  if (relation == "war") return lang::Text("social_empire.we_have_declared_war_on_them");
  if (relation == "at_war_with_us") return lang::Text("social_empire.they_have_declared_war_on_us");
  return lang::Text("social_empire.relation_none");
}

// Runs on each frame; a button is drawn and its click answered in the same call. What the viewer
// sees depends on the relation: marks only without one, peace only for our own war, leaving only
// under a pact, and offers only when no pact stands.
void drawEmpireProfileDiplomacy(playScene& s, pane& p, const json& prof) {
  const json& mine = myEmpire(s);
  if (mine.empty()) {
    // Asked again on every frame until the empire reply is held (with a
    // pause after a failure, empireWanted).
    if (!panelOf(s).soc.emp.loaded) empireWanted(s);
    return;
  }
  const std::string rel = loose::text(prof, "relation");
  p.kv(lang::Text("social_empire.diplomatic_relations"), empRelationWord(rel));
  // The viewer's own empire, and members without the letter D, get the relation line and nothing
  // more.
  if (rel == "self" || !hasPower(loose::text(mine, "my_powers"), 'D')) return;
  p.nl();
  p.gap(4);
  // The tag goes into the calls just as the reply gave it; only the label for the dialogs is
  // stripped.
  const std::string tag = loose::text(prof, "tag");
  // Shown in the confirmations as the rest of the profile shows them: a
  // control character of the reply never reaches a dialog.
  const std::string label =
      lang::T("social_empire.s_s", stripControls(tag), stripControls(loose::text(prof, "name")));
  const std::string mark = loose::text(prof, "mark");
  if (!mark.empty() && mark != "none") p.kv(lang::Text("social_rank.your_empire_s_mark"), markWords(mark));
  // The confirmed actions run after this method has returned, when prof and mine may have been
  // replaced by newer replies. They therefore hold the scene's pointer and copies of the tag, kind
  // or pact id, never references into the JSON.
  playScene* sc = &s;
  // A mark is posted at once, while the other actions of this block ask for confirmation first.
  if (rel.empty()) {
    p.nl();
    for (const empMarkButton& b : kEmpMarkButtons)
      if (empButton(p, markLabel(s, b.longKey, b.shortKey), true, b.kind, std::string("profile mark ") + b.mark))
        empPost(s, "mark", {{"tag", tag}, {"mark", b.mark}}, lang::Text("social_empire.marked"));
  }
  p.nl();
  p.gap(4);
  // Peace takes back only our own declaration. If theirs is the only one, the relation is
  // "at_war_with_us" and the other branch offers a declaration of our own; allies and pact
  // partners get that button too.
  if (rel == "war") {
    const std::string peace = lang::Text("social_empire.make_peace");
    if (empButton(p, peace, true, "good"))
      confirm(lang::T("social_empire.take_back_the_declaration_of_war_on_s", label), peace, "good", [sc, tag] {
        empPost(*sc, "relation", {{"tag", tag}, {"relation", "neutral"}},
                lang::Text("social_empire.the_declaration_was_taken_back"));
      });
  } else {
    const std::string war = lang::Text("social_empire.declare_war");
    if (empButton(p, war, true, "danger"))
      confirm(lang::T("social_empire.declare_war_on_s", label), war, "danger", [sc, tag] {
        empPost(*sc, "relation", {{"tag", tag}, {"relation", "enemy"}}, lang::T("social_empire.war_declared_on_s", tag));
      });
  }
  if (rel == "alliance" || rel == "nap") {
    // Looks for the first pact of the same kind that lists this empire: under "nap" an alliance is
    // passed over even if the tag is in it. The search stops there, so there is at most one leave
    // button.
    for (const json& pact : empList(mine, "pacts")) {
      if (loose::text(pact, "kind") != rel) continue;
      bool holds = false;
      for (const json& m : empList(pact, "members")) holds = holds || empSameTag(loose::text(m, "tag"), tag);
      if (!holds) continue;
      const uint32_t id = empU32(loose::at(pact, "id"));
      if (empButton(p, lang::Text("social_empire.leave_this_pact"), true, "danger"))
        confirm(lang::Text("social_empire.leave_this_pact_q"), lang::Text("social_empire.leave"), "danger",
                [sc, id] { empPost(*sc, "pact/leave", {{"pact", id}}, lang::Text("social_empire.notice_given")); });
      break;
    }
    // Leaves before the offers, so an empire under a non-aggression pact is not offered an
    // alliance here until that pact is gone.
    p.nl();
    return;
  }
  // Reached without a relation and also during a war on either side. An empty kind gives the
  // button no special look, and the pact kind is the word the server is sent.
  for (const auto& [key, kind, pactKind] : {std::tuple{"social_empire.offer_non_aggression_pact", "", "nap"},
                                            std::tuple{"social_empire.offer_alliance", "good", "alliance"}}) {
    const std::string offer = lang::Text(key);
    if (empButton(p, offer, true, kind))
      confirm(lang::T("social_empire.s_to_s", offer, label), lang::Text("social_empire.propose_it"), "good",
              [sc, tag, k = std::string(pactKind)] {
                empPost(*sc, "pact/create", {{"kind", k}, {"tags", json::array({tag})}},
                        lang::Text("social_empire.proposal_sent"));
              });
  }
  p.nl();
}

}  // namespace qm::desk
