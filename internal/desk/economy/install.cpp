/*
 * Connects the economy's functions to the play scene, which reaches them through the slots of
 * playHook and two free hooks. Functions whose signature matches a slot are assigned directly; the
 * others go through small lambdas that reorder arguments or convert types. The market comes last,
 * because it wraps slots as well as filling them.
 */
#include "internal/desk/economy/install.h"

#include "internal/desk/economy/loyalty.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/economy/staffpowers.h"
#include "internal/desk/economy/payoutbar.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/economy/resicons.h"
#include "internal/desk/economy/speedup_use.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/map/markers.h"
#include "core/game/replies.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installEconomy() {
  resPicHook = resPic;
  playHook.productionActions = productionActions;
  playHook.loyaltyPanel = loyaltyPanel;
  // Staff powers: the finish of any timer replaces the map's own (trips only).
  finishTimer = staffFinish;
  playHook.adminTimers = adminTimers;
  playHook.fillEnergyRow = fillEnergyRow;
  playHook.grantDialog = grantDialog;
  // Hands each tipLine on as a plain pair of strings, so the slot's type does not depend on the
  // economy's own.
  playHook.incomeLines = [](playScene& s, const game::Player& me, const std::string& res) {
    std::vector<std::pair<std::string, std::string>> out;
    for (tipLine& l : incomeLines(s, me, res)) out.emplace_back(std::move(l.l), std::move(l.r));
    return out;
  };
  playHook.drawIncomeTip = drawIncomeTip;
  playHook.drawPayoutBar = drawPayoutBar;
  // Packs kind, type and readyAt into one QueueItem; the slot's last int is not used.
  playHook.jobRow = [](playScene& s, panel& p, const std::string& kind, int64_t type, int64_t readyAt,
                       const std::string& text, RGBA color, const std::function<void()>& speedup,
                       const game::Entity& b, int) {
    jobRow(s, p, b, game::QueueItem{kind, type, readyAt}, text, color, speedup);
  };
  playHook.speedupItems = [](playScene& s) { return int(speedupItems(s).size()); };
  playHook.askSpeedup = askSpeedup;
  // The entity moves ahead of the text, and the argument between seconds and what is fixed at 0.
  playHook.timerRow = [](playScene& s, panel& p, const std::string& text, RGBA c, const std::string& kind, int place,
                         const game::Entity& e, int64_t seconds, const std::string& what) {
    timerRow(s, p, e, text, c, kind, place, seconds, 0, what);
  };
  playHook.buildSpeedup = [](playScene& s, panel& p, const std::string& name, int64_t seconds, const game::Entity& e) {
    buildSpeedup(s, p, e, name, seconds);
  };
  installMarket();
}

}  // namespace qm::desk
