// The top right buttons of the play scene (the gear and, for staff, the
// staff button), the staff rights read from the signed-in account, the
// staff menu with its rows, the messages and reports dots, and the quiet
// reports poll that keeps the staff's count fresh.
#pragma once

#include <vector>

#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// Kinds of the top buttons: 0 gear, 1 staff, 2 empire, 3 rankings, 4 messages
// (the last three on the phone only).
inline constexpr double topWidths[5] = {40, 84, 0, 0, 0};

// The account's role level in the scene's world (0: none).
int staffLevel(const playScene& s);
// The one check per staff power: two-factor on, and super admin or a role
// level of at least level in this world. level 1 is "may act as staff".
bool staffMay(const playScene& s, int level);
// The level of the resource grants: no world role reaches it, so only a
// super administrator (with two-factor sign-in like every staff power) adds resources.
inline constexpr int grantLevel = 1 << 30;
// Two-factor on, and super admin or exactly this role level in this world:
// the welcome message and reading others' activity logs are for level 2
// and super admins, not for the levels above.
bool staffAtLevel(const playScene& s, int level);
// Staff who edit the welcome message, read others' logs and write to the
// whole world: two-factor on, and super admin or exactly role level 2.
bool staffReader(const playScene& s);
// Two-factor on and super admin: the powers only they hold (finishing
// timers at once).
bool staffSuperAdmin(const playScene& s);
// Two-factor on and super admin: the permanent ban and a profile's staff blocks.
bool isSuperAdmin(const playScene& s);
// A staff-view account that may not act here: it reads the staff lists only.
bool staffViewOnly(const playScene& s);
// May act, or has the staff view.
bool mayReadStaffLists(const playScene& s);
// The staff button is shown.
bool adminAny(const playScene& s);

std::vector<int> topKinds(const playScene& s);
// Button n of topKinds, from the right.
rect topButton(const playScene& s, int n);
// The button of a kind; the zero rect when it is not shown.
rect topRect(const playScene& s, int kind);
// The phone's top button of a kind, or on the desktop the rail's plate p
// (the tutorial points there).
rect railOrTop(const playScene& s, int plate, int kind);

// Staff menu rows: social tabs 5 Reports, 6 Bans, 7 Online, and -1 the welcome message.
std::vector<int> adminRows(const playScene& s);
rect adminMenuRect(const playScene& s);
rect adminRowRect(const playScene& s, int i);
bool messagesDot(const playScene& s);
bool reportsDot(playScene& s);
// Starts a quiet reports load about once a minute for staff; every frame.
void adminPoll(playScene& s);
// The order "reports" for the reports tab's status, unless one runs.
void reportsLoad(playScene& s);
// The top buttons and the three ticks; once a frame.
void drawNavButtons(playScene& s, Game& g, Image& dst);
// The staff menu while open; once a frame from the navigation pass.
void drawAdminMenu(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
