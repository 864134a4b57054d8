#include "internal/desk/shell/shots.h"

#include <string_view>
#include <utility>

#include "internal/desk/shell/log.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace qm::desk {

shotWriter::~shotWriter() {
  {
    std::lock_guard lk(mu_);
    ending_ = true;
    held_ = false;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void shotWriter::write(std::string path, std::string name, engine::Pixels px) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(job{std::move(path), std::move(name), std::move(px)});
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

int shotWriter::pending() const {
  std::lock_guard lk(mu_);
  return int(queue_.size()) + busy_;
}

void shotWriter::wait() {
  std::unique_lock lk(mu_);
  // A held writer would never finish.
  held_ = false;
  cv_.notify_all();
  idle_.wait(lk, [&] { return queue_.empty() && busy_ == 0; });
}

void shotWriter::hold(bool on) {
  {
    std::lock_guard lk(mu_);
    held_ = on;
  }
  cv_.notify_all();
}

void shotWriter::run() {
  // Encoding a full-screen picture takes longer than a frame: where cores are
  // few, it would take them from the frames that follow the picture's.
  platform::lowerThreadPriority();
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return (!queue_.empty() && !held_) || (ending_ && queue_.empty()); });
    if (queue_.empty()) return;
    job j = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lk.unlock();
    if (auto png = engine::encodePixelsPNG(j.px); !png) {
      logf("the screenshot %s was not saved: %s", j.name, png.error());
    } else {
      const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
      if (auto w = platform::WriteFileAtomic(j.path, bytes, 0600); !w)
        logf("the screenshot %s was not saved: %s", j.path, w.error());
    }
    j = job{};  // the pixels go before the next picture is waited for
    lk.lock();
    --busy_;
    idle_.notify_all();
  }
}

shotWriter& shotQueue() {
  static shotWriter w;
  return w;
}

}  // namespace qm::desk
