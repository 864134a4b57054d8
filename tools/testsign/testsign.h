// Test signing of self-update manifests, made in software: the release
// key's Ed25519 signature (".sig") and an OpenSSH "sshsig" co-signature
// (".hwsig") made the way a security key makes one, with a chosen key,
// namespace, hash, flags byte and counter. Used by the testsign tool, the
// local test peer and the tests of core/update. Written apart from the
// client's verifier on purpose, so that a verification that passes is an
// independent check and not the same code agreeing with itself.
//
// Every key here is a test key: its private half is committed beside the
// tool and trusted only by test builds.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qm::testsign {

// The signing namespace of the test keys' co-signatures (24 characters).
inline constexpr std::string_view TestNamespace = "qm-update-test@localhost";
// The security keys' application (the relying party they were made for).
inline constexpr std::string_view Application = "ssh:";

// Which key makes a co-signature: the two trusted security keys, a third
// security key nobody trusts, and a plain (not a security key) Ed25519 key.
enum class HWKey { Ecdsa, Ed25519, Third, Plain };

struct HWSigOptions {
  HWKey key = HWKey::Ecdsa;
  std::string ns{TestNamespace};
  std::string hash = "sha512";  // "sha256", "sha512"; "sha1" too, for a signature to be refused
  std::uint8_t flags = 0x01;    // bit 0: the key saw a touch
  std::uint32_t counter = 1;
  bool armour = true;           // the armour lines around the Base64, or the Base64 alone
};

// Standard Base64 with padding, on one line.
std::string Base64(std::string_view raw);

class Keys {
 public:
  // A fresh set of keys written into dir (made when missing): release.pem
  // and release.pub; hw-ecdsa.pem, hw-ed25519.pem (trusted), hw-third.pem,
  // plain-ed25519.pem; their authorized-keys lines in trusted.keys (the two
  // trusted ones), third.keys and plain.keys; namespace.txt.
  static std::expected<void, std::string> Make(const std::string& dir);
  // The keys Make wrote in dir, and one more release-type key made afresh
  // (OtherSig). Fails with a "testsign: ..." text naming the file.
  static std::expected<Keys, std::string> Load(const std::string& dir);

  Keys(Keys&&) noexcept;
  Keys& operator=(Keys&&) noexcept;
  ~Keys();

  // The release key's Ed25519 signature of data in standard Base64 and a newline.
  std::string ReleaseSig(std::string_view data) const;
  // The same made by a key no build trusts.
  std::string OtherSig(std::string_view data) const;
  // The sshsig co-signature of data as o asks.
  std::string HWSig(std::string_view data, const HWSigOptions& o = {}) const;

  // The release public key in standard Base64 (44 characters).
  std::string ReleasePublic() const;
  // The authorized-keys line of a co-signing key.
  std::string PublicLine(HWKey k) const;

 private:
  struct Impl;
  explicit Keys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::testsign
