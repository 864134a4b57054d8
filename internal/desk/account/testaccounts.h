// The test accounts of an account with the test permission: the list, a
// new one made by name, one deleted after a question, and play as one
// (the session switches into it until "Back to my account").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/auth/settings.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct formScene;

struct testAccountsScene : scene {
  bool loading = false;
  bool busy = false;
  std::vector<auth::TestAccount> list;
  int max = 10;  // until the server answers
  std::string status;
  bool bad = false;
  std::shared_ptr<char> life = std::make_shared<char>();

  struct layoutRects {
    rect panel, box, make;
  };
  layoutRects layout(const Game& g) const;
  // The row of entry i, its "Play as" and "Delete..." buttons.
  rect row(const Game& g, int i) const;
  rect playButton(const Game& g, int i) const;
  rect deleteButton(const Game& g, int i) const;
  rect back(const Game& g) const;
  // "Make it" is usable: idle, room for one more, a name typed.
  bool canMake() const;

  void reload(Game& g);
  void makeOne(Game& g);
  void playAs(Game& g, const auth::TestAccount& t);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "testAccountsScene"; }
};

// The kit id of the name box.
inline constexpr const char* testNameBox = "ta.new";

std::unique_ptr<testAccountsScene> newTestAccountsScene(Game& g);
// The introduction's lines beyond the three the panel has room for, in px.
double introExtra(double panelWidth);
std::unique_ptr<formScene> deleteTestAccountForm(Game& g, const auth::TestAccount& t);

}  // namespace qm::desk
