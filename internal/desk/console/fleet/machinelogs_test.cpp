// The machine logs' queries and the names and heads of the saved files.
#include "internal/desk/console/fleet/machinelogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/desk/console/frame/export.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

// Each case gives the query's texts in field order (agent, src, lines, grep, since) and the exact
// string wanted. Comparing whole strings fixes the order of the keys and the percent encoding
// along with the values: the space in the start time becomes %20, its colon %3A, and the @ in the
// unit's name %40.
TEST(MachineLogs, QueriesByTheSource) {
  struct Case {
    logQuery q;
    const char* want;
  };
  for (const Case& c : {
           // "since" goes only with a journal unit, trimmed.
           Case{{"ag-1", "journal:wg-quick@wg0", "", "", " 2026-10-18 15:20 "},
                "?agent=ag-1&since=2026-10-18%2015%3A20&src=journal&unit=wg-quick%40wg0"},
           Case{{"ag-1", "postgres", "", "", "2026-10-18 15:20"}, "?agent=ag-1&src=postgres"},
           Case{{"ag-1", "journal:qm-login", " 50 ", " FATAL ", ""}, "?agent=ag-1&grep=FATAL&lines=50&src=journal&unit=qm-login"},
           // Lines that are not a positive whole number are left to the server.
           Case{{"ag-1", "postgres-prev", "0", "", ""}, "?agent=ag-1&src=postgres-prev"},
           Case{{"ag-1", "postgres-prev", "-5", "", ""}, "?agent=ag-1&src=postgres-prev"},
           Case{{"ag-1", "postgres-prev", "12x", "", ""}, "?agent=ag-1&src=postgres-prev"},
           Case{{"ag-1", "postgres-prev", "300", "   ", ""}, "?agent=ag-1&lines=300&src=postgres-prev"},
       })
    EXPECT_EQ(logsQueryText(c.q), c.want) << c.q.src << " " << c.q.lines;
  // A source added to the drop-down or taken from it has to be counted here too.
  ASSERT_EQ(logSources().size(), 10u);
  EXPECT_EQ(logSources().back().t, "Journal: the tunnel");
}

TEST(MachineLogs, FileNameParts) {
  struct Case {
    std::string meta, want;
  };
  // Ten characters over the limit of 60, so the cut falls inside the name and neither the colon
  // nor the source shows in the wanted part.
  const std::string longName(70, 'n');
  // In the fourth case the umlauts and the space after them are one run of other characters: it
  // becomes a single leading "-", which is then dropped, leaving "core". A text of nothing but
  // such characters gives an empty part.
  for (const Case& c : {
           Case{"core-a: journal qm-login, 12 lines", "core-a-journal-qm-login"},
           Case{"core a:  postgres, 3 lines", "core-a-postgres"},
           Case{" -core- : x/y\\z , 1 lines", "core-x-y-z"},
           Case{"äö core, 1 lines", "core"},
           Case{"::, 1 lines", ""},
           Case{longName + ": postgres, 1 lines", std::string(60, 'n')},
       })
    EXPECT_EQ(logNamePart(c.meta), c.want) << c.meta;
  // The meta field holds a package's start here. Unlike a log's part, this one keeps a "-" at its
  // end: in the third case the slash becomes "-", the space "_" and each quote "-".
  for (const Case& c : {Case{"2026-10-18 19:15", "2026-10-18_19-15"}, Case{"", "all"},
                        Case{"a/b..c \"d\"", "a-b..c_-d-"}})
    EXPECT_EQ(incidentNamePart(c.meta), c.want) << c.meta;

  // The names and heads are made in local time, so the zone is set to UTC to get the same strings
  // on every machine; tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1792350905;  // 2026-10-18 19:15:05 UTC
  EXPECT_EQ(logFileName("core-a: postgres, 3 lines", t), "Quellmarch-log-core-a-postgres-20261018-191505.txt");
  EXPECT_EQ(incidentFileName("", t), "Quellmarch-incident-all-20261018-191505.txt");
  EXPECT_EQ(logFileText("machine: core-a", "core-a: postgres, 1 lines", "one", t),
            "Quellmarch machine log\nsaved: 2026-10-18 19:15:05 UTC\nread: core-a: postgres, 1 lines\n"
            "machine: core-a\n\none\n");
  // The until text holds a quote, a backslash, a newline and the byte 1. Each must come out as a
  // visible escape, which keeps the window on one line of the head.
  EXPECT_EQ(incidentHead("2026-10-18 19:15", "a\"b\\\n\x01", t),
            "Quellmarch incident package\nsaved: 2026-10-18 19:15:05 UTC\n"
            "window (UTC): since \"2026-10-18 19:15\" until \"a\\\"b\\\\\\n\\x01\"\n");
  unsetenv("TZ");
  tzset();
}

// A saved file of the room: whole or not at all, mode 0644, over a file of
// its name, and a link of its name replaced rather than written through.
TEST(MachineLogs, ASavedFileReplacesOneOfItsNameAndNeverALinksTarget) {
  // The process id keeps test runs going on at the same time apart. Clearing the folder first
  // removes what a broken-off run with the same id left.
  const fs::path dir = fs::temp_directory_path() / ("qm-logfile-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Takes one file through open, write and finish and gives back the first failure. After a failed
  // write f is dropped without finish.
  auto save = [&](const char* name, const char* text) -> std::expected<std::string, std::string> {
    auto f = logFile::open(name, (dir / "Downloads").string());
    if (!f) return std::unexpected(f.error());
    if (auto w = f->write(text); !w) return std::unexpected(w.error());
    return f->finish();
  };
  auto read = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  auto first = save("a.txt", "first");  // the folder is made
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(fs::path(*first), dir / "Downloads" / "a.txt");
  {
    // Goes out of scope with its text written but without finish, so the read after the block must
    // still find "first".
    auto left = logFile::open("a.txt", (dir / "Downloads").string());
    ASSERT_TRUE(left) << left.error();
    ASSERT_TRUE(left->write("never finished"));
  }
  EXPECT_EQ(read(*first), "first");
  auto second = save("a.txt", "second");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read(*second), "second");
  struct stat st {};
  ASSERT_EQ(::stat(second->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The unnamed stream is closed at the end of this statement, so "keep" is in the target before
  // the link to it is made.
  std::ofstream(dir / "target.txt") << "keep";
  fs::create_symlink(dir / "target.txt", dir / "Downloads" / "b.txt");
  ASSERT_TRUE(save("b.txt", "new"));
  EXPECT_FALSE(fs::is_symlink(dir / "Downloads" / "b.txt"));
  EXPECT_EQ(read(dir / "Downloads" / "b.txt"), "new");
  EXPECT_EQ(read(dir / "target.txt"), "keep");

  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir / "Downloads")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));  // no temporary left
  // A name that leads out of the folder is refused, and so is an empty folder.
  EXPECT_FALSE(logFile::open("../x", dir.string()));
  EXPECT_FALSE(logFile::open("a.txt", ""));
  fs::remove_all(dir);
}

TEST(MachineLogs, WithoutAHomeFilesAreSavedInTheWorkingFolder) {
  // The hook and the environment belong to the whole process, so both are kept and put back for
  // the tests that run later.
  const auto keepDir = logSaveDir;
  logSaveDir = nullptr;
  std::vector<std::pair<const char*, std::optional<std::string>>> kept;
  // The optional tells a variable that was not set from one set to an empty text: the loop at the
  // end unsets the first and gives the second its value back.
  for (const char* k : {"HOME", "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME"}) {
    const char* v = std::getenv(k);
    kept.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    ::unsetenv(k);
  }
  EXPECT_EQ(logSaveFolder(), ".");
  ::setenv("HOME", "/home/sigrid", 1);
  EXPECT_EQ(logSaveFolder(), "/home/sigrid/Downloads");
  for (const auto& [k, v] : kept)
    if (v)
      ::setenv(k, v->c_str(), 1);
    else
      ::unsetenv(k);
  logSaveDir = keepDir;
}

// The streamed export: nothing under the name until it is finished, then a
// 0600 file beside an earlier one of the same name, never over it.
TEST(MachineLogs, AStreamedExportIsNamedOnlyAtTheEnd) {
  const fs::path dir = fs::temp_directory_path() / ("qm-export-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Takes the name a.txt, so that the stream below has to find another.
  ASSERT_TRUE(exportDownload("a.txt", "first", dir.string()));
  {
    auto left = exportStream::open("a.txt", dir.string());
    ASSERT_TRUE(left) << left.error();
    ASSERT_TRUE(left->write("never finished"));
  }
  auto s = exportStream::open("a.txt", dir.string());
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(s->write("second "));
  ASSERT_TRUE(s->write("piece"));
  auto path = s->finish();
  ASSERT_TRUE(path) << path.error();
  // The number is 2 although a stream of the same name was dropped before this one: an unfinished
  // export uses up no name.
  EXPECT_EQ(fs::path(*path).filename(), "a (2).txt");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a (2).txt", "a.txt"}));
  std::ifstream in(*path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "second piece");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exportStream::open("../x", dir.string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::desk
