// The core machines' logs: the last lines of one log read through a
// machine's agent and saved as a text file, and the incident package that
// gathers both machines' logs for a window of time into one file. Both go
// into the Downloads folder, each replacing a file of its name (names carry
// the second they were made in).
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

#include "core/auth/errors.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The logs a machine can be asked for, in the order of the drop-down: a
// value beginning "journal:" names a unit of the system journal, the
// others PostgreSQL's current and previous log files.
const std::vector<opt>& logSources();

// The folder of every saved file; tests put it elsewhere.
inline std::function<std::string()> logSaveDir;
// logSaveDir's, else the download folder, else "." without a home folder.
std::string logSaveFolder();

// A saved file of this room: its pieces go to a temporary file beside it,
// which finish renames over dir/name (mode 0644, readable like any
// download); a symbolic link of that name is replaced, never followed.
// Without finish the temporary goes and a file of that name stays as it was.
class logFile {
 public:
  static std::expected<logFile, std::string> open(std::string_view name, const std::string& dir);
  std::expected<void, std::string> write(std::string_view data);
  // The file's path, or the failure as a sentence.
  std::expected<std::string, std::string> finish();

 private:
  explicit logFile(platform::AtomicFile f) : f_(std::move(f)) {}
  platform::AtomicFile f_;
};

// The state of the logs window, kept for the console scene.
struct machineLogs {
  std::string logs;      // the lines of the last read
  std::string logsMeta;  // "machine: source, N lines"; empty: nothing to show
  std::string logsErr;
  bool logsBusy = false;
  std::string logsAsk;  // what was asked, for the saved file
  std::string logsSaved;
  bool logsSaveOK = false;

  bool pkgInit = false;  // "lg.pkgfrom" has been given its default
  bool pkgBusy = false;
  std::string pkgMsg;
  bool pkgBad = false;
};

// What a read asks for, from the form's texts.
struct logQuery {
  std::string agent, src, lines, grep, since;
};
// The query of a read ("?agent=...&lines=..."), keys ascending: a journal
// source as src "journal" with its unit and since; lines only above 0.
std::string logsQueryText(const logQuery& q);
// The file name part of a meta line: the text before its first comma with
// every run of other characters than letters, digits, ".", "_" and "-"
// made one "-", no "-" at either end, at most 60 characters.
std::string logNamePart(std::string_view meta);
// Every run of characters other than ASCII letters, digits, ".", "_" and
// "-" as one "-".
std::string fileNameRuns(std::string_view s);
// The local time now in strftime's format.
std::string logStamp(std::time_t now, const char* format);
// "Quellmarch-log-<part>-YYYYMMDD-hhmmss.txt" in local time.
std::string logFileName(std::string_view meta, std::time_t now);
// The file's text.
std::string logFileText(std::string_view ask, std::string_view meta, std::string_view lines, std::time_t now);
// Saves a read in dir, over a file of its name; its path or the failure.
std::expected<std::string, std::string> saveLogFile(std::string_view ask, std::string_view meta,
                                                    std::string_view lines, const std::string& dir);

// The name part of a package: since with its spaces as "_" and every other
// run of odd characters as one "-"; "all" for none.
std::string incidentNamePart(std::string_view since);
// "Quellmarch-incident-<part>-YYYYMMDD-hhmmss.txt" in local time.
std::string incidentFileName(std::string_view since, std::time_t now);
// The head of a package file: when, and the window with both texts quoted
// (backslash escapes for quotes and control characters).
std::string incidentHead(std::string_view since, std::string_view until, std::time_t now);

// The outcome of a package: the file (empty when none was made), one note
// per machine, and the failure: of the server (err; with a path when no
// machine gave its logs) or of the file (fileErr, the system's reason).
struct incidentPackage {
  std::string path;
  std::vector<std::string> notes;
  std::optional<auth::Error> err;
  std::string fileErr;
};
// The most text one package holds, both machines together. Each export may
// be 512 MiB of gzip (the download limit) and gzip packs log text some 5 to
// 10 times, so the logs of an ordinary window come to far less; a stream
// made to inflate a thousandfold (gzip's most) stops here instead of
// filling the disk with one file nobody can open or send on.
inline constexpr std::uint64_t kIncidentTextMax = std::uint64_t{4} << 30;
// Asks the login server at base for both machines' logs between since and
// until and streams each machine's compressed export into one new file in
// dir. Runs outside the UI thread; stop ends it early. Text past textMax
// makes no package: the file goes, and fileErr says why.
incidentPackage buildIncidentPackage(const std::string& base, const std::string& token, const std::string& since,
                                     const std::string& until, const std::string& dir, std::stop_token stop = {},
                                     std::uint64_t textMax = kIncidentTextMax);

// The logs block for the pair's machines (the core pair record's "nodes").
void drawMachineLogs(adminScene& s, pane& p, const nlohmann::json& nodes, const std::shared_ptr<machineLogs>& st);
// The incident package block under it.
void drawLogPackage(adminScene& s, pane& p, const std::shared_ptr<machineLogs>& st);

// Opens the window "Machine logs and incident package" in the console's
// pop-up: "Loading..." while nodes gives none (the pair record is not in
// yet), then both blocks. The core pair page's "Logs..." calls it.
void openMachineLogs(adminScene& s, std::shared_ptr<machineLogs> st,
                     std::function<std::optional<nlohmann::json>()> nodes);

}  // namespace qm::desk
