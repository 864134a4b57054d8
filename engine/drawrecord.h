// A stretch of draws into one image recorded once and sent again as it was,
// for an owner that knows the stretch repeats (its inputs are the same) and
// would otherwise work out thousands of the same draws every frame (the
// map's sprites while the camera and the world rest). The recording keeps
// the pictures its draws read and the version each had; a replay sends
// nothing and says so when the target is another, a picture changed or is
// gone, or the renderer is another, and then the owner draws anew. Only
// draws the engine can vouch for are kept: copies of whole pictures, their
// kept scaled copies, fills and rectangles into the target; anything else in
// the stretch (a write to another image, a picture made, text) leaves the
// recording unusable.
#pragma once

#include <memory>

#include "engine/image.h"

namespace qm::engine {

namespace detail {
struct Recording;
}

class DrawRecording {
 public:
  DrawRecording();
  ~DrawRecording();
  DrawRecording(const DrawRecording&) = delete;
  DrawRecording& operator=(const DrawRecording&) = delete;

  // Records the draws into dst from now until stop(), dropping what was held;
  // the draws go out as usual meanwhile. False: nothing is recorded (another
  // recording is being made: they do not nest).
  bool start(const Image& dst);
  // Ends the recording; whether it can be sent again.
  bool stop();
  // Sends the recorded draws again into dst; false (nothing sent) when the
  // recording cannot stand for drawing them anew.
  bool replay(const Image& dst);
  // Whether a replay into dst would send the recorded draws.
  bool usable(const Image& dst) const;
  void clear();

 private:
  std::unique_ptr<detail::Recording> r_;
};

}  // namespace qm::engine
