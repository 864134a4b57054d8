// Pictures written aside: the frame that takes one of the tour's pictures
// only reads its pixels back; the writer's own thread encodes each as PNG
// and writes it, so that the pictures do not lengthen the frames they show.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/pixels.h"

namespace qm::desk {

class shotWriter {
 public:
  shotWriter() = default;
  // Writes every picture still queued, then ends the thread.
  ~shotWriter();
  shotWriter(const shotWriter&) = delete;
  shotWriter& operator=(const shotWriter&) = delete;

  // Queues px to be written to path whole or not at all, mode 0600 (a link
  // at path is replaced, never followed); a picture that cannot be encoded
  // is logged under name, one that cannot be written under path. The thread
  // starts with the first picture.
  void write(std::string path, std::string name, engine::Pixels px);
  // The pictures queued and not yet written or given up.
  int pending() const;
  // Returns once nothing is pending; lifts a hold.
  void wait();
  // Tests: while held, the thread starts no picture.
  void hold(bool on);

 private:
  struct job {
    std::string path, name;
    engine::Pixels px;
  };
  void run();

  mutable std::mutex mu_;
  std::condition_variable cv_;    // a job queued, the hold lifted, or the end
  std::condition_variable idle_;  // a job finished
  std::deque<job> queue_;
  int busy_ = 0;  // jobs taken and not finished
  bool held_ = false;
  bool ending_ = false;
  std::thread worker_;
};

// The process's one writer of the tour's pictures (Game::saveShot's).
shotWriter& shotQueue();

}  // namespace qm::desk
