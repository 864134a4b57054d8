/*
 * Makes, stores and loads a set of test keys, and signs data with them in two forms: a bare Base64
 * Ed25519 signature, and an SSH signature as a security key would give it. One table of key files
 * drives both making and loading, so the two agree on names and order. For an SSH signature, the
 * message is hashed into a blob, the chosen key signs that blob in its own format, and the result
 * is wrapped with the public key, then encoded. The small encoders at the top build all the binary
 * parts.
 */
#include "testsign.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/atomic_file.h"

namespace qm::testsign {

// An owned OpenSSL key (outside the unnamed namespace: Keys::Impl holds them).
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

namespace {

// SSH wire encoding: 32-bit big-endian integers and length-prefixed strings.
void putU32(std::string& out, std::uint32_t v) {
  // The highest byte goes first: 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
// "abc" becomes 00 00 00 03 61 62 63, and an empty string is just four zero bytes.
void putStr(std::string& out, std::string_view s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}
// A non-negative multiple-precision integer: minimal big-endian bytes, with
// a zero byte in front when the top bit is set.
void putMpint(std::string& out, std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  // Without the extra zero a reader would take the number as negative. The bytes 00 80 are first
  // cut to 80, then written as 00 80 with length 2; zero itself ends up as an empty string.
  std::string v;
  if (!magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80)) v += '\0';
  v += magnitude;
  putStr(out, v);
}

std::string digest(const EVP_MD* md, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> h{};
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), h.data(), &n, md, nullptr);
  return std::string(reinterpret_cast<const char*>(h.data()), n);
}

// Ed25519 signs the message itself; ECDSA signs its SHA-256 and gives DER.
std::string signWith(EVP_PKEY* key, const EVP_MD* md, std::string_view msg) {
  // The first EVP_DigestSign call has no buffer and only asks for the largest size; the second
  // signs and sets n to the real one. A DER signature can be shorter than that maximum, hence the
  // second resize. Any failure gives an empty string.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig;
  size_t n = 0;
  if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1) {
    sig.resize(n);
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1)
      sig.resize(n);
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

std::string rawPublicEd25519(EVP_PKEY* key) {
  std::string pk(32, '\0');
  size_t n = pk.size();
  EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pk.data()), &n);
  pk.resize(n);
  return pk;
}

std::string ecPoint(EVP_PKEY* key) {
  // An uncompressed P-256 point takes 65 bytes: the marker 04, then 32 bytes each for X and Y.
  std::string pt(65, '\0');
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                  reinterpret_cast<unsigned char*>(pt.data()), pt.size(), &n);
  pt.resize(n);
  return pt;
}

constexpr std::string_view kSkEcdsa = "sk-ecdsa-sha2-nistp256@openssh.com";
constexpr std::string_view kSkEd25519 = "sk-ssh-ed25519@openssh.com";
constexpr std::string_view kPlainEd25519 = "ssh-ed25519";

// One row per SSH key. Keys::Impl::hw uses the same indexes, so a row's position ties its file
// name to the key held in memory.
struct HWKeyFile {
  HWKey which;
  const char* pem;
  const char* comment;
  bool ecdsa;
};
constexpr HWKeyFile kHWKeys[] = {
    {HWKey::Ecdsa, "hw-ecdsa.pem", "qm-test-hw-ecdsa", true},
    {HWKey::Ed25519, "hw-ed25519.pem", "qm-test-hw-ed25519", false},
    {HWKey::Third, "hw-third.pem", "qm-test-hw-third", true},
    {HWKey::Plain, "plain-ed25519.pem", "qm-test-plain", false},
};

const HWKeyFile& fileOf(HWKey k) {
  for (const auto& f : kHWKeys)
    if (f.which == k) return f;
  return kHWKeys[0];
}

std::string keyType(HWKey k) {
  // Plain is settled first: its row has ecdsa false, so the line below would give it the security
  // key's type name.
  if (k == HWKey::Plain) return std::string(kPlainEd25519);
  return std::string(fileOf(k).ecdsa ? kSkEcdsa : kSkEd25519);
}

std::expected<void, std::string> writeText(const std::string& path, std::string_view text, unsigned mode) {
  auto w = platform::WriteFileAtomic(path, text, mode);
  if (!w) return std::unexpected("testsign: " + w.error());
  return {};
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  // The bytes at p belong to the BIO, so they are copied before it is freed. No cipher was passed,
  // so the PEM text is not encrypted.
  std::string out(p, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::expected<Pkey, std::string> readPem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (!in && text.empty()) return std::unexpected(fmt::format("testsign: cannot read {}", path));
  // The BIO reads text in place without copying it, so text must outlive it.
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!k) return std::unexpected(fmt::format("testsign: {} holds no private key", path));
  return Pkey(k);
}

}  // namespace

// The private keys behind Keys. Make leaves other empty, since only Load creates it.
struct Keys::Impl {
  Pkey release, other;
  Pkey hw[std::size(kHWKeys)];

  // The pointer is borrowed: the Impl keeps ownership and callers must not free it.
  EVP_PKEY* hwKey(HWKey k) const {
    for (size_t i = 0; i < std::size(kHWKeys); ++i)
      if (kHWKeys[i].which == k) return hw[i].get();
    return nullptr;
  }

  // The key's public blob in SSH wire encoding.
  std::string blob(HWKey k) const {
    EVP_PKEY* key = hwKey(k);
    std::string out;
    putStr(out, keyType(k));
    if (k == HWKey::Plain) {
      putStr(out, rawPublicEd25519(key));
      return out;
    }
    // After the type name, an ECDSA blob holds the curve name and the point, an Ed25519 one just
    // the 32 key bytes. Both end with the application, which the plain key's blob lacks.
    if (fileOf(k).ecdsa) {
      putStr(out, "nistp256");
      putStr(out, ecPoint(key));
    } else {
      putStr(out, rawPublicEd25519(key));
    }
    putStr(out, Application);
    return out;
  }

  // The key's signature of msg in its own SSH signature format. A security
  // key signs the hash of its application, the flags, the counter and the
  // hash of the message, and the flags and counter follow the signature.
  std::string sign(HWKey k, std::string_view msg, std::uint8_t flags, std::uint32_t counter) const {
    EVP_PKEY* key = hwKey(k);
    std::string out;
    putStr(out, keyType(k));
    if (k == HWKey::Plain) {
      putStr(out, signWith(key, nullptr, msg));
      return out;
    }
    // The signed data has a fixed size of 69 bytes: 32 for the application hash, 1 for the flags,
    // 4 for the counter and 32 for the message hash.
    std::string signedData = digest(EVP_sha256(), Application);
    signedData += static_cast<char>(flags);
    putU32(signedData, counter);
    signedData += digest(EVP_sha256(), msg);
    if (fileOf(k).ecdsa) {
      // OpenSSL returns ECDSA signatures as DER, but SSH wants r and s as two integers inside one
      // string, so the DER is taken apart and written anew.
      std::string der = signWith(key, EVP_sha256(), signedData);
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
      std::string rs;
      // Both numbers belong to sig, so it is freed only after the loop.
      for (const BIGNUM* bn : {ECDSA_SIG_get0_r(sig), ECDSA_SIG_get0_s(sig)}) {
        std::string mag(static_cast<size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(mag.data()));
        putMpint(rs, mag);
      }
      ECDSA_SIG_free(sig);
      putStr(out, rs);
    } else {
      putStr(out, signWith(key, nullptr, signedData));
    }
    // These stand outside the signature string and must equal the signed values, because a
    // verifier rebuilds the signed data from them.
    out += static_cast<char>(flags);
    putU32(out, counter);
    return out;
  }
};

std::string Base64(std::string_view raw) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock adds. 32 bytes reserve 45 characters, and the resize drops the NUL to leave
  // 44.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Keys::Keys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Keys::Keys(Keys&&) noexcept = default;
Keys& Keys::operator=(Keys&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Keys::~Keys() = default;

std::expected<void, std::string> Keys::Make(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto made = std::make_unique<Impl>();
  Impl& m = *made;
  m.release = Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  for (size_t i = 0; i < std::size(kHWKeys); ++i)
    m.hw[i] = Pkey(kHWKeys[i].ecdsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  // The move hands over only the pointer; the Impl stays where it is, so m remains valid below.
  Keys keys(std::move(made));
  auto path = [&](const char* name) { return dir + "/" + name; };
  std::vector<std::pair<std::string, std::string>> files = {
      {path("release.pem"), pemOf(m.release.get())},
      {path("release.pub"), keys.ReleasePublic() + "\n"},
      {path("namespace.txt"), std::string(TestNamespace) + "\n"},
  };
  // The ECDSA and Ed25519 security keys share one trusted list, while the third and the plain key
  // each get a file of their own, which keeps them out of that list.
  std::string trusted;
  for (size_t i = 0; i < std::size(kHWKeys); ++i) {
    const auto& f = kHWKeys[i];
    files.emplace_back(path(f.pem), pemOf(m.hw[i].get()));
    std::string line = keys.PublicLine(f.which) + "\n";
    if (f.which == HWKey::Ecdsa || f.which == HWKey::Ed25519)
      trusted += line;
    else
      files.emplace_back(path(f.which == HWKey::Third ? "third.keys" : "plain.keys"), line);
  }
  files.emplace_back(path("trusted.keys"), trusted);
  // Private keys are readable by their owner only. The first failed write ends the run and leaves
  // the files already written in place.
  for (const auto& [p, text] : files)
    if (auto w = writeText(p, text, p.ends_with(".pem") ? 0600 : 0644); !w) return w;
  return {};
}

std::expected<Keys, std::string> Keys::Load(const std::string& dir) {
  auto m = std::make_unique<Impl>();
  auto rel = readPem(dir + "/release.pem");
  if (!rel) return std::unexpected(rel.error());
  m->release = std::move(*rel);
  // Every key in the table must be present: one missing or unreadable file fails the whole load.
  for (size_t i = 0; i < std::size(kHWKeys); ++i) {
    auto k = readPem(dir + "/" + kHWKeys[i].pem);
    if (!k) return std::unexpected(k.error());
    m->hw[i] = std::move(*k);
  }
  // Made anew on each load and never saved, so its signatures match no key file in the directory.
  m->other = Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  return Keys(std::move(m));
}

std::string Keys::ReleaseSig(std::string_view data) const {
  return Base64(signWith(impl_->release.get(), nullptr, data)) + "\n";
}

std::string Keys::OtherSig(std::string_view data) const {
  return Base64(signWith(impl_->other.get(), nullptr, data)) + "\n";
}

std::string Keys::HWSig(std::string_view data, const HWSigOptions& o) const {
  // Any name other than sha256 and sha1 selects SHA-512 here.
  const EVP_MD* md = o.hash == "sha256" ? EVP_sha256() : o.hash == "sha1" ? EVP_sha1() : EVP_sha512();
  constexpr std::string_view kMagic = "SSHSIG";
  // This is what the key signs; it is not part of the output. A verifier rebuilds it from the
  // namespace and hash name in the envelope plus its own digest of the data, so both parts must
  // carry the same values.
  std::string signedBlob(kMagic);
  putStr(signedBlob, o.ns);
  putStr(signedBlob, "");
  putStr(signedBlob, o.hash);
  putStr(signedBlob, digest(md, data));

  std::string sig(kMagic);
  // The format version, which appears in the envelope but not in the signed blob. The empty string
  // further down is the format's reserved field, and that one is in both.
  putU32(sig, 1);
  putStr(sig, impl_->blob(o.key));
  putStr(sig, o.ns);
  putStr(sig, "");
  putStr(sig, o.hash);
  putStr(sig, impl_->sign(o.key, signedBlob, o.flags, o.counter));

  std::string text = Base64(sig);
  if (!o.armour) return text + "\n";
  // As ssh-keygen writes it: lines of 70 characters between the armour lines.
  std::string out = "-----BEGIN SSH SIGNATURE-----\n";
  // 150 characters become lines of 70, 70 and 10.
  for (size_t at = 0; at < text.size(); at += 70) out += text.substr(at, 70) + "\n";
  return out + "-----END SSH SIGNATURE-----\n";
}

// Just the 32 raw key bytes in Base64, without the SSH type name or length prefixes that
// PublicLine carries.
std::string Keys::ReleasePublic() const { return Base64(rawPublicEd25519(impl_->release.get())); }

std::string Keys::PublicLine(HWKey k) const {
  return keyType(k) + " " + Base64(impl_->blob(k)) + " " + fileOf(k).comment;
}

}  // namespace qm::testsign
