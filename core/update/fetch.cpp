// Fetching: the manifest with its two signatures, and the release file.
#include <openssl/evp.h>

#include <filesystem>
#include <optional>

#include <fmt/core.h>
#include <re2/re2.h>

#include "core/game/request.h"
#include "core/netretry/transport.h"
#include "core/update/internal.h"
#include "platform/atomic_file.h"

namespace qm::update {
namespace {

using namespace std::chrono_literals;

// What each update file may hold; more is left unread, so an oversized
// manifest fails its signature check rather than being read whole.
constexpr size_t kManifestLimit = 65536;
constexpr size_t kSigLimit = 1024;
constexpr size_t kHWSigLimit = 8192;
// The release file goes to disk in pieces of at most this size.
constexpr size_t kPieceBytes = 65536;

const netretry::HTTPClient& clientOr(const netretry::HTTPClient* client, const game::Ctx& ctx) {
  // The callers bound their calls with their context, and a longer bound
  // they chose (the update scene's 900 s download) is theirs to keep; the
  // 600 s only keeps a call without one from hanging for ever.
  static const netretry::HTTPClient unbounded{0s, nullptr};
  static const netretry::HTTPClient bounded{600s, nullptr};
  if (client) return *client;
  return ctx.deadline == std::chrono::steady_clock::time_point::max() ? bounded : unbounded;
}

std::expected<void, Error> secureAddress(std::string_view address) {
  auto ok = game::CheckSecureURL(address);
  if (!ok) return std::unexpected(Error(ok.error().text()));
  return {};
}

std::string dlAddress(std::string_view base, std::string_view name) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/dl/{}", base, name);
}

// GET of a small file, at most limit bytes of it.
std::expected<std::string, Error> fetch(const game::Ctx& ctx, const netretry::HTTPClient* client,
                                        const std::string& address, size_t limit) {
  if (auto s = secureAddress(address); !s) return std::unexpected(s.error());
  netretry::Request req;
  req.method = "GET";
  req.url = address;
  req.deadline = ctx.deadline;
  req.stop = ctx.stop;
  req.maxReply = limit;
  auto res = clientOr(client, ctx).Do(std::move(req));
  if (!res) return std::unexpected(Error(fmt::format("update: {}: {}", address, res.error().text)));
  if (res->status != 200) return std::unexpected(Error(fmt::format("update: {} answered {}", address, res->status)));
  return std::move(res->body);
}

// The running SHA-256 of the download.
class sha256Stream {
 public:
  sha256Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~sha256Stream() { EVP_MD_CTX_free(ctx_); }
  sha256Stream(const sha256Stream&) = delete;
  sha256Stream& operator=(const sha256Stream&) = delete;

  void add(std::string_view piece) { EVP_DigestUpdate(ctx_, piece.data(), piece.size()); }
  std::string hex() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx_, d, &n);
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += fmt::format("{:02x}", d[i]);
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Hexadecimal texts compared without regard to the case of their letters.
bool sameHex(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::expected<Manifest, Error> latestWith(const Channel& ch, const game::Ctx& ctx, std::string_view base,
                                          const std::vector<std::string>& keys, const netretry::HTTPClient* client,
                                          const std::vector<std::string>& hardwareLines) {
  // A channel that needs a co-signature and has no key to check it with
  // refuses, rather than going on without the second signature.
  if (DecodeKeys(keys).empty()) return std::unexpected(Error(ErrNoKeys));
  std::vector<SSHPublicKey> hardware;
  if (!ch.NoHardware) {
    hardware = ParseHardwareKeys(hardwareLines);
    if (hardware.empty()) return std::unexpected(Error(ErrNoKeys));
  }

  const std::string address = dlAddress(base, ch.Manifest);
  auto manifest = fetch(ctx, client, address, kManifestLimit);
  if (!manifest) return std::unexpected(manifest.error());
  auto sig = fetch(ctx, client, address + ".sig", kSigLimit);
  if (!sig) return std::unexpected(sig.error());
  auto m = ch.Verify(*manifest, *sig, keys);
  if (!m || ch.NoHardware) return m;

  auto hwsig = fetch(ctx, client, address + ".hwsig", kHWSigLimit);
  if (!hwsig)
    return std::unexpected(Error(ErrNoHWSig, fmt::format("{} ({})", ErrNoHWSig.text, hwsig.error().text)));
  if (auto v = VerifyHardware(*manifest, *hwsig, hardware); !v) return std::unexpected(v.error());
  return m;
}

std::expected<Manifest, Error> Channel::Latest(const game::Ctx& ctx, std::string_view base,
                                               const std::vector<std::string>& keys,
                                               const netretry::HTTPClient* client) const {
  return latestWith(*this, ctx, base, keys, client, HardwareKeysInUse());
}

std::expected<Manifest, Error> Latest(const game::Ctx& ctx, std::string_view base, const std::vector<std::string>& keys,
                                      const netretry::HTTPClient* client) {
  return Desktop.Latest(ctx, base, keys, client);
}

std::expected<void, Error> Channel::Download(const game::Ctx& ctx, std::string_view base, const update::Manifest& m,
                                             const std::string& dest, const Progress& progress,
                                             const netretry::HTTPClient* client) const {
  if (auto s = secureAddress(base); !s) return s;
  if (!RE2::FullMatch(m.File, *Form) || m.Size < 1 || m.Size > MaxSize) return std::unexpected(Error(ErrBadManif));

  // The file grows under a temporary name and takes dest's name only once
  // it is whole and checked; whatever fails, nothing is left at dest.
  auto fail = [&](Error e) -> std::expected<void, Error> {
    std::error_code ec;
    std::filesystem::remove(dest, ec);
    return std::unexpected(std::move(e));
  };
  auto file = platform::AtomicFile::Create(dest, 0755);
  if (!file) return fail(Error("update: the download cannot be saved: " + file.error()));

  sha256Stream sum;
  std::int64_t total = 0;
  std::optional<Error> failed;
  auto take = [&](int status, std::string_view body) {
    if (status != 200) return false;  // a refusal's body is not wanted
    while (!body.empty()) {
      std::string_view piece = body.substr(0, kPieceBytes);
      body.remove_prefix(piece.size());
      total += static_cast<std::int64_t>(piece.size());
      if (total > m.Size) {
        failed = Error(ErrBadFile);
        return false;
      }
      sum.add(piece);
      if (auto w = file->Write(piece); !w) {
        failed = Error("update: the download cannot be saved: " + w.error());
        return false;
      }
      if (progress) progress(total, m.Size);
    }
    return true;
  };

  netretry::Request req;
  req.method = "GET";
  req.url = dlAddress(base, m.File);
  req.deadline = ctx.deadline;
  req.stop = ctx.stop;
  // One byte past Size is enough to know the file is too long.
  req.maxReply = static_cast<size_t>(m.Size) + 1;
  req.sink = take;
  auto res = clientOr(client, ctx).Do(std::move(req));
  if (failed) return fail(std::move(*failed));
  if (!res) return fail(Error("update: the download failed: " + res.error().text));
  if (res->status != 200) return fail(Error(fmt::format("update: the download answered {}", res->status)));
  // A transport that cannot stream hands the body over whole.
  if (!res->body.empty() && !take(res->status, res->body)) return fail(std::move(*failed));
  if (total != m.Size || !sameHex(sum.hex(), m.SHA256)) return fail(Error(ErrBadFile));
  if (auto c = file->Commit(); !c) return fail(Error("update: the download cannot be saved: " + c.error()));
  return {};
}

}  // namespace qm::update
