// Shared by the town's tests: the peer's fixture towns read as records, and
// the one layout of ada's town that the picture tests share (laying out and
// painting a town costs a second under the sanitizers).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/auth/mailbox.h"
#include "internal/desk/town/layout.h"

namespace qm::auth {
void from_json(const nlohmann::json& j, Excursion& v);
void from_json(const nlohmann::json& j, ExcursionTown& v);
}  // namespace qm::auth

namespace qm::desk::testing {

// The excursion fixture of an account, as the peer serves it.
inline auth::Excursion fixtureExcursion(const std::string& account) {
  std::ifstream f(std::string(QM_PEER_FIXTURES) + "/excursion.json");
  auto j = nlohmann::json::parse(f, nullptr, false);
  auth::Excursion x;
  if (j.is_object() && j.contains(account)) auth::from_json(j[account], x);
  return x;
}

// ada's town (account 1001).
inline const auth::ExcursionTown& adaTown() {
  static const auth::ExcursionTown t = *fixtureExcursion("1001").Town;
  return t;
}

struct paintedTown {
  ctyLayout layout;
  ctyPic land, ground;
};
inline const paintedTown& adaPainted() {
  static const paintedTown p = [] {
    paintedTown p;
    p.layout = newCityLayout(&adaTown());
    p.land = p.layout.land();
    p.ground = p.layout.decorate(p.land);
    return p;
  }();
  return p;
}

// The land every view paints, held for the whole program: each view a test
// opens then takes it painted (sharedLand) instead of painting it again, the
// most costly part of opening a town under the sanitizers. It is read-only
// and the same for every record, so no test sees another's state through it.
inline void keepLand() {
  static const std::shared_ptr<const ctyPic> kept = sharedLand(newCityLayout(nullptr));
  (void)kept;
}

// Pictures go to $QM_TEST_OUT/town/<name>.png.
inline void saveImage(const engine::Image& img, const std::string& name) {
  const char* dir = std::getenv("QM_TEST_OUT");
  if (!dir || !*dir) return;
  std::string path = std::string(dir) + "/town";
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  (void)img.savePNG(path + "/" + name + ".png");
}
inline void savePic(const ctyPic& pic, const std::string& name) { saveImage(pic.image(), name); }

}  // namespace qm::desk::testing
