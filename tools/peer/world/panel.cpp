// The world server's orders behind the side panel, the staff menu and the
// empire marks: folded sections kept on the player's record ("set_fold"),
// the empire log's read mark ("empire_log_seen"). The empire forum's unread
// count is world/forum.cpp's, the staff's reports world/profile.cpp's.
#include "world/impl.h"

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxFoldKey = 100;
constexpr std::size_t kMaxFolds = 200;

}  // namespace

WorldServer::Impl::PanelAnswer WorldServer::Impl::panelOpL(const Sock& s, const std::string& op, const json& m) {
  PanelAnswer a;
  if (op != "set_fold" && op != "empire_log_seen") return a;
  a.handled = true;
  auto refuse = [&](std::string code, std::string message) {
    a.code = std::move(code);
    a.message = std::move(message);
    return a;
  };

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
