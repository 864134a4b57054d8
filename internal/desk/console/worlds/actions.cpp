// The World actions page: closing, pausing, memberships, the waiting line's
// explanation and the three ways a world ends.
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/ends.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// Draws the page from the top for the record m and handles each click where its button is drawn.
// The switches only ask for the opposite of the state in m; nothing here changes m, so labels and
// tags turn over when a newer record is passed in.
void worldsTab::drawActionsPage(adminScene& s, pane& p, const json& m) {
  // Closing and pausing need this as well as the right; the memberships switch and the three
  // endings do not look at it.
  const bool known = knownWorld(m);
  // The switches are the world's Server Admins'; the three endings need full
  // staff rights. Without the right a button is greyed, the reason under it.
  const std::string notAdmin =
      worldRefusal(s, js(inv::key(m, "id")), "Changing this world needs a SuperAdmin or its Server Admin.");
  const std::string notFull = fullRefusal(s);
  // A refusal is the text of a reason, and an empty one means allowed. The two rights are worked
  // out separately, so someone may have live switches above and greyed endings below.
  const bool admin = notAdmin.empty(), full = notFull.empty();
  // Read once, so that the tags, the labels, the button styles and the values sent all agree
  // within one frame.
  const bool closed = loose::flag(m, "closed"), paused = loose::flag(m, "paused"), members = loose::flag(m, "memberships_paused");
  p.h2(js(inv::key(m, "name")));
  p.h3("World options");
  // Leaving clears the page, puts the pane's scroll back to the top and empties the status, so
  // neither the position nor an old message carries over. The return keeps the rest of this page
  // from being drawn after the page was left.
  if (notedButton(p, "Back to the world settings overview", "wa.back")) {
    page.clear();
    kit.scroll("w.det").y = 0;
    tell("", false);
    return;
  }
  p.nl();
  p.dim("These change the world itself. Each says what it does before it asks you to confirm.");
  // Signed in without two-factor every button below is greyed for one
  // reason, said once here where the page opens; a right that is missing is
  // said under the buttons it greys.
  const std::string noTwoFactor = s.changeRefusal();
  // The same text is tested again further down: while it is set, the reasons for the missing
  // rights are left out, so the reader gets one explanation and not three.
  if (!noTwoFactor.empty()) p.dim(noTwoFactor);
  if (paused) p.tag("PAUSED", colGold);
  if (closed) p.tag("closed to new players", colGold);
  if (members) p.tag("memberships paused", colGold);
  p.nl();

  p.h3("Close world");
  p.dim(
      "Closes the world to NEW players: nobody who has not joined can join. Players who already joined keep playing "
      "as before. Reopen it to let new players in again.");
  // Label, style and request all follow from closed: when it is true the button reads "Reopen
  // world", is drawn as "good" and asks for {"closed": false}. Keep the three together when
  // changing one.
  if (notedButton(p, closed ? "Reopen world" : "Close world", "wa.close", known && admin, closed ? "good" : "danger"))
    askState(s, m, json{{"closed", !closed}});
  drawStatusAt(p, "wa.close");
  p.nl();

  p.h3("Pause world");
  p.dim(
      "Logs every player out at once and refuses every login until you unpause it. SuperAdmins and this world's "
      "Server Admins can still get in. The game clock keeps running while it is paused; only the people are kept "
      "out.");
  // Works like the switch above with the paused flag: a paused world offers "Unpause world" and
  // asks for {"paused": false}.
  if (notedButton(p, paused ? "Unpause world" : "Pause world", "wa.pause", known && admin, paused ? "good" : "danger"))
    askState(s, m, json{{"paused", !paused}});
  drawStatusAt(p, "wa.pause");
  p.nl();

  p.h3("Pause memberships");
  p.dim(
      "For the wind-down of a world, so that nobody pays for a month of which less is left in the world. Nobody can "
      "sign up for world membership, use a World Membership item on this world or be charged (monthly QMC orders "
      "wait), and everyone who is a member now keeps the membership until you resume. Account membership and "
      "Premium levels are not touched. Players see the buttons removed and a mark; nothing is sent to them, so send "
      "them a mail first.");
  // Goes through its own question and passes the wanted state as a plain bool, not as a JSON
  // change: true pauses, false resumes.
  if (notedButton(p, members ? "Resume memberships" : "Pause memberships", "wa.members", admin,
                  members ? "good" : "danger"))
    askMembershipPause(s, m, !members);
  drawStatusAt(p, "wa.members");
  p.nl();
  // Stands after the last of the three switches because it explains all of them at once.
  if (!admin && noTwoFactor.empty()) p.dim(notAdmin);

  p.h3("Waiting line");
  p.dim(
      "Automatic, and always on: when a gateway is nearly full, new players wait in a line so that no more stress is "
      "added, and the line goes away by itself when the crowd does. There is no switch. More capacity comes from "
      "the spin-up of General Services Machines (Management > Scaling).");
  // A record with no queue, or an empty one, shows no line here; otherwise queueWords would call
  // the line not needed without any report behind it.
  if (const json& q = inv::key(m, "queue"); q.is_object() && !q.empty()) p.dim("Now: " + queueWords(q));

  // The three endings ask in their own chains.
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  p.h3("Reset world");
  p.dim(
      "PERMANENTLY DELETES the world as though it had never existed: every player's castles, buildings and troops, "
      "the map, chat, forum, mail, reports, pictures and settings, and every premium setting and staff role for it. "
      "Only the server stays, ready for a new world. It asks for your two-factor code and cannot be undone.");
  // The three endings are gated by full staff rights alone, so a Server Admin of this world
  // without them sees the buttons greyed. A click only starts the chain; the id and name are
  // handed over from this record.
  if (notedButton(p, "RESET WORLD", "wa.reset", full, "danger")) startReset(s, id, name);
  p.nl();
  p.h3("Remove server");
  p.dim(
      "The end of a world made on the New world page: deletes the machine at the provider (it stops costing money), "
      "its name in DNS, and the world itself with everything in it. It asks for your two-factor code and then for "
      "the world's id typed in, and cannot be undone.");
  if (notedButton(p, "REMOVE SERVER", "wa.remove", full, "danger")) startRemove(s, id, name);
  p.nl();
  p.h3("Retire world");
  p.dim(
      "The end of a world that was NOT made on the New world page (the home server's): takes it off every list, the "
      "world cards included, and out of what the login server keeps about it. Its declared leaderboards stay in "
      "View old worlds. It does not touch the machine or stop the world program. It asks for your two-factor code "
      "and the world's id.");
  if (notedButton(p, "RETIRE WORLD", "wa.retire", full, "danger")) startRetire(s, id, name);
  p.nl();
  // The counterpart of the note under the switches, for the three endings above it.
  if (!full && noTwoFactor.empty()) p.dim(notFull);

  if (!loose::flag(m, "online"))
    p.dim("The world is offline (or has not reported yet), so its switches cannot be changed from here.");
  drawStatus(p);
}

}  // namespace qm::desk
