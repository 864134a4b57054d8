#include "internal/desk/profile/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/bugbutton.h"
#include "internal/desk/profile/feedback.h"

namespace qm::desk {

namespace {

// The feedback form, its footer buttons and the bug button.
void installFeedback() {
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
    return slot(prev, s) || formOpen(s);
  };
  playHook.gotoHidden = [prev = playHook.gotoHidden, formOpen](playScene& s) { return slot(prev, s) || formOpen(s); };
}

}  // namespace

void installProfile() {
  installFeedback();
}

}  // namespace qm::desk
