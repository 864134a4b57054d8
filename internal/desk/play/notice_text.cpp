// Notices to sentences through the translation table, and the alert of a
// newly arrived one.
#include "internal/desk/play/notice_text.h"

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/notify.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Turns a notice's kind and JSON parameters into a translated sentence and raises an alert for a
// new one. The parameters are parsed into a wrapper whose getters give 0 or an empty string for a
// missing or mistyped value, so the sentence builder can branch without checking types. noticeText
// adds the count suffix, noticeChatText then rewrites the position as a link, and showNotices
// passes the plain form on as an alert. An empty sentence means there is nothing to show, and each
// step hands it on unchanged. The alert path remembers the highest ID seen in the scene's
// navState.
struct noticeParams {
  json p;
  // A missing key and a real 0 look the same here; a caller that must tell them apart checks the
  // key itself, as noticeChatText does for "x".
  int64_t num(const char* k) const {
    auto it = p.find(k);
    if (it == p.end() || !it->is_number()) return 0;
    return wholeOf(*it);
  }
  std::string str(const char* k) const {
    auto it = p.find(k);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
  }
};

noticeParams noticeParamsOf(const game::Notice& n) {
  noticeParams r;
  if (!n.Params.empty()) r.p = jsontext::Parse(n.Params);
  // Anything but an object becomes {}, so every parameter then reads as absent and the notice
  // still gets its kind's general sentence.
  if (!r.p.is_object()) r.p = json::object();
  return r;
}

std::string noticeTarget(const std::string& t) {
  if (t == "building") return lang::Text("notice.target.building");
  if (t == "castle") return lang::Text("notice.target.castle");
  if (t == "troops" || t == "unit") return lang::Text("notice.target.troops");
  // An unknown or missing target still gives a usable word, so the attack sentence has no gap.
  return lang::Text("notice.target.any");
}

// The result starts with a space because it is appended to the siege sentence. With kings=3 and
// ready=1 it gives the "ready" text with 1 and 3, with ready=0 the "none" text, and with kings=0
// nothing.
std::string noticeSiegeKings(const noticeParams& q) {
  const int64_t kings = q.num("kings"), ready = q.num("ready");
  if (kings < 1) return "";
  if (ready >= 1) return " " + lang::N("notice.castle_siege_ready", ready, ready, kings);
  return " " + lang::Text("notice.castle_siege_none");
}

// The order of arguments differs between keys: "by" comes first for notice.landing_by but last for
// notice.troop_died_by. Keep each call in step with the text of its key.
std::string noticeSentence(const game::Notice& n, const noticeParams& q) {
  const int64_t x = q.num("x"), y = q.num("y");
  const std::string& k = n.Kind;
  const std::string what = q.str("what"), by = q.str("by");
  if (k == "work") {
    // Only these four values are built into a key; any other value takes the general text instead
    // of a key made from unchecked input.
    if (what == "building" || what == "research" || what == "training" || what == "stored")
      return lang::Text("notice.work." + what);
    return lang::Text("notice.work.other");
  }
  if (k == "quest") return lang::T("notice.quest", q.str("name"));
  if (k == "events") {
    const std::string ev = q.str("event");
    if (what == "soon") return lang::T("notice.event_soon", ev);
    if (what == "begin") return lang::T("notice.event_begin", ev);
    if (what == "reward") return lang::T("notice.event_reward", ev);
    if (what == "lost_all") return lang::Text("notice.event_lost_all");
    return lang::Text("notice.event_other");
  }
  if (k == "hunger") return lang::Text("notice.hunger");
  if (k == "attack") {
    const std::string target = noticeTarget(q.str("target"));
    if (!by.empty()) return lang::T("notice.attack_by", by, target, x, y);
    return lang::T("notice.attack", target, x, y);
  }
  if (k == "empire") {
    if (what == "war") return lang::T("notice.empire_war", by, q.str("on"));
    if (what == "invite") return lang::T("notice.empire_invite", q.str("empire"));
    return lang::Text("notice.empire_other");
  }
  if (k == "landing") return by.empty() ? lang::T("notice.landing", x, y) : lang::T("notice.landing_by", by, x, y);
  if (k == "settled") return lang::T("notice.settled", x, y);
  if (k == "castle_won") {
    const std::string from = q.str("from");
    return from.empty() ? lang::T("notice.castle_won", x, y) : lang::T("notice.castle_won_from", x, y, from);
  }
  if (k == "troop_died") {
    std::string troop = what.empty() ? lang::Text("notice.troop") : what;
    return by.empty() ? lang::T("notice.troop_died", troop, x, y) : lang::T("notice.troop_died_by", troop, x, y, by);
  }
  if (k == "castle_lost") return by.empty() ? lang::T("notice.castle_lost", x, y) : lang::T("notice.castle_lost_by", by, x, y);
  if (k == "kobold_full") return lang::T("notice.kobold_full", x, y);
  if (k == "kobold_spawn") return lang::T("notice.kobold_spawn", x, y);
  if (k == "castle_siege") {
    const int64_t zone = q.num("zone");
    // Zone 0, which is also what a missing zone reads as, selects the sentence without a zone.
    const std::string head = zone > 0 ? lang::T("notice.castle_siege_zone", x, y, zone) : lang::T("notice.castle_siege", x, y);
    return head + noticeSiegeKings(q);
  }
  if (k == "storage_full") {
    std::vector<std::string> names;
    // "res" is a list, so it is read directly rather than through str(). An entry "wood" looks up
    // "res.wood.l"; entries that are not strings are skipped, and if none remain the general text
    // is used.
    if (auto it = q.p.find("res"); it != q.p.end() && it->is_array())
      for (const json& r : *it)
        if (r.is_string()) names.push_back(lang::Text("res." + r.get<std::string>() + ".l"));
    if (names.empty()) return lang::Text("notice.storage_full_any");
    return lang::T("notice.storage_full", lang::JoinAnd(names));
  }
  if (k == "castle_attack") {
    const int64_t zone = q.num("zone"), loyalty = q.num("loyalty");
    if (zone >= 1) return lang::T("notice.castle_attack_zone", x, y, zone, by, loyalty);
    return lang::T("notice.castle_attack", x, y, by, loyalty);
  }
  return "";
}

}  // namespace

std::string noticeText(const game::Notice& n) {
  const noticeParams q = noticeParamsOf(n);
  std::string s = noticeSentence(n, q);
  // Returning before the suffix keeps a kind without a sentence empty, instead of leaving just the
  // "and more" part.
  if (s.empty()) return s;
  // Count includes the notice described, so Count=3 adds "and more" with 2, while 0 or 1 adds
  // nothing.
  if (n.Count > 1) s += " " + lang::N("notice.and_more", n.Count - 1, n.Count - 1);
  return std::string(trimSpace(s));
}

std::string noticeChatText(const game::Notice& n) {
  std::string s = noticeText(n);
  if (s.empty()) return s;
  const noticeParams q = noticeParamsOf(n);
  // Without this check a notice that has no position would get the link {0,0}, since num() returns
  // 0 for a missing key.
  if (!q.p.contains("x")) return s;
  const int64_t x = q.num("x"), y = q.num("y");
  const std::string pos = lang::Format("%d, %d", x, y), link = lang::Format("{%d,%d}", x, y);
  // For x=12, y=34 the first "12, 34" in the sentence becomes "{12,34}". A translation that writes
  // the position otherwise, or leaves it out, gets the link appended.
  if (auto at = s.find(pos); at != std::string::npos) return s.replace(at, pos.size(), link);
  return s + " " + link;
}

void showNotices(playScene& s) {
  auto p = s.player();
  if (!p) return;
  uint64_t top = 0;
  // The highest ID is taken over all kinds, switched off or not, so switching a kind on later does
  // not announce notices that have already passed.
  for (const game::Notice& n : p->Notices) top = std::max(top, n.ID);
  navState& nv = s.nav;
  if (!nv.noticesSeen) {
    nv.noticesSeen = true;
    nv.lastNotice = top;
    return;
  }
  const game::Notice* pick = nullptr;
  // The last match in list order wins. With lastNotice=10 and IDs 11, 12, 13, where the kind of 13
  // is off, 12 is announced and lastNotice becomes 13.
  for (const game::Notice& n : p->Notices)
    if (n.ID > nv.lastNotice && (!s.notify || inGameOn(*s.notify, n.Kind))) pick = &n;
  // This moves on even when nothing is announced, and the max keeps it from falling back when the
  // list shrinks.
  nv.lastNotice = std::max(nv.lastNotice, top);
  if (!pick || !s.notify) return;
  if (std::string text = noticeText(*pick); !text.empty()) notifyPlayer(*s.notify, pick->Kind, text);
}

}  // namespace qm::desk
