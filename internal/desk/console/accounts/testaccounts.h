// The console's test accounts: the staff member's own (make, open, play as,
// delete) with every owner's listed below (open, remove), the window of one
// owner's test accounts, and playing as a test account from the console.
// Both states live in the Users tab (usersTab::ta and ::ot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;

struct testAccountsState {
  std::vector<nlohmann::json> list;  // the staff member's own, in the server's order
  std::vector<nlohmann::json> all;   // every owner's
  std::int64_t total = 0;            // of all owners together
  std::int64_t max = 0;              // the staff member's limit
  bool loaded = false;
  bool busy = false;  // a load of the own list, a making or a deletion is under way
  std::string msg;
  bool bad = false;
  // What the line answers, so that it stands under the buttons pressed:
  // "" the making (or a list's read); "delete." / "play." + id a row of the
  // own list (and "play." one of an owner window's); "remove." + id a row of
  // every owner's. A row no longer listed (deleted) leaves it where the row
  // stood: msgRow, its place in its list when pressed.
  std::string msgAt;
  std::size_t msgRow = 0;
};

struct ownerTestsState {
  std::int64_t owner = 0;
  std::string name;
  std::vector<nlohmann::json> list;
  std::int64_t max = 0;
  bool own = false;  // the server says they are the staff member's own
  bool loaded = false;
  std::string msg;
  bool bad = false;
};

// The owner text of an entry of the list of all.
std::string testOwnerText(const nlohmann::json& entry);
// Whether "Make it" is enabled: not busy and below the limit (0 or less
// counts as 1).
bool mayMakeTest(const testAccountsState& ta);
// The owner window's "%d of %d": its limit shown as at least 10.
std::string ownerMadeText(const ownerTestsState& ot);

// Switches the client into the test account id (its user name name): the
// switch request, the account's record with the new token, then the play;
// failures go to the "Test accounts" window's message line.
void playAsTest(adminScene& s, const std::string& id, const std::string& name);

// Sets the Users list's "Test accounts..." and the profile's owner window.
void installConsoleTestAccounts();

}  // namespace qm::desk
