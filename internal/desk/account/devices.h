// The account's sign-ins as the login server knows them: which one is this
// program, which sign in by themselves and until when, and a way to log any
// of them off. Logging off this one signs the program out at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/auth/device.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct formScene;

struct devicesScene : scene {
  bool loading = false;
  std::vector<auth::DeviceSession> list;  // in the server's order
  std::string status;
  bool statusBad = false;
  int scroll = 0;  // the first entry shown
  std::shared_ptr<char> life = std::make_shared<char>();

  void reload(Game& g);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "devicesScene"; }
  // Where draw puts the panel, an entry's card and button, and Back.
  rect panel(const Game& g) const;
  double listTop(const Game& g) const;
  rect forgetButton(const Game& g, int shown) const;
  rect back(const Game& g) const;
};
// A new devices scene with its list being fetched.
std::unique_ptr<devicesScene> newDevicesScene(Game& g);

// The question before logging the entry off.
std::unique_ptr<formScene> forgetDeviceForm(Game& g, const auth::DeviceSession& entry);

}  // namespace qm::desk
