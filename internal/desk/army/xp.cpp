/*
 * Draws the experience section of a unit and sends its promotion. unitXP is the way in and hands a
 * unit with LabMax above 0 to labXP; both then test XPMax before XP, showing the bar until XP is
 * full and the promotion button after that. Tier and level promotions send the same "promote"
 * order with the unit's ID alone, so they differ only in their texts.
 */
#include "internal/desk/army/xp.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The bar while experience is gathered.
void xpBar(panel& p, const game::Entity& e) {
  // Divides by XPMax, so callers must have turned away 0 or less first.
  p.barTint(lang::T("xp.d_d_xp_d_to_go", int64_t(e.XP), int64_t(e.XPMax), int64_t(e.XPMax) - e.XP), troopXPFill,
            double(e.XP) / e.XPMax);
}

// The promotion button, enabled only while the unit stands still, with the
// standing-still note under it while it moves.
void promoteRow(playScene& s, panel& p, const game::Entity& e, const std::string& label, const std::string& done) {
  const bool still = !e.Move.has_value();
  if (p.buttons({label}, {still}) == 0 && still)
    s.command("promote", nlohmann::json{{"entity", e.ID}}, s.afterOrder(done, e.ID));
  if (!still) p.note(lang::T("xp.the_troop_must_stand_still_to"), colDim);
}

}  // namespace

void unitXP(playScene& s, panel& p, const game::Entity& e) {
  if (e.LabMax > 0) return labXP(s, p, e);
  if (e.XPMax <= 0) return;
  p.heading(lang::T("xp.experience"));
  // Without a catalog, or with a tier it does not know, the button still works under a general
  // name.
  const game::CatObject* o = s.cat ? s.cat->Object(e.PromoteTo) : nullptr;
  const std::string next = o ? plainName(o->Name) : lang::T("xp.the_next_tier");
  if (e.XP < e.XPMax) return xpBar(p, e);
  promoteRow(s, p, e, lang::T("xp.promote_to_s", next), lang::T("xp.promoted_to_s", next));
}

void labXP(playScene& s, panel& p, const game::Entity& e) {
  p.heading(lang::T("xp.experience"));
  // Level 0 counts as the first level, so the next one is 2.
  const int64_t level = std::max<int64_t>(e.Level, 1);
  p.note(lang::T("xp.level_d_of_d", level, int64_t(e.LabMax)), colDim);
  if (e.XPMax <= 0) return p.note(lang::T("xp.highest_level"), colDim);
  if (e.XP < e.XPMax) return xpBar(p, e);
  promoteRow(s, p, e, lang::T("xp.level_up_to_d", level + 1), lang::T("xp.reached_level_d", level + 1));
}

}  // namespace qm::desk
