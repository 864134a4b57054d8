// The saved sign-in: the session a player asked this computer to remember.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::auth {

// The file of the saved sign-in inside the state directory.
inline constexpr const char* savedFileName = "signin.json";

struct Saved {
  std::string LoginURL;
  std::string Token;
  std::string Username;
  int64_t Expires = 0;  // milliseconds since 1970; 0 = none
};

// The saved sign-in of dir, when one is present, decodes, has a token and a
// login address and has not expired. The saved sign-in is kept only sealed
// to the user; this build has no sealed store yet, so nothing can save a
// sign-in and none is ever present.
std::optional<Saved> LoadSaved(const std::string& dir);

// Removes the saved sign-in of dir; a failure (also a missing file) is ignored.
void ClearSaved(const std::string& dir);

}  // namespace qm::auth
