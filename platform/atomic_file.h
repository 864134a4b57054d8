// Replacing a file whole or not at all. The new contents go to a temporary
// file beside the target, made under a fresh unique name with O_CREAT|O_EXCL
// (so nothing planted at that name, a link included, is ever written through)
// and with its mode set at creation, so it is never readable by more people
// than the finished file; it is synced, then renamed over the target and the
// folder synced. A failure at any step removes the temporary file and leaves
// the old file as it was. A link at the target's name is replaced by the new
// file, never followed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::platform {

class AtomicFile {
 public:
  // A temporary file for path, in path's folder (which must exist). Fails
  // with a "platform: ..." text naming the path.
  static std::expected<AtomicFile, std::string> Create(const std::string& path, unsigned mode = 0600);

  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&& o) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Without a commit the temporary file goes and the target stays as it was.
  ~AtomicFile();

  // Appends data. The text of a failure names the path, never the data.
  std::expected<void, std::string> Write(std::string_view data);
  // Syncs the file and renames it over the target; then syncs the folder,
  // whose failure is not reported, since the new file is in place by then.
  std::expected<void, std::string> Commit();
  // The same, but only where no file of the target's name exists: false
  // (and the temporary removed) when one does, which then stays.
  std::expected<bool, std::string> CommitNew();

  const std::string& path() const { return path_; }

 private:
  AtomicFile(std::string path, std::string tmp, int fd) : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd) {}
  std::expected<void, std::string> finish();
  void discard();

  std::string path_, tmp_;
  int fd_ = -1;
};

// Removes the temporary files that AtomicFile writers for path left in its
// folder when they were killed before they finished (a crash or a power cut
// mid-write); a writer that ended in any other way left none. Meant for a
// start-up, when no writer for path runs. Failures are not reported.
void RemoveAtomicLeftovers(const std::string& path);

// data into path through an AtomicFile with the given mode.
std::expected<void, std::string> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);

}  // namespace qm::platform
