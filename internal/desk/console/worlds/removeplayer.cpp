// The "Remove..." pop-up of an account's world.
#include "internal/desk/console/worlds/removeplayer.h"

#include <fmt/core.h>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// Takes one account's player out of one world in three steps: a pop-up asks for the castles' fate
// and a reason, a question repeats the choice, and a POST carries it out. openRemovePlayer puts
// the pop-up into the scene's gpop, and an agreed question leads to send. The outcome is written
// to msg and msgBad of the Users tab, and a success also reloads the account's worlds and its
// profile.
const std::vector<opt> removeModes = {
    {"nature", "Turn the castles into nature villages"},
    {"delete", "Delete the castles (their areas become free)"},
};

// Spaces around the reason do not count and the length is in bytes: " ab " is 2 and too short,
// "abc" is enough.
bool removeReasonOk(std::string_view reason) { return trimSpace(reason).size() > 2; }

std::string removeQuestion(const std::string& name, const std::string& world, const std::string& mode) {
  // A mode other than "delete" reads as the nature one, the same test as in removeDoneText, so the
  // question and the outcome use matching words.
  const char* fate = mode == "delete" ? "their castles are deleted" : "their castles become nature villages";
  return fmt::format(
      "Remove \"{}\" from the world \"{}\"?\n\nTheir player is removed at once ({}). This cannot be undone. They can "
      "join again as a new player.",
      name, world, fate);
}

std::string removeDoneText(const std::string& name, const std::string& world, const std::string& mode,
                           const json& reply) {
  // With towns 2, units 30 and buildings 15 in the mode "delete" the middle reads "2 castles
  // deleted, 30 units and 15 buildings deleted".
  return fmt::format(
      "Done: {} was removed from {} ({} castles {}, {} units and {} buildings deleted). They can join again.", name,
      world, inv::num(reply, "towns"), mode == "delete" ? "deleted" : "turned into nature villages",
      inv::num(reply, "units"), inv::num(reply, "buildings"));
}

namespace {

void send(adminScene& s, const std::string& name, const std::string& worldID, const std::string& world,
          std::int64_t id, const std::string& mode, const std::string& reason) {
  // Without a path for this id no request goes out, and the pop-up stays open.
  auto path = worldCallPath(worldID, "/remove-player");
  usersTab& u = *s.users;
  if (!path) {
    u.msg = "This world's id cannot be asked for.";
    u.msgBad = true;
    return;
  }
  s.call("POST", *path, json{{"account", id}, {"mode", mode}, {"reason", reason}},
         posted(s, [&s] { return postLine{nullptr, &s.users->msg, &s.users->msgBad}; }, std::nullopt,
                [&s, name, world, mode](const json& r) {
                  usersTab& u = *s.users;
                  u.msg = removeDoneText(name, world, mode, r);
                  // The reply can come after the admin has closed this pop-up and opened another
                  // one; the key check keeps that other one open.
                  if (s.gpop && s.gpop->key == "remove-player") s.closePop();
                  u.loadWorldsOf(s);
                  u.reloadProfile(s);
                }));
}

}  // namespace

void openRemovePlayer(adminScene& s, const std::string& name, const json& row, std::int64_t id) {
  const std::string worldID = inv::str(row, "world"), world = inv::str(row, "name");
  // The kit keeps a value under its id, so a reason typed for one account would otherwise be
  // waiting in the pop-up of the next.
  kit.setValue("rm.reason", "");
  s.gpop = adminPop{"remove-player", "Remove " + name + " from " + world,
                    [name, worldID, world, id](adminScene& s, pane& p) {
                      p.textBlock(fmt::format("{}'s player in {} is removed: their units, buildings, mail and posts "
                                              "go, they leave their empire (if they are its only member it is "
                                              "disbanded), and the name is free again. They can join {} again as "
                                              "a new player, so a tester can run the tutorial again. Their account, "
                                              "items, QMC and other worlds are not touched.",
                                              name, world, world),
                                  14, colText);
                      p.nl();
                      p.dropdown("rm.mode", "Castles", removeModes, "nature");
                      p.nl();
                      const std::string reason = p.input("rm.reason", "Reason (recorded)", 360, 300).value;
                      p.nl();
                      // Two conditions hold the button back, a short reason and a change refusal;
                      // the refusal's text is drawn below it.
                      if (notedButton(p, "Remove " + name + " from " + world + "...", "rm.go",
                                      removeReasonOk(reason) && s.changeRefusal().empty(), "danger")) {
                        // Taken now: what the question names is what goes out.
                        const std::string mode = kit.choice("rm.mode").empty() ? "nature" : kit.choice("rm.mode");
                        // This is the same trimming that removeReasonOk measured, so the text that
                        // is sent is the text that was counted.
                        const std::string why(trimSpace(reason));
                        confirm(removeQuestion(name, world, mode), "Remove", "danger",
                                [&s, name, worldID, world, id, mode, why] { send(s, name, worldID, world, id, mode, why); });
                      }
                      if (std::string no = s.changeRefusal(); !no.empty()) p.dim(no);
                    }};
}

}  // namespace qm::desk
