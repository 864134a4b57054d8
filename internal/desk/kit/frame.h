// Values the frame loop publishes for all drawing code, set on the UI
// thread at the start of every Update and Draw (and by Layout for the widths).
#pragma once

#include <memory>

namespace qm::engine { class FontSource; }

namespace qm::desk {

inline double uk = 1;           // the UI scale for drawing, at least 1
inline double uInset = 0;       // the inset in logical pixels
inline bool phoneStyle = false; // the bronze and iron look
inline bool deskFrames = false; // phoneStyle on the desktop layout
inline bool skinMobileView = false;
// The active skin's font for this frame; null means the built-in font.
inline std::shared_ptr<engine::FontSource> skinGlobalFontNow;
inline double formW = 560;      // width of form screens
inline double homeW = 520;      // set by Layout
inline double panelW = 480;     // set by Layout
inline bool touchMode = false;  // the phone layout's touch input
// The web build: the host page lays its own text boxes over the frame's
// fields and hands over its wheel (bridge.h, input.h). Set by the run.
inline bool webBuild = false;

}  // namespace qm::desk
