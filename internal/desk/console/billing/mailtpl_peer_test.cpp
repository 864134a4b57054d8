// The Email templates tab against the local peer: line breaks as
// backslash-n both ways, the logo width check before anything is sent, the
// defaults put into the boxes only, a test mail, and the browser preview
// written to a private file and handed to a recording opener.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/mailtpl.h"
#include "platform/opener.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class mailTplPeerTest : public testing::billingPeerTest {
 protected:
  void SetUp() override {
    billingPeerTest::SetUp();
    savedOpener_ = platform::spawnOpener;
    platform::spawnOpener = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      opened_.push_back(argv);
      return {};
    };
    console().openTab(tabEmailTemplates);
    ASSERT_TRUE(idle());
    frame();
  }
  void TearDown() override {
    platform::spawnOpener = savedOpener_;
    if (console().mailTpl && !console().mailTpl->previewDir.empty())
      std::filesystem::remove_all(console().mailTpl->previewDir);
    billingPeerTest::TearDown();
  }
  mailTplTab& tab() { return *console().mailTpl; }
  void press(const std::string& note) {
    pressIn("mailtpl.tab", note);
    ASSERT_TRUE(idle());
  }
  json writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body); }
  decltype(platform::spawnOpener) savedOpener_;
  std::vector<std::vector<std::string>> opened_;
};

TEST_F(mailTplPeerTest, BoxesRoundTripAndTheLogoWidthIsChecked) {
  ASSERT_TRUE(tab().page.loaded);
  ASSERT_EQ(tab().kinds.size(), 3u);
  EXPECT_EQ(tab().kind, "welcome");
  EXPECT_EQ(kit.value("mt.signoff"), "See you in the marches,\\nThe Quellmarch team");
  EXPECT_EQ(kit.value("mt.logo_width"), "160");
  EXPECT_EQ(kit.value("mt.k.password_reset.intro"), "Someone asked to reset your password.");
  kit.setChoice("mt.kind", "password_reset");
  frame();
  EXPECT_EQ(tab().kind, "password_reset");
  kit.noted.clear();
  shot("console/billing/mail-templates");

  const std::size_t before = writes().size();
  for (const char* width : {"abc", ""}) {
    kit.setValue("mt.logo_width", width);
    for (const char* action : {"mt.save", "mt.preview", "mt.test"}) {
      tab().msg.clear();
      press(action);
      EXPECT_FALSE(kit.modal) << action;
      EXPECT_EQ(tab().msg, "The logo width is a whole number of pixels, 40 to 400.") << action << " " << width;
      EXPECT_TRUE(tab().msgBad);
    }
  }
  EXPECT_EQ(writes().size(), before);

  // Outside the range is the server's to judge.
  kit.setValue("mt.logo_width", "20");
  press("mt.save");
  kit.modal->finish(true);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().msgBad);
  EXPECT_EQ(tab().msg, "The logo width is 40 to 400 pixels.");

  kit.setValue("mt.logo_width", "200");
  kit.setValue("mt.greeting", "  Hi there,\\nfriend  ");
  kit.setValue("mt.k.staff_alert.reason", "Staff only.");  // a kind not shown
  press("mt.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  kit.modal->finish(true);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "The email templates were saved.");
  const json body = writes().back()["body"];
  EXPECT_EQ(body["greeting"], "Hi there,\nfriend");
  EXPECT_EQ(body["logo_width"], 200);
  EXPECT_EQ(body["signoff"], "See you in the marches,\nThe Quellmarch team");
  EXPECT_EQ(body["kinds"]["staff_alert"]["reason"], "Staff only.");
  EXPECT_EQ(body["kinds"].size(), 3u);
  frame();
  EXPECT_EQ(kit.value("mt.greeting"), "Hi there,\\nfriend");  // refilled from the server's copy

  // The defaults go into the boxes only.
  const std::size_t saved = writes().size();
  press("mt.reset");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  frame();
  EXPECT_EQ(kit.value("mt.greeting"), "Hi {name},");
  EXPECT_EQ(tab().msg, "The defaults are in the boxes. Press Save the templates to keep them.");
  EXPECT_EQ(writes().size(), saved);

  press("mt.test");
  EXPECT_EQ(tab().msg, "A test mail was sent to sigrid@example.test.");
}

TEST_F(mailTplPeerTest, TheBrowserPreviewIsOnePrivateFileOpenedAsAFile) {
  press("mt.preview");
  EXPECT_FALSE(tab().prevText.empty());
  EXPECT_TRUE(opened_.empty());  // the plain preview opens nothing

  press("mt.browser");
  ASSERT_EQ(opened_.size(), 1u);
  const std::string dir = tab().previewDir, first = tab().previewFile;
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(opened_[0], (std::vector<std::string>{"xdg-open", "file://" + first}));
  EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(dir));
  EXPECT_EQ(platform::testing::modeOf(dir), 0700u);
  EXPECT_EQ(platform::testing::modeOf(first), 0600u);
  // The server's page, its script in it, behind a policy that lets no script run.
  const std::string page = platform::testing::readAll(first);
  ASSERT_NE(tab().prevHTML.find("<script>"), std::string::npos);
  EXPECT_EQ(page, mailPreviewPage(tab().prevHTML));
  const size_t policy = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';");
  ASSERT_NE(policy, std::string::npos);
  EXPECT_LT(policy, page.find("<script>"));

  EXPECT_EQ(std::filesystem::path(first).filename(), "quellmarch-mail-preview.html");

  // The next preview replaces the same file.
  kit.setValue("mt.greeting", "Hello again");
  press("mt.browser");
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(tab().previewFile, first);
  EXPECT_EQ(opened_[1], opened_[0]);
  EXPECT_EQ(platform::testing::readAll(first), mailPreviewPage(tab().prevHTML));
  EXPECT_EQ(platform::testing::modeOf(first), 0600u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

// The policy goes before anything of the template's that could run or
// declare, behind no more than a byte-order mark and a leading doctype; the
// template follows unchanged.
TEST(mailPreviewPageTest, ThePolicyComesFirst) {
  const std::string head = mailPreviewPage("");
  ASSERT_TRUE(head.starts_with("<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\""));
  EXPECT_NE(head.find("content=\"default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'\">"),
            std::string::npos);
  struct {
    std::string html;
    size_t before;  // how many of html's bytes come before the policy
  } cases[] = {
      {"<!doctype html><html><head><script>x()</script></head></html>", 15},
      {"\n  <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x.dtd\"><html>", 74},
      {"\xEF\xBB\xBF<!DocType html><p>hi", 18},
      {"\xEF\xBB\xBF<p onload=\"x()\">hi", 3},
      {"<script>x()</script><!doctype html>", 0},
      {"<!-- a --><!doctype html><script>x()</script>", 0},  // a comment first: the policy before it
      {"<!doctype html", 0},  // a doctype without its end takes in the rest
      {"<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src *\">", 0},
      {"plain text", 0},
  };
  for (const auto& c : cases) {
    const std::string page = mailPreviewPage(c.html);
    EXPECT_EQ(page, c.html.substr(0, c.before) + head + c.html.substr(c.before)) << c.html;
  }
}

}  // namespace
}  // namespace qm::desk
