// A stretch of a frame's draws that comes out the same frame after frame
// (the map's ground and sprites while the camera rests: thousands of small
// copies) kept by the engine as one picture of the pixels it leaves, and
// copied back whole while it repeats. The frame list decides: the stretch's
// draws, the versions of the pictures they read and what lay under them
// since the target's last whole fill in that frame must all be the last
// frames' again, and the stretch must have been seen the same twice before
// its picture is kept. Only on the software renderer, where the copies are
// the frame's cost; elsewhere, and outside a frame's list, nothing changes.
#pragma once

namespace qm::engine {

// Opens a kept stretch named by key (the drawing's owner) in the frame being
// listed; stretches do not nest (an inner pair is ignored).
void beginKeptLayer(const void* key);
void endKeptLayer();

// The stretch while it lives.
struct KeptLayer {
  explicit KeptLayer(const void* key) { beginKeptLayer(key); }
  ~KeptLayer() { endKeptLayer(); }
  KeptLayer(const KeptLayer&) = delete;
  KeptLayer& operator=(const KeptLayer&) = delete;
};

}  // namespace qm::engine
