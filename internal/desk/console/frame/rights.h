// What the signed-in staff member may change, read from the account's roles
// as the login server last sent them (the Game's me). The server decides in
// the end; these let a page refuse a change before it asks or takes anything
// typed, in the server's own words. While the account record is not loaded
// (no id yet) nothing is refused here.
#pragma once

#include <string>
#include <string_view>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

inline constexpr const char* kNeedsFullRights = "This needs full staff rights.";
inline constexpr const char* kNeedsWorldAdmin = "Only a Server Admin of this world may change it.";

// Full staff rights: a super administrator.
inline bool fullStaff(const adminScene& s) { return s.g.me.ID == 0 || s.g.me.Roles.SuperAdmin; }
// May change world w: full rights, or its Server Admin (role level 2 or
// more); a Server Moderator (level 1) only reads.
inline bool changesWorld(const adminScene& s, const std::string& w) {
  if (fullStaff(s)) return true;
  auto r = s.g.me.Roles.Worlds.find(w);
  return r != s.g.me.Roles.Worlds.end() && r->second >= 2;
}
// Has a staff role of any level in world w, or full rights.
inline bool staffOfWorld(const adminScene& s, const std::string& w) {
  if (fullStaff(s)) return true;
  auto r = s.g.me.Roles.Worlds.find(w);
  return r != s.g.me.Roles.Worlds.end() && r->second >= 1;
}

// Why a change is refused now, in the server's words, or "" when it may be
// asked. The server refuses every change of a staff member signed in
// without two-factor, whatever the rights, so that is said first; then the
// right the change needs, in the page's words (notFull, notAdmin).
inline std::string fullRefusal(const adminScene& s, std::string_view notFull = kNeedsFullRights) {
  std::string no = s.changeRefusal();
  if (no.empty() && !fullStaff(s)) no = notFull;
  return no;
}
inline std::string worldRefusal(const adminScene& s, const std::string& w,
                                std::string_view notAdmin = kNeedsWorldAdmin) {
  std::string no = s.changeRefusal();
  if (no.empty() && !changesWorld(s, w)) no = notAdmin;
  return no;
}

}  // namespace qm::desk
