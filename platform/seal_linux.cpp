// Sealing on Linux: AES-256-GCM under a random key of this installation,
// kept in a 0600 file of the state directory. The system offers no
// per-user secret store that works without a desktop session, so the key
// file's permissions are what keeps other users out; a copy of the sealed
// file alone, moved to another installation, cannot be opened.
#include "platform/seal.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/core.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qm::platform {
namespace {

constexpr const char* keyFileName = "seal.key";
constexpr size_t keyLen = 32;
constexpr size_t nonceLen = 12;
constexpr size_t tagLen = 16;
// The first byte of every blob: the form's version, so that a later form can
// sit beside this one.
constexpr unsigned char blobVersion = 1;

using Key = std::array<unsigned char, keyLen>;

// Wipes the key when it goes out of scope.
struct keyHolder {
  Key k{};
  ~keyHolder() { OPENSSL_cleanse(k.data(), k.size()); }
};

std::string sysErr(std::string_view what) { return fmt::format("platform: {}: {}", what, std::strerror(errno)); }

std::string keyPath(const std::string& dir) { return (std::filesystem::path(dir) / keyFileName).string(); }

// Reads the key. Missing: nullopt-like error with missing=true.
std::expected<void, std::string> readKey(const std::string& dir, Key& out, bool& missing) {
  missing = false;
  int fd = ::open(keyPath(dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return std::unexpected(std::string("platform: this installation has no sealing key"));
    }
    return std::unexpected(sysErr("the sealing key cannot be read"));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("platform: the sealing key is damaged"));
  }
  // A key planted by another user is not this installation's secret.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(std::string("platform: the sealing key belongs to another user"));
  }
  // A key that others may read is made private again; it cannot be made
  // secret retroactively, but it should not stay open. One that cannot be
  // closed is not used.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return std::unexpected(sysErr("the sealing key cannot be made private"));
  }
  // One byte more than a key, so that a longer file is seen as damaged.
  unsigned char buf[keyLen + 1];
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buf) break;
  }
  ::close(fd);
  bool ok = got == keyLen;
  if (ok) std::memcpy(out.data(), buf, keyLen);
  OPENSSL_cleanse(buf, sizeof buf);
  if (!ok) return std::unexpected(std::string("platform: the sealing key is damaged"));
  return {};
}

// Makes a new key file. A key that another process made meanwhile wins, so
// that two first seals at once end with one key; a damaged key is replaced.
std::expected<void, std::string> makeKey(const std::string& dir, Key& out, bool replace) {
  if (auto r = MakePrivateDir(dir); !r) return r;
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    return std::unexpected(std::string("platform: the system's random source failed"));
  }
  // A damaged key is replaced; a missing one is made only where no other
  // process has made one meanwhile.
  auto made = [&]() -> std::expected<bool, std::string> {
    auto f = AtomicFile::Create(keyPath(dir), 0600);
    if (!f) return std::unexpected(f.error());
    if (auto w = f->Write(std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size())); !w)
      return std::unexpected(w.error());
    if (!replace) return f->CommitNew();
    if (auto c = f->Commit(); !c) return std::unexpected(c.error());
    return true;
  };
  auto done = made();
  if (!done) {
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return std::unexpected(done.error());
  }
  if (!*done) {
    // Another process made the key meanwhile: theirs is the key.
    OPENSSL_cleanse(fresh.data(), fresh.size());
    bool missing = false;
    return readKey(dir, out, missing);
  }
  out = fresh;
  OPENSSL_cleanse(fresh.data(), fresh.size());
  return {};
}

struct ctxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using cipherCtx = std::unique_ptr<EVP_CIPHER_CTX, ctxFree>;

// The associated data: the version byte and the caller's entropy, so that a
// blob made for one purpose or form does not open as another.
std::string aad(std::string_view entropy) {
  std::string a(1, static_cast<char>(blobVersion));
  a.append(entropy);
  return a;
}

}  // namespace

std::expected<void, std::string> MakePrivateDir(const std::string& dir) {
  if (dir.empty()) return std::unexpected(std::string("platform: no folder given"));
  std::filesystem::path p = std::filesystem::absolute(dir);
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    if (part == cur.root_path() || part.empty()) continue;
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0) continue;
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(sysErr(fmt::format("the folder {} cannot be made", cur.string())));
    }
  }
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(fmt::format("platform: {} is not a folder", p.string()));
  }
  // The folder holds secrets: it must be the user's own, and nobody else's
  // to look into. A folder of ours that is open to others is closed.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(fmt::format("platform: the folder {} belongs to another user", p.string()));
  }
  if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0) {
    return std::unexpected(sysErr(fmt::format("the folder {} cannot be made private", p.string())));
  }
  return {};
}

std::expected<void, std::string> WritePrivateFile(const std::string& path, std::string_view data) {
  return WriteFileAtomic(path, data, 0600);
}

std::expected<std::string, std::string> Seal(std::string_view plain, const std::string& keyDir,
                                             std::string_view entropy) {
  keyHolder key;
  bool missing = false;
  if (auto r = readKey(keyDir, key.k, missing); !r) {
    // Nothing sealed under a damaged key can be opened anyway, so it is replaced.
    if (auto m = makeKey(keyDir, key.k, !missing); !m) return std::unexpected(m.error());
  }
  std::string out(1 + nonceLen + plain.size() + tagLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  o[0] = blobVersion;
  unsigned char* nonce = o + 1;
  unsigned char* ct = nonce + nonceLen;
  unsigned char* tag = ct + plain.size();
  if (RAND_bytes(nonce, nonceLen) != 1) return std::unexpected(std::string("platform: the system's random source failed"));
  cipherCtx c(EVP_CIPHER_CTX_new());
  const std::string a = aad(entropy);
  int n = 0;
  bool ok = c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.get(), nullptr, nullptr, key.k.data(), nonce) == 1 &&
            EVP_EncryptUpdate(c.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size())) == 1 &&
            EVP_EncryptUpdate(c.get(), ct, &n, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c.get(), ct + n, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, tagLen, tag) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(std::string("platform: sealing failed"));
  }
  return out;
}

std::expected<std::string, std::string> Unseal(std::string_view blob, const std::string& keyDir,
                                               std::string_view entropy) {
  if (blob.size() < 1 + nonceLen + tagLen || static_cast<unsigned char>(blob[0]) != blobVersion) {
    return std::unexpected(std::string("platform: the sealed data is not of a known form"));
  }
  keyHolder key;
  bool missing = false;
  if (auto r = readKey(keyDir, key.k, missing); !r) return std::unexpected(r.error());
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = b + 1;
  const unsigned char* ct = nonce + nonceLen;
  const size_t ctLen = blob.size() - 1 - nonceLen - tagLen;
  // The tag is passed through a copy: the control call takes a non-const pointer.
  unsigned char tag[tagLen];
  std::memcpy(tag, ct + ctLen, tagLen);
  std::string out(ctLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  cipherCtx c(EVP_CIPHER_CTX_new());
  const std::string a = aad(entropy);
  int n = 0, fin = 0;
  bool ready = c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLen, nullptr) == 1 &&
               EVP_DecryptInit_ex(c.get(), nullptr, nullptr, key.k.data(), nonce) == 1 &&
               EVP_DecryptUpdate(c.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size())) == 1 &&
               EVP_DecryptUpdate(c.get(), o, &n, ct, static_cast<int>(ctLen)) == 1 &&
               EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, tagLen, tag) == 1;
  if (!ready) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(std::string("platform: unsealing failed"));
  }
  if (EVP_DecryptFinal_ex(c.get(), o + n, &fin) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(std::string("platform: the sealed data was altered or sealed by another installation"));
  }
  return out;
}

}  // namespace qm::platform
