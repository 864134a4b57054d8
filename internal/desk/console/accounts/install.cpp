#include "internal/desk/console/accounts/install.h"

#include <memory>

#include "internal/desk/console/accounts/bans.h"
#include "internal/desk/console/accounts/bounces.h"
#include "internal/desk/console/accounts/deletions.h"
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/accounts/testaccounts.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void installConsoleAccounts() {
  addAreaRecords([](adminScene& s) { s.users = std::make_shared<usersTab>(); });
  adminTabs[tabUsers] = {
      // Opening (and Refresh) keeps the page the list is on.
      [](adminScene& s) {
        if (s.users) s.users->load(s);
      },
      // Enter in the search box searches from the first page.
      [](adminScene& s) {
        if (s.users && kit.submitted("u.q")) {
          s.users->offset = 0;
          s.users->load(s);
        }
      },
      [](adminScene& s, Image& dst, rect area) {
        if (s.users) s.users->draw(s, dst, area);
      }};
  // The caller makes the Users tab current.
  adminAreas.openAccount = [](adminScene& s, std::int64_t id) {
    if (s.users) s.users->open(s, id);
  };
  // The profile's line speaks of the page or window it was written on; the
  // window that removes the player from a world closes on its success and
  // tells it on the profile it was opened from.
  onPlaceLeft([](adminScene& s, const std::string& from) {
    if (!s.users || (from.ends_with("|gp.remove-player") && !s.users->msgBad)) return;
    s.users->msg.clear();
    s.users->msgBad = false;
    s.users->msgOfLevel = false;
  });
  // Each other line of these pages is shown on one page or window only: what
  // it says belongs there and goes when another one is shown.
  onPlaceLeft([](adminScene& s, const std::string&) {
    auto empty = [](std::string& msg, bool& bad) {
      msg.clear();
      bad = false;
    };
    if (s.bans) {
      empty(s.bans->msg, s.bans->bad);
      s.bans->msgAt.clear();
    }
    if (s.flags) {
      empty(s.flags->msg, s.flags->bad);
      empty(s.flags->botMsg, s.flags->botBad);
    }
    if (s.emailbk) empty(s.emailbk->msg, s.emailbk->bad);
    if (s.security) empty(s.security->msg, s.security->bad);
    if (s.users) {
      // "No notes about this user yet." stays with the empty list it speaks of.
      notesPanel& n = s.users->notes;
      if (n.bad || !n.rows.empty()) empty(n.msg, n.bad);
      empty(s.users->mail.msg, s.users->mail.bad);
      empty(s.users->ta.msg, s.users->ta.bad);
      empty(s.users->ot.msg, s.users->ot.bad);
    }
  });
  installConsoleSignIn();
  installConsoleBans();
  installConsoleFlags();
  installConsoleDeletions();
  installConsoleBounces();
  installConsoleTestAccounts();
}

}  // namespace qm::desk
