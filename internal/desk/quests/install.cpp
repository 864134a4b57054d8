#include "internal/desk/quests/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/quests/daily.h"
#include "internal/desk/quests/packs.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/store/readers.h"

namespace qm::desk {

void installQuests() {
  playHook.tickQuests = tickQuests;
  playHook.questsSoon = questsSoon;
  playHook.drawQuestPanel = drawQuestPanel;
  playHook.questCovers = questCovers;
  playHook.questPanel = [](playScene& s, Game& g) {
    const questPanelInfo p = questPanel(s, g);
    return p.on ? p.r : rect{};
  };
  playHook.eventBanner = [](playScene& s, Game& g) {
    const bannerInfo b = eventBanner(s, g);
    return b.shown ? b.r : rect{};
  };
  playHook.claimQuest = claimQuest;
  playHook.questClaiming = questClaiming;
  playHook.questProgressWords = [](playScene&, const nlohmann::json& q) { return questProgressWords(q); };
  playHook.questStates = [](playScene& s) {
    std::vector<std::string> out;
    for (const auto& q : questsOf(s).list) out.push_back(inv::str(q, "state"));
    return out;
  };
  // The phone's quest strip shows the panel's quests, the first of them in full.
  playHook.questShown = [](playScene& s, Game& g, std::vector<nlohmann::json>& out) {
    const questPanelInfo p = questPanel(s, g);
    if (!p.on) return 0;
    out = p.shown;
    return p.more;
  };
  // On the phone the coordinate box stands lower while the quest list shows.
  playHook.questListShown = [](playScene& s) { return !questList(s).empty(); };

  // Daily rewards: the rail's Daily plate shows while they are on.
  playHook.dailyOn = [](playScene& s) { return dailyOf(s).on; };
  playHook.openDaily = openDaily;
  playHook.tickDaily = tickDaily;
  playHook.drawDailyBadge = drawDailyBadge;
  playHook.dailyIcon = drawDailyIcon;
  playHook.dailyWaiting = [](playScene& s) { return dailyOf(s).on ? static_cast<int>(dailyOf(s).waiting) : 0; };

  // The quest log and its cards' colours.
  addQuestNodeStyles();
  playHook.showQuestLog = showQuestLog;

  // Activity packs: the rail's Activity plate shows while they are on.
  playHook.tickPacks = tickPacks;
  playHook.packsOn = [](playScene& s) { return packsOf(s).on; };
  playHook.packsLabel = [](playScene&) { return std::string("Activity"); };
  playHook.openPacks = openPacks;
  playHook.drawPacksBadge = drawPacksBadge;
  playHook.packsIcon = drawPacksIcon;
  // The phone's more sheet counts the activity rewards waiting, as the rail's badge does.
  playHook.packsWaiting = [](playScene& s) { return packsOf(s).on ? static_cast<int>(packsOf(s).claims.size()) : 0; };

  // World events: the banner, the newspaper (the chrome's Events button
  // reads the events, applies them and opens the whole world's newspaper).
  playHook.tickEvents = tickEvents;
  playHook.drawEventBanner = drawEventBanner;
  playHook.eventCovers = eventCovers;
  playHook.applyEvents = [](playScene& s, const std::string& data) {
    if (!applyEventsData(s, data)) return false;
    eventsOf(s).at = eventsNow();
    return true;
  };
  playHook.showGazette = [](playScene& s) { showGazette(s, 0); };
  playHook.eventsDot = eventsDot;

  // The final assault: the countdown box and the alerts' bottom below it.
  playHook.drawApocCountdown = drawApocCountdown;
  playHook.alertBottom = alertBottom;
  playHook.assaultOn = apocAssaultOn;
}

}  // namespace qm::desk
