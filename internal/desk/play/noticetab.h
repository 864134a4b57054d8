// The notices tab of the chat overlay: the server's notice log as lines,
// the read mark, a reload every 5 s while shown, clearing after a question,
// and the unread count without the kinds the player switched off.
#pragma once

#include <array>
#include <string_view>

namespace qm::desk {

struct playScene;

// The kinds of alerts a player can switch, in the options' order.
inline constexpr std::array<std::string_view, 13> notifyKinds{
    "mail",    "chat",         "attack", "castle_attack", "castle_siege", "landing",     "hunger",
    "storage_full", "work", "events", "empire", "kobold_full", "kobold_spawn"};

void loadNotices(playScene& s);
// Every frame while the tab is drawn: reloads after 5 s.
void noticeTabTick(playScene& s);
// Asks whether to clear the log, then clears it.
void clearNotices(playScene& s);
// The unread notices to show: the server's count, or, while some kind is
// off, the count of unread notices of kinds that are on.
int noticeUnreadAll(playScene& s);

}  // namespace qm::desk
