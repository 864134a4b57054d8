// The private preview folder and the local-file opener: only a regular file
// of that folder itself is handed to the handler, as one argument.
#include "platform/localfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/opener.h"
#include "platform/seal.h"
#include "platform/testing_files.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(LocalFile, OpensOnlyARegularFileOfTheFolderItself) {
  auto dir = MakeTempPrivateDir("qm-localfile-");
  ASSERT_TRUE(dir) << dir.error();
  auto again = MakeTempPrivateDir("qm-localfile-");
  ASSERT_TRUE(again);
  EXPECT_NE(*dir, *again);  // a new folder each time, never one that exists
  EXPECT_EQ(testing::modeOf(*dir), 0700u);
  const fs::path d(*dir);
  ASSERT_TRUE(WritePrivateFile((d / "page.html").string(), "<p>hi</p>"));
  fs::create_directories(d / "sub");
  ASSERT_TRUE(WritePrivateFile((d / "sub" / "deep.html").string(), "x"));
  ASSERT_TRUE(WritePrivateFile((fs::path(*again) / "other.html").string(), "x"));
  fs::create_symlink("/etc/passwd", d / "link.html");

  struct tc {
    fs::path path;
    bool ok;
  };
  const tc cases[] = {
      {d / "page.html", true},
      {d / "missing.html", false},
      {d / "link.html", false},         // a link, wherever it points
      {d / "sub", false},               // a folder
      {d / "sub" / "deep.html", false},  // not the folder itself
      {d / "sub" / ".." / "page.html", false},
      {fs::path(*again) / "other.html", false},
      {fs::path("page.html"), false},  // not absolute
  };
  for (const tc& c : cases) EXPECT_EQ(openableLocalFile(c.path.string(), *dir), c.ok) << c.path;

  std::vector<std::vector<std::string>> started;
  auto saved = spawnOpener;
  spawnOpener = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    started.push_back(argv);
    return {};
  };
  EXPECT_TRUE(openLocalFile((d / "page.html").string(), *dir));
  EXPECT_FALSE(openLocalFile((d / "link.html").string(), *dir));
  spawnOpener = saved;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "file://" + (d / "page.html").string()}));
  fs::remove_all(*dir);
  fs::remove_all(*again);
}

}  // namespace
}  // namespace qm::platform
