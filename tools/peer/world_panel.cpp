// The world server's orders behind the side panel, the staff menu and the
// empire marks: folded sections kept on the player's record ("set_fold"),
// the staff's reports list ("reports", staff only), the empire log's read
// mark ("empire_log_seen") and the empire forum's unread count
// (GET "/api/forum"). The reports and forum counts are fixture data of the
// map file ("reports", "forum_unread").
#include "world_impl.h"

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxFoldKey = 100;
constexpr std::size_t kMaxFolds = 200;
constexpr std::int64_t kMaxReports = 100;

// Reading the staff lists: acting staff (two-factor, and super admin or a
// role here) or the staff view.
bool panelReadsStaffLists(const WorldAccount& a, const std::string& world) {
  auto r = a.roles.find(world);
  const bool acts = a.twoFactor && (a.superAdmin || (r != a.roles.end() && r->second > 0));
  return acts || a.staffView;
}

}  // namespace

WorldServer::Impl::PanelAnswer WorldServer::Impl::panelOpL(const Sock& s, const std::string& op, const json& m) {
  PanelAnswer a;
  if (op != "set_fold" && op != "reports" && op != "empire_log_seen") return a;
  a.handled = true;
  auto refuse = [&](std::string code, std::string message) {
    a.code = std::move(code);
    a.message = std::move(message);
    return a;
  };

  if (op == "reports") {
    if (!panelReadsStaffLists(s.who, s.world)) return refuse("forbidden", "world: only staff may read the reports");
    std::string status = textOf(m, "status");
    if (status.empty()) status = "open";
    auto n = intOf(m, "n").value_or(kMaxReports);
    if (n < 1 || n > kMaxReports) return refuse("bad_request", "world: ask for 1 to 100 reports");
    json list = json::array();
    int open = 0;
    const json& fx = mapFixtureExtras(opts.mapFile);
    if (auto r = fx.find("reports"); r != fx.end() && r->is_array())
      for (const json& rep : *r) {
        if (textOf(rep, "status") == "open") ++open;
        if (textOf(rep, "status") == status && std::int64_t(list.size()) < n) list.push_back(rep);
      }
    a.data = {{"status", status}, {"reports", list}, {"open", open}};
    return a;
  }

  auto p = players.find({s.world, s.account});
  if (p == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = p->second;

  if (op == "set_fold") {
    const std::string key = textOf(m, "text");
    auto n = intOf(m, "n");
    if (key.empty() || key.size() > kMaxFoldKey || !n || (*n != 0 && *n != 1))
      return refuse("bad_request", "world: a fold needs a key (\"text\") and \"n\" 0 or 1");
    std::vector<std::string> folds;
    if (auto f = player.find("folds"); f != player.end() && f->is_array())
      for (const json& k : *f)
        if (k.is_string() && k.get<std::string>() != key) folds.push_back(k.get<std::string>());
    if (*n == 1) {
      if (folds.size() >= kMaxFolds) return refuse("too_many", "world: too many folded sections");
      folds.push_back(key);
    }
    player["folds"] = folds;
    a.data = {{"folds", folds}};
    return a;
  }

  // "empire_log_seen": the read mark only grows, and never past the newest entry.
  auto target = intOf(m, "target");
  if (!target) return refuse("bad_request", "world: \"target\" is a log time");
  const std::int64_t newest = intOf(player, "empire_log_at").value_or(0);
  const std::int64_t seen = std::max(intOf(player, "empire_log_seen").value_or(0), std::min(*target, newest));
  player["empire_log_seen"] = seen;
  a.data = {{"empire_log_seen", seen}};
  return a;
}

}  // namespace qm::peer
