// The records of Google sign-in, which the login server brokers: a flow is
// started, Google's page is shown, the flow is polled until it leaves
// "pending", and its ticket then signs in, registers, confirms an action or
// links an account. The operations are members of Client (client.h).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm::auth {

struct GoogleFlow {
  std::string Ticket;
  std::string URL;        // Google's page
  std::string LaunchURL;  // "launch_url": the login server's page leading there
  int ExpiresIn = 0;      // not used by the client
};

struct GoogleResult {
  // "pending"; then "ready", "new", "confirmed" or "linked"; any other value
  // is a failure that Message explains.
  std::string Status;
  std::string Login;
  std::string Email;
  std::string Confirm;  // goes into GoogleConfirm of a Client
  std::string Code;
  std::string Message;
};

void from_json(const nlohmann::json& j, GoogleFlow& v);
void from_json(const nlohmann::json& j, GoogleResult& v);

}  // namespace qm::auth
