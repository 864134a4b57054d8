// The check and the download against the local test peer's "/dl/" files,
// over loopback, with every scripted tamper of the peer.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stop_token>

#include <gtest/gtest.h>

#include "core/netretry/transport.h"
#include "core/update/internal.h"
#include "core/update/testing.h"
#include "platform/testing_files.h"

namespace qm::update {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::releaseKeys;

// One peer for the tests of a run; each test starts with no scripts and
// an empty trace.
class AgainstPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer::PeerOptions o = testing::peerOptions();
    o.releaseVersion = 5;
    peer_ = new peer::Peer(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    ASSERT_TRUE(cli_->Delete("/__peer/script"));
    ASSERT_TRUE(cli_->Delete("/__peer/requests"));
    dir_ = platform::testing::freshDir("qm-update-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(peer_->port()) + "/"; }
  void script(json s) {
    auto r = cli_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  std::vector<std::string> paths() {
    auto r = cli_->Get("/__peer/requests");
    std::vector<std::string> out;
    for (auto& q : json::parse(r->body)) out.push_back(q["path"]);
    return out;
  }
  // Only the files meant to be there.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  game::Ctx ctx() const { return game::Ctx::withTimeout(20s); }

  static peer::Peer* peer_;
  testing::testAnchors anchors_;
  std::unique_ptr<httplib::Client> cli_;
  fs::path dir_;
};
peer::Peer* AgainstPeer::peer_ = nullptr;

TEST_F(AgainstPeer, EveryChannelsManifestPassesAndOnlyCoSignedOnesFetchTheCoSignature) {
  for (const Channel* ch : {&Desktop, &AdminApp, &ArtPreview}) {
    ASSERT_TRUE(cli_->Delete("/__peer/requests"));
    auto m = ch->Latest(ctx(), base(), releaseKeys());
    ASSERT_TRUE(m) << ch->Manifest << ": " << m.error().text;
    EXPECT_EQ(m->Version, 5);
    EXPECT_EQ(m->File, ch->FileFor(5));
    EXPECT_TRUE(m->Newer(1));
    EXPECT_FALSE(m->Mandatory(1));
    std::vector<std::string> want = {"/dl/" + ch->Manifest, "/dl/" + ch->Manifest + ".sig"};
    if (!ch->NoHardware) want.push_back("/dl/" + ch->Manifest + ".hwsig");
    EXPECT_EQ(paths(), want);
  }
}

TEST_F(AgainstPeer, EachTamperIsRefusedWithItsOwnError) {
  const std::string m = "/dl/manifest.json";
  const std::string hwAddress = base().substr(0, base().size() - 1) + m + ".hwsig";
  struct row {
    std::string path;
    json answer;
    const ErrId* want;  // null: the text alone says it
    std::string text;   // what the error's text must hold
  };
  const row rows[] = {
      {m, "changed_byte", &ErrBadSig, ""},
      {m, "oversized_manifest", &ErrBadSig, ""},
      {m + ".sig", "not_base64", &ErrBadSig, ""},
      {m + ".sig", "short_sig", &ErrBadSig, ""},
      {m + ".sig", "other_key", &ErrBadSig, ""},
      {m + ".sig", "missing", nullptr, "/dl/manifest.json.sig answered 404"},
      {m, "version_zero", &ErrBadManif, ""},
      {m, "other_build_file", &ErrBadManif, ""},
      {m, "seven_digits", &ErrBadManif, ""},
      {m, "size_zero", &ErrBadManif, ""},
      {m, "size_over", &ErrBadManif, ""},
      {m, "bad_hex", &ErrBadManif, ""},
      {m + ".hwsig", "none", &ErrNoHWSig, ""},
      {m + ".hwsig", "missing", &ErrNoHWSig,
       std::string(ErrNoHWSig.text) + " (update: " + hwAddress + " answered 404)"},
      {m + ".hwsig", "third_key", &ErrBadHWSig, ""},
      {m + ".hwsig", "plain_key", &ErrBadHWSig, ""},
      {m + ".hwsig", "other_namespace", &ErrBadHWSig, ""},
      {m + ".hwsig", "other_bytes", &ErrBadHWSig, ""},
      {m + ".hwsig", "sha1", &ErrBadHWSig, ""},
      {m + ".hwsig", "no_touch", &ErrBadHWSig, "the key did not report a touch"},
      {m, "missing", nullptr, "update: " + base().substr(0, base().size() - 1) + m + " answered 404"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path + " " + r.answer.dump());
    script({{"path", r.path}, {"answer", r.answer}});
    auto got = Latest(ctx(), base(), releaseKeys());
    ASSERT_FALSE(got);
    if (r.want) {
      EXPECT_TRUE(got.error().is(*r.want)) << got.error().text;
    }
    if (r.want && r.text.empty()) {
      EXPECT_EQ(got.error().text, r.want->text);
    }
    EXPECT_NE(got.error().text.find(r.text), std::string::npos) << got.error().text;
  }
  // The scripts were used up one each: the next check passes.
  EXPECT_TRUE(Latest(ctx(), base(), releaseKeys()));
}

TEST_F(AgainstPeer, CoSignaturesOfEitherKeyTypeBareOrArmouredPass) {
  for (const char* f : {"bare", "ed25519"}) {
    script({{"path", "/dl/manifest.json.hwsig"}, {"answer", f}});
    auto got = Latest(ctx(), base(), releaseKeys());
    EXPECT_TRUE(got) << f << ": " << got.error().text;
  }
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 3}, {"name", nullptr}}}});
  auto got = Latest(ctx(), base(), releaseKeys());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(got->Mandatory(2));
  EXPECT_EQ(got->Display(), "5");
}

TEST_F(AgainstPeer, WithoutUsableKeysNothingIsFetched) {
  EXPECT_TRUE(Latest(ctx(), base(), {}).error().is(ErrNoKeys));
  EXPECT_TRUE(Latest(ctx(), base(), {"not a key"}).error().is(ErrNoKeys));
  // Hardware lines that do not parse as security keys refuse every channel
  // that needs a co-signature; the art preview line needs none.
  const std::vector<std::string> unusable = {"# none yet", testing::signer().PublicLine(testsign::HWKey::Plain),
                                             "sk-ecdsa-sha2-nistp256@openssh.com AAAA broken"};
  for (const Channel* ch : {&Desktop, &AdminApp}) {
    auto got = latestWith(*ch, ctx(), base(), releaseKeys(), nullptr, unusable);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(ErrNoKeys)) << got.error().text;
  }
  EXPECT_TRUE(paths().empty());
  EXPECT_TRUE(latestWith(ArtPreview, ctx(), base(), releaseKeys(), nullptr, unusable));
  // Plain http only to this computer: nothing is sent elsewhere.
  auto far = Latest(ctx(), "http://updates.example", releaseKeys());
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().id, nullptr);
  EXPECT_NE(far.error().text.find("https"), std::string::npos) << far.error().text;
}

TEST_F(AgainstPeer, TheDownloadIsCheckedAndAppearsWholeOrNotAtAll) {
  auto m = Latest(ctx(), base(), releaseKeys());
  ASSERT_TRUE(m) << m.error().text;
  const std::string dest = (dir_ / "qmdesktop.new").string();
  std::vector<std::int64_t> seen;
  auto ok = Desktop.Download(ctx(), base(), *m, dest, [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, m->Size);
    seen.push_back(done);
  });
  ASSERT_TRUE(ok) << ok.error().text;
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), m->Size);
  EXPECT_EQ(fs::file_size(dest), static_cast<std::uintmax_t>(m->Size));
  EXPECT_EQ(platform::testing::modeOf(dest), 0755u);
  EXPECT_EQ(files(), std::vector<std::string>{"qmdesktop.new"});

  // An upper-case digest names the same file.
  Manifest upper = *m;
  for (auto& c : upper.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Desktop.Download(ctx(), base(), upper, dest));

  struct row {
    json answer;
    std::string text;
  };
  const row rows[] = {
      {"short", ErrBadFile.text},
      {"long", ErrBadFile.text},
      {"other_digest", ErrBadFile.text},
      {"missing", "update: the download answered 404"},
  };
  const std::string file = "/dl/" + m->File;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answer.dump());
    script({{"path", file}, {"answer", r.answer}});
    auto bad = Desktop.Download(ctx(), base(), *m, dest);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, r.text);
    // Nothing is left: not the earlier file either, nor a temporary one.
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(AgainstPeer, AFileThatRunsLongStopsOnceItPassesItsSize) {
  auto m = Latest(ctx(), base(), releaseKeys());
  ASSERT_TRUE(m);
  script({{"path", "/dl/" + m->File}, {"answer", "long"}, {"size", 8 << 20}});
  std::int64_t most = 0;
  auto bad = Desktop.Download(ctx(), base(), *m, (dir_ / "x.new").string(),
                              [&](std::int64_t done, std::int64_t) { most = std::max(most, done); });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ErrBadFile));
  EXPECT_LE(most, m->Size);
  EXPECT_TRUE(files().empty());

  // A manifest that names no file of the channel is refused before any request.
  ASSERT_TRUE(cli_->Delete("/__peer/requests"));
  Manifest other = *m;
  other.File = "../qmdesktop-5.exe";
  EXPECT_TRUE(Desktop.Download(ctx(), base(), other, (dir_ / "x.new").string()).error().is(ErrBadManif));
  other = *m;
  other.Size = MaxSize + 1;
  EXPECT_TRUE(Desktop.Download(ctx(), base(), other, (dir_ / "x.new").string()).error().is(ErrBadManif));
  EXPECT_TRUE(paths().empty());
}

TEST_F(AgainstPeer, ASlowDownloadEndsWithItsContextAndLeavesNothing) {
  auto m = Latest(ctx(), base(), releaseKeys());
  ASSERT_TRUE(m);
  script({{"path", "/dl/" + m->File}, {"answer", "slow"}, {"delay_ms", 150}});
  std::stop_source stop;
  std::int64_t got = 0;
  auto bad = Desktop.Download(game::Ctx{std::chrono::steady_clock::time_point::max(), stop.get_token()}, base(), *m,
                              (dir_ / "x.new").string(), [&](std::int64_t done, std::int64_t) {
                                got = done;
                                stop.request_stop();  // the player gave up after the first piece
                              });
  ASSERT_FALSE(bad);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, m->Size);
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace qm::update
