#include "internal/desk/shell/shots.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/memory.h"
#include "engine/pixels.h"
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
    // The PNG goes to the file as it is made, never held whole beside the pixels.
    if (auto file = platform::AtomicFile::Create(j.path, 0600); !file) {
      logf("the screenshot %s was not saved: %s", j.path, file.error());
    } else {
      std::string writeFailed;
      const auto png = engine::encodePixelsPNG(j.px, [&](std::span<const uint8_t> b) {
        auto w = file->Write(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        if (!w) writeFailed = w.error();
        return bool(w);
      });
      if (!writeFailed.empty()) {
        logf("the screenshot %s was not saved: %s", j.path, writeFailed);
      } else if (!png) {
        logf("the screenshot %s was not saved: %s", j.name, png.error());
      } else if (auto c = file->Commit(); !c) {
        logf("the screenshot %s was not saved: %s", j.path, c.error());
      }
    }
    // The pixels go before the next picture is waited for, and the memory
    // they held (a window's worth) back to the system: it stays resident in
    // the allocator otherwise, below the amount it gives back unasked.
    j = job{};
    engine::releaseFreeMemorySoon();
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
