// The transaction report against the local peer: its dates, an entry opened
// from a line and Back, and the PDF exported into the Downloads folder of a
// temporary home, byte for byte the peer's, never over an earlier one; a
// refused download keeps the console's sign-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/report.h"

namespace qm::desk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class reportPeerTest : public testing::billingPeerTest {
 protected:
  void SetUp() override {
    billingPeerTest::SetUp();
    home_ = std::make_unique<testing::tempHome>("qm-report");
  }
  void TearDown() override {
    home_.reset();
    adminAccountHooks = {};
    billingPeerTest::TearDown();
  }
  void press(const std::string& note) { pressIn("gp.premiumreport", note); }
  // The peer's next answer to the PDF: the scripted answer, and its size
  // for an oversized one.
  void scriptPdf(const json& answer, std::size_t size = 0) {
    json s = {{"path", "/api/admin/users/1001/premium-report.pdf"}, {"answer", answer}};
    if (size > 0) s["size"] = size;
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  static std::string read(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::unique_ptr<testing::tempHome> home_;
};

TEST_F(reportPeerTest, ReportEntriesAndThePdf) {
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  users().change(console(), "/qmc", {{"add", 100}, {"reason", "a gift"}}, nullptr);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(adminAccountHooks.openPremiumReport);
  auto v = openPremiumReport(console(), 1001, "ada");
  EXPECT_EQ(console().gpop->title, "Transaction report: ada");
  EXPECT_EQ(v->path(""), "/api/admin/users/1001/premium-report");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(v->rep);
  EXPECT_TRUE((*v->rep)["beginning"].empty());
  EXPECT_EQ((*v->rep)["qmc_earned"].size(), 1u);
  EXPECT_TRUE((*v->rep)["reconciles"]);
  shot("console/billing/report");

  // A line's entry, then Back to the same report, not read again.
  const std::size_t reads = json::parse(ctl_->Get("/__peer/requests")->body).size();
  press("prep.q.Earned.0");
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->led.stack.size(), 1u);
  EXPECT_EQ(v->led.stack[0]["note"], "a gift");
  press("ledger.back");
  EXPECT_TRUE(v->led.stack.empty());
  frame();
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/requests")->body).size(), reads + 1);

  // Dates with blanks around them are sent without; the report then opens
  // with the beginning balance.
  kit.setValue("prep.from", " 2000-01-01 ");
  kit.setValue("prep.to", "2100-12-31");
  EXPECT_EQ(v->query(), "?from=2000-01-01&to=2100-12-31");
  press("prep.show");
  ASSERT_TRUE(idle());
  EXPECT_FALSE((*v->rep)["beginning"].empty());

  // The PDF: in Downloads, 0644, the peer's bytes, named after the moment;
  // a second export in the same second replaces it.
  v->clock = [] { return std::time_t{1793000000}; };
  const auto peerPdf = ctl_->Get("/api/admin/users/1001/premium-report.pdf?from=2000-01-01&to=2100-12-31",
                                 {{"Authorization", "Bearer " + g.sess.Token}});
  ASSERT_TRUE(peerPdf && peerPdf->status == 200);
  press("prep.pdf");
  EXPECT_EQ(console().pending, 1);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(v->savedOK) << v->saved;
  const std::string first = v->saved.substr(std::string("Saved the PDF: ").size());
  EXPECT_EQ(fs::path(first).parent_path(), home_->path() / "Downloads");
  EXPECT_TRUE(fs::path(first).filename().string().starts_with(
      "Quellmarch-premium-report-ada--from-2000-01-01-to-2100-12-31-"));
  EXPECT_EQ(read(first), peerPdf->body);
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(fs::path(first).filename().string(),
            reportFileName("ada", "?from=2000-01-01&to=2100-12-31", std::time_t{1793000000}));
  scriptPdf("oversized", 1000);
  press("prep.pdf");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(v->savedOK) << v->saved;
  EXPECT_EQ(v->saved, "Saved the PDF: " + first);
  EXPECT_EQ(fs::file_size(first), 1000u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home_->path() / "Downloads")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(reportPeerTest, ARefusedDownloadKeepsTheSignIn) {
  auto v = openPremiumReport(console(), 1001, "ada");
  ASSERT_TRUE(idle());
  scriptPdf({{"status", 401}, {"body", {{"error", "unauthorized"}, {"message", "Sign in."}}}});
  press("prep.pdf");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(v->savedOK);
  EXPECT_EQ(v->saved, "Could not save the PDF: Sign in.");
  EXPECT_TRUE(g.sceneIs("adminScene"));
  EXPECT_FALSE(g.sess.Token.empty());
  EXPECT_FALSE(fs::exists(home_->path() / "Downloads") && !fs::is_empty(home_->path() / "Downloads"));
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// A PDF past the bound is not held whole: the download stops there, the page
// says why, and nothing appears in Downloads.
TEST_F(reportPeerTest, APdfPastTheBoundIsNotSaved) {
  auto v = openPremiumReport(console(), 1001, "ada");
  ASSERT_TRUE(idle());
  scriptPdf("oversized", kReportPDFMax + 1);
  press("prep.pdf");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(v->savedOK);
  EXPECT_EQ(v->saved,
            "Could not save the PDF: the server's PDF is larger than 64 MiB, more than any account's report, so "
            "nothing was saved.");
  EXPECT_FALSE(fs::exists(home_->path() / "Downloads") && !fs::is_empty(home_->path() / "Downloads"));

  // One of exactly the bound is saved whole.
  scriptPdf("oversized", kReportPDFMax);
  press("prep.pdf");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(v->savedOK) << v->saved;
  EXPECT_EQ(fs::file_size(v->saved.substr(std::string("Saved the PDF: ").size())), kReportPDFMax);
}

}  // namespace
}  // namespace qm::desk
