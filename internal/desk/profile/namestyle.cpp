/*
 * Keeps a cache of name styles per id and draws names with them. A lookup through styleOf answers
 * at once from the cache and queues ids that are new or stale; flushNameStyles sends the queue as
 * one request, and applyNameStyles stores the answer for later lookups. The state is shared
 * through profOf(s).ns.
 */
#include "internal/desk/profile/namestyle.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

using json = nlohmann::json;

nameStyle styleOf(playScene& s, int64_t id) {
  if (id <= 0) return plainStyle();
  nameStyleState& ns = profOf(s).ns;
  auto at = ns.at.find(id);
  // A stale style is still returned below while its refresh waits, so a name does not flash back
  // to plain.
  if (at == ns.at.end() || nameNow() - at->second > nameStyleEvery) ns.pending.insert(id);
  auto it = ns.got.find(id);
  return it == ns.got.end() ? plainStyle() : it->second;
}

void flushNameStyles(playScene& s) {
  nameStyleState& ns = profOf(s).ns;
  if (ns.busy || ns.pending.empty() || s.linkIsDown().first) return;
  std::vector<int64_t> batch;
  const auto now = nameNow();
  for (int64_t id : ns.pending) {
    if (batch.size() >= nameStyleBatch) break;
    batch.push_back(id);
    // Stamped on sending, so an id that fails or gets no answer is not queued again until
    // nameStyleEvery has passed.
    ns.at[id] = now;
  }
  // Ids past the batch leave the queue too: their next lookup queues them
  // again, since they carry no fresh time.
  ns.pending.clear();
  // Set before the command, so an answer that arrives during the call is not overwritten and the
  // queue left blocked.
  ns.busy = true;
  s.command("name_styles", {{"entities", batch}}, [&s](const game::Result& r) {
    profOf(s).ns.busy = false;
    if (r.OK) applyNameStyles(s, r.Data);
  });
}

void applyNameStyles(playScene& s, std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return;
  auto st = j.find("styles");
  if (st == j.end() || !st->is_object()) return;
  nameStyleState& ns = profOf(s).ns;
  const auto now = nameNow();
  for (auto it = st->begin(); it != st->end(); ++it) {
    const std::string& key = it.key();
    int64_t id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be a number: "12x" is skipped and the other entries still count.
    if (key.empty() || ec != std::errc() || end != key.data() + key.size()) continue;
    nameStyle v = styleFromJSON(*it);
    if (!it->is_object()) v = plainStyle();
    ns.got[id] = v;
    ns.at[id] = now;
  }
}

nameStyle styleFromJSON(const json& v) {
  if (!v.is_object()) return plainStyle();
  nameStyle st = plainStyle();
  if (auto c = v.find("color"); c != v.end() && c->is_string())
    st.col = parseHexColour(c->get_ref<const std::string&>()).value_or(nameWhite);
  auto flag = [&](const char* k) {
    auto f = v.find(k);
    return f != v.end() && f->is_boolean() && f->get<bool>();
  };
  st.crown = flag("crown");
  st.star = flag("star");
  return st;
}

// Gives enough marks, each counted as 0.2 of the size, to cover the name and 17 per badge. At size
// 17 a width of 34 plus a star is 51, or 15 marks of 3.4; the 1e-9 keeps rounding noise from
// adding a sixteenth.
std::string namePad(const nameStyle& st, std::string_view name, double size) {
  const double w = textWidth(name, size) + (st.star ? 17 : 0) + (st.crown ? 17 : 0);
  if (w <= 0 || size <= 0) return {};
  const auto n = static_cast<size_t>(std::ceil(w / (0.2 * size) - 1e-9));
  return std::string(n, '\x1e');
}

double drawStyledName(Image& dst, const nameStyle& st, std::string_view name, double x, double y, double size) {
  const double b = drawBadges(dst, st, x, y, size);
  drawText(dst, name, x + b, y, size, st.col);
  return textWidth(name, size) + b;
}

void h3Styled(pane& p, std::string_view name, const nameStyle& st, double width) {
  if (!styled(st)) return p.h3W(name, width);
  p.gap(10);
  // The marks only reserve the room in the layout; the name itself is painted over them.
  const rect r = p.textBlockW(namePad(st, name, 17), 17, colGold, width);
  if (paneShowAll || p.vis(r)) drawStyledName(p.dst, st, name, r.x, r.y, 17);
}

std::string stripControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) continue;
    // C1 controls arrive as U+0080..U+009F (0xC2 0x80..0x9F).
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      // Only the pair is dropped: 0xC2 0x85 goes, 0xC2 0xA9 stays. After another lead byte, 0x80
      // to 0x9F is part of an ordinary character.
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace qm::desk
