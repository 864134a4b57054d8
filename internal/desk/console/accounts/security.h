// The Sign-in tab: the remember-device policy of two-factor sign-in (how
// many days a device stays trusted, per kind of account), read when the tab
// opens and edited in the console's pop-up. One securityTab per console
// scene (adminScene::security).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct securityTab {
  std::optional<nlohmann::json> data;  // "remember_device" of the last good read
  std::string err;                     // the last read's failure; empty after a good one
  std::string msg;                     // the section's message line
  bool bad = false;
  bool loaded = false;  // a reply (good or failed) has arrived

  // Asks for the policy (45 s); the fields "sec." + kind are refilled by the reply.
  void load(adminScene& s);
  // The policy in the pop-up's pane.
  void drawBody(adminScene& s, pane& p);
};

// The whole number of "max_days" (cut toward zero; 0 when missing).
int64_t policyMaxDays(const nlohmann::json& data);
// The typed days of every kind in the order of "kinds", each trimmed and a
// whole decimal number from 0 to the largest; none at the first that is not.
std::optional<std::map<std::string, int64_t>> policyDays(const nlohmann::json& data,
                                                        const std::function<std::string(const std::string&)>& typed);
// The confirmation: a line per kind with its label and "never" or its days.
std::string policyConfirmText(const nlohmann::json& data, const std::map<std::string, int64_t>& days);

// The Sign-in tab's page, its opening action and the record on every console.
void installConsoleSignIn();

}  // namespace qm::desk
