// The hardware-key co-signature: OpenSSH's "sshsig" format made by a
// security key, and the authorized-keys lines of the trusted keys.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/update/internal.h"

namespace qm::update {
namespace {

constexpr std::string_view kSkEcdsa = "sk-ecdsa-sha2-nistp256@openssh.com";
constexpr std::string_view kSkEd25519 = "sk-ssh-ed25519@openssh.com";
constexpr std::string_view kEd25519 = "ssh-ed25519";
constexpr std::string_view kEcdsa = "ecdsa-sha2-nistp256";
constexpr std::string_view kMagic = "SSHSIG";
constexpr std::string_view kArmourBegin = "-----BEGIN SSH SIGNATURE-----";
constexpr std::string_view kArmourEnd = "-----END SSH SIGNATURE-----";

// A reader of SSH wire encoding: 32-bit big-endian integers and strings
// (a 32-bit length and that many bytes).
struct wireReader {
  std::string_view rest;

  bool bytes(size_t n, std::string_view& out) {
    if (rest.size() < n) return false;
    out = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::string_view b;
    if (!bytes(4, b)) return false;
    v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    return true;
  }
  bool str(std::string_view& out) {
    std::uint32_t n = 0;
    return u32(n) && bytes(n, out);
  }
};

void putStr(std::string& out, std::string_view s) {
  auto n = static_cast<std::uint32_t>(s.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  out += s;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A P-256 public key from its uncompressed point; none when the point is
// not on the curve.
Pkey p256Key(std::string_view point) {
  if (point.size() != 65 || point[0] != 0x04) return nullptr;
  std::string pt(point);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pt.data(), pt.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  return Pkey(key);
}

// A key blob taken apart: its type, the key itself (32 bytes of Ed25519 or
// a P-256 point) and, for a security key, its application.
struct keyParts {
  std::string_view type, key, application;
  bool security = false;
  bool ecdsa = false;
};

std::optional<keyParts> parseKey(std::string_view wire) {
  wireReader r{wire};
  keyParts k;
  if (!r.str(k.type)) return std::nullopt;
  k.security = k.type == kSkEcdsa || k.type == kSkEd25519;
  k.ecdsa = k.type == kSkEcdsa || k.type == kEcdsa;
  if (!k.ecdsa && k.type != kSkEd25519 && k.type != kEd25519) return std::nullopt;
  if (k.ecdsa) {
    std::string_view curve;
    if (!r.str(curve) || curve != "nistp256" || !r.str(k.key) || !p256Key(k.key)) return std::nullopt;
  } else if (!r.str(k.key) || k.key.size() != 32) {
    return std::nullopt;
  }
  if (k.security && !r.str(k.application)) return std::nullopt;
  if (!r.rest.empty()) return std::nullopt;
  return k;
}

std::string digest(const EVP_MD* md, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> h{};
  unsigned n = 0;
  if (EVP_Digest(data.data(), data.size(), h.data(), &n, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(h.data()), n);
}

// A non-negative multiple-precision integer of at most 33 bytes.
BIGNUM* mpint(wireReader& r) {
  std::string_view v;
  if (!r.str(v) || v.size() > 33 || (!v.empty() && (static_cast<unsigned char>(v[0]) & 0x80))) return nullptr;
  return BN_bin2bn(reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()), nullptr);
}

// ECDSA P-256 with SHA-256 of msg; sigBlob holds r and s as SSH mpints.
bool verifyP256(std::string_view point, std::string_view msg, std::string_view sigBlob) {
  Pkey key = p256Key(point);
  wireReader r{sigBlob};
  BIGNUM* br = mpint(r);
  BIGNUM* bs = br ? mpint(r) : nullptr;
  if (!key || !br || !bs || !r.rest.empty()) {
    BN_free(br);
    BN_free(bs);
    return false;
  }
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, br, bs);
  unsigned char* der = nullptr;
  int derLen = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  bool ok = false;
  if (derLen > 0) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx, der, static_cast<size_t>(derLen), reinterpret_cast<const unsigned char*>(msg.data()),
                          msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
  }
  OPENSSL_free(der);
  return ok;
}

// A security key's signature of data: it signed the SHA-256 of its
// application, the flags byte, the counter and the SHA-256 of data, and
// the flags and counter (5 bytes) follow the signature.
bool verifySecurityKey(const keyParts& k, std::string_view sigBlob, std::string_view flagsAndCounter,
                       std::string_view data) {
  if (flagsAndCounter.size() != 5) return false;
  std::string authenticated = digest(EVP_sha256(), k.application);
  authenticated += flagsAndCounter;
  authenticated += digest(EVP_sha256(), data);
  if (k.ecdsa) return verifyP256(k.key, authenticated, sigBlob);
  return sigBlob.size() == 64 && verifyEd25519(k.key, authenticated, sigBlob);
}

Error badHW(std::string_view why) { return Error(ErrBadHWSig, std::string(ErrBadHWSig.text) + ": " + std::string(why)); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The key type, Base64 key and comment of a line without options.
std::optional<SSHPublicKey> keyFields(std::string_view s) {
  auto cut = [](std::string_view& rest) {
    auto end = std::find_if(rest.begin(), rest.end(), blank) - rest.begin();
    std::string_view field = rest.substr(0, static_cast<size_t>(end));
    rest = trimSpace(rest.substr(static_cast<size_t>(end)));
    return field;
  };
  std::string_view rest = trimSpace(s);
  std::string_view type = cut(rest);
  auto wire = decodeBase64(cut(rest));
  if (!wire) return std::nullopt;
  auto parts = parseKey(*wire);
  // The line's type must be the one the key itself names.
  if (!parts || parts->type != type) return std::nullopt;
  return SSHPublicKey{std::string(type), std::move(*wire), std::string(rest)};
}

}  // namespace

bool verifyEd25519(std::string_view publicKey, std::string_view msg, std::string_view sig) {
  if (publicKey.size() != 32 || sig.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.data()), 32);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 takes no digest: the message is signed as it is.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

std::optional<SSHPublicKey> ParseAuthorizedKey(std::string_view line) {
  line = trimSpace(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  if (auto k = keyFields(line)) return k;
  // Options come first ("no-touch-required,from=\"a b\" sk-..."): skip to
  // the first blank outside quotes.
  bool quoted = false;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    if (quoted && line[i] == '\\' && i + 1 < line.size()) {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && blank(line[i])) {
      break;
    }
  }
  if (quoted || i == line.size()) return std::nullopt;
  return keyFields(line.substr(i));
}

std::vector<SSHPublicKey> ParseHardwareKeys(const std::vector<std::string>& lines) {
  std::vector<SSHPublicKey> out;
  for (const auto& l : lines) {
    auto k = ParseAuthorizedKey(l);
    if (k && (k->Type == kSkEcdsa || k->Type == kSkEd25519)) out.push_back(std::move(*k));
  }
  return out;
}

std::expected<void, Error> VerifyHardware(std::string_view manifest, std::string_view sig,
                                          const std::vector<SSHPublicKey>& trusted) {
  return VerifyHardware(manifest, sig, trusted, SigningNamespaceInUse());
}

std::expected<void, Error> VerifyHardware(std::string_view manifest, std::string_view sig,
                                          const std::vector<SSHPublicKey>& trusted, std::string_view wantNs) {
  std::string_view t = trimSpace(sig);
  if (t.empty() || t == "none") return std::unexpected(Error(ErrNoHWSig));
  if (t.starts_with(kArmourBegin)) t.remove_prefix(kArmourBegin.size());
  if (t.ends_with(kArmourEnd)) t.remove_suffix(kArmourEnd.size());
  std::string b64;
  std::copy_if(t.begin(), t.end(), std::back_inserter(b64), [](char c) { return !blank(c); });
  auto raw = decodeBase64(b64);
  if (!raw || raw->size() < 16) return std::unexpected(Error(ErrBadHWSig));

  wireReader r{*raw};
  std::string_view magic, pub, ns, reserved, hash, signature;
  std::uint32_t version = 0;
  if (!r.bytes(kMagic.size(), magic) || magic != kMagic || !r.u32(version) || version != 1 || !r.str(pub) ||
      !r.str(ns) || !r.str(reserved) || !r.str(hash) || !r.str(signature) || !r.rest.empty() ||
      ns.empty() || ns != wantNs)
    return std::unexpected(Error(ErrBadHWSig));

  const EVP_MD* md = hash == "sha256" ? EVP_sha256() : hash == "sha512" ? EVP_sha512() : nullptr;
  if (!md) return std::unexpected(Error(ErrBadHWSig));
  std::string hashed = digest(md, manifest);

  auto key = parseKey(pub);
  if (!key) return std::unexpected(Error(ErrBadHWSig));
  bool known = std::any_of(trusted.begin(), trusted.end(), [&](const SSHPublicKey& k) { return k.Wire == pub; });
  if (!known) return std::unexpected(Error(ErrBadHWSig));

  wireReader sr{signature};
  std::string_view format, blob;
  if (!sr.str(format) || !sr.str(blob)) return std::unexpected(Error(ErrBadHWSig));
  if (!key->security) return std::unexpected(badHW("not a hardware security key"));
  // The first byte after the signature is the key's flags; bit 0 says a
  // person touched it.
  if (sr.rest.empty() || !(static_cast<unsigned char>(sr.rest[0]) & 0x01))
    return std::unexpected(badHW("the key did not report a touch"));

  std::string signedData(kMagic);
  putStr(signedData, ns);
  putStr(signedData, reserved);
  putStr(signedData, hash);
  putStr(signedData, hashed);
  // The signature must be in the key type's own format.
  if (format != key->type || !verifySecurityKey(*key, blob, sr.rest, signedData))
    return std::unexpected(Error(ErrBadHWSig));
  return {};
}

}  // namespace qm::update
