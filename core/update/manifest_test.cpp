#include <re2/re2.h>

#include <gtest/gtest.h>

#include "core/update/internal.h"
#include "core/update/testing.h"

namespace qm::update {
namespace {

using testing::releaseKeys;
using testing::signer;

TEST(Channels, EveryFileNameOfAVersionIsOneItsFormAllows) {
  struct row {
    const Channel& ch;
    const char* manifest;
    const char* file7;
    bool noHardware;
  };
  const row rows[] = {
      {Desktop, "manifest.json", "qmdesktop-7.exe", false},
      {AdminApp, "vedudir-manifest.json", "vedudir-7.apk", false},
      {ArtPreview, "artpreview-manifest.json", "rararoduzidi-7.exe", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.manifest);
    EXPECT_EQ(r.ch.Manifest, r.manifest);
    EXPECT_EQ(r.ch.NoHardware, r.noHardware);
    EXPECT_EQ(r.ch.FileFor(7), r.file7);
    for (std::int64_t v : {1, 999999}) EXPECT_TRUE(RE2::FullMatch(r.ch.FileFor(v), *r.ch.Form)) << v;
    // Seven digits, a trailing newline and a name inside a longer one never pass.
    for (const std::string& bad : {r.ch.FileFor(1000000), r.ch.FileFor(7) + "\n", "x" + r.ch.FileFor(7),
                                   r.ch.FileFor(7) + ".part", std::string("qmdesktop-.exe")}) {
      EXPECT_FALSE(RE2::FullMatch(bad, *r.ch.Form)) << bad;
      EXPECT_FALSE(RE2::PartialMatch(bad, *r.ch.Form)) << bad;
    }
  }
}

TEST(Manifest, NewerMandatoryAndDisplay) {
  Manifest m;
  m.Version = 12;
  EXPECT_TRUE(m.Newer(11));
  EXPECT_FALSE(m.Newer(12));
  EXPECT_FALSE(m.Mandatory(1));  // no min_version: never
  m.MinVersion = 10;
  EXPECT_TRUE(m.Mandatory(9));
  EXPECT_FALSE(m.Mandatory(10));
  EXPECT_EQ(m.Display(), "12");
  m.Name = "0.12.0";
  EXPECT_EQ(m.Display(), "0.12.0");
}

TEST(DecodeKeys, KeepsOnlyThirtyTwoByteKeys) {
  const std::string good = signer().ReleasePublic();
  auto keys = DecodeKeys({"  " + good + "\n", "", "not base64!", "AAAA", good.substr(0, 40) + "AA==", good});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].size(), 32u);
  EXPECT_EQ(keys[0], keys[1]);
}

// A manifest of the desktop channel with the given members, as JSON text.
std::string manifestText(const std::string& members) { return "{" + members + "}"; }

const std::string kGood = R"("version":2,"file":"qmdesktop-2.exe","size":1000,"sha256":")" + std::string(64, 'a') + "\"";

TEST(Verify, TheReleaseSignatureCoversTheExactBytes) {
  const std::string m = manifestText(kGood + R"(,"notes":"n","min_version":1,"released":"r","name":"N","extra":[1])");
  const std::string sig = signer().ReleaseSig(m);
  ASSERT_EQ(sig.back(), '\n');  // the signature file's newline is trimmed

  auto ok = Desktop.Verify(m, sig, releaseKeys());
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->Version, 2);
  EXPECT_EQ(ok->File, "qmdesktop-2.exe");
  EXPECT_EQ(ok->Size, 1000);
  EXPECT_EQ(ok->Notes, "n");
  EXPECT_EQ(ok->MinVersion, 1);
  EXPECT_EQ(ok->Released, "r");
  EXPECT_EQ(ok->Name, "N");
  // Any key of the list may have signed it.
  EXPECT_TRUE(Desktop.Verify(m, sig, {"bad", signer().ReleasePublic()}));

  std::string changed = m;
  changed[changed.find("\"n\"") + 1] = 'N';
  struct row {
    const char* what;
    std::string manifest, sig;
    std::vector<std::string> keys;
    const ErrId& want;
  };
  const row rows[] = {
      {"a byte changed after signing", changed, sig, releaseKeys(), ErrBadSig},
      {"a byte added", m + " ", sig, releaseKeys(), ErrBadSig},
      {"not Base64", m, "@@@@", releaseKeys(), ErrBadSig},
      {"63 bytes", m, sig.substr(0, 84), releaseKeys(), ErrBadSig},  // 84 Base64 digits hold 63 bytes
      {"another key", m, signer().OtherSig(m), releaseKeys(), ErrBadSig},
      {"an empty file", m, "", releaseKeys(), ErrBadSig},
      {"no key", m, sig, {}, ErrNoKeys},
      {"no key that decodes", m, sig, {"short", ""}, ErrNoKeys},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto v = Desktop.Verify(r.manifest, r.sig, r.keys);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is(r.want)) << v.error().text;
    EXPECT_EQ(v.error().text, r.want.text);
  }
}

TEST(Verify, RefusesASignedManifestOutsideItsBounds) {
  const std::string hex = std::string(63, 'a');
  struct row {
    std::string members;
    bool ok;
  };
  const row rows[] = {
      {kGood, true},
      {R"("version":2,"file":"qmdesktop-2.exe","size":1,"sha256":")" + std::string(64, 'F') + "\"", true},
      {R"("version":2,"file":"qmdesktop-2.exe","size":314572800,"sha256":")" + hex + "0\"", true},
      {R"("version":0,"file":"qmdesktop-0.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-3.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":1000000,"file":"qmdesktop-1000000.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe\n","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"vedudir-2.apk","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":0,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":314572801,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":-1,"sha256":")" + hex + "a\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "g\"", false},
      {R"("version":2,"file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "aa\"", false},
      // A member of the wrong type makes the manifest unreadable.
      {R"("version":"2","file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {R"("version":2.5,"file":"qmdesktop-2.exe","size":1000,"sha256":")" + hex + "a\"", false},
      {kGood + R"(,"notes":7)", false},
      // Nesting deeper than any manifest needs is refused whole, at any size.
      {kGood + R"(,"extra":)" + std::string(64, '[') + std::string(64, ']'), false},
      {kGood + R"(,"extra":)" + std::string(100000, '[') + std::string(100000, ']'), false},
  };
  for (const auto& r : rows) {
    const std::string m = manifestText(r.members);
    SCOPED_TRACE(m);
    auto v = Desktop.Verify(m, signer().ReleaseSig(m), releaseKeys());
    EXPECT_EQ(v.has_value(), r.ok) << (v ? "" : v.error().text);
    if (!r.ok && !v) {
      EXPECT_TRUE(v.error().is(ErrBadManif)) << v.error().text;
    }
  }
  for (const std::string text : {"not json", "[1,2]", "\"text\""}) {
    auto v = Desktop.Verify(text, signer().ReleaseSig(text), releaseKeys());
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is(ErrBadManif)) << text;
  }
}

TEST(Verify, StaffChannelsAcceptTheirOwnFiles) {
  for (const Channel* ch : {&AdminApp, &ArtPreview}) {
    const std::string m = R"({"version":3,"file":")" + ch->FileFor(3) + R"(","size":5,"sha256":")" +
                          std::string(64, '0') + "\"}";
    auto v = ch->Verify(m, signer().ReleaseSig(m), releaseKeys());
    EXPECT_TRUE(v) << ch->Manifest << ": " << v.error().text;
    // The desktop's file is not a staff app's.
    const std::string d = manifestText(kGood);
    EXPECT_FALSE(ch->Verify(d, signer().ReleaseSig(d), releaseKeys()));
  }
}

// The build's own anchors: what a build with update checks carries must be
// usable. Every release key decodes, and every hardware line that is not a
// comment is a security key the checks keep (none is dropped unnoticed),
// with at least one, since without one every desktop manifest is refused.
TEST(BuiltInAnchors, EveryReleaseKeyAndHardwareLineIsUsable) {
  if (PublicKeys.empty()) GTEST_SKIP() << "this build carries no release key: update checks are off";
  EXPECT_EQ(DecodeKeys(PublicKeys).size(), PublicKeys.size());
  size_t lines = 0;
  for (const auto& l : HardwareKeys) {
    std::string_view t = trimSpace(l);
    if (!t.empty() && t.front() != '#') ++lines;
  }
  EXPECT_GE(lines, 1u);
  EXPECT_EQ(ParseHardwareKeys(HardwareKeys).size(), lines);
}

}  // namespace
}  // namespace qm::update
