// Updating every world in one server-side run: which worlds take it and
// which are left out (and why), the minutes of warning, and the start. The
// run itself (its order, its warnings, stopping at the first failure) is the
// server's; the Worlds list follows it through the update list.
#include <chrono>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Used for both requests of the run: reading the list and ordering the start.
constexpr std::chrono::seconds kAllTimeout{45};
// What the run answers stands under the Worlds list's "Update all worlds..." button.
constexpr const char* kAllAt = "w.updateall";

// The line break goes before each line, not after it. The result can therefore follow a heading
// directly, and an empty list adds nothing at all.
std::string updJoinLines(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += "\n" + l;
  return t;
}

}  // namespace

// Sorts the reply's worlds into those the run would take and those it must leave out. An update
// must be available for either group; "supported" is asked first, so a world that is both
// supported and managed is taken. A world with an update but neither flag is in no group and is
// not mentioned to the user.
updateAllPick pickUpdateAll(const json& listReply) {
  updateAllPick pick;
  for (const json& w : ja(inv::key(listReply, "worlds"))) {
    // An entry that is not an object becomes an empty record: its flags read as false, so it drops
    // out without disturbing the others.
    const json rec = w.is_object() ? w : json::object();
    std::string label = js(inv::key(rec, "name"));
    if (label.empty()) label = js(inv::key(rec, "world"));
    const bool available = loose::flag(rec, "update_available");
    if (loose::flag(rec, "supported") && available) {
      pick.in.push_back(label);
    } else if (loose::flag(rec, "managed") && available) {
      const std::string why = js(inv::key(rec, "reason"));
      pick.out.push_back(why.empty() ? label : label + ": " + why);
    }
  }
  return pick;
}

std::string updateAllAskText(const updateAllPick& pick) {
  std::string t = fmt::format("Update {} world(s), one at a time?\n", pick.in.size()) + updJoinLines(pick.in);
  if (!pick.out.empty()) t += "\n\nNot included (cannot take it now): " + updJoinLines(pick.out);
  return t +
         "\n\nThe players of every world are warned in the Help chat. The first world restarts when the warning is "
         "over; the next one starts when the last one is back. The first world that does not come up stops the rest.";
}

std::string updateAllNoneText(const updateAllPick& pick) {
  std::string t = "No world has an update that its machine can take.";
  if (!pick.out.empty()) t += "\n\nThese worlds have one, but cannot take it now:" + updJoinLines(pick.out);
  return t;
}

// First step of three: it reads the update list afresh, shows which worlds are in and out, and on
// "Continue" goes on to askUpdateAll. The callbacks receive the scene as an argument and do not
// capture it, because they run long after this function has returned.
void startUpdateAll(adminScene& s) {
  pageLine(s, "", false, kAllAt);
  s.callT(kAllTimeout, "GET", "/api/admin/worlds/update", std::nullopt, whileConsole(s, [](adminScene& s, adminReply r) {
            if (!r) return pageLine(s, adminError(r.error()), true, kAllAt);
            const updateAllPick pick = pickUpdateAll(*r);
            // With nothing to update the dialog is only a notice: it has one button and an empty
            // callback, so the chain ends here.
            if (pick.in.empty()) return confirm(updateAllNoneText(pick), "OK", "", {});
            confirm(updateAllAskText(pick), "Continue", "good",
                    whileConsole(s, [n = int(pick.in.size())](adminScene& s) { askUpdateAll(s, n); }));
          }));
}

// The count serves the wording of the question only. The order sends the minutes and no list of
// worlds.
void askUpdateAll(adminScene& s, int count) {
  askMinutes(fmt::format("How many minutes of warning for the {} world(s)? Type 0 to start right away (1 to 1440 "
                         "minutes).",
                         count),
             "Update all", "good", whileConsole(s, [](adminScene& s, bool ok, const std::string& typed) {
               if (!ok) return;
               auto n = readMinutes(typed);
               // A wrong answer ends the chain with a message under the button. The question is
               // not asked again, and nothing has been sent.
               if (!n) return pageLine(s, kBadMinutes, true, kAllAt);
               s.callT(kAllTimeout, "POST", "/api/admin/worlds/update-all", json{{"minutes", *n}},
                       whileConsole(s, [](adminScene& s, adminReply r) {
                         if (!r) {
                           const std::string why = adminError(r.error());
                           pageLine(s, why, true, kAllAt);
                           return confirm("The update was not started.\n\n" + why, "OK", "", {});
                         }
                         // The server's count: it chose the worlds, and may differ from the question's.
                         pageLine(s,
                                fmt::format("Updating {} world(s), one at a time.", ja(inv::key(*r, "worlds")).size()),
                                false, kAllAt);
                         // The start has succeeded by now, so a missing Worlds tab just means
                         // there is no list to refresh. Otherwise the list, the update states and
                         // the record of the selected world, if there is one, are all read again
                         // to show the run.
                         if (!s.worlds) return;
                         s.worlds->loadList(s);
                         loadUpdateList(s);
                         if (!s.worlds->sel.empty()) loadUpdate(s, s.worlds->sel);
                       }));
             }));
}

}  // namespace qm::desk
