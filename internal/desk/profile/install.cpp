/*
 * Fills the slots of playHook and mapDraw with this room's functions, so the play scene reaches
 * them through the slots. Two of them, eventsHidden and gotoHidden, wrap the value they held
 * before and add the open feedback form as one more reason to hide; the others are replaced
 * outright. Order matters for those two: code that plainly assigns them has to run before
 * installProfile, or its assignment drops the form's condition.
 */
#include "internal/desk/profile/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/bans.h"
#include "internal/desk/profile/bugbutton.h"
#include "internal/desk/profile/castlename.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/feedback.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/online.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/reports.h"
#include "internal/desk/profile/staffview.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The feedback form, its footer buttons and the bug button.
void installFeedback() {
  // A null fb counts as closed, so the pointer is tested before its fields. Both on and st.open
  // must be set: an open flag in a world without feedback hides nothing.
  auto formOpen = [](playScene& s) { return s.fb && s.fb->on && s.fb->st.open; };
  playHook.loadFeedbackConfig = loadFeedbackConfig;
  playHook.updateFeedback = updateFeedback;
  playHook.drawFeedback = drawFeedback;
  playHook.feedbackOpen = formOpen;
  playHook.feedbackButtonRect = feedbackButtonRect;
  playHook.wikiIconRect = wikiIconRect;
  playHook.drawWikiButton = drawWikiButton;
  playHook.drawFeedbackButton = drawFeedbackButton;
  playHook.drawBugButton = drawBugButton;
  // Under the form the events and quests only tick, and no go-to pane shows.
  playHook.eventsHidden = [prev = playHook.eventsHidden, formOpen](playScene& s) {
    // prev is a copy taken before the slot is overwritten, so this call reaches the earlier hook
    // and not this lambda again. Each further install would add another layer.
    return slot(prev, s) || formOpen(s);
  };
  playHook.gotoHidden = [prev = playHook.gotoHidden, formOpen](playScene& s) { return slot(prev, s) || formOpen(s); };
}

}  // namespace

void installProfile() {
  installFeedback();
  playHook.drawRank = drawRank;
  playHook.rankShow = rankShow;
  playHook.drawReports = drawReports;
  playHook.drawBans = drawBans;
  playHook.bansFetch = bansFetch;
  playHook.drawOnline = drawOnline;
  playHook.drawPanelTitle = drawPanelTitle;
  playHook.updateNameEdit = updateNameEdit;
  mapDraw.drawCastleLabel = drawCastleLabel;
  mapDraw.drawCastleLabelFrom = castleLabelCell;
  playHook.onlineLoad = onlineLoad;
  playHook.openProfile = openProfile;
  playHook.rankEmpire = rankEmpire;
  playHook.drawEmpireProfileOf = drawEmpireProfileOf;
  playHook.refreshProfile = refreshProfile;
  playHook.nameLinkMark = nameLinkMark;
  playHook.flushNameStyles = flushNameStyles;
  playHook.reportMarkAt = reportMarkAt;
  playHook.reportsNewToView = reportsNewToView;
  playHook.trashMarkAt = trashMarkAt;
  playHook.askDeleteChat = askDeleteChat;
  // The hook receives a message and a key, while askReport wants a subject and ready fields, so
  // both are built here.
  playHook.askChatReport = [](playScene& s, const chatMsg& m, const std::string& key) {
    askReport(s, lang::T("chat_overlay.chat_message_from_s", stripControls(m.From)), chatReportFields(key, m.ID));
  };
  playHook.styleOf = styleOf;
  playHook.namePad = namePad;
  playHook.drawStyledName = drawStyledName;
  playHook.stripControls = stripControls;
  // The forum, the mail and the side panel build the report's fields themselves.
  playHook.askReport = [](playScene& s, const std::string& what, const nlohmann::json& fields) {
    askReport(s, what, fields);
  };
}

}  // namespace qm::desk
