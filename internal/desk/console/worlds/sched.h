// Planned worlds: a world that exists only as a plan on the login server
// (id, name, size, speed, opening date and premium stages), made and changed
// in a form on the Worlds tab, shown on its own page, deleted while no
// machine exists and launched into the New world tab's server build.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/picker.h"
#include "internal/desk/console/worlds/newworld.h"

namespace qm::desk {

struct adminScene;

struct schedState {
  std::string form;    // "", "new" or "edit"
  std::string editID;  // the plan being changed
  dtPicker dt;
  std::unique_ptr<accessEditor> access;
  std::map<std::string, std::string> fieldEr;
  std::string msg;
  bool bad = false;
  bool busy = false;
  idCheck ids;

  // The availability check of the typed pair; none while changing a plan.
  void check(adminScene& s, const std::string& id, const std::string& name);
  // The plan body, or none with every wrong input marked and msg set.
  std::optional<nlohmann::json> body();
};

// The time left until ms, in words, seen from now.
std::string schedUntil(std::int64_t ms, utcTime now);
inline std::string schedUntil(std::int64_t ms) { return schedUntil(ms, utcNow()); }

}  // namespace qm::desk
