// The global quest lines a world runs, under "worlds/<id>/global-quests":
// the global set's lines and quests with the world's choice ("lines_on",
// "off"), its players' counts per quest ("stats") and how the last hand-out
// went ("status"). Reading needs a role in the world, saving its Server
// Admin (two-factor, as every write). The choice lives in the world's
// console state beside its quest set, which the quest documents read, so a
// new world made with "global_lines" starts with it.
#include <set>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// The fixture global-quest-lines.json: {<world id>: {"stats", "status"}}.
const json& fixtureWorld(Peer::Impl& p, const std::string& id) {
  static const json none = json::object();
  auto it = p.globalQuestLines.is_object() ? p.globalQuestLines.find(id) : p.globalQuestLines.end();
  return it != p.globalQuestLines.end() && it->is_object() ? *it : none;
}

const json& listOf(const json& o, const char* key) {
  static const json empty = json::array();
  auto it = o.is_object() ? o.find(key) : o.end();
  return it != o.end() && it->is_array() ? *it : empty;
}

json record(Peer::Impl& p, json& world) {
  const json& set = globalQuestDoc(p);
  const json c = worldGlobalChoice(p, world);
  const json& f = fixtureWorld(p, str(world, "id"));
  json status = f.value("status", json::object());
  if (!status.is_object()) status = json::object();
  json stats = f.value("stats", json::object());
  if (!stats.is_object()) stats = json::object();
  return {{"lines", listOf(set, "lines")},
          {"quests", listOf(set, "quests")},
          {"lines_on", listOf(c, "lines_on")},
          {"off", listOf(c, "off")},
          {"stats", stats},
          {"status", status}};
}

std::set<std::string> idsOf(const json& list) {
  std::set<std::string> out;
  for (const json& e : list)
    if (e.is_object()) out.insert(str(e, "id"));
  return out;
}

}  // namespace

std::string globalQuestChoiceError(Peer::Impl& p, const json& lines, const json& off) {
  if (!lines.is_array() || !off.is_array()) return "Send the lines and the quests turned off as lists.";
  const json& set = globalQuestDoc(p);
  const std::set<std::string> known = idsOf(listOf(set, "lines")), quests = idsOf(listOf(set, "quests"));
  for (const json& l : lines)
    if (!l.is_string() || !known.contains(l.get<std::string>())) return "There is no global line " + l.dump() + ".";
  for (const json& q : off)
    if (!q.is_string() || !quests.contains(q.get<std::string>())) return "There is no global quest " + q.dump() + ".";
  return {};
}

void adminGlobalQuestLinesRoutes(Peer::Impl& p) {
  if (p.globalQuestLines.is_null())
    p.globalQuestLines = readJson(p.opts.fixtures + "/global-quest-lines.json").value_or(json::object());
  p.adminWorldRoutes["global-quests"] = [](Peer::Impl& pi, adminReq& r, json& world) {
    if (r.seg.size() != 3) return false;
    const std::string id = r.seg[1];
    if (r.method == "GET") {
      if (!mayRunWorld(r.me, id)) return refuse(r.res, 403, "forbidden", "You have no role in this world."), true;
      reply(r.res, record(pi, world));
      return true;
    }
    if (r.method != "POST") return false;
    if (!mayChangeWorld(r.me, id))
      return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world chooses its global quests."), true;
    auto body = adminBody(r, {{"lines", kList}, {"off", kList}});
    if (!body) return true;
    const json lines = body->value("lines", json()), off = body->value("off", json());
    if (const std::string why = globalQuestChoiceError(pi, lines, off); !why.empty())
      return refuse(r.res, 400, "bad_body", why), true;
    json& choice = worldGlobalChoice(pi, world);
    choice["lines_on"] = lines;
    choice["off"] = off;
    reply(r.res, record(pi, world));
    return true;
  };
}

}  // namespace qm::peer
