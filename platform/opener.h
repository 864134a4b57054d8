// Handing a web address to the desktop's own handler (the default browser).
// The address always travels as one program argument, never through a shell,
// so nothing in it can become a command.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// Starts argv[0] (looked up in PATH) with the rest of argv as its
// arguments, without a shell and without waiting; the child is reaped in
// the background. Fails with a "platform: ..." text when it cannot start.
std::expected<void, std::string> spawnDetached(const std::vector<std::string>& argv);

// The program starter openWebAddress uses; tests put a fake here.
inline std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)> spawnOpener =
    spawnDetached;

// Whether address may be handed to the system's handler: it starts "http://"
// or "https://" (scheme in any case) with a host after it, and holds no
// control character, space or backslash.
bool openableAddress(std::string_view address);

// Opens address with the system's web handler (xdg-open here) without
// waiting. Refuses anything openableAddress refuses; fails with a
// "platform: ..." text when the handler cannot be started.
std::expected<void, std::string> openWebAddress(std::string_view address);

}  // namespace qm::platform
