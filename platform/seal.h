// Keeping a secret of the user on this computer: sealing bytes so that only
// this installation can open them again, and writing private files. One
// interface here, one implementation per system (seal_linux.cpp; a Windows
// file would use the system's data protection service instead).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::platform {

// Seals plain for this installation. keyDir is the folder whose key does the
// sealing (the state directory); the key is made there on the first seal.
// entropy is a fixed text of the caller that must be given again to unseal.
// Fails with a "platform: ..." text (never holding any of the bytes) and
// returns nothing when the key cannot be read or made.
std::expected<std::string, std::string> Seal(std::string_view plain, const std::string& keyDir,
                                             std::string_view entropy);

// Opens what Seal made with the same keyDir and entropy. Fails with a
// "platform: ..." text when there is no key, the blob is not of this form,
// or it was altered or sealed by another installation. Never makes a key.
std::expected<std::string, std::string> Unseal(std::string_view blob, const std::string& keyDir,
                                               std::string_view entropy);

// Creates dir and its missing parents with mode 0700 (parents that exist are
// left as they are). dir itself must be a real folder (not a link) of the
// user's own; one that others may open is made 0700. Fails with a
// "platform: ..." text, also when dir belongs to another user.
std::expected<void, std::string> MakePrivateDir(const std::string& dir);

// Writes data to path with mode 0600 through an AtomicFile (atomic_file.h),
// so a reader sees either the old file or the whole new one. The folder must
// exist. On failure the old file is left as it was and the temporary file is
// removed; the text names the path, never the data.
std::expected<void, std::string> WritePrivateFile(const std::string& path, std::string_view data);

}  // namespace qm::platform
