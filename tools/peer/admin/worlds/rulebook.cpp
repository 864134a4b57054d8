// The Worlds area's rule book of one world, under "worlds/<id>/rules": the
// parts of the book with their counts, one part's rows ("?section="), a
// search across every part ("?q="), bringing the book up to the current
// standard ("rules/upgrade") and changing one rule (POST "rules"). The
// standard and each world's saved values come from rule-book.json; a world
// keeps its changes in its fixture record under "peer"."rulebook". Reading
// needs a role in the world; a change its Server Admin or full rights.
#include <algorithm>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::size_t kSearchRows = 50;

// The current standard's version.
std::int64_t standardVersion(Peer::Impl& p) {
  auto st = p.ruleBook.find("standard");
  return st != p.ruleBook.end() && st->is_object() ? st->value("version", std::int64_t{0}) : 0;
}

// A world's saved rule book: the fixture's entry for it, else the standard
// as it stands (no rules file to edit).
json freshBook(Peer::Impl& p, const std::string& id) {
  auto all = p.ruleBook.find("worlds");
  json b = all != p.ruleBook.end() && all->is_object() && all->contains(id) && (*all)[id].is_object() ? (*all)[id]
                                                                                                    : json::object();
  if (!b.contains("name")) b["name"] = "standard";
  if (!b.contains("version")) b["version"] = standardVersion(p);
  if (!b["values"].is_object()) b["values"] = json::object();
  if (!b["overrides"].is_array()) b["overrides"] = json::array();
  return b;
}
// The world's rule book as it is kept in its record, made on first use.
json& bookOf(Peer::Impl& p, json& world) {
  json& peer = world["peer"];
  if (!peer.is_object()) peer = json::object();
  json& b = peer["rulebook"];
  if (!b.is_object()) b = freshBook(p, str(world, "id"));
  return b;
}

const json& sections(Peer::Impl& p) {
  static const json none = json::array();
  if (!p.ruleBook.is_object()) return none;
  auto st = p.ruleBook.find("standard");
  if (st == p.ruleBook.end() || !st->is_object()) return none;
  auto it = st->find("sections");
  return it != st->end() && it->is_array() ? *it : none;
}
// A part's rows (an empty list when it has none).
const json& rulesOf(const json& section) {
  static const json none = json::array();
  auto it = section.is_object() ? section.find("rules") : section.end();
  return section.is_object() && it != section.end() && it->is_array() ? *it : none;
}

// One row of the rule book as the console sees it in world w.
json rowOf(const json& rule, const json& book) {
  const std::string path = str(rule, "path");
  const json values = book.value("values", json::object());
  const json value = values.contains(path) ? values[path] : rule.value("value", json());
  return {{"path", path},
          {"label", rule.value("label", "")},
          {"value", value},
          {"standard", rule.value("value", json())},
          {"differs", value != rule.value("value", json())},
          // A path that names an element of a list is not written by hand.
          {"edit", path.find('[') == std::string::npos},
          {"scaled", rule.value("scaled", false)}};
}

const json* findRule(Peer::Impl& p, const std::string& path, std::string* section) {
  for (const json& s : sections(p))
    for (const json& r : rulesOf(s))
      if (str(r, "path") == path) {
        if (section) *section = str(s, "name");
        return &r;
      }
  return nullptr;
}

// The whole reply: info, the saved differences, the parts and the part asked for.
json view(Peer::Impl& p, json& world, const std::string& section) {
  json& book = bookOf(p, world);
  const json rec = adminWorldRecord(p, world);
  const bool online = rec.value("online", false) == true;
  json info = {{"name", book.value("name", "")},
               {"version", book.value("version", 0)},
               {"revision", book.value("revision", 0)},
               {"speed", rec.value("speed", json(1))},
               {"base_version", online ? standardVersion(p) : 0}};
  json diffs = json::array(), parts = json::array(), open;
  for (const json& s : sections(p)) {
    json rows = json::array();
    int differs = 0;
    for (const json& r : rulesOf(s)) {
      json row = rowOf(r, book);
      if (row["differs"] == true) {
        ++differs;
        diffs.push_back({{"path", row["path"]},
                         {"label", row["label"]},
                         {"standard", row["standard"]},
                         {"world", row["value"]},
                         {"scaled", row["scaled"]}});
      }
      rows.push_back(std::move(row));
    }
    parts.push_back({{"name", str(s, "name")}, {"rules", rows.size()}, {"differs", differs}});
    if (!section.empty() && str(s, "name") == section) open = {{"name", section}, {"rules", rows}};
  }
  json out = {{"info", info},
              {"pending_restart", book.value("pending_restart", false)},
              {"saved_differences", diffs},
              {"overrides", book.value("overrides", json::array())},
              {"can_edit", book.value("can_edit", false)},
              {"sections", parts}};
  if (!open.is_null()) out["section"] = open;
  return out;
}

json search(Peer::Impl& p, json& world, const std::string& q) {
  json& book = bookOf(p, world);
  const std::string needle = lower(trim(q));
  json rows = json::array();
  std::size_t total = 0;
  for (const json& s : sections(p))
    for (const json& r : rulesOf(s)) {
      json row = rowOf(r, book);
      if (lower(str(row, "path")).find(needle) == std::string::npos &&
          lower(str(row, "label")).find(needle) == std::string::npos &&
          lower(row["value"].dump()).find(needle) == std::string::npos)
        continue;
      ++total;
      if (rows.size() < kSearchRows) rows.push_back(std::move(row));
    }
  return {{"search", {{"q", trim(q)}, {"total", total}, {"rules", rows}}}};
}

bool sameKind(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

bool upgrade(Peer::Impl& p, adminReq& r, json& world) {
  if (!adminBody(r, {})) return true;  // an upgrade takes no fields
  json& book = bookOf(p, world);
  if (adminWorldRecord(p, world).value("online", false) != true)
    return refuse(r.res, 503, "world_offline", "The world does not answer now."), true;
  const json overrides = book.value("overrides", json::array());
  json kept = json::array(), values = json::object();
  int changed = 0;
  for (auto& [path, v] : book["values"].items()) {
    if (std::find(overrides.begin(), overrides.end(), json(path)) != overrides.end()) {
      values[path] = v;
      kept.push_back(path);
    } else {
      ++changed;
    }
  }
  const bool already = changed == 0 && book.value("version", 0) >= standardVersion(p);
  if (!already) {
    book["values"] = values;
    book["version"] = standardVersion(p);
    book["revision"] = 0;
    book["pending_restart"] = true;
  }
  json out = view(p, world, trim(r.req.get_param_value("section")));
  out["upgraded"] = {{"already", already}, {"changed", changed}, {"kept", kept}};
  reply(r.res, out);
  return true;
}

bool changeRule(Peer::Impl& p, adminReq& r, json& world) {
  auto b = adminBody(r, {{"path", kText}, {"value", kAny}, {"section", kText}});
  if (!b) return true;
  json& book = bookOf(p, world);
  if (book.value("can_edit", false) != true)
    return refuse(r.res, 409, "no_rules_file", "This world keeps no rules file."), true;
  const std::string path = str(*b, "path");
  const json* rule = findRule(p, path, nullptr);
  if (!rule) return refuse(r.res, 400, "unknown_rule", fmt::format("There is no rule {}.", path), "path"), true;
  if (path.find('[') != std::string::npos)
    return refuse(r.res, 400, "not_editable", "That rule cannot be changed from the console.", "path"), true;
  if (!b->contains("value") || !sameKind((*b)["value"], rule->value("value", json())))
    return refuse(r.res, 400, "wrong_kind",
                  fmt::format("The rule {} takes a value of the kind {}.", path, rule->value("value", json()).type_name()),
                  "value"),
           true;
  book["values"][path] = (*b)["value"];
  json& over = book["overrides"];
  if (std::find(over.begin(), over.end(), json(path)) == over.end()) over.push_back(path);
  book["pending_restart"] = true;
  reply(r.res, view(p, world, str(*b, "section")));
  return true;
}

}  // namespace

void ruleSummary(Peer::Impl& p, const json& world, json& row) {
  const json saved = world.contains("peer") && world["peer"].is_object() ? world["peer"].value("rulebook", json()) : json();
  // A world the rule book does not name keeps the summary its record has.
  auto named = p.ruleBook.find("worlds");
  if (!saved.is_object() && (named == p.ruleBook.end() || !named->is_object() || !named->contains(str(world, "id"))))
    return;
  const json book = saved.is_object() ? saved : freshBook(p, str(world, "id"));
  json& rules = row["rules"];
  if (!rules.is_object()) rules = json::object();
  rules["name"] = book.value("name", "");
  rules["version"] = book.value("version", 0);
  rules["revision"] = book.value("revision", 0);
  rules["base_version"] = row.value("online", false) == true ? standardVersion(p) : 0;
  bool differs = false;
  for (const json& s : sections(p))
    for (const json& r : rulesOf(s))
      differs = differs || rowOf(r, book)["differs"] == true;
  rules["differs"] = differs;
  if (book.value("pending_restart", false) == true) row["rules_pending"] = true;
}

void adminRuleBookRoutes(Peer::Impl& p) {
  p.ruleBook = readJson(p.opts.fixtures + "/rule-book.json").value_or(json::object());
  if (!p.ruleBook.is_object()) p.ruleBook = json::object();
  p.adminWorldRoutes["rules"] = [](Peer::Impl& pi, adminReq& r, json& w) {
    const bool up = r.seg.size() == 4 && r.seg[3] == "upgrade";
    if (!(r.seg.size() == 3 || up)) return false;
    if (r.method == "GET" && !up) {
      const std::string q = r.req.get_param_value("q");
      reply(r.res, r.req.has_param("q") ? search(pi, w, q) : view(pi, w, r.req.get_param_value("section")));
      return true;
    }
    if (r.method != "POST") return false;
    if (!mayChangeWorld(r.me, r.seg[1]))
      return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its rules."), true;
    return up ? upgrade(pi, r, w) : changeRule(pi, r, w);
  };
}

}  // namespace qm::peer
