/*
 * Keeps fbWorldOn, the shared map of worlds whose players see the Feedback button, in step with
 * the server. A read fills it through loadFeedbackSwitch and a change's reply through
 * feedbackSwitched; feedbackSwitchButton draws from it and posts the opposite state.
 */
#include "internal/desk/console/events/feedbackswitch.h"

#include <chrono>
#include <memory>

#include "core/game/url.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/profile/feedback.h"

namespace qm::desk {

using nlohmann::json;

std::string feedbackConfigPath(const std::string& world) {
  // A query value: "&" and "=" in an id must not start another pair.
  return "/api/feedback/config?world=" + game::queryEscape(world);
}

void loadFeedbackSwitch(adminScene& s, const std::string& world) {
  s.callT(std::chrono::seconds(45), "GET", feedbackConfigPath(world), std::nullopt,
          [world, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // Only a weak reference to s.life is held, so a reply that comes after the scene has
            // ended is dropped.
            if (alive.expired() || !r) return;
            fbWorldOn[world] = feedbackEnabled(*r);
          });
}

std::string feedbackSwitched(const std::string& world, const json& reply) {
  const bool on = feedbackEnabled(reply);
  fbWorldOn[world] = on;
  return on ? "Players in this world now see a Feedback button."
            : "Players in this world no longer see a Feedback button.";
}

void feedbackSwitchButton(adminScene& s, pane& p, const json&, bool known) {
  worldsTab& t = *s.worlds;
  // Copied so that the reply is stored under the world the button was pressed for, even if t.sel
  // has changed by then.
  const std::string id = t.sel;
  auto it = fbWorldOn.find(id);
  const bool on = it != fbWorldOn.end() && it->second;
  if (notedButton(p, on ? "Alpha feedback: ON (turn off)" : "Alpha feedback: OFF (turn on)", "w.feedback",
                  known && s.changeRefusal().empty(),
                  on ? "good" : ""))
    t.act(s, "/feedback", {{"enabled", !on}}, [id](const json& r) { return feedbackSwitched(id, r); });
}

}  // namespace qm::desk
