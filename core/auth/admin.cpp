#include "core/auth/admin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/store.h"
#include "core/auth/jsonread.h"

namespace qm::auth {
namespace {

using json = nlohmann::json;

// A refusal's body is read only this far.
constexpr size_t refusalBytes = 4096;
// The copy into the writer goes in pieces of this size.
constexpr size_t chunkBytes = 64 << 10;

std::string_view trimSpace(std::string_view s) {
  auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A plain file name: one non-empty component that is neither "." nor "..",
// so the file cannot leave its folder.
bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_not_of('.') == std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Writes into an open file descriptor.
struct fdWriter : DownloadWriter {
  int fd = -1;
  std::expected<void, Error> write(std::string_view chunk) override {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(Error(fmt::format("auth: the download could not be written: {}", std::strerror(errno))));
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<const netretry::HTTPClient> AdminHTTP(std::chrono::milliseconds timeout) {
  // A null transport is the process-wide one at the time of each request.
  return std::make_shared<const netretry::HTTPClient>(netretry::HTTPClient{timeout, nullptr});
}

std::expected<json, Error> Client::AdminCall(const Ctx& ctx, std::string_view token, std::string_view method,
                                             std::string_view path, const json* body) const {
  if (!path.starts_with('/')) return std::unexpected(Error(ErrAdminPath));
  json reply;
  auto r = do_(ctx, method, path, body, token, &reply);
  if (!r) return std::unexpected(r.error());
  if (reply.is_null()) return json::object();
  if (!reply.is_object()) return std::unexpected(Error(ErrReplyShape));
  return reply;
}

Downloaded Client::AdminDownload(const Ctx& ctx, std::string_view token, std::string_view path,
                                 DownloadWriter& w) const {
  if (!path.starts_with('/')) return {0, std::unexpected(Error(ErrAdminPath))};
  // The staff token travels with the download: the same address rules as
  // the call frame (http(s) only, plain http only to loopback).
  auto url = checkedURL(BaseURL, path, true);
  if (!url) return {0, std::unexpected(url.error())};

  netretry::Request req;
  req.method = "GET";
  req.url = std::move(*url);
  if (Version > 0) req.setHeader("X-QM-Client-Version", std::to_string(Version));
  req.setHeader("Authorization", "Bearer " + std::string(token));
  req.deadline = ctx.deadline;
  req.stop = ctx.stop;
  req.maxReply = AdminDownloadMax;

  // Without a client of its own: a long time-out and no retrying transport,
  // as a download is never repeated.
  netretry::HTTPClient fresh{std::chrono::duration_cast<std::chrono::milliseconds>(AdminDownloadTimeout), nullptr};
  auto res = (HTTP ? *HTTP : fresh).Do(std::move(req));
  if (!res) return {0, std::unexpected(Error(fmt::format("auth: the download failed: {}", res.error().text)))};

  if (res->status != 200) {
    std::string_view head(res->body);
    head = head.substr(0, refusalBytes);
    APIError e;
    e.Status = res->status;
    auto env = json::parse(head, nullptr, false);
    if (env.is_object()) {
      e.Code = wire::text(env, "error");
      e.Message = wire::text(env, "message");
    }
    if (e.Message.empty()) e.Message = std::string(trimSpace(head));
    return {0, std::unexpected(Error(std::move(e)))};
  }

  Downloaded out;
  std::string_view rest(res->body);
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, chunkBytes);
    auto wr = w.write(piece);
    if (!wr) {
      out.Result = std::unexpected(wr.error());
      return out;
    }
    out.Bytes += piece.size();
    rest.remove_prefix(piece.size());
  }
  // The transport stops reading at AdminDownloadMax: what was copied is
  // only the start of the file.
  if (res->cut) out.Result = std::unexpected(Error(ErrDownloadTooLarge));
  return out;
}

std::expected<std::string, Error> Client::AdminDownloadFile(const Ctx& ctx, std::string_view token,
                                                            std::string_view path, std::string_view dir,
                                                            std::string_view name, unsigned mode) const {
  if (!plainName(name)) return std::unexpected(Error(ErrFileName));
  std::string folder(dir.empty() ? std::string_view(".") : dir);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string dest = folder + "/" + std::string(name);

  // The temporary file sits in the same folder so that the rename stays on
  // one file system; O_EXCL (through mkstemp) never follows a planted link.
  std::string tmp = folder + "/." + std::string(name) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return std::unexpected(Error(fmt::format("auth: the download could not be saved: {}", std::strerror(errno))));
  auto fail = [&](Error e) -> std::expected<std::string, Error> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  auto sysFail = [&](const char* what) { return fail(Error(fmt::format("auth: the download could not be {}: {}", what, std::strerror(errno)))); };

  fdWriter w;
  w.fd = fd;
  Downloaded d = AdminDownload(ctx, token, path, w);
  if (!d.Result) return fail(d.Result.error());
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return sysFail("saved");
  if (::fsync(fd) != 0) return sysFail("saved");
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return sysFail("saved");
  if (::rename(tmp.c_str(), dest.c_str()) != 0) return sysFail("saved");
  return dest;
}

}  // namespace qm::auth
