// The "Volume" option block: one slider per sound channel and the master
// volume, stored in the settings once a drag ends.
#pragma once

namespace qm::desk {

struct Game;
struct pane;

// The sound channels of the block in order, with their label and help keys.
struct volumeRow {
  const char* channel;
  const char* label;
  const char* help;
};
inline constexpr volumeRow volumeRows[] = {
    {"master", "options.audio.master", "options.audio.master_help"},
    {"music", "options.audio.music", "options.audio.music_help"},
    {"alerts", "options.audio.alerts", "options.audio.alerts_help"},
    {"effects", "options.audio.effects", "options.audio.effects_help"},
};

// Draws the block. A moved slider changes its channel at once and sets
// dirty (the scene's flag); while dirty is set and no slider is held, the
// flag is cleared and the volumes are stored (keepAudio), so the settings
// file is written once per drag, on release.
void drawAudio(Game& g, pane& p, bool& dirty);

}  // namespace qm::desk
