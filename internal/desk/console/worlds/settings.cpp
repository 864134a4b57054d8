// The world settings page: each setting of a running world with what it
// does, its value now and the button that changes it, and the switch of
// tiered protection.
#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/queues.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// An object with at least one entry.
bool filled(const json& w, const char* k) {
  // Queue sizes, hunger and items use this to keep their buttons grey while the world's record has
  // no values to fill the popup with.
  return !loose::record(w, k).empty();
}

}  // namespace

// The same button opens and closes a popup, so panel is compared after the toggle. The boxes are
// filled only on opening. preset runs before this returns, which is why callers may capture their
// locals by reference.
void worldsTab::flipPopup(const std::string& name, const std::function<void()>& preset) {
  togglePanel(name);
  if (panel == name) preset();
}

void worldsTab::askTiers(adminScene& s, const json& world) {
  const std::string name = inv::str(world, "name");
  // Read once when the question is asked, so the request matches the text the user confirmed: with
  // tiers_off true the dialog offers to switch on and sends tiers_off false.
  const bool off = inv::yes(world, "tiers_off");
  // Runs after the dialog is confirmed, when world may no longer exist, so name and off are copied
  // in.
  auto send = [this, &s, off, name] {
    act(s, "/tiered-protection", json{{"tiers_off", !off}}, [name](const json& r) {
      // The wording follows the value in the server's reply, not the value that was asked for.
      return inv::yes(r, "tiers_off") ? "Done: " + name + " now has no tiered protection."
                                      : "Done: " + name + " has tiered protection again.";
    }, "ws.tiers");
  };
  if (off)
    confirm("Switch tiered protection back ON in \"" + name +
                "\"?\n\nThe tier limits and the protection of new players apply again from now on.",
            "Switch on", "", send);
  else
    confirm("Switch tiered protection OFF in \"" + name +
                "\"?\n\nEvery player will be able to attack every player, with no tier limits, no protection for new "
                "players and no penalty. No tier is changed. Empires, allies and pacts still stand. Players will see "
                "a warning on the world list.",
            "Switch off", "danger", send);
}

// Draws the settings one after another in the same shape: what it does, the value now, the button,
// and for some a status line of their own. The buttons change nothing directly: they open a
// question or a popup. A missing value drops its "Now:" line, and for most settings also greys the
// button.
void worldsTab::drawSettingsPage(adminScene& s, pane& p, const json& world) {
  const bool online = inv::yes(world, "online");
  // Every setting is the world's Server Admins' to change: for other staff
  // the buttons are greyed, the reason at the foot.
  const std::string refused = worldRefusal(s, inv::str(world, "id"));
  const bool admin = refused.empty();
  // Common condition of the setting buttons below: the world is known and the user may change it.
  // Several add a test that the world's record holds the value in question.
  const bool reporting = knownWorld(world) && admin;
  p.h2(inv::str(world, "name"));
  p.h3("World settings");
  if (notedButton(p, "Back to the world settings overview", "ws.back")) {
    // Leaves the page: the scroll position and the status text are reset so that neither carries
    // over to the overview, and the return keeps the rest of this page from being drawn after it
    // was closed.
    page.clear();
    kit.resetScroll(p.id);
    tell("", false);
    return;
  }
  p.nl();
  p.dim("These set up the world. Each says what it does before it asks you to change anything.");
  // Without two-factor sign-in every setting is greyed: said once here, in
  // view where the page opens.
  const std::string noTwoFactor = s.changeRefusal();
  if (!noTwoFactor.empty()) p.dim(noTwoFactor);

  p.h3("Max players");
  p.dim("The most players the world accepts, 1 to 50,000. Players who already joined stay even if the limit is set "
        "below their number; only new joins are refused.");
  p.dim("Now: " + capText(world));
  if (notedButton(p, "Set max players...", "ws.cap", reporting)) askCap(s, world);
  // The name matches the button above, so the outcome of this setting appears beside it and not
  // only at the foot of a long page. askTiers passes "ws.tiers" along with its request for the
  // same purpose.
  drawStatusAt(p, "ws.cap");

  p.h3("Inactivity limit");
  p.dim("Days a player may go without acting before they are emailed. If they do nothing for 14 days after the "
        "email, all their towns become empty nature towns and all their units are deleted. 0 turns it off.");
  // Here a missing value hides just the current setting; the button below still works.
  if (present(world, "dormant_days")) p.dim("Now: " + dormantText(inv::key(world, "dormant_days")));
  if (notedButton(p, "Set inactivity limit...", "ws.dormant", reporting)) askDormant(s, world);
  drawStatusAt(p, "ws.dormant");

  p.h3("Settlers per player");
  p.dim("The most settlers a player may use in all, whatever castles they hold (one in training counts). A player "
        "below that many castles plus one may always settle again. 0 means no limit.");
  // Unlike the inactivity limit, this button also needs the current value to be present.
  const bool castles = present(world, "max_castles");
  if (castles) {
    const std::int64_t n = inv::num(world, "max_castles");
    // 0 is stored for no limit and is put into words, so that it is not read as a ban on settling.
    p.dim("Now: " + (n > 0 ? std::to_string(n) : std::string("no limit")));
  }
  if (notedButton(p, "Set max settlers...", "ws.castles", reporting && castles)) askMaxCastles(s, world);
  drawStatusAt(p, "ws.castles");

  p.nl();
  p.dim("How many places the training and research queues have, for premium members and for the Admin. A bigger "
        "queue lets a player order further ahead.");
  // Needs a non-empty queue_slots, from which the popup's boxes are filled as it opens.
  if (notedButton(p, "Queue sizes...", "ws.queues", reporting && filled(world, "queue_slots")))
    flipPopup("queues", [&] { fillQueueBoxes(world); });

  p.h3("Training times");
  p.dim("How many times as long the troops take to train in this world: 1x to 10x, separately for the tiered "
        "military units, the siege units and the kings and thieves. The castle's workers and settlers are not in it.");
  const bool trains = present(world, "train_factors");
  if (trains) p.dim("Now: " + trainWords(world));
  if (notedButton(p, "Training times...", "ws.trains", reporting && trains))
    flipPopup("trains", [&] { fillTrainBoxes(world); });

  p.h3("Hunger");
  p.dim("Daily troop upkeep (food per troop) and the food that energy costs: which of them are on, and the numbers. "
        "Troops that cannot be fed suffer, and the player is told by an urgent message.");
  const bool hunger = filled(world, "hunger");
  if (hunger) p.dim("Now: " + hungerWords(inv::key(world, "hunger")));
  // The popup starts from the world's current hunger numbers, so what the user does not touch
  // keeps its value in the boxes.
  if (notedButton(p, "Hunger...", "ws.hunger", reporting && hunger))
    flipPopup("hunger", [&] { fillHungerBoxes(jm(inv::key(world, "hunger"))); });

  p.h3("Tiered protection");
  p.dim("The tier rules that limit who may attack whom, and the protection of new players. It is ON by default. Off, "
        "every player may attack every player in this world from the start: no limits, no protection for new "
        "players, no penalty, and no tier is changed. Empires, allies and pacts still stand. An event can also "
        "switch it off for some zones, or for good from a date, in the stages.");
  // The stored flag is the negative, tiers_off, so true means the protection is off. It picks the
  // words and the button label here, and askTiers reads it again to choose the direction.
  const bool off = inv::yes(world, "tiers_off");
  p.dim(std::string("Now: ") + (off ? "OFF: every player may attack every player." : "on."));
  if (notedButton(p, off ? "Switch tiered protection on..." : "Switch tiered protection off...", "ws.tiers", reporting))
    askTiers(s, world);
  drawStatusAt(p, "ws.tiers");

  p.h3("Items");
  p.dim("What a player may do with items (a 1 hour speed-up, a town relocation, more later): how many of each item "
        "one player may use in a rolling 30 days (0: it cannot be used here; no limit is allowed). Items belong to "
        "the player's account and are the same in every world; these numbers only limit the uses in this world.");
  const bool items = filled(world, "items");
  // The items texts and boxes come through hooks in worldsLater that can be unset, so each is
  // tested before it is called. Without the words hook the "Now:" line is left out.
  if (items && worldsLater.itemsWords) p.dim("Now: " + worldsLater.itemsWords(world));
  if (notedButton(p, "Items...", "ws.items", reporting && items))
    flipPopup("items", [&] {
      // With no hook set, the panel still opens but its boxes are not filled from here.
      if (worldsLater.fillItemBoxes) worldsLater.fillItemBoxes(world);
    });

  if (!online) p.dim("The world is offline (or has not reported yet), so its settings cannot be changed from here.");
  // A missing two-factor sign-in was already explained at the top, so the reason is printed here
  // only when it is a different one.
  if (!admin && noTwoFactor.empty()) p.dim(refused);
  drawStatus(p);
}

}  // namespace qm::desk
