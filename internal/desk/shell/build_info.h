// The build's identity, fixed when the program is built, and the error
// value that ends the frame loop.
#pragma once

#include <string>
#include <string_view>

namespace qm::desk {

// The build number as decimal text and the build's display name.
inline constexpr std::string_view buildNumberText = QM_BUILD_NUMBER;
inline constexpr std::string_view buildNameText = QM_BUILD_NAME;
// The login server built into the program.
inline constexpr std::string_view builtinServer = QM_LOGIN_SERVER;
// The game's web site: the built-in pages of the legal documents.
inline constexpr std::string_view webSite = QM_WEB_SITE;
// A test build may be pointed at another login server (a local peer).
inline constexpr bool testBuild = QM_TEST_BUILD;

// buildNumberText as a number; 1 when it is not a positive integer.
int BuildNumber();
// parse rule of BuildNumber for any text.
int buildNumberOf(std::string_view text);

// The build number every login-server client carries.
inline const int clientVersion = BuildNumber();
// Empty on the desktop; "web" in the web build. Set before any request starts.
inline std::string clientKind;

// The text Update returns to end the loop.
inline constexpr const char* errQuit = "quit";

// The login server a run uses: in a test build a configured address when
// there is one, else (and always in a release build) the built-in one.
std::string loginServerFor(std::string_view configured, bool test = testBuild);

}  // namespace qm::desk
