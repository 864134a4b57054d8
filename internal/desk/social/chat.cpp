/*
 * Keeps the play scene's chat state in step with the server. Lines come in through live messages,
 * history replies and the answer to a sent line, and are filed in the scene's chatTab under a key
 * for their channel or conversation; only live messages raise alerts and unseen counts. Opening
 * the chat, closing the shown conversation and losing the shown zone all end in chatShow, which
 * resets the view and starts the first history load. Closing a direct conversation stores the id
 * of its newest known message, in memory and in the preferences, and a newer message brings it
 * back.
 */
#include "internal/desk/social/chat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "core/game/url.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Empty while the scene has no player; callers must then not take any line for the player's own.
std::string ownHandle(playScene& s) {
  auto p = s.player();
  return p ? p->Handle : std::string();
}

// Reads the preferences once, on first use, and answers from memory afterwards. Whoever changes
// the map must therefore write the same change to the preferences, as dmReopen and chatCloseDM do.
std::map<std::string, uint64_t>& closedMarks(playScene& s) {
  chatTab& c = s.nav.chat;
  if (!c.dmClosed) c.dmClosed = s.g ? loadPrefs(s.g->cfg.StateDir).DMClosed : std::map<std::string, uint64_t>{};
  return *c.dmClosed;
}

void notify(playScene& s, const std::string& key, std::string_view kind, const std::string& line) {
  if (s.notify) notifyChat(*s.notify, key, kind, line);
}

// The binary search relies on c.zones being sorted, which chatZones sees to before it stores the
// list.
bool hasZone(const chatTab& c, int z) { return std::binary_search(c.zones.begin(), c.zones.end(), z); }

// Files every line of a history reply, without counts or alerts.
void fileHistory(playScene& s, const json& reply, const std::string& own) {
  for (const json& j : loose::at(reply, "messages")) {
    if (!j.is_object()) continue;
    auto [m, channel] = chatMsgOf(j);
    const std::string key = chatKeyOf(channel, m, own);
    s.nav.chat.put(key, std::move(m));
  }
}

// A zone's partner is its number and goes out as "with"; another channel's partner is a handle and
// goes out as "with_name", or is left out when empty. A before of 0 asks for the newest page.
// Channel "dm", partner "bob" and before 500 end in "&with_name=bob&before=500".
std::string historyPath(const std::string& channel, const std::string& partner, uint64_t before) {
  std::string p = "/api/chat/history?channel=" + game::queryEscape(channel) + "&limit=" + std::to_string(chatPage);
  if (channel == "zone") p += "&with=" + game::queryEscape(partner);
  else if (!partner.empty()) p += "&with_name=" + game::queryEscape(partner);
  if (before != 0) p += "&before=" + std::to_string(before);
  return p;
}

}  // namespace





void onChat(playScene& s, const std::string& type, const std::string& raw) {
  const json j = jsontext::Parse(raw);
  if (j.is_discarded() || !j.is_object()) return;
  std::vector<const json*> list;
  if (type == "chat") {
    if (const json& m = loose::at(j, "message"); m.is_object()) list.push_back(&m);
  } else {
    const json& ms = loose::at(j, "messages");
    if (!ms.is_array()) return;
    for (const json& m : ms)
      if (m.is_object()) list.push_back(&m);
  }
  const std::string own = ownHandle(s);
  chatTab& c = s.nav.chat;
  c.init();
  // A batch is filed in one merge per channel at the end: filed line by line,
  // a full channel would shift all its lines once for every line.
  const bool batch = list.size() > 1;
  std::map<std::string, std::vector<chatMsg>> adds;
  std::map<std::string, std::set<uint64_t>> batchIDs;
  // Tells whether a batch line is new, both against the lines held and against the batch itself,
  // since nothing is merged until the loop ends. The id enters batchIDs only when it is not held
  // already. Id 0 identifies no line, so such lines all pass.
  auto fresh = [&](const std::string& key, const chatMsg& m) {
    if (m.ID == 0) return true;
    const std::vector<chatMsg>& held = c.msgs[key];
    const auto at = std::lower_bound(held.begin(), held.end(), m.ID, [](const chatMsg& x, uint64_t id) { return x.ID < id; });
    return (at == held.end() || at->ID != m.ID) && batchIDs[key].insert(m.ID).second;
  };
  for (const json* mj : list) {
    auto [m, channel] = chatMsgOf(*mj);
    const std::string key = chatKeyOf(channel, m, own);
    // The alerts and counts below still need the line after m has been moved away.
    const chatMsg kept = m;
    if (batch) {
      if (!fresh(key, m)) continue;
      adds[key].push_back(std::move(m));
    } else if (!c.put(key, std::move(m))) {
      continue;
    }
    // With an unknown own handle nothing counts as mine, so lines are still counted as unseen, but
    // the mention check is skipped.
    const bool mine = !own.empty() && sameHandle(kept.From, own);
    const bool elsewhere = c.collapsed || key != c.key;
    if (!own.empty() && !mine && mentions(kept.Text, own))
      notify(s, key, "chat", lang::T("social_chat.s_mentioned_you_in_the_chat", kept.From));
    if (key == "system" && !mine) notify(s, key, "", lang::T("social_chat.system_s", kept.Text));
    if (key.starts_with("dm:")) {
      // The partner is the other side whichever way the line went, so a line the player sent also
      // reopens a closed conversation.
      const std::string partner = mine ? kept.To : kept.From;
      dmReopen(s, partner);
      c.noteDM(partner, true);
      if (!mine && elsewhere) notify(s, key, "chat", lang::T("social_chat.s_sent_you_a_message", kept.From));
    }
    if (elsewhere && !mine) {
      ++c.unseen;
      ++c.newBy[key];
    }
    // A line from an unlisted zone means the list is out of date; clearing the time lets the next
    // chatZones call ask without waiting out its interval.
    if (key.starts_with("zone:") && !hasZone(c, kept.Zone)) c.zoneAt = {};
  }
  // As put would leave them: in id order, equal ids in arrival order, the newest chatKeep.
  for (auto& [key, more] : adds) {
    std::vector<chatMsg>& held = c.msgs[key];
    // Kept as an offset, because the insert may reallocate and invalidate iterators. Held ids 3,
    // 5, 9 and new ones 7, 4 become 3, 5, 9, 4, 7, then the tail is sorted to 4, 7 and merged to
    // 3, 4, 5, 7, 9. Trimming takes from the front, so the lowest ids go first.
    const auto from = static_cast<std::ptrdiff_t>(held.size());
    held.insert(held.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    std::stable_sort(held.begin() + from, held.end(), [](const chatMsg& a, const chatMsg& b) { return a.ID < b.ID; });
    std::inplace_merge(held.begin(), held.begin() + from, held.end(),
                       [](const chatMsg& a, const chatMsg& b) { return a.ID < b.ID; });
    if (held.size() > chatKeep) held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(chatKeep));
  }
}

void chatOpened(playScene& s) {
  chatTab& c = s.nav.chat;
  c.init();
  if (!socialOf(s).emojiLoaded) loadEmoji(s);
  c.unseen = 0;
  // Skips the interval check in chatZones, so opening the chat asks for the zones unless a request
  // is already under way.
  c.zoneAt = {};
  chatZones(s);
  chatConversations(s);
  chatShow(s, c.key);
}

void chatConversations(playScene& s) {
  if (s.nav.chat.convBusy) return;
  s.nav.chat.convBusy = true;
  playScene* sp = &s;
  rest(s, "GET", "/api/chat/conversations", nullptr, [sp](const auto& got) {
    chatTab& c = sp->nav.chat;
    c.convBusy = false;
    if (!got) return;
    const json& list = loose::at(*got, "conversations");
    if (!list.is_array()) return;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      const std::string handle = loose::stringOnly(loose::at(*it, "with"), "handle");
      if (handle.empty()) continue;
      const uint64_t newest = chatId(loose::at(loose::at(*it, "last"), "id"));
      // Recorded for closed conversations too: dmLastID reads it, so a later close covers messages
      // whose text was not loaded.
      c.dmLast[lowerHandle(handle)] = newest;
      if (!dmIsClosed(*sp, handle, newest)) c.noteDM(handle, true);
    }
  });
}

void chatShow(playScene& s, const std::string& key) {
  chatTab& c = s.nav.chat;
  c.init();
  c.key = key;
  c.unseen = 0;
  c.bottom = true;
  auto nb = c.newBy.find(key);
  // Read before the count is erased below, so the view still knows how many lines were new on this
  // visit.
  c.visitNew = nb == c.newBy.end() ? 0 : nb->second;
  c.noticeSet = false;
  if (key.starts_with("dm:")) c.noteDM(key.substr(3), false);
  c.newBy.erase(key);
  c.err.clear();
  kit.setValue(chatField, "");
  // Notices, and the empire channel for a player without an empire, are not marked as loaded by
  // chatLoad, so they are tried again at the next showing.
  if (!c.loaded[key]) chatLoad(s, key, 0);
}

void chatLoad(playScene& s, const std::string& key, uint64_t before) {
  if (key == "notices") {
    loadNotices(s);
    return;
  }
  auto [channel, partner] = chatParts(key);
  if (channel == "empire") {
    auto p = s.player();
    if (!p || p->Empire.empty()) return;
  }
  chatTab& c = s.nav.chat;
  // Set before the reply so that showing the channel again meanwhile sends no second request; a
  // failure takes it back, and the next showing retries.
  c.loaded[key] = true;
  playScene* sp = &s;
  const std::string own = ownHandle(s);
  rest(s, "GET", historyPath(channel, partner, before), nullptr, [sp, key, before, own](const auto& got) {
    chatTab& c = sp->nav.chat;
    if (!got) {
      c.err = restMsg(got.error());
      c.loaded.erase(key);
      return;
    }
    fileHistory(*sp, *got, own);
    const json& more = loose::at(*got, "more");
    c.more[key] = more.is_boolean() && more.get<bool>();
    c.next[key] = chatId(loose::at(*got, "next"));
    // An older page, or a reply for a channel the player has since left, must not move the list on
    // screen.
    if (before == 0 && c.key == key) c.bottom = true;
  });
}

// Fetches the newest page for a zone only, but notes the time for other channels as well. A failed
// poll is dropped without an error line.
void chatPoll(playScene& s, const std::string& key) {
  chatTab& c = s.nav.chat;
  c.pollAt = chatNow();
  auto [channel, zone] = chatParts(key);
  if (channel != "zone") return;
  playScene* sp = &s;
  const std::string own = ownHandle(s);
  rest(s, "GET", historyPath("zone", zone, 0), nullptr, [sp, own](const auto& got) {
    if (got) fileHistory(*sp, *got, own);
  });
}

void chatZones(playScene& s) {
  chatTab& c = s.nav.chat;
  const auto now = chatNow();
  if (c.zonesBusy || (c.zoneAt != std::chrono::steady_clock::time_point{} && now - c.zoneAt < chatZonesEvery)) return;
  // Stamped at sending, so a failed request also waits out chatZonesEvery before the next one.
  c.zoneAt = now;
  c.zonesBusy = true;
  playScene* sp = &s;
  rest(s, "GET", "/api/chat/zones", nullptr, [sp](const auto& got) {
    chatTab& c = sp->nav.chat;
    c.zonesBusy = false;
    if (!got) return;
    std::vector<int> zones;
    for (const json& z : loose::at(*got, "zones")) {
      const int64_t n = chatInt(z);
      if (n > 0 && n <= INT32_MAX) zones.push_back(static_cast<int>(n));
    }
    std::sort(zones.begin(), zones.end());
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    c.zones = std::move(zones);
    // A reply of 7, 3, 7, 0 leaves 3 and 7; if zone 5 is on screen it is no longer offered, and
    // the view falls back to the global channel.
    if (auto [channel, zone] = chatParts(c.key); channel == "zone" && !hasZone(c, std::atoi(zone.c_str())))
      chatShow(*sp, "global");
  });
}

void chatSend(playScene& s) {
  const std::string line = kit.value(chatField);
  if (line.empty()) return;
  chatTab& c = s.nav.chat;
  c.init();
  // The reply files the line under this copy, since the player may have changed channel by then.
  const std::string key = c.key;
  auto [channel, partner] = chatParts(key);
  json fields = {{"channel", channel}, {"text", line}};
  if (channel == "system") fields["as"] = "system";
  if (channel == "zone") {
    const int64_t z = std::atoll(partner.c_str());
    // Text that is not a positive number gives 0.
    fields["to_id"] = z > 0 ? z : 0;
  }
  if (channel == "dm") fields["to"] = partner;
  kit.setValue(chatField, "");
  playScene* sp = &s;
  s.command("chat", fields, [sp, line, key](const game::Result& r) {
    chatTab& c = sp->nav.chat;
    if (r.OK) {
      c.err.clear();
      socialOf(*sp).msg.clear();
      const json j = jsontext::Parse(r.Data);
      if (j.is_discarded() || !j.is_object()) return;
      if (c.put(key, chatMsgOf(j).first)) c.bottom = true;
      return;
    }
    c.err = game::Sentence(r);
    c.errFor = line;
    // The field was emptied at sending, so a refused line is put back for another try. The two
    // refusals below have their own handling and clear the error line again.
    kit.setValue(chatField, line);
    if (linkCode(r.Error)) {
      c.err.clear();
      linkRefused(*sp);
    } else if (languageCode(r.Error)) {
      c.err.clear();
      languageRefused(*sp);
    }
  });
}

// Marks are kept apart by world and account, as the preferences are shared between them: world
// "w1", user "anna" and partner "bob" give "w1|anna|bob".
std::string dmClosedKey(playScene& s, std::string_view partner) {
  return s.w.ID + "|" + lowerHandle(s.g ? s.g->sess.Username : std::string()) + "|" + lowerHandle(partner);
}

// Takes the higher of the id from the conversation list and those of the lines held, as either may
// be behind: 40 from the list and 43 held give 43. Returns 0 when neither knows the partner.
uint64_t dmLastID(playScene& s, std::string_view partner) {
  const chatTab& c = s.nav.chat;
  const std::string p = lowerHandle(partner);
  uint64_t best = 0;
  if (auto it = c.dmLast.find(p); it != c.dmLast.end()) best = it->second;
  if (auto it = c.msgs.find("dm:" + p); it != c.msgs.end())
    for (const chatMsg& m : it->second) best = std::max(best, m.ID);
  return best;
}

bool dmIsClosed(playScene& s, std::string_view partner, uint64_t newest) {
  const auto& marks = closedMarks(s);
  auto it = marks.find(dmClosedKey(s, partner));
  // A mark of 40 hides the conversation while its newest id is 40 or less; 41 shows it again.
  return it != marks.end() && it->second >= newest;
}

void dmReopen(playScene& s, std::string_view partner) {
  auto& marks = closedMarks(s);
  const std::string k = dmClosedKey(s, partner);
  // onChat comes here for direct lines in general, so without a mark the preferences file is left
  // alone.
  if (!marks.erase(k) || !s.g) return;
  // Loaded afresh and changed in one entry, so that other settings saved since closedMarks first
  // read them are kept.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.DMClosed.erase(k);
  p.save(s.g->cfg.StateDir);
}

void chatCloseDM(playScene& s, std::string_view partner) {
  const std::string k = dmClosedKey(s, partner);
  const uint64_t last = dmLastID(s, partner);
  closedMarks(s)[k] = last;
  if (s.g) {
    prefs p = loadPrefs(s.g->cfg.StateDir);
    p.DMClosed[k] = last;
    p.save(s.g->cfg.StateDir);
  }
  chatTab& c = s.nav.chat;
  auto it = std::find_if(c.dms.begin(), c.dms.end(), [&](const std::string& d) { return sameHandle(d, partner); });
  if (it != c.dms.end()) c.dms.erase(it);
  if (c.key == "dm:" + lowerHandle(partner)) chatShow(s, "global");
}

}  // namespace qm::desk
