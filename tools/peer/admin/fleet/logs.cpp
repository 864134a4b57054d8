// The core machines' logs of the fleet administration, "machine-logs":
// GET with "agent", "src" (one of the ten sources), "since" (journal units
// only, a date and time), "lines" (1 to 300) and "grep" gives the last
// lines of one log of one of the pair's two machines; POST "package" with
// "since" and "until" makes one compressed export per machine, which GET
// "file?id=" streams as gzip. Full staff rights (the guard asks two-factor
// sign-in for the package); a refusal changes nothing. Scripted faults of
// the export: "log_slow" (pieces with a pause), "log_cut" (the connection
// ends half-way), "log_not_gzip" (plain text).
#include <fmt/core.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "admin/admin.h"

namespace qm::peer {

bool logsFault(std::string_view name) {
  return name == "log_slow" || name == "log_cut" || name == "log_not_gzip";
}

namespace {

struct logMachine {
  const char* agent;
  const char* name;
};
constexpr logMachine kMachines[] = {{"ag-core-a", "core-a"}, {"ag-core-b", "core-b"}};

const std::set<std::string, std::less<>> kUnits = {"qm-machine-agent", "qm-login", "caddy", "postgresql@16-main",
                                                   "qm-gate", "qm-director", "qm-mon", "wg-quick@wg0"};

// A UTC date with the time to the minute (seconds allowed), as staff type it.
bool goodStamp(const std::string& s) {
  static const std::regex re(R"(\d{4}-\d{2}-\d{2}( \d{2}:\d{2}(:\d{2})?)?)");
  return std::regex_match(s, re);
}

// The made-up log of one source of one machine: the same lines on every run,
// a password already hidden as the agent hides it.
std::vector<std::string> logLines(std::string_view machine, std::string_view source, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) {
    std::string line = fmt::format("2026-10-18 19:{:02d}:{:02d} {} {}[{}]: step {} ", (i / 60) % 60, i % 60, machine,
                                   source, 400 + i, i);
    line += i % 7 == 0 ? "checkpoint complete" : i % 11 == 0 ? "login password=[hidden] accepted" : "ok";
    out.push_back(std::move(line));
  }
  return out;
}

std::string gzipOf(std::string_view text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct logsState {
  // The exports of the packages made, by id: the text and its line count.
  struct exported {
    std::shared_ptr<const std::string> text;
    int lines = 0;
  };
  std::map<std::string, exported> exports;
  int made = 0;
};

bool readLog(adminReq& r) {
  const httplib::Request& q = r.req;
  const std::string agent = q.get_param_value("agent"), src = q.get_param_value("src");
  const logMachine* m = nullptr;
  for (const auto& x : kMachines)
    if (agent == x.agent) m = &x;
  if (!m) return refuse(r.res, 404, "unknown_machine", "No core machine has that agent.", "agent"), true;
  std::string from;
  if (src == "postgres" || src == "postgres-prev") {
    if (q.has_param("unit") || q.has_param("since"))
      return refuse(r.res, 400, "bad_source", "PostgreSQL's log takes no unit and no start.", "src"), true;
    from = src;
  } else if (src == "journal") {
    const std::string unit = q.get_param_value("unit");
    if (!kUnits.contains(unit)) return refuse(r.res, 400, "bad_unit", "That unit is not one of the pair's.", "unit"), true;
    if (q.has_param("since") && !goodStamp(q.get_param_value("since")))
      return refuse(r.res, 400, "bad_since", "Write the start like 2026-10-18 15:20.", "since"), true;
    from = "journal " + unit;
  } else {
    return refuse(r.res, 400, "bad_source", "That is not a log the agent reads.", "src"), true;
  }
  auto n = intParam(q, "lines", 100, 1, 300, r.res);
  if (!n) return true;
  const std::string grep = q.get_param_value("grep");
  std::vector<std::string> all = logLines(m->name, from, 400), kept;
  for (auto& l : all)
    if (grep.empty() || l.find(grep) != std::string::npos) kept.push_back(l);
  if (static_cast<std::int64_t>(kept.size()) > *n) kept.erase(kept.begin(), kept.end() - *n);
  std::string text;
  for (auto& l : kept) text += l + "\n";
  reply(r.res, {{"text", text}, {"machine", m->name}, {"from", from}, {"lines", kept.size()}});
  return true;
}

bool makePackage(logsState& st, adminReq& r) {
  auto b = adminBody(r, {{"since", kText}, {"until", kText}});
  if (!b) return true;
  for (const char* k : {"since", "until"}) {
    auto v = b->find(k);
    if (v != b->end() && (!v->is_string() || (!v->get<std::string>().empty() && !goodStamp(*v))))
      return refuse(r.res, 400, "bad_window", "Write the times like 2026-10-18 19:15 (UTC).", k), true;
  }
  json machines = json::array();
  ++st.made;
  for (const auto& m : kMachines) {
    std::string text;
    int lines = 0;
    for (const char* unit : {"postgres", "qm-machine-agent", "qm-login", "caddy", "postgresql@16-main", "qm-gate",
                             "qm-director", "qm-mon", "wg-quick@wg0"}) {
      text += fmt::format("======== {} ========\n", unit);
      for (auto& l : logLines(m.name, unit, 300)) text += l + "\n";
      lines += 301;
    }
    const std::string id = fmt::format("exp-{}-{}", st.made, m.name);
    st.exports[id] = {std::make_shared<const std::string>(std::move(text)), lines};
    machines.push_back({{"name", m.name}, {"error", ""}, {"export", id}, {"lines", lines}});
  }
  reply(r.res, {{"machines", machines}});
  return true;
}

bool sendExport(Peer::Impl& p, logsState& st, adminReq& r) {
  const std::string id = r.req.get_param_value("id");
  auto e = st.exports.find(id);
  if (e == st.exports.end()) return refuse(r.res, 404, "not_found", "There is no such export.", "id"), true;
  // The fault scripted for this export, or for every export, taken once.
  std::string fault;
  std::int64_t delay = 0;
  for (auto& rule : p.rules) {
    if (rule.times > 0 && logsFault(rule.fault) && (rule.path == r.req.path || rule.path == r.req.path + "?id=" + id)) {
      --rule.times;
      fault = rule.fault;
      delay = rule.delayMs;
      break;
    }
  }
  auto body = std::make_shared<const std::string>(fault == "log_not_gzip" ? *e->second.text : gzipOf(*e->second.text));
  const std::size_t stop = fault == "log_cut" ? body->size() / 2 : body->size();
  if (fault != "log_slow") delay = 0;
  r.res.status = 200;
  r.res.set_content_provider(body->size(), "application/gzip",
                             [body, stop, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= stop) return false;  // the connection ends here
                               if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                               std::size_t n = std::min({length, std::size_t{16384}, stop - offset});
                               return sink.write(body->data() + offset, n);
                             });
  return true;
}

}  // namespace

void adminFleetLogsRoutes(Peer::Impl& p) {
  auto st = std::make_shared<logsState>();
  p.adminAreas["machine-logs"] = {fullRights, [st](Peer::Impl& p, adminReq& r) {
                                    if (r.seg.size() == 1 && r.method == "GET") return readLog(r);
                                    if (r.seg.size() == 2 && r.seg[1] == "package" && r.method == "POST")
                                      return makePackage(*st, r);
                                    if (r.seg.size() == 2 && r.seg[1] == "file" && r.method == "GET")
                                      return sendExport(p, *st, r);
                                    return false;
                                  }};
}

}  // namespace qm::peer
