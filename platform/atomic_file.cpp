/*
 * Puts new contents in place through a temporary file that an AtomicFile owns from Create until a
 * commit or its destruction. Write appends, finish syncs and closes, and Commit or CommitNew then
 * gives the file its final name. An fd_ of -1 means closed and an empty tmp_ means nothing to
 * remove; discard brings the object to both. A Write or a commit after a finished or failed one
 * therefore returns EBADF.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/core.h>

namespace qm::platform {
namespace {

// err is passed in because callers close and unlink before they build the text, and those calls
// may change errno.
std::string sysErr(const std::string& path, int err) {
  return fmt::format("platform: {} cannot be written: {}", path, std::strerror(err));
}

// A name no other writer picks: the target's name, a dot and 16 random hex digits.
std::string tempName(const std::string& path) {
  unsigned char r[8] = {};
  if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    // Without the random source the process id and a counter still make the
    // name unique among this computer's writers; O_EXCL catches the rest.
    static std::atomic<unsigned> n{0};
    // Bytes of r that v does not fill stay zero, so the name keeps the 16 digits
    // RemoveAtomicLeftovers looks for.
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + n++;
    std::memcpy(r, &v, sizeof v);
  }
  std::string out = path + ".";
  for (unsigned char c : r) out += fmt::format("{:02x}", c);
  return out + ".tmp";
}

// A rename or link is an entry in the folder, so the folder must be synced too for the new name to
// outlast a power cut.
void syncFolderOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<AtomicFile, std::string> AtomicFile::Create(const std::string& path, unsigned mode) {
  const mode_t m = static_cast<mode_t>(mode & 07777);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string tmp = tempName(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m);
    if (fd < 0) {
      // Only a taken name is worth another try with new digits; other errors would come back.
      if (errno == EEXIST) continue;
      return std::unexpected(sysErr(path, errno));
    }
    // The umask may have taken bits away at creation; never adds any beyond mode.
    if (::fchmod(fd, m) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(sysErr(path, err));
    }
    return AtomicFile(path, std::move(tmp), fd);
  }
  return std::unexpected(sysErr(path, EEXIST));
}

// The source is left with -1 and an empty name, so its destructor neither closes nor removes what
// now belongs here.
AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : path_(std::move(o.path_)), tmp_(std::exchange(o.tmp_, {})), fd_(std::exchange(o.fd_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
  if (this != &o) {
    // An unfinished file held here goes first, or its descriptor and temporary would be left
    // behind.
    discard();
    path_ = std::move(o.path_);
    tmp_ = std::exchange(o.tmp_, {});
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

std::expected<void, std::string> AtomicFile::Write(std::string_view data) {
  if (fd_ < 0) return std::unexpected(sysErr(path_, EBADF));
  // write may take only part of the data, so the rest is offered again.
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in.
      int err = n < 0 ? errno : EIO;
      discard();
      return std::unexpected(sysErr(path_, err));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> AtomicFile::finish() {
  if (fd_ < 0) return std::unexpected(sysErr(path_, EBADF));
  int rc = ::fsync(fd_);
  int err = errno;
  // The file is closed even after a failed sync, and the sync's error, being the first, is the one
  // reported.
  if (::close(fd_) != 0 && rc == 0) {
    rc = -1;
    err = errno;
  }
  // Cleared even when close failed: Linux has released the number by then, and closing it again
  // could hit another file.
  fd_ = -1;
  if (rc != 0) {
    discard();
    return std::unexpected(sysErr(path_, err));
  }
  return {};
}

std::expected<void, std::string> AtomicFile::Commit() {
  if (auto f = finish(); !f) return f;
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    discard();
    return std::unexpected(sysErr(path_, err));
  }
  // The temporary name is gone after the rename; forgetting it keeps the destructor from unlinking
  // it.
  tmp_.clear();
  syncFolderOf(path_);
  return {};
}

std::expected<bool, std::string> AtomicFile::CommitNew() {
  if (auto f = finish(); !f) return std::unexpected(f.error());
  // A hard link never replaces a file; the temporary name then goes.
  bool made = ::link(tmp_.c_str(), path_.c_str()) == 0;
  // Read before discard, whose unlink may change errno. EEXIST is an answer, false, and not a
  // failure.
  int err = errno;
  discard();
  if (!made && err != EEXIST) return std::unexpected(sysErr(path_, err));
  if (made) syncFolderOf(path_);
  return made;
}

void RemoveAtomicLeftovers(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The names tempName makes: the target's name, ".", 16 hex digits, ".tmp".
  const std::string stem = target.filename().string() + ".";
  auto ours = [&](const std::string& name) {
    if (name.size() != stem.size() + 16 + 4 || !name.starts_with(stem) || !name.ends_with(".tmp")) return false;
    // The first character that is no hex digit must be the dot of ".tmp". For "signin.json." (12
    // characters) that is position 28 in a name of 32.
    return name.find_first_not_of("0123456789abcdef", stem.size()) == stem.size() + 16;
  };
  std::error_code ec;
  // With ec a missing or unreadable folder ends the loop instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // unlink never follows a link planted at such a name.
    if (ours(name)) (void)::unlink(it->path().c_str());
  }
}

std::expected<void, std::string> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  auto f = AtomicFile::Create(path, mode);
  if (!f) return std::unexpected(f.error());
  if (auto w = f->Write(data); !w) return w;
  return f->Commit();
}

}  // namespace qm::platform
