// The console's one export to the user's download folder: a file made new
// under a plain name, never over another file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::desk {

// The user's download folder: XDG_DOWNLOAD_DIR from the environment, else
// from the user-dirs.dirs file of the configuration folder, else
// ~/Downloads; empty without a home folder.
std::string downloadsDir();
// Whether name can be a file's name inside the folder as it stands: not
// empty, not "." or "..", without "/", "\" or NUL.
bool plainName(std::string_view name);
// The name's k-th choice: k 1 is the name, then "report (2).pdf",
// "report (3).pdf" (the number before the last extension).
std::string numberedName(std::string_view name, int k);
// Writes data (mode 0600, whole or not at all) into dir under name, or the
// first numbered name that is free; an existing file is never replaced,
// also when another writer takes the name at the last moment. Returns the
// file's path, or the failure as a sentence.
std::expected<std::string, std::string> exportDownload(std::string_view name, std::string_view data,
                                                       const std::string& dir = downloadsDir());

// The same export written piece by piece, for a file too long to hold: the
// pieces go to a hidden temporary file (mode 0600 from its creation) in the
// folder, which finish links under the first free numbered name and then
// removes; without finish the temporary goes and no file appears.
class exportStream {
 public:
  static std::expected<exportStream, std::string> open(std::string_view name, const std::string& dir = downloadsDir());
  exportStream(exportStream&& o) noexcept;
  exportStream& operator=(exportStream&&) = delete;
  exportStream(const exportStream&) = delete;
  ~exportStream();

  std::expected<void, std::string> write(std::string_view data);
  // Syncs the pieces and gives them their name; returns the file's path.
  std::expected<std::string, std::string> finish();

 private:
  exportStream(std::string name, std::string dir, std::string tmp, int fd)
      : name_(std::move(name)), dir_(std::move(dir)), tmp_(std::move(tmp)), fd_(fd) {}
  std::string name_, dir_, tmp_;
  int fd_ = -1;
};

}  // namespace qm::desk
