// The staff console's way into the login server's administrative interface
// (paths under "/api/admin/", built by the console's pages): AdminCall of
// Client (client.h) for any JSON request, and the downloads below for long
// answers such as reports and log packages, which skip the call frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "core/auth/client.h"
#include "core/netretry/transport.h"

namespace qm::auth {

// An administrative path that does not begin with "/": appended to the
// login address it could name another host.
inline constexpr ErrId ErrAdminPath{"auth: an administrative path must begin with \"/\""};
// A download's file name that is not a plain name inside its folder (empty,
// made only of dots, or holding "/", "\" or NUL).
inline constexpr ErrId ErrFileName{"auth: a download's file name must be a plain name"};
// A download longer than AdminDownloadMax.
inline constexpr ErrId ErrDownloadTooLarge{"auth: the download is larger than this program accepts"};

// Whether name is a plain file name: one non-empty component (at most 255
// bytes) that is neither made only of dots nor holds "/", "\" or NUL, so a
// file of that name cannot leave its folder.
bool plainName(std::string_view name);

// The console's time-out of one administrative call unless a page asks for
// another; the download's when the client has no HTTP client of its own.
inline constexpr std::chrono::seconds AdminCallTimeout{45};
inline constexpr std::chrono::minutes AdminDownloadTimeout{15};
// The most a download may hold; it goes to the writer as it arrives.
inline constexpr size_t AdminDownloadMax = size_t{512} << 20;

// The HTTP client the console gives a Client (its HTTP) for administrative
// calls: the call's time-out over the process-wide transport, no retrying
// transport.
std::shared_ptr<const netretry::HTTPClient> AdminHTTP(std::chrono::milliseconds timeout = AdminCallTimeout);

// Where a download goes, chunk by chunk; a failure ends the copy.
struct DownloadWriter {
  virtual ~DownloadWriter() = default;
  virtual std::expected<void, Error> write(std::string_view chunk) = 0;
};

// The outcome of a download: the bytes handed to the writer, and the failure
// if any (what was written before it stays written).
struct Downloaded {
  std::uint64_t Bytes = 0;
  std::expected<void, Error> Result;
};

// Client::AdminDownload: GET BaseURL + path with the bearer token (sent
// also when empty) and the build number, through the client's HTTP client
// or one of AdminDownloadTimeout over the process-wide transport; no queue,
// proof of work or waits. Status 200 streams the body into the writer as it
// arrives; any other status is an APIError read from the first 4096 bytes of
// the body, the rest never read ("error" as the code; "message", else the
// bytes trimmed, as the message) with 0 bytes.
//
// Client::AdminDownloadFile: the same into the file name inside dir (which
// must exist), streamed through a platform::AtomicFile (a temporary file in
// dir with the given mode from its creation, synced and renamed), so the
// file appears whole or not at all; a file or link of that name is
// replaced. name must be a plain name (ErrFileName, before anything is
// sent). Returns the file's path.

}  // namespace qm::auth
