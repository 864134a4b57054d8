#include "core/auth/admin.h"

#include <optional>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/store.h"
#include "core/auth/jsonread.h"
#include "core/jsontext/parse.h"
#include "platform/atomic_file.h"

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

// Writes into the temporary file of an AtomicFile.
struct atomicWriter : DownloadWriter {
  explicit atomicWriter(platform::AtomicFile& f) : f(f) {}
  platform::AtomicFile& f;
  std::expected<void, Error> write(std::string_view chunk) override {
    auto w = f.Write(chunk);
    if (!w) return std::unexpected(Error(fmt::format("auth: the download could not be written: {}", w.error())));
    return {};
  }
};

}  // namespace

bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_not_of('.') == std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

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

  // The body goes to the writer as it arrives, never held whole; a
  // refusal's body is kept only as far as it is read.
  Downloaded out;
  std::string head;
  std::optional<Error> writeFailed;
  auto take = [&](int st, std::string_view piece) {
    if (st != 200) {
      head.append(piece.substr(0, refusalBytes - head.size()));
      return head.size() < refusalBytes;
    }
    auto wr = w.write(piece);
    if (!wr) {
      writeFailed = wr.error();
      return false;
    }
    out.Bytes += piece.size();
    return true;
  };
  req.sink = take;

  // Without a client of its own: a long time-out and no retrying transport,
  // as a download is never repeated.
  netretry::HTTPClient fresh{std::chrono::duration_cast<std::chrono::milliseconds>(AdminDownloadTimeout), nullptr};
  auto res = (HTTP ? *HTTP : fresh).Do(std::move(req));
  if (writeFailed) {
    out.Result = std::unexpected(std::move(*writeFailed));
    return out;
  }
  if (!res) return {out.Bytes, std::unexpected(Error(fmt::format("auth: the download failed: {}", res.error().text)))};
  // A transport that does not stream gives the body whole: the same pieces.
  for (std::string_view rest(res->body); !rest.empty() && !writeFailed;) {
    std::string_view piece = rest.substr(0, chunkBytes);
    if (!take(res->status, piece)) break;
    rest.remove_prefix(piece.size());
  }
  if (writeFailed) {
    out.Result = std::unexpected(std::move(*writeFailed));
    return out;
  }

  if (res->status != 200) {
    APIError e;
    e.Status = res->status;
    auto env = jsontext::Parse(head);
    if (env.is_object()) {
      e.Code = wire::text(env, "error");
      e.Message = wire::text(env, "message");
    }
    if (e.Message.empty()) e.Message = std::string(trimSpace(head));
    return {0, std::unexpected(Error(std::move(e)))};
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

  // Streamed into a temporary file beside the target, made private from
  // its creation, synced and renamed: the file appears whole or not at all.
  auto file = platform::AtomicFile::Create(dest, mode);
  if (!file) return std::unexpected(Error(fmt::format("auth: the download could not be saved: {}", file.error())));
  atomicWriter w{*file};
  Downloaded d = AdminDownload(ctx, token, path, w);
  if (!d.Result) return std::unexpected(d.Result.error());
  if (auto c = file->Commit(); !c) return std::unexpected(Error(fmt::format("auth: the download could not be saved: {}", c.error())));
  return dest;
}

}  // namespace qm::auth
