// The console scene: its tables, its making and its tabs.
#include "internal/desk/console/frame/console.h"

#include <utility>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {

// The order must follow adminTab: entry 8 is tabHistory, "World history". An entry missing at the
// end would still compile and leave a null pointer.
const std::array<const char*, adminTabCount> adminTabNames = {
    "Users",         "Worlds",        "New world",      "Review list",       "Servers",
    "Emoji",         "Sign-in",       "Bans",           "World history",     "Backups",
    "Scaling",       "Global quests", "Items",          "Billing",           "Alerts",
    "Email bounces", "Pending deletions", "Premium",    "Flags",             "Member rewards",
    "Email templates", "Referrals",   "Daily rewards (master)", "Global activity rewards",
};

// tabNewWorld and tabHistory stand in no entry, so neither menu lists them. The other 22 tabs
// appear once each.
const std::vector<adminTopItem> adminTop = {
    {"Users", tabUsers, {}},
    {"Worlds", tabWorlds, {}},
    {"Management", -1, {tabAlerts, tabEmailBounces, tabDeletions, tabFlags, tabReferrals, tabReview, tabBans}},
    {"Config",
     -1,
     {tabEmoji, tabGlobalQuests, tabItems, tabDailyMaster, tabGlobalPacks, tabBilling, tabPremium, tabMemberRewards,
      tabEmailTemplates}},
    {"Machines", -1, {tabServers, tabSignIn, tabScaling, tabBackups}},
};

// The keys repeat the labels of adminTop, so a renamed label has to change in both tables.
const std::map<std::string, std::string, std::less<>> sectionKinds = {
    {"Users", "user"}, {"Worlds", "world"}, {"Management", "mgmt"}, {"Config", "config"}, {"Machines", "machine"},
};

adminScene::~adminScene() = default;

std::unique_ptr<adminScene> newAdminScene(Game& g) {
  auto s = std::make_unique<adminScene>(g);
  s->hide = loadPrefs(g.cfg.StateDir).HideConfidential;
  // The records must exist before start(), which opens the Users tab and runs its hook.
  if (adminAreas.made) adminAreas.made(*s);
  s->start();
  return s;
}

void adminScene::start() {
  call("GET", "/api/me", std::nullopt, [this](adminReply r) {
    // After a failure selfID stays 0 and twoFactor stays true.
    if (!r) return;
    const json& account = jm((*r)["account"]);
    selfID = wholeOf(jn(account["id"]));
    // Only a plain false says no: a reply without the field changes nothing.
    if (auto t = account.find("two_factor"); t != account.end() && t->is_boolean()) twoFactor = t->get<bool>();
  });
  loadAlerts();
  openTab(tabUsers);
}

std::string adminScene::changeRefusal() const {
  return twoFactor ? "" : "Turn on two-factor sign-in before you change anything here.";
}

void adminScene::openTab(int t) {
  if (t < 0 || t >= adminTabCount) return;
  // Runs while tab still names the page being left. Opening the current tab again skips this but
  // repeats its open hook, which is how a refresh works.
  if (t != tab && adminAreas.tabLeft) adminAreas.tabLeft(*this, tab);
  tab = t;
  menuOn = false;
  // Cleared before the open hook, so a pop-up set by that hook stays.
  gpop.reset();
  if (adminTabs[t].open) adminTabs[t].open(*this);
}

}  // namespace qm::desk
