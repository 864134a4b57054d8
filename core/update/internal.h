// The package's own helpers, and the seams its tests use to run a step
// with other inputs than the built-in ones. Private to core/update.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/update.h"

namespace qm::update {

// s without the white space around it.
std::string_view trimSpace(std::string_view s);

// Standard Base64 with its padding; none for any other character, a bad
// length, or bits after the end of the data.
std::optional<std::string> decodeBase64(std::string_view s);

// Whether sig (64 bytes) is publicKey's (32 bytes) plain Ed25519 signature
// of msg: no pre-hash, no context.
bool verifyEd25519(std::string_view publicKey, std::string_view msg, std::string_view sig);

// Channel::Latest with these hardware-key lines in place of HardwareKeys.
std::expected<Manifest, Error> latestWith(const Channel& ch, const game::Ctx& ctx, std::string_view base,
                                          const std::vector<std::string>& keys, const netretry::HTTPClient* client,
                                          const std::vector<std::string>& hardwareLines);

// Starts the program at path with args, not waiting for it.
using Starter =
    std::function<std::expected<void, std::string>(const std::string& path, const std::vector<std::string>& args)>;

// Apply for the executable at exe (already resolved), started through start.
std::expected<void, Error> applyAt(const std::string& exe, const std::string& newPath,
                                   const std::vector<std::string>& args, const Starter& start);

// CleanupOld for the executable at exe, with the remover's tries and gap.
void cleanupBeside(const std::string& exe, int tries, std::chrono::milliseconds gap);

}  // namespace qm::update
