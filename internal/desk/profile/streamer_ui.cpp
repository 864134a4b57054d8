#include "internal/desk/profile/streamer_ui.h"

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/richhost.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

bool channelAddressOK(std::string_view a, std::string_view prefix) {
  if (!a.starts_with(prefix) || a.size() == prefix.size()) return false;
  for (const char ch : a) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '`') return false;
  }
  // The prefix holds the scheme and the whole host with the "/" after it, so
  // what follows is the path on that host: "@name" there is a channel's
  // handle, not user information. An empty first path segment names no channel.
  return !a.substr(prefix.size()).starts_with('/');
}

void drawProfileStreamer(playScene& s, pane& p, const json& prof) {
  const std::string yt = loose::stringOnly(prof, "youtube"), tw = loose::stringOnly(prof, "twitch");
  if (yt.empty() && tw.empty()) return;
  p.gap(6);
  // A player chose the address, so it opens only after the same question as
  // a link in rich text, which shows the whole address first.
  if (!yt.empty() && p.link(lang::T("profile.youtube_channel")) && channelAddressOK(yt, youtubePrefix))
    richOf(s).askOpenURL(yt);
  if (!tw.empty() && p.link(lang::T("profile.twitch_channel")) && channelAddressOK(tw, twitchPrefix))
    richOf(s).askOpenURL(tw);
  p.nl();
}

void drawStreamerSection(playScene& s, pane& p, const json& prof) {
  streamerEdit& e = profOf(s).streamEdit;
  const int64_t id = loose::integer(prof, "id");
  if (!e.ready || e.forID != id) {
    e.forID = id;
    e.ready = true;
    e.busy = false;
    kit.setValue("prof.yt", loose::stringOnly(prof, "youtube"));
    kit.setValue("prof.tw", loose::stringOnly(prof, "twitch"));
  }
  p.nl();
  p.gap(8);
  p.h3(lang::T("profile.streamer_links"));
  p.dim(lang::T("profile.streamers_can_show_their_youtube_and"));
  p.input("prof.yt", lang::T("profile.youtube_label"), 420, 100);
  p.input("prof.tw", lang::T("profile.twitch_label"), 420, 100);
  p.nl();
  if (p.button(lang::T("profile.save_links"), !e.busy, "good") && !e.busy) {
    e.busy = true;
    const std::string handle = loose::stringOnly(prof, "handle");
    s.command("streamer_links", {{"text", prof::trimmed(kit.value("prof.yt"))}, {"title", prof::trimmed(kit.value("prof.tw"))}},
              [&s, handle](const game::Result& r) {
                streamerEdit& e = profOf(s).streamEdit;
                e.busy = false;
                if (!r.OK) return s.sayBad(game::Sentence(r));
                e.ready = false;
                s.say(lang::T("profile.your_links_were_saved"));
                const auto me = s.player();
                openProfile(s, me ? me->ID : -1, handle);
              });
  }
  p.nl();
}

}  // namespace qm::desk
