/*
 * Checks the hardware co-signature rules by passing signatures from the test signer, made over one
 * fixed manifest, to VerifyHardware, and by feeding key lines to the parsers that give it its
 * trusted keys. The three-argument check reads its namespace from process-wide state, so the
 * fixture holds the test anchors in place while a test runs. Refusals are compared by identity and
 * by exact text. The last test compares the verdicts with those of ssh-keygen, run as a separate
 * program on files in a temporary folder.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/update/internal.h"
#include "core/update/testing.h"
#include "platform/testing_files.h"

namespace qm::update {
namespace {

using testsign::HWKey;
using testsign::HWSigOptions;
using testing::signer;
using testing::trustedLines;

const std::string kManifest = R"({"version":2,"file":"qmdesktop-2.exe","size":10,"sha256":")" + std::string(64, 'b') + "\"}";

std::string bare(HWSigOptions o = {}) {
  o.armour = false;
  return std::string(trimSpace(signer().HWSig(kManifest, o)));
}

// The signature's bytes with fn applied, written back bare.
template <class F>
std::string rewritten(F fn) {
  auto raw = decodeBase64(bare());
  EXPECT_TRUE(raw);
  fn(*raw);
  return testsign::Base64(*raw);
}

// Each test gets its own instance, so the anchors go in before its body and the built-in ones come
// back after it, even when an assertion ends it early.
struct HardwareSig : ::testing::Test {
  testing::testAnchors anchors;
  std::vector<SSHPublicKey> trusted = ParseHardwareKeys(trustedLines());
  // A fatal failure here keeps the test body from running, so a short key list is not mistaken for
  // refused signatures.
  void SetUp() override { ASSERT_EQ(trusted.size(), 2u); }
};

TEST_F(HardwareSig, AcceptsEitherTrustedKeyInAnyWrapping) {
  HWSigOptions ed;
  ed.key = HWKey::Ed25519;
  ed.hash = "sha256";
  HWSigOptions counted;
  counted.counter = 0xfffffffe;
  counted.flags = 0x05;  // touched and verified: any flags with bit 0
  std::string armoured = signer().HWSig(kManifest);
  std::string b64 = bare();
  std::string rewrapped = "-----BEGIN SSH SIGNATURE-----\r\n";
  // 13 is no multiple of 4, so the breaks fall inside Base64 groups: 30 characters would become
  // pieces of 13, 13 and 4.
  for (size_t at = 0; at < b64.size(); at += 13) rewrapped += b64.substr(at, 13) + " \r\n\t";
  rewrapped += "-----END SSH SIGNATURE-----";
  for (const std::string& sig : {armoured, "\n  " + armoured + "\n\n", b64, rewrapped, signer().HWSig(kManifest, ed),
                                 bare(ed), signer().HWSig(kManifest, counted)}) {
    auto v = VerifyHardware(kManifest, sig, trusted);
    EXPECT_TRUE(v) << sig << "\n" << v.error().text;
  }
}

TEST_F(HardwareSig, TheNamespaceGivenReplacesTheUpdateOne) {
  HWSigOptions ap;
  ap.ns = std::string(ApprovalNamespace);
  // Both signatures cover the same bytes with the same key and differ only in namespace, so that
  // alone decides the results below.
  const std::string approval = signer().HWSig(kManifest, ap), update = signer().HWSig(kManifest);
  EXPECT_TRUE(VerifyHardware(kManifest, approval, trusted, ApprovalNamespace));
  EXPECT_FALSE(VerifyHardware(kManifest, approval, trusted));
  EXPECT_FALSE(VerifyHardware(kManifest, update, trusted, ApprovalNamespace));
  EXPECT_FALSE(VerifyHardware(kManifest, update, trusted, ""));
}

TEST_F(HardwareSig, RefusesEachFaultWithItsOwnError) {
  // Starts from fresh default options each time, so a row built with it departs from an acceptable
  // signature in one setting only.
  auto with = [](auto set) {
    HWSigOptions o;
    set(o);
    return signer().HWSig(kManifest, o);
  };
  const std::string bad = ErrBadHWSig.text;
  struct row {
    const char* what;
    std::string sig;
    // A reference, because Error::is compares addresses: a copy of the ErrId would never match.
    const ErrId& want;
    std::string text;
  };
  // The blob opens with six magic bytes and a four-byte big-endian version, so r[9] is the
  // version's low byte. The short blob is 6 + 4 + 3 = 13 bytes; its length is passed because the
  // zero bytes would otherwise end the string. Flags 0x04 have another bit set but bit 0 clear, so
  // they report no touch.
  const row rows[] = {
      {"empty", "", ErrNoHWSig, ErrNoHWSig.text},
      {"none", " none\n", ErrNoHWSig, ErrNoHWSig.text},
      {"a third security key", with([](auto& o) { o.key = HWKey::Third; }), ErrBadHWSig, bad},
      {"a plain key", with([](auto& o) { o.key = HWKey::Plain; }), ErrBadHWSig, bad},
      {"another namespace", with([](auto& o) { o.ns = "qm-update-test@localhosx"; }), ErrBadHWSig, bad},
      {"sha1", with([](auto& o) { o.hash = "sha1"; }), ErrBadHWSig, bad},
      {"no touch", with([](auto& o) { o.flags = 0x04; }), ErrBadHWSig, bad + ": the key did not report a touch"},
      {"other bytes", signer().HWSig(kManifest + " "), ErrBadHWSig, bad},
      {"not Base64", "-----BEGIN SSH SIGNATURE-----\n%%%%\n-----END SSH SIGNATURE-----", ErrBadHWSig, bad},
      {"under 16 bytes", testsign::Base64(std::string("SSHSIG\0\0\0\1abc", 13)), ErrBadHWSig, bad},
      {"another magic", rewritten([](std::string& r) { r[0] = 'X'; }), ErrBadHWSig, bad},
      {"version 2", rewritten([](std::string& r) { r[9] = 2; }), ErrBadHWSig, bad},
      {"bytes after the signature", rewritten([](std::string& r) { r += '\0'; }), ErrBadHWSig, bad},
      {"cut short", rewritten([](std::string& r) { r.resize(r.size() - 3); }), ErrBadHWSig, bad},
      // The counter is signed: changing it after signing breaks the signature.
      {"counter changed", rewritten([](std::string& r) { r.back() ^= 1; }), ErrBadHWSig, bad},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto v = VerifyHardware(kManifest, r.sig, trusted);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is(r.want)) << v.error().text;
    // Identity alone cannot tell the missing touch from the other refusals, which share
    // ErrBadHWSig; the full text also shows that those add no details.
    EXPECT_EQ(v.error().text, r.text);
  }
}

TEST_F(HardwareSig, AKeyThatIsNoSecurityKeyIsRefusedEvenWhenTrusted) {
  // ParseHardwareKeys would drop this key type, so the line is parsed directly. Once trusted, the
  // key gets past the comparison with the trusted list and is refused for its type, with the
  // detail that the plain-key row above lacks.
  auto plain = ParseAuthorizedKey(signer().PublicLine(HWKey::Plain));
  ASSERT_TRUE(plain);
  HWSigOptions o;
  o.key = HWKey::Plain;
  auto v = VerifyHardware(kManifest, signer().HWSig(kManifest, o), {*plain});
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().is(ErrBadHWSig));
  EXPECT_EQ(v.error().text, std::string(ErrBadHWSig.text) + ": not a hardware security key");
  // Nor does one trusted key vouch for another.
  o.key = HWKey::Third;
  EXPECT_FALSE(VerifyHardware(kManifest, signer().HWSig(kManifest, o), {*plain}));
}

TEST(ParseHardwareKeys, KeepsOnlyWellFormedSecurityKeys) {
  const std::string ecdsa = signer().PublicLine(HWKey::Ecdsa);
  const std::string ed = signer().PublicLine(HWKey::Ed25519);
  const std::string type = ecdsa.substr(0, ecdsa.find(' '));
  // Takes the middle field: in "T AAAA c" the last space is at 6 and the type is 1 long, so 6 - 1
  // - 1 = 4 characters are taken from position 2.
  const std::string b64 = ecdsa.substr(type.size() + 1, ecdsa.rfind(' ') - type.size() - 1);
  auto raw = decodeBase64(b64);
  ASSERT_TRUE(raw);
  std::string offCurve = *raw;
  // Flipping one bit keeps every length intact, so the line still decodes and only the curve check
  // can drop it.
  offCurve[offCurve.size() - 20] ^= 1;  // a coordinate of the point

  // The quoted option holds a space that must not end the options. Forty Base64 characters decode
  // cleanly to 30 bytes, but the key's type field alone takes 4 + 34, so that key is cut inside
  // its first field.
  auto keys = ParseHardwareKeys({
      "",
      "# the release team's keys",
      "  " + ecdsa + "  ",
      "no-touch-required,from=\"10.0.0.1 x\" " + ed,
      signer().PublicLine(HWKey::Plain),
      "sk-ssh-ed25519@openssh.com " + b64 + " type says another key",
      type + " " + testsign::Base64(offCurve) + " off the curve",
      type + " " + b64.substr(0, 40),
      "from=\"unclosed " + ecdsa,
      "garbage",
  });
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Type, "sk-ecdsa-sha2-nistp256@openssh.com");
  EXPECT_EQ(keys[0].Comment, "qm-test-hw-ecdsa");
  EXPECT_EQ(keys[0].Wire, *raw);
  EXPECT_EQ(keys[1].Type, "sk-ssh-ed25519@openssh.com");
}

// OpenSSH's own tool agrees: the co-signatures the test signer (and so the
// local peer) makes are ones ssh-keygen accepts, and the committed samples
// are ones this package accepts.
TEST_F(HardwareSig, OpenSSHAgreesWithTheSignerAndThisCheck) {
  const std::string dir = QM_TESTSIGN_KEYS;
  const std::string sample = testing::readText(dir + "/sample-manifest.json");
  for (const char* kind : {"ecdsa", "ed25519"}) {
    auto v = VerifyHardware(sample, testing::readText(dir + "/sample-manifest.json." + kind + ".hwsig"), trusted);
    EXPECT_TRUE(v) << kind << ": " << v.error().text;
  }

  // scripts/install-deps installs it; only a machine set up otherwise may
  // lack it, and CI (CI or QM_CI set) may not.
  const char* keygen = "/usr/bin/ssh-keygen";
  if (!std::filesystem::exists(keygen)) {
    // Only whether the variable is set counts, not its value: CI=false fails here too.
    if (std::getenv("CI") || std::getenv("QM_CI")) FAIL() << "ssh-keygen is missing: install openssh-client";
    GTEST_SKIP() << "no ssh-keygen here (openssh-client)";
  }
  auto tmp = platform::testing::freshDir("qm-sshsig-", "keygen");
  std::filesystem::create_directories(tmp);
  {
    // The inner block closes this stream, so its lines are on disk before ssh-keygen reads them.
    std::ofstream allowed(tmp / "allowed");
    for (const auto& l : trustedLines())
      if (!l.empty()) allowed << "tester namespaces=\"" << testsign::TestNamespace << "\" " << l << "\n";
    std::ofstream(tmp / "manifest", std::ios::binary) << kManifest;
  }
  for (HWKey k : {HWKey::Ecdsa, HWKey::Ed25519, HWKey::Third}) {
    HWSigOptions o;
    o.key = k;
    std::ofstream(tmp / "manifest.hwsig", std::ios::binary) << signer().HWSig(kManifest, o);
    std::string cmd = std::string(keygen) + " -Y verify -f " + (tmp / "allowed").string() + " -I tester -n " +
                      std::string(testsign::TestNamespace) + " -s " + (tmp / "manifest.hwsig").string() + " < " +
                      (tmp / "manifest").string() + " > /dev/null 2>&1";
    // The third key is absent from the allowed list, so ssh-keygen must exit with a failure for
    // it; this shows that the command does not simply accept everything.
    EXPECT_EQ(std::system(cmd.c_str()) == 0, k != HWKey::Third) << static_cast<int>(k);
  }
  std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace qm::update
