#include "internal/desk/shell/options_audio.h"

#include <string>

#include "internal/desk/shell/display.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void drawAudio(Game& g, pane& p, bool& dirty) {
  p.h3(lang::T("options.audio.heading"));
  p.dim(lang::T("options.audio.help"));
  for (const volumeRow& row : volumeRows) {
    sliderResult s = p.slider(std::string("vol.") + row.channel, lang::T(row.label), audioPercent(row.channel));
    if (s.changed && setAudioPercent(row.channel, s.value)) dirty = true;
    p.dim(lang::T(row.help));
    p.gap(6);
  }
  // A slider scrolled out of sight mid-drag never clears its drag mark, so
  // the button itself decides whether a drag is still going on.
  const bool held = !sliderDrag.empty() && (sliderDown ? sliderDown() : inMouseDown(0));
  if (dirty && !held) {
    dirty = false;
    keepAudio(g);
  }
}

}  // namespace qm::desk
