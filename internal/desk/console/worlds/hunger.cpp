// The hunger record's summary, the pop-up's preset and its request body.
#include "internal/desk/console/worlds/hunger.h"

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// The pop-up's values live in the shared kit under ids that start with "h.". fillHungerBoxes
// writes a record into them, the widgets of drawHunger show them, and hungerBody reads them back
// as a flat request. hungerPreview folds that flat body into the nested shape of a record, so
// hungerWords can describe a record from the server and one about to be sent alike. On Save,
// drawHunger runs this chain, asks for confirmation and hands the body to act, which posts it.
const std::vector<opt> troopClasses = {
    {"attack", "Attack (infantry)"}, {"defense", "Defense"}, {"cavalry", "Cavalry"}, {"ranged", "Ranged"},
    {"science", "Science"},          {"siege", "Siege"},     {"other", "Other"},
};

namespace {


// A whole number of a box: its text trimmed, 0 when it does not read.
std::int64_t boxNumber(const char* id) { return atoiTrim(kit.value(id)).value_or(0); }

}  // namespace

// Example: enabled with 1 food per 100 HP, energy off, and exempt {mode "count", count 5, tiers 2
// to 4} gives "daily upkeep ON (1 food per 100 max HP)  -  energy consumes food off  -  free
// troops: 5 of tier 2-4 (most HP)".
std::string hungerWords(const json& h) {
  const json &x = inv::key(h, "exempt"), &ex = inv::key(h, "energy_exempt");
  const bool upkeep = loose::flag(h, "enabled");
  std::string out = upkeep ? fmt::format("daily upkeep ON ({} food per {} max HP)", commas(jn(inv::key(h, "upkeep_food"))),
                                         commas(jn(inv::key(h, "upkeep_hp"))))
                           : "daily upkeep off";
  out += "  -  ";
  if (loose::flag(h, "energy_uses_food")) {
    const std::string mode = inv::str(ex, "mode");
    // Any mode but the two known ones, the empty string of a missing key included, reads as
    // "none".
    const std::string free = mode == "type" ? inv::str(ex, "type") : mode == "race_unique" ? "race unique" : "none";
    out += fmt::format("energy consumes food ON ({} food per energy; free recharge: {})", inv::num(h, "food_per_energy"),
                       free);
  } else {
    out += "energy consumes food off";
  }
  // Free troops are an exemption from the upkeep, so with the upkeep off the line ends here, even
  // if the record still holds an exemption.
  if (!upkeep) return out;
  out += "  -  ";
  const std::string mode = inv::str(x, "mode");
  if (mode == "type") {
    const std::string type = inv::str(x, "type");
    out += "free troops: all " + (type == "race_unique" ? std::string("race-unique") : type);
  } else if (mode == "count") {
    const std::int64_t lo = inv::num(x, "tier_min"), hi = inv::num(x, "tier_max");
    out += fmt::format("free troops: {} of tier {}", inv::num(x, "count"), lo);
    // The upper tier is added only when it lies above the lower one: 2 and 4 give "tier 2-4", 3
    // and 3 give "tier 3".
    if (lo < hi) out += fmt::format("-{}", hi);
    out += " (most HP)";
  } else {
    out += "no free troops";
  }
  return out;
}

// Sets the same 14 ids that hungerBody reads, so nothing typed for another world slips into this
// one's request. A widget added to the pop-up needs its line in both functions.
void fillHungerBoxes(const json& h) {
  const json x = jm(inv::key(h, "exempt")), ex = jm(inv::key(h, "energy_exempt"));
  // Only a JSON true ticks the box; a missing key, a number or a string leaves it empty.
  auto flag = [&](const char* k) {
    const json& v = inv::key(h, k);
    return v.is_boolean() && v.get<bool>();
  };
  auto or_ = [](std::string v, const char* def) { return v.empty() ? std::string(def) : v; };
  kit.setCheck("h.en", flag("enabled"));
  kit.setCheck("h.eu", flag("energy_uses_food"));
  kit.setValue("h.food", js(inv::key(h, "upkeep_food")));
  kit.setValue("h.hp", js(inv::key(h, "upkeep_hp")));
  kit.setValue("h.fpe", js(inv::key(h, "food_per_energy")));
  // The record counts seconds and the box whole hours: 86400 shows as 24, and hungerBody
  // multiplies it by 3600 again.
  kit.setValue("h.hours", std::to_string(wholeOf(jn(inv::key(h, "period_seconds")) / 3600)));
  kit.setChoice("h.xmode", or_(inv::str(x, "mode"), "off"));
  kit.setValue("h.xcount", js(inv::key(x, "count")));
  kit.setValue("h.xmin", js(inv::key(x, "tier_min")));
  kit.setValue("h.xmax", js(inv::key(x, "tier_max")));
  kit.setChoice("h.xtype", or_(inv::str(x, "type"), "race_unique"));
  // Protection is on unless the record says false outright, so a record without the key shows a
  // ticked box.
  kit.setCheck("h.xprot", inv::key(x, "protect_from_hits") != json(false));
  kit.setChoice("h.emode", or_(inv::str(ex, "mode"), "off"));
  kit.setChoice("h.etype", or_(inv::str(ex, "type"), "cavalry"));
}

// A number box that is empty or unreadable is sent as 0. The two types fall back to the same
// defaults as in fillHungerBoxes; the two modes are sent as the kit returns them.
json hungerBody() {
  // Looks the id up with find, so a box that was never set reads as unticked and no entry is made
  // for it.
  auto check = [](const char* id) {
    auto it = kit.checks.find(id);
    return it != kit.checks.end() && it->second;
  };
  auto orDef = [](std::string v, const char* def) { return v.empty() ? std::string(def) : v; };
  // A braced list made up of pairs that start with a string becomes a JSON object, so each entry
  // must keep its key first.
  return {{"enabled", check("h.en")},
          {"energy_uses_food", check("h.eu")},
          {"upkeep_food", boxNumber("h.food")},
          {"upkeep_hp", boxNumber("h.hp")},
          {"food_per_energy", boxNumber("h.fpe")},
          {"period_seconds", boxNumber("h.hours") * 3600},
          {"exempt_mode", kit.choice("h.xmode")},
          {"exempt_count", boxNumber("h.xcount")},
          {"exempt_tier_min", boxNumber("h.xmin")},
          {"exempt_tier_max", boxNumber("h.xmax")},
          {"exempt_type", orDef(kit.choice("h.xtype"), "race_unique")},
          {"exempt_protect", check("h.xprot")},
          {"energy_exempt_mode", kit.choice("h.emode")},
          {"energy_exempt_type", orDef(kit.choice("h.etype"), "cavalry")}};
}

// The body must hold each key read here, because operator[] on a const json does not allow for a
// missing one; hungerBody supplies them all. The period and the hit protection are left out, as
// hungerWords does not mention them.
json hungerPreview(const json& b) {
  return {{"enabled", b["enabled"]},
          {"energy_uses_food", b["energy_uses_food"]},
          {"upkeep_food", b["upkeep_food"]},
          {"upkeep_hp", b["upkeep_hp"]},
          {"food_per_energy", b["food_per_energy"]},
          {"exempt",
           {{"mode", b["exempt_mode"]},
            {"count", b["exempt_count"]},
            {"tier_min", b["exempt_tier_min"]},
            {"tier_max", b["exempt_tier_max"]},
            {"type", b["exempt_type"]}}},
          {"energy_exempt", {{"mode", b["energy_exempt_mode"]}, {"type", b["energy_exempt_type"]}}}};
}

void worldsTab::drawHunger(adminScene& s, pane& p, const json& world) {
  const json& h = inv::key(world, "hunger");
  const std::string name = inv::str(world, "name");
  p.h3("Hunger in " + name);
  p.dim("Takes effect at once and is kept across restarts. Admin characters and Nature never eat.");
  p.checkbox("h.en", "Hunger Enabled (daily troop upkeep)", inv::yes(h, "enabled"));
  p.dim("Each period every player pays food for their troops. If they cannot pay it all, ONE troop (never the whole "
        "army) loses 1 HP for each missing food: a troop that can take the loss and live is chosen first; if none "
        "can, one troop dies. The player gets an urgent message.");
  p.input("h.food", "Food per target", 130, 6);
  p.input("h.hp", "MAX HP target", 130, 8);
  p.input("h.hours", "Upkeep period (hours)", 150, 4);
  p.nl();
  p.dim("Food charged for every \"MAX HP target\" of maximum hit points (the standard is 1 food per 100). The "
        "period's standard is 24, charged at midnight UTC.");
  p.checkbox("h.eu", "Energy consumes Food", inv::yes(h, "energy_uses_food"));
  p.dim("A troop no longer recharges energy by itself: each hour the game recharges it and charges the food. With too "
        "little food it recharges only what the food pays for, and the player gets an urgent message listing the "
        "troops that could not charge.");
  p.input("h.fpe", "Food per energy", 130, 6);
  p.nl();
  p.textBlock("Free energy recharge (only while Energy consumes Food is on; ancient monsters always pay)", 14, colText);
  // The choice returned by this draw decides at once whether the type drop-down follows. Here
  // "race_unique" is a mode of its own, while for the free troops below it is one of the types.
  const std::string emode =
      p.dropdown("h.emode", "Free energy recharge", {{"off", "Disabled"}, {"type", "Type"}, {"race_unique", "Race Unique"}},
                 "off")
          .value;
  if (emode == "type") p.dropdown("h.etype", "Type that recharges free", troopClasses, "cavalry");
  p.nl();
  p.textBlock("Free troops (exempt from the daily upkeep; ancient monsters always pay)", 14, colText);
  const std::string xmode =
      p.dropdown("h.xmode", "Hunger exemption", {{"off", "Disabled"}, {"count", "Count"}, {"type", "Type"}}, "off").value;
  if (xmode == "type") {
    // The copy puts "race_unique" ahead of the shared classes without changing troopClasses, which
    // the energy drop-down uses as it is.
    std::vector<opt> types{{"race_unique", "Race Unique (what each race excels at)"}};
    types.insert(types.end(), troopClasses.begin(), troopClasses.end());
    p.dropdown("h.xtype", "Type that is free", types, "race_unique");
    p.dim("Race Unique: the troops each race excels at (Elf Archery, Goblin and Ogre Barracks, Human Stable, Night Elf "
          "Lab).");
  } else if (xmode == "count") {
    p.input("h.xcount", "How many are free (per player)", 200, 7);
    p.input("h.xmin", "From tier", 90, 1);
    p.input("h.xmax", "To tier", 90, 1);
    p.nl();
    p.dim("The troops with the most max HP in those tiers are the free ones.");
  }
  if (xmode != "off")
    p.checkbox("h.xprot", "Exempt from HP targeting (free troops are never the one that loses hit points)", true);
  p.nl();
  if (notedButton(p, "Save", "h.save", true, "good")) {
    json body = hungerBody();
    const json preview = hungerPreview(body);
    // Switching on either cost colours the confirm button as dangerous; a body with both off gets
    // the plain one.
    const bool risky = body["enabled"].get<bool>() || body["energy_uses_food"].get<bool>();
    // The question keeps its own copy of the body, so what is sent is what the summary described,
    // even if a box changes while the question is open.
    confirm("Change hunger in \"" + name + "\"?\n\n" + hungerWords(preview), "Change", risky ? "danger" : "good",
            [this, &s, body, name] {
              // The closing message is built from the hunger record in the reply, not from the
              // preview, so it tells what the server answered.
              act(s, "/hunger", body, [name](const json& r) {
                return "Done: " + name + " now: " + hungerWords(jm(inv::key(r, "hunger"))) + ".";
              });
            });
  }
  // An empty panel key means that no pop-up is open. Closing sends nothing.
  if (notedButton(p, "Close", "h.close")) panel.clear();
}

}  // namespace qm::desk
