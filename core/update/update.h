// The signed self-update: finding, checking, fetching and installing a newer
// build of the program.
//
// A release is described by a small JSON manifest that must carry two
// signatures before anything is downloaded: the release key's Ed25519
// signature (".sig") and, on channels that need it, a co-signature made with
// one of the trusted hardware security keys in OpenSSH's "sshsig" form
// (".hwsig"), which the key gives only after a touch. Only then is the
// release file fetched, its size and SHA-256 compared with the manifest, and
// the running executable swapped for it and restarted.
//
// Nothing here keeps state or starts a task except the remover of
// CleanupOld; every call blocks, so callers run them on background tasks.
// Update files lie under "/dl/" of the base address passed in (the login
// server's); every address must pass game::CheckSecureURL.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/errors.h"

namespace re2 {
class RE2;
}
namespace qm::netretry {
struct HTTPClient;
}

namespace qm::update {

// ---- Errors ----------------------------------------------------------------

// The identity of a named failure (compared by address, never by text):
// the world-server library's kind, whose address rule this package applies.
using ErrId = game::ErrId;

inline constexpr ErrId ErrNoKeys{"update: this client has no update key"};
inline constexpr ErrId ErrBadSig{"update: the manifest is not signed by the release key"};
inline constexpr ErrId ErrBadManif{"update: the manifest is not acceptable"};
inline constexpr ErrId ErrNoHWSig{"update: the manifest has no hardware-key signature"};
inline constexpr ErrId ErrBadHWSig{"update: the hardware-key signature of the manifest is not good"};
inline constexpr ErrId ErrBadFile{"update: the downloaded file is not the one the manifest names"};

// A failure: a named one (id set; its text may add details after the
// identity's own) or another (a fetch, the file system, the address rule).
struct Error {
  const ErrId* id = nullptr;
  std::string text;

  Error(const ErrId& e) : id(&e), text(e.text) {}
  Error(const ErrId& e, std::string details) : id(&e), text(std::move(details)) {}
  explicit Error(std::string t) : text(std::move(t)) {}

  bool is(const ErrId& e) const { return id == &e; }
};

// ---- Data ------------------------------------------------------------------

// The signed description of a release. Read from JSON: every member is
// optional, other keys are ignored, a member of the wrong type makes the
// manifest unreadable.
struct Manifest {
  std::int64_t Version = 0;  // "version": the release's build number, at least 1
  std::string File;          // "file": the release file's name under "/dl/"
  std::string SHA256;        // "sha256": 64 hexadecimal digits, either case
  std::int64_t Size = 0;     // "size": 1 to MaxSize bytes
  std::string Notes;         // "notes": shown during the download
  std::int64_t MinVersion = 0;  // "min_version": builds below it may no longer play
  std::string Released;      // "released": as the server writes it, not interpreted
  std::string Name;          // "name": the release's display name

  // Version is above current.
  bool Newer(std::int64_t current) const { return Version > current; }
  // current may no longer play (never while MinVersion is 0).
  bool Mandatory(std::int64_t current) const { return current < MinVersion; }
  // Name, or Version in decimal when there is no name.
  std::string Display() const;
};

// A release file is at most 300 MiB.
inline constexpr std::int64_t MaxSize = 314572800;

// The Ed25519 release keys DecodeKeys gives: 32 bytes each.
using ReleaseKey = std::string;

// A public key read from an OpenSSH authorized-keys line.
struct SSHPublicKey {
  std::string Type;     // "sk-ecdsa-sha2-nistp256@openssh.com", ...
  std::string Wire;     // the key in SSH wire encoding (the Base64 field decoded)
  std::string Comment;  // what followed the key on its line
};

// Receives (bytes written so far, Size) after every chunk written.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// One release line.
struct Channel {
  std::string Manifest;  // the manifest's file name under "/dl/"
  std::function<std::string(std::int64_t version)> FileFor;  // the release file a version must have
  std::shared_ptr<const re2::RE2> Form;  // the whole release file name must match it
  bool NoHardware = false;  // true: no hardware-key co-signature needed

  // Fetches and checks the channel's manifest: base (trailing "/" cut) +
  // "/dl/" + Manifest (at most 65,536 bytes; more is left unread), its
  // ".sig" (1,024 bytes) and, unless NoHardware, its ".hwsig" (8,192
  // bytes), checked by Verify and VerifyHardware against keys and
  // HardwareKeysInUse. Fails with ErrNoKeys before any request when keys
  // decode to nothing or, unless NoHardware, no hardware key in use parses;
  // with "update: <address> answered <status>" or the transport's failure;
  // with ErrNoHWSig wrapping the fetch failure as "… (<failure>)" when the
  // ".hwsig" cannot be fetched; and with the errors of Verify and
  // VerifyHardware. client null: the process-wide transport, bounded by
  // ctx's deadline, or by 600 s when ctx has none.
  std::expected<qm::update::Manifest, Error> Latest(const game::Ctx& ctx, std::string_view base,
                                                    const std::vector<std::string>& keys,
                                                    const netretry::HTTPClient* client = nullptr) const;

  // Checks the release signature (Base64 text, white space around it
  // trimmed) of the exact manifest bytes with keys (standard Base64 of
  // Ed25519 public keys, as DecodeKeys reads them) and the manifest's
  // bounds. ErrNoKeys when no key decodes; ErrBadSig when the signature is
  // not 64 bytes of Base64 or no key accepts it; ErrBadManif when the JSON
  // does not read, Version is below 1, File does not match Form or is not
  // FileFor(Version), Size is outside 1..MaxSize, or SHA256 is not 64 hex digits.
  std::expected<qm::update::Manifest, Error> Verify(std::string_view manifest, std::string_view sig,
                                                    const std::vector<std::string>& keys) const;

  // Fetches base + "/dl/" + m.File into dest (mode 0755), feeding progress
  // after every chunk written. The file appears whole at dest only once its
  // size and digest match m; on any failure nothing is left at dest (an
  // earlier file there is removed too). Fails with the address rule's
  // failure; ErrBadManif when File does not match Form or Size is out of
  // bounds (before any request); "update: the download answered <status>";
  // ErrBadFile as soon as the body passes Size, and when it ends short or
  // with another digest; the transport's or the file system's failure.
  // client null: as for Latest, so the caller's ctx sets the time allowed.
  std::expected<void, Error> Download(const game::Ctx& ctx, std::string_view base, const qm::update::Manifest& m,
                                      const std::string& dest, const Progress& progress = nullptr,
                                      const netretry::HTTPClient* client = nullptr) const;
};

// The three release lines: the desktop program ("manifest.json",
// "qmdesktop-N.exe"), the phone staff app ("vedudir-manifest.json",
// "vedudir-N.apk") and the art preview program ("artpreview-manifest.json",
// "rararoduzidi-N.exe", no co-signature). N has one to six digits.
extern const Channel Desktop;
extern const Channel AdminApp;
extern const Channel ArtPreview;

// ---- Trust anchors (build settings) ---------------------------------------

// The release public keys (standard Base64 of 32-byte Ed25519 keys). Empty
// in a build configured without them: update checks are then off.
extern const std::vector<std::string> PublicKeys;
// The authorized-keys lines of the hardware keys that may co-sign manifests.
extern const std::vector<std::string> HardwareKeys;
// The signing namespace of co-signatures, shared with the release signer.
extern const std::string_view SigningNamespace;

// The hardware-key lines and the namespace the checks (Channel::Latest,
// VerifyHardware) use: HardwareKeys and SigningNamespace, unless a test put
// others in place.
std::vector<std::string> HardwareKeysInUse();
std::string SigningNamespaceInUse();

// Test seam: hardware-key lines and a namespace in place of the built-in
// ones for every check of the process; none puts the built-in ones back.
// Tests sign with keys of their own, whatever anchors the build carries.
void UseAnchorsForTests(std::optional<std::pair<std::vector<std::string>, std::string>> anchors);

// ---- Checks -----------------------------------------------------------------

// Latest of the Desktop channel.
std::expected<Manifest, Error> Latest(const game::Ctx& ctx, std::string_view base, const std::vector<std::string>& keys,
                                      const netretry::HTTPClient* client = nullptr);

// Checks an sshsig co-signature (armoured or bare, line breaks anywhere in
// the Base64) of the exact manifest bytes: format version 1, namespace
// SigningNamespaceInUse, hash "sha256" or "sha512", an embedded key byte-equal to
// one of trusted and of a security-key type, the touch bit set, and the
// key's own signature over the signed data. ErrNoHWSig for an empty text or
// "none"; ErrBadHWSig otherwise, with ": not a hardware security key" or
// ": the key did not report a touch" added where that is the reason.
std::expected<void, Error> VerifyHardware(std::string_view manifest, std::string_view sig,
                                          const std::vector<SSHPublicKey>& trusted);
// The same check under the namespace ns in place of SigningNamespaceInUse:
// the approvals of hardware-key changes are signed under their own.
std::expected<void, Error> VerifyHardware(std::string_view data, std::string_view sig,
                                          const std::vector<SSHPublicKey>& trusted, std::string_view ns);

// The signing namespace of the approvals that changes weakening the
// hardware-key protection need: the console's signing command and the
// server's check both read it.
inline constexpr std::string_view ApprovalNamespace = "qm-approval@quellmarch";

// The key of one authorized-keys line (options before the key type are
// skipped), or none when it does not parse. Any key type this package can
// verify parses: the two security-key types, ssh-ed25519, ecdsa-sha2-nistp256.
std::optional<SSHPublicKey> ParseAuthorizedKey(std::string_view line);

// The security keys (sk-ssh-ed25519@openssh.com, sk-ecdsa-sha2-nistp256@openssh.com)
// of lines; blank lines, "#" comments, lines that do not parse and other
// key types are dropped.
std::vector<SSHPublicKey> ParseHardwareKeys(const std::vector<std::string>& lines);

// The texts (white space around them trimmed) that decode as standard Base64
// to exactly 32 bytes; the rest are dropped.
std::vector<ReleaseKey> DecodeKeys(const std::vector<std::string>& texts);

// ---- Installing ---------------------------------------------------------------

// The running executable's path with ".new" appended: where the desktop
// program downloads a new build. Fails with the text of finding the executable.
std::expected<std::string, Error> NewFilePath();

// Puts the build at newPath in place of the running executable (Swap) and
// starts it with this process's arguments, not waiting for it. When the start
// fails, the new file is removed and the old executable put back, and the
// start's failure returned. On success the caller ends this process.
std::expected<void, Error> Apply(const std::string& newPath);

// Moves exe to exe + ".old" (removing an earlier one) and newPath to exe.
// When the first rename fails: "update: the game cannot replace itself in
// this folder (move the game to a folder of your own): <reason>"; when the
// second fails, exe is moved back and that failure returned.
std::expected<void, Error> Swap(const std::string& exe, const std::string& newPath);

// Called once at start-up: removes what an interrupted download left beside
// the running executable (".new" and its unfinished temporary files) and, in
// a background task, tries to remove ".old" up to 60 times, 500 ms apart,
// so it goes as soon as it is free. Does nothing when the executable's path
// is unknown.
void CleanupOld();

}  // namespace qm::update
