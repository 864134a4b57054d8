/*
 * Connects the store to the rest of the client by filling the play scene's hook table and the
 * openPremium slot with store functions. Nothing is read or drawn here: the work starts when a
 * slot is called, so the slots must be filled before a scene uses them.
 */
#include "internal/desk/store/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/start/home.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/memberoffer.h"
#include "internal/desk/store/orb_use.h"
#include "internal/desk/store/premium.h"

namespace qm::desk {

void installStore() {
  playHook.openInventory = openInventory;
  playHook.tickInventory = tickInventory;
  playHook.applyInventory = applyInventory;
  playHook.invItem = invItem;
  playHook.orbUsable = orbUsable;
  playHook.invRecord = [](playScene& s) -> const nlohmann::json* { return &invOf(s).data; };
  // A fresh mark makes the next poll wait the full invEvery; a zero mark makes invDue true at the
  // next tick.
  playHook.invMark = [](playScene& s, bool fresh) { invOf(s).at = fresh ? storeNow() : playClock::time_point{}; };
  playHook.updateOrbOffer = updateOrbOffer;
  playHook.orbCovers = orbCovers;
  playHook.offerOrb = offerOrb;
  playHook.drawOrbOffer = drawOrbOffer;
  playHook.memberCrown = [](playScene& s, Game&, Image& dst, rect r, std::string_view tip) {
    return crownButton(s, dst, tip, r);
  };
  playHook.openMemberPage = openMemberPage;
  playHook.headingCrown = headingCrown;
  // The hub's Premium button: a new Premium scene, loading at once.
  openPremium = [](Game& g) { g.setScene(newPremiumScene(g)); };
}

}  // namespace qm::desk
