// The last lines of one log of a core machine, read through its agent and
// saved as a new text file in the Downloads folder.
#include "internal/desk/console/fleet/machinelogs.h"

#include "internal/desk/console/billing/readers.h"

#include <fmt/core.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/export.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::string_view kJournal = "journal:";

// The drop-down's choice, its default before staff chose.
std::string chosen(const std::string& id, const std::string& def) {
  std::string v = kit.choice(id);
  return v.empty() ? def : v;
}

}  // namespace

std::string fileNameRuns(std::string_view s) {
  auto fileNameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  std::string out;
  bool run = false;
  for (char c : s) {
    if (fileNameChar(c)) {
      out += c;
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  return out;
}

std::string logStamp(std::time_t now, const char* format) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  return std::strftime(buf, sizeof buf, format, &tm) ? buf : "";
}

const std::vector<opt>& logSources() {
  static const std::vector<opt> sources = {
      {"postgres", "PostgreSQL's log (this one)"},
      {"postgres-prev", "PostgreSQL's log (the previous one)"},
      {"journal:qm-machine-agent", "Journal: the machine agent"},
      {"journal:qm-login", "Journal: the login server"},
      {"journal:caddy", "Journal: Caddy (the web server)"},
      {"journal:postgresql@16-main", "Journal: PostgreSQL's service"},
      {"journal:qm-gate", "Journal: the gateway"},
      {"journal:qm-director", "Journal: the director"},
      {"journal:qm-mon", "Journal: the monitor"},
      {"journal:wg-quick@wg0", "Journal: the tunnel"},
  };
  return sources;
}

std::string logSaveFolder() {
  if (logSaveDir) return logSaveDir();
  const std::string dir = downloadsDir();
  return dir.empty() ? std::string(".") : dir;
}

std::expected<logFile, std::string> logFile::open(std::string_view name, const std::string& dir) {
  if (!plainName(name)) return std::unexpected(fmt::format("export: {:?} is not a plain file name", name));
  if (dir.empty()) return std::unexpected(std::string("export: there is no download folder"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("export: cannot make {}: {}", dir, ec.message()));
  auto f = platform::AtomicFile::Create((std::filesystem::path(dir) / std::string(name)).string(), 0644);
  if (!f) return std::unexpected(f.error());
  return logFile(std::move(*f));
}

std::expected<void, std::string> logFile::write(std::string_view data) { return f_.Write(data); }

std::expected<std::string, std::string> logFile::finish() {
  if (auto done = f_.Commit(); !done) return std::unexpected(done.error());
  return f_.path();
}

std::string logsQueryText(const logQuery& q) {
  formValues v;
  v["agent"] = {q.agent};
  if (std::string_view src = q.src; src.starts_with(kJournal)) {
    v["src"] = {"journal"};
    v["unit"] = {std::string(src.substr(kJournal.size()))};
    if (std::string since(trimSpace(q.since)); !since.empty()) v["since"] = {since};
  } else {
    v["src"] = {q.src};
  }
  const std::string_view lines = trimSpace(q.lines);
  long n = 0;
  auto [end, ec] = std::from_chars(lines.data(), lines.data() + lines.size(), n);
  if (ec == std::errc() && end == lines.data() + lines.size() && n > 0) v["lines"] = {std::to_string(n)};
  if (std::string grep(trimSpace(q.grep)); !grep.empty()) v["grep"] = {grep};
  return formQuery(v);
}

std::string logNamePart(std::string_view meta) {
  std::string s = fileNameRuns(meta.substr(0, std::min(meta.find(','), meta.size())));
  for (std::size_t i = s.find("--"); i != std::string::npos; i = s.find("--", i + 1)) s.replace(i, 2, "-");
  const auto first = s.find_first_not_of('-');
  if (first == std::string::npos) return "";
  s = s.substr(first, s.find_last_not_of('-') - first + 1);
  return s.substr(0, 60);
}

std::string logFileName(std::string_view meta, std::time_t now) {
  return "Quellmarch-log-" + logNamePart(meta) + "-" + logStamp(now, "%Y%m%d-%H%M%S") + ".txt";
}

std::string logFileText(std::string_view ask, std::string_view meta, std::string_view lines, std::time_t now) {
  return fmt::format("Quellmarch machine log\nsaved: {}\nread: {}\n{}\n\n{}\n", logStamp(now, "%Y-%m-%d %H:%M:%S %Z"),
                     meta, ask, lines);
}

std::expected<std::string, std::string> saveLogFile(std::string_view ask, std::string_view meta,
                                                    std::string_view lines, const std::string& dir) {
  const std::time_t now = std::time(nullptr);
  auto f = logFile::open(logFileName(meta, now), dir);
  if (!f) return std::unexpected(f.error());
  if (auto w = f->write(logFileText(ask, meta, lines, now)); !w) return std::unexpected(w.error());
  return f->finish();
}

void drawMachineLogs(adminScene& s, pane& p, const json& nodes, const std::shared_ptr<machineLogs>& st) {
  p.h3W("Machine logs", p.w);
  p.textBlockW(
      "Reads the last lines of one log of a core machine through its agent; this changes nothing on the machine. "
      "Anything that looks like a password or a key is hidden before the lines leave it. The agent answers when "
      "it next reports, so a read takes up to half a minute.",
      14, colDim, p.w);
  const json list = ja(nodes);
  if (list.empty()) {
    p.dim("The pair is not set up: there are no machines to ask.");
    return;
  }
  std::vector<opt> machines;
  for (const json& n : list) machines.push_back({js(n["agent_id"]), js(n["name"])});
  p.dropdown("lg.machine", "Machine", machines, machines.front().v);
  p.dropdown("lg.src", "Log", logSources(), "postgres");
  p.nl();
  p.input("lg.lines", "How many lines (1 to 300)", 280, 6);
  p.input("lg.grep", "Only lines with this text (optional)", 380, 200);
  p.input("lg.since", "Journal only: since (2026-10-18 15:20, optional)", 460, 40);
  p.nl();
  if (notedButton(p, st->logsBusy ? "Reading..." : "Read the log", "lg.read", !st->logsBusy, "good")) {
    const logQuery q{chosen("lg.machine", machines.front().v), chosen("lg.src", "postgres"), boxText("lg.lines"),
                     boxText("lg.grep"), boxText("lg.since")};
    std::string machine = q.agent, source = q.src;
    for (const opt& o : machines)
      if (o.v == q.agent) machine = o.t;
    for (const opt& o : logSources())
      if (o.v == q.src) source = o.t;
    st->logsAsk = fmt::format("machine: {}\nlog: {}\nlines asked for: {}\nonly lines with: {}\nsince: {}", machine,
                              source, q.lines, q.grep, q.since);
    st->logsSaved.clear();
    st->logsErr.clear();
    st->logsBusy = true;
    s.callT(std::chrono::seconds(45), "GET", "/api/admin/machine-logs" + logsQueryText(q), std::nullopt,
            [st](adminReply r) {
              st->logsBusy = false;
              if (!r) {
                st->logs.clear();
                st->logsMeta.clear();
                st->logsErr = adminError(r.error());
                return;
              }
              st->logs = js((*r)["text"]);
              st->logsMeta = js((*r)["machine"]) + ": " + js((*r)["from"]) + ", " + js((*r)["lines"]) + " lines";
            });
  }
  p.nl();
  if (!st->logsErr.empty()) p.textBlockW(st->logsErr, 14, colBad, p.w);
  if (st->logsMeta.empty()) return;
  p.dim(st->logsMeta);
  if (trimSpace(st->logs).empty()) {
    p.dim("(nothing matched)");
    return;
  }
  if (notedButton(p, "Save this log as a text file", "lg.save")) {
    auto saved = saveLogFile(st->logsAsk, st->logsMeta, st->logs, logSaveFolder());
    st->logsSaveOK = saved.has_value();
    st->logsSaved = saved ? "Saved: " + *saved : "The file could not be saved: " + saved.error();
  }
  p.nl();
  if (!st->logsSaved.empty()) p.textBlockW(st->logsSaved, 14, st->logsSaveOK ? colGood : colBad, p.w);
  std::string_view rest = st->logs;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (std::string_view line = rest.substr(0, end); !line.empty()) p.dim(line);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

void openMachineLogs(adminScene& s, std::shared_ptr<machineLogs> st,
                     std::function<std::optional<json>()> nodes) {
  s.gpop = adminPop{"core.logs", "Machine logs and incident package",
                    [st = std::move(st), nodes = std::move(nodes)](adminScene& s, pane& p) {
                      std::optional<json> n = nodes ? nodes() : std::nullopt;
                      if (!n) {
                        p.dim("Loading...");
                        return;
                      }
                      drawMachineLogs(s, p, *n, st);
                      p.nl();
                      drawLogPackage(s, p, st);
                    }};
}

}  // namespace qm::desk
