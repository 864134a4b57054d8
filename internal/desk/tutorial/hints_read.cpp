// The hint catalog's reading, apart from the scene: keys matched whatever
// their letter case, unknown keys ignored, a member of the wrong type
// refusing the whole document.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/tutorial/hints.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

// The member named key, whatever its letter case (the first such); null when none.
const json* hintMember(const json& o, std::string_view key) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return &*it;
  }
  return nullptr;
}

// Reads a string member into out; false when it is there with another type.
bool hintStr(const json& o, std::string_view key, std::string& out) {
  const json* v = hintMember(o, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool hintList(const json& o, std::string_view key, std::vector<std::string>& out) {
  const json* v = hintMember(o, key);
  if (!v || v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const json& e : *v) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

std::optional<hintDef> hintRecord(const json& o) {
  if (!o.is_object()) return std::nullopt;
  hintDef h;
  if (!hintStr(o, "id", h.ID) || !hintStr(o, "mode", h.Mode) || !hintStr(o, "on", h.On) ||
      !hintList(o, "names", h.Names) || !hintList(o, "roles", h.Roles) || !hintStr(o, "scope", h.Scope) ||
      !hintStr(o, "screen", h.Screen) || !hintStr(o, "icon", h.Icon) || !hintStr(o, "title", h.Title) ||
      !hintStr(o, "body", h.Body) || !hintStr(o, "link", h.Link))
    return std::nullopt;
  if (const json* l = hintMember(o, "l"); l && !l->is_null()) {
    if (!l->is_object()) return std::nullopt;
    for (auto it = l->begin(); it != l->end(); ++it) {
      if (it->is_null()) continue;
      if (!it->is_object()) return std::nullopt;
      hintText t;
      if (!hintStr(*it, "title", t.Title) || !hintStr(*it, "body", t.Body)) return std::nullopt;
      h.L.emplace(it.key(), std::move(t));
    }
  }
  return h;
}

}  // namespace

std::optional<hintDoc> parseHints(std::string_view body) {
  json j = jsontext::Parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  hintDoc d;
  if (!hintStr(j, "version", d.version)) return std::nullopt;
  if (const json* list = hintMember(j, "hints"); list && !list->is_null()) {
    if (!list->is_array()) return std::nullopt;
    for (const json& e : *list) {
      auto h = hintRecord(e);
      if (!h) return std::nullopt;
      d.hints.push_back(std::move(*h));
    }
  }
  return d;
}

}  // namespace qm::desk
