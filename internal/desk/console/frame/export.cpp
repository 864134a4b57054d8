/*
 * Puts exported data into the user's download folder under a name that was free, so that no
 * existing file is replaced. exportDownload takes the whole content at once and hands it to an
 * AtomicFile. exportStream collects pieces in a hidden temporary file and names it only in finish.
 * Both check the name with plainName and walk through numberedName's choices, up to 1000 of them.
 * Failures come back as sentences in std::expected. A stream is used in the order open, write,
 * finish.
 */
#include "internal/desk/console/frame/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/core.h>

#include "platform/atomic_file.h"

namespace qm::desk {
namespace {

// An unset variable and an empty one both give "", so callers test for one case only.
std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" from user-dirs.dirs, $HOME expanded.
std::string fromUserDirs(const std::string& home) {
  std::string conf = env("XDG_CONFIG_HOME");
  if (conf.empty()) conf = home + "/.config";
  std::ifstream in(conf + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // substr(5) drops the five characters of $HOME: with home /home/u, "$HOME/Fetched" becomes
    // /home/u/Fetched.
    if (v.starts_with("$HOME")) v = home + v.substr(5);
    // A path that is still relative counts as no setting, and downloadsDir then falls back to
    // Downloads in the home folder.
    if (!v.starts_with("/")) return "";
    return v;
  }
  return "";
}

}  // namespace

std::string downloadsDir() {
  if (std::string d = env("XDG_DOWNLOAD_DIR"); d.starts_with("/")) return d;
  std::string home = env("HOME");
  if (home.empty()) return "";
  if (std::string d = fromUserDirs(home); !d.empty()) return d;
  return home + "/Downloads";
}

bool plainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the set holds a NUL, at which a plain C string would end.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string numberedName(std::string_view name, int k) {
  if (k <= 1) return std::string(name);
  auto dot = name.rfind('.');
  // A leading dot is not taken for an extension: ".hidden" becomes ".hidden (2)", not "
  // (2).hidden".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, k);
  return fmt::format("{} ({}){}", name.substr(0, dot), k, name.substr(dot));
}

std::expected<std::string, std::string> exportDownload(std::string_view name, std::string_view data,
                                                       const std::string& dir) {
  if (!plainName(name)) return std::unexpected(fmt::format("export: {:?} is not a plain file name", name));
  if (dir.empty()) return std::unexpected(std::string("export: there is no download folder"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int k = 1; k <= 1000; ++k) {
    std::string path = (std::filesystem::path(dir) / numberedName(name, k)).string();
    // symlink_status looks at the link itself, so a link whose target is missing still counts as a
    // taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
    auto f = platform::AtomicFile::Create(path, 0600);
    if (!f) return std::unexpected(f.error());
    if (auto w = f->Write(data); !w) return std::unexpected(w.error());
    // The name may have been taken since it was looked at: then the next.
    auto made = f->CommitNew();
    if (!made) return std::unexpected(made.error());
    // False here means that another writer got the name first; the next round writes the data
    // again under the next number.
    if (*made) return path;
  }
  return std::unexpected(fmt::format("export: every name like {:?} is taken in {}", name, dir));
}

std::expected<exportStream, std::string> exportStream::open(std::string_view name, const std::string& dir) {
  if (!plainName(name)) return std::unexpected(fmt::format("export: {:?} is not a plain file name", name));
  if (dir.empty()) return std::unexpected(std::string("export: there is no download folder"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("export: cannot make {}: {}", dir, ec.message()));
  std::string pattern = (std::filesystem::path(dir) / ("." + std::string(name) + ".XXXXXX")).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer that ends in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkostemp makes the file new (O_EXCL) with mode 0600.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("export: cannot write in {}: {}", dir, std::strerror(errno)));
  return exportStream(std::string(name), dir, std::string(buf.data()), fd);
}

exportStream::exportStream(exportStream&& o) noexcept
    : name_(std::move(o.name_)), dir_(std::move(o.dir_)), tmp_(std::move(o.tmp_)), fd_(o.fd_) {
  // The emptied source must neither close the descriptor nor delete the file that now belong to
  // the new object.
  o.fd_ = -1;
  o.tmp_.clear();
}

// After a finish that worked there is nothing left to do; after a failed or skipped one the
// temporary file is removed here.
exportStream::~exportStream() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

std::expected<void, std::string> exportStream::write(std::string_view data) {
  if (fd_ < 0) return std::unexpected(std::string("export: the file is closed"));
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(fmt::format("export: cannot write in {}: {}", dir_, std::strerror(errno)));
    // A write may take less than it was given: if 4 of 10 bytes went out, the next round sends the
    // other 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> exportStream::finish() {
  if (fd_ < 0) return std::unexpected(std::string("export: the file is closed"));
  // The data is synced before any name is linked. From here on fd_ is -1, so a later write or a
  // second finish is refused.
  const bool synced = ::fsync(fd_) == 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (!synced || closed != 0)
    return std::unexpected(fmt::format("export: cannot write in {}: {}", dir_, std::strerror(errno)));
  std::error_code ec;
  for (int k = 1; k <= 1000; ++k) {
    std::string path = (std::filesystem::path(dir_) / numberedName(name_, k)).string();
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
    // A link is made only where no file of that name is: a writer that
    // took the name since it was looked at keeps it.
    if (::link(tmp_.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("export: cannot name the file in {}: {}", dir_, std::strerror(errno)));
    }
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return path;
  }
  return std::unexpected(fmt::format("export: every name like {:?} is taken in {}", name_, dir_));
}

}  // namespace qm::desk
