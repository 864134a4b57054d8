// The machine logs window against the local peer as the two-factor super
// administrator, with a temporary home: a journal read saved as a 0644 file
// in its Downloads folder; the incident package with a good and a broken
// stream, an earlier package of another start kept when a later one fails,
// and a refused package that keeps the console's sign-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/machinelogs.h"

namespace qm::desk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class machineLogsPeerTest : public testing::fleetPeerTest {
 protected:
  void SetUp() override {
    fleetPeerTest::SetUp();
    home_ = std::make_unique<testing::tempHome>("qm-logs");
    asSigrid();
    st_ = std::make_shared<machineLogs>();
    openMachineLogs(console(), st_, [this]() -> std::optional<json> { return nodes_; });
  }
  void TearDown() override {
    home_.reset();
    fleetPeerTest::TearDown();
  }
  void press(const std::string& note) { pressIn("gp.core.logs", note); }
  static std::string read(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> downloads() const {
    std::vector<std::string> names;
    if (fs::exists(home_->path() / "Downloads"))
      for (auto& e : fs::directory_iterator(home_->path() / "Downloads")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  void scriptPeer(const json& s) {
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << s.dump();
  }

  std::unique_ptr<testing::tempHome> home_;
  std::shared_ptr<machineLogs> st_;
  std::optional<json> nodes_ = json::array({{{"name", "core-a"}, {"agent_id", "ag-core-a"}, {"primary", true}},
                                            {{"name", "core-b"}, {"agent_id", "ag-core-b"}}});
};

TEST_F(machineLogsPeerTest, AJournalReadIsSavedInTheDownloadsFolder) {
  nodes_.reset();
  frame();
  EXPECT_TRUE(kit.noted.find("lg.read") == kit.noted.end());  // "Loading..." until the pair is in
  nodes_ = json::array();
  kit.noted.clear();
  frame();
  EXPECT_TRUE(kit.noted.find("lg.read") == kit.noted.end());  // no machines to ask
  nodes_ = json::array({{{"name", "core-a"}, {"agent_id", "ag-core-a"}}, {{"name", "core-b"}, {"agent_id", "ag-core-b"}}});

  kit.setChoice("lg.machine", "ag-core-b");
  kit.setChoice("lg.src", "journal:qm-login");
  kit.setValue("lg.lines", " 8 ");
  kit.setValue("lg.since", "2026-10-18 15:20");
  press("lg.read");
  EXPECT_TRUE(st_->logsBusy);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(st_->logsErr.empty()) << st_->logsErr;
  EXPECT_EQ(st_->logsMeta, "core-b: journal qm-login, 8 lines");
  EXPECT_EQ(st_->logsAsk,
            "machine: core-b\nlog: Journal: the login server\nlines asked for: 8\nonly lines with: \n"
            "since: 2026-10-18 15:20");
  shot("console/fleet/logs");

  press("lg.save");
  ASSERT_TRUE(st_->logsSaveOK) << st_->logsSaved;
  const std::string first = st_->logsSaved.substr(std::string("Saved: ").size());
  EXPECT_EQ(fs::path(first).parent_path(), home_->path() / "Downloads");
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("Quellmarch-log-core-b-journal-qm-login-")) << first;
  EXPECT_EQ(modeOf(first), 0644u);
  const std::string text = read(first);
  EXPECT_TRUE(std::regex_search(text, std::regex("^Quellmarch machine log\nsaved: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+\n"
                                                 "read: core-b: journal qm-login, 8 lines\nmachine: core-b\n")))
      << text;
  EXPECT_NE(text.find(st_->logs), std::string::npos);
  EXPECT_EQ(downloads().size(), 1u);  // no temporary file left behind

  // Nothing matched: the meta line and no save button.
  kit.setValue("lg.grep", "no line says this");
  press("lg.read");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(st_->logsSaved.empty());
  kit.noted.clear();
  frame();
  EXPECT_TRUE(kit.noted.find("lg.save") == kit.noted.end());
  // A machine the peer does not know: the error, the lines gone.
  nodes_ = json::array({{{"name", "ghost"}, {"agent_id", "ag-ghost"}}});
  kit.setChoice("lg.machine", "ag-ghost");
  press("lg.read");
  ASSERT_TRUE(idle());
  EXPECT_EQ(st_->logsErr, "No core machine has that agent.");
  EXPECT_TRUE(st_->logsMeta.empty());
}

TEST_F(machineLogsPeerTest, PackagesKeepWhatArrivedAndAFailedOneLeavesTheEarlierFile) {
  frame();
  // The start's default: two hours ago in UTC, to the minute.
  EXPECT_TRUE(std::regex_match(kit.value("lg.pkgfrom"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
      << kit.value("lg.pkgfrom");
  kit.setValue("lg.pkgfrom", "2026-10-18 19:15");
  scriptPeer({{"path", "/api/admin/machine-logs/file?id=exp-1-core-b"}, {"answer", "log_cut"}});
  press("lg.package");
  EXPECT_TRUE(st_->pkgBusy);
  EXPECT_EQ(console().pending, 1);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(st_->pkgBad) << st_->pkgMsg;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(st_->pkgMsg, m,
                               std::regex(R"(Saved: (.+)  \(core-a: \d+\.\d MB of text, 2709 lines; )"
                                          R"(core-b: the download stopped \(.+\)\))")))
      << st_->pkgMsg;
  const std::string path = m[1];
  EXPECT_EQ(fs::path(path).parent_path(), home_->path() / "Downloads");
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("Quellmarch-incident-2026-10-18_19-15-")) << path;
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(downloads().size(), 1u);  // no temporary file left behind
  const std::string pkg = read(path);
  EXPECT_TRUE(pkg.starts_with("Quellmarch incident package\nsaved: ")) << pkg.substr(0, 200);
  EXPECT_NE(pkg.find("window (UTC): since \"2026-10-18 19:15\" until \"\"\n"), std::string::npos);
  const auto a = pkg.find("\n\n######## MACHINE: core-a ########\n"), b = pkg.find("\n\n######## MACHINE: core-b ########\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_NE(pkg.find("core-a wg-quick@wg0[700]: step 300 ok\n"), std::string::npos);  // the last line of core-a
  // core-b's text up to the break, then the line that says so.
  EXPECT_NE(pkg.find("core-b postgres[401]: step 1 ok\n", b), std::string::npos);
  EXPECT_NE(pkg.find("\n(the download stopped: ", b), std::string::npos);
  EXPECT_EQ(pkg.find(g.sess.Token), std::string::npos);
  shot("console/fleet/package");

  // A package of another start where no machine gives its logs: its own
  // file with the notes, the earlier one untouched.
  kit.setValue("lg.pkgfrom", "2026-10-18 19:30");
  scriptPeer({{"path", "/api/admin/machine-logs/file"}, {"answer", "log_not_gzip"}, {"times", 2}});
  press("lg.package");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(st_->pkgBad);
  EXPECT_EQ(st_->pkgMsg,
            "No machine gave its logs: core-a: the file could not be downloaded; core-b: the file could not be "
            "downloaded");
  EXPECT_EQ(read(path), pkg);
  ASSERT_EQ(downloads().size(), 2u);
  for (const std::string& name : downloads()) {
    if (fs::path(name) == fs::path(path).filename()) continue;
    const std::string failed = read(home_->path() / "Downloads" / name);
    EXPECT_NE(failed.find("######## MACHINE: core-b ########\n(the file could not be downloaded: "), std::string::npos)
        << failed;
  }

  // An answer 401 to the package: said in the status line; the console stays.
  scriptPeer({{"path", "/api/admin/machine-logs/package"},
              {"answer", {{"status", 401}, {"body", {{"error", "unauthorized"}, {"message", "Sign in."}}}}}});
  press("lg.package");
  ASSERT_TRUE(idle());
  EXPECT_EQ(st_->pkgMsg, "The package could not be made: Sign in.");
  EXPECT_TRUE(st_->pkgBad);
  EXPECT_TRUE(g.sceneIs("adminScene"));
  EXPECT_FALSE(g.sess.Token.empty());
  EXPECT_EQ(downloads().size(), 2u);
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// Text past the package's bound makes no package: the partly written file
// goes, nothing appears under a package's name, and the reason says why. The
// bound counts both machines together.
TEST_F(machineLogsPeerTest, APackagePastItsBoundLeavesNoFile) {
  const std::string dir = (home_->path() / "Downloads").string();
  incidentPackage whole = buildIncidentPackage(g.sess.LoginURL, g.sess.Token, "", "", dir);
  ASSERT_TRUE(whole.fileErr.empty() && !whole.err) << whole.fileErr;
  const std::uint64_t size = fs::file_size(whole.path);
  ASSERT_EQ(downloads().size(), 1u);

  // Half the whole: the first machine fits, the second passes the bound.
  for (std::uint64_t bound : {size / 2, std::uint64_t{1000}}) {
    incidentPackage cut = buildIncidentPackage(g.sess.LoginURL, g.sess.Token, "", "", dir, {}, bound);
    EXPECT_TRUE(cut.path.empty()) << bound;
    EXPECT_TRUE(cut.notes.empty()) << bound;
    EXPECT_TRUE(cut.fileErr.starts_with("the logs come to more than ")) << cut.fileErr;
    EXPECT_TRUE(cut.fileErr.ends_with(" of text, the most one package holds; choose a shorter window")) << cut.fileErr;
    EXPECT_EQ(downloads().size(), 1u) << "no temporary and no second package";
  }
  // The file's size is more than its text (the headings count for nothing): it fits.
  incidentPackage fits = buildIncidentPackage(g.sess.LoginURL, g.sess.Token, "", "", dir, {}, size);
  EXPECT_TRUE(fits.fileErr.empty()) << fits.fileErr;
  ASSERT_FALSE(fits.path.empty());
  // Made in the same second as the whole one, it has its name and replaces it.
  EXPECT_EQ(downloads().size(), fits.path == whole.path ? 1u : 2u);
  EXPECT_EQ(fs::file_size(fits.path), size);
}

}  // namespace
}  // namespace qm::desk
