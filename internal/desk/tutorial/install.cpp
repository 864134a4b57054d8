#include "internal/desk/tutorial/install.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/desk/tutorial/welcome.h"

namespace qm::desk {

void installTutorial() {
  playHook.updateWelcome = updateWelcome;
  playHook.drawWelcome = drawWelcome;
  playHook.welcomeShown = welcomeModal;
  playHook.welcomeButton = welcomeButton;

  // The hints.
  playHook.hintsTick = hintsTick;
  playHook.drawHints = drawHints;
  playHook.hintCovers = hintCovers;
}

}  // namespace qm::desk
