// Vacation mode: the account's vacation record as the login server keeps
// it, the rules, the start and length picker, and cancelling a request or a
// scheduled vacation. The server decides every rule; this screen explains
// them and asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/account.h"
#include "core/auth/settings.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct vacationScene : scene {
  std::optional<auth::Vacation> v;  // none until the first good load
  bool loading = false;
  std::string status;
  bool bad = false;
  int64_t pick = 0;  // the chosen start, Unix ms
  int days = 0;      // the chosen length
  bool local = true;  // times in this computer's zone, else UTC
  bool confirming = false;
  bool agreed = false;
  double scroll = 0;
  std::shared_ptr<char> life = std::make_shared<char>();

  void reload(Game& g);
  // Takes a record (or none) into the scene and into the account record.
  void setVacation(Game& g, std::optional<auth::Vacation> rec);
  void request(Game& g);
  void cancel(Game& g);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "vacationScene"; }

  rect panel(const Game& g) const;
  rect back(const Game& g) const;
  // The rectangle where the last draw put the button with that key (empty
  // when it was not drawn); the tests and the tour press buttons by it.
  rect buttonAt(const std::string& key) const;
  std::vector<std::pair<std::string, rect>> drawn;
};

std::unique_ptr<vacationScene> newVacationScene(Game& g);

// The nine rules, in English (drawn through the server-text lookup).
const std::vector<std::string>& vacRules();
// "Tue 5 Mar 2024, 14:00 CET": in UTC, or in this computer's zone when local.
std::string vacTime(int64_t ms, bool local);
// "UTC", or "your local time (CET, UTC+1:00)".
std::string vacZoneName(bool local);
// The time from nowMs until ms: days and hours, hours and minutes, or minutes; "no time" when past.
std::string vacRemaining(int64_t ms, int64_t nowMs);
std::string vacRemaining(int64_t ms);
// The home hub's line of an active vacation (the account has a record).
std::string vacationNote(const auth::Account& a);

}  // namespace qm::desk
