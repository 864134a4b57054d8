#include "internal/desk/tutorial/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/scalehold.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/desk/tutorial/veil.h"
#include "internal/desk/tutorial/welcome.h"

namespace qm::desk {

namespace {

// The tutorial's engine, veil, click log, steps and first fight.
void installTutorialSteps() {
  playHooks& h = playHook;
  h.tutTick = tutTick;
  h.guidedStep = tutLocked;
  h.tutOrderAt = tutOrderAt;
  h.tutShouldBlock = tutShouldBlock;
  h.tutPicked = [](playScene& s) {
    if (tutLocked(s)) tutOf(s).pickedAt = tutNow();
  };
  h.tutSelectArt = tutSelectArt;
  h.tutMarksSwap = [](playScene&) { tutMarksSwap(); };
  h.tutDraw = tutDraw;
  h.tutRunning = [](playScene&) { return tutOn; };
  h.tutMark = [](playScene&, const std::string& key, rect r) { tutMark(key, r); };
  h.tutorHoldsTip = tutDrawsTip;
  h.tutDiagPress = tutDiagPress;
  h.tutDiagSelect = tutDiagSelect;
  h.tutDiagBlocked = tutDiagBlocked;
  h.tutStepQuest = [](playScene& s) -> std::string {
    const tutStep* st = tutStepNow(s);
    return st && s.tut->entered && st->quest ? st->quest(s) : std::string();
  };
  h.tutTrain = tutTrain;
  h.tutFreeTroop = [](playScene& s, const game::Entity& b) -> int64_t {
    if (!s.tut || !s.cat) return 0;
    const int64_t unit = s.tut->view.Unit;
    return tutFreeTrain(s, unit) && s.cat->Role(b.Type) == s.tut->view.Military ? unit : 0;
  };
  // The build price asks with a scene it may not change; the tutorial only
  // remembers which building it found.
  h.tutFreeBuild = [](const playScene& s, std::string_view role) {
    return tutFreeBuild(const_cast<playScene&>(s), role);
  };
  // On the desktop the UI scale stays at 1 while a step shows.
  holdUIScaleOne = [](Game& g) {
    auto* s = dynamic_cast<playScene*>(g.current.get());
    return s && tutStepNow(*s) != nullptr;
  };
}

}  // namespace

void installTutorial() {
  playHook.updateWelcome = updateWelcome;
  playHook.drawWelcome = drawWelcome;
  playHook.welcomeShown = welcomeModal;
  playHook.welcomeButton = welcomeButton;
  installTutorialSteps();

  // The hints.
  playHook.hintsTick = hintsTick;
  playHook.drawHints = drawHints;
  playHook.hintCovers = hintCovers;
}

}  // namespace qm::desk
