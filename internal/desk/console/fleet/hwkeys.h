// The "Hardware keys" window: the login server's register of staff
// hardware security keys (they arm the independent update channel and open
// the machines over SSH), the upload policy, the approval that every change
// weakening that protection needs (a challenge signed on the staff member's
// own PC with ssh-keygen), and the machine orders that put the keys on the
// machines, make SSH key-only and retire the ordinary keys.
//
// The window is drawn into any pane by drawHWKeys and opened in the
// console's generic pop-up by openHWKeys, which the General services page
// calls from its tool button; its record lives for the console scene in the
// page that opens it (a shared hwKeysView, so that a reply arriving after
// the page went is dropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/worlds/nearline.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The sending step of a change that waited for its approval: given the
// approval's id and the signature (both empty when none was needed).
using hwSend = std::function<void(adminScene&, const std::string& id, const std::string& sig)>;

// The change that waits for a hardware-key approval.
struct hwApproval {
  std::string what;  // the server's description of the change
  std::string id;    // the approval's id, sent back with the change
  std::string text;  // the challenge the hardware key signs
  hwSend send;
};

struct hwKeysView {
  std::optional<nlohmann::json> data;    // the register as last read or changed
  std::optional<nlohmann::json> policy;  // the upload policy as last read or changed
  std::unique_ptr<hwApproval> appr;      // the change waiting for its approval
  bool loaded = false;  // the register and the policy were asked for; never cleared
  bool busy = false;    // a change or a machine order is under way
  std::string msg;
  bool bad = false;
  nearLine msgAt;  // the section msg answers: drawn under it
  std::string title;               // the heading of the last machine order's result
  std::vector<std::string> lines;  // its lines
};

// The time-out of every request of the window.
inline constexpr auto hwTimeout = std::chrono::seconds(45);

// The window's key and title; openHWKeys opens it over the console
// (replacing any window open).
inline constexpr const char* hwKeysPopKey = "core.hwkeys";
void openHWKeys(adminScene& s, std::shared_ptr<hwKeysView> hw);
// The window's body into p, every frame; reads the register and the policy
// the first time.
void drawHWKeys(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p);

// The window's sections drawn from hwapproval.cpp: the approval waiting,
// the machine list, the three machine orders and the results area.
void drawHWApproval(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p);
void drawHWMachines(const hwKeysView& hw, pane& p);
void drawHWOrders(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p);
void drawHWResults(const hwKeysView& hw, pane& p);

// A POST of the window: busy and an empty status line meanwhile; a success
// runs ok with the view and the reply (an object), a failure shows the error.
// A reply for a view that is gone is dropped.
using hwOk = std::function<void(const std::shared_ptr<hwKeysView>&, const nlohmann::json& reply)>;
void hwCall(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const char* path, nlohmann::json body, hwOk ok);

// Reads the register and the policy (two requests, not waiting for each other).
void loadHWKeys(adminScene& s, const std::shared_ptr<hwKeysView>& hw);
// A register change (POST "/api/admin/hardware-keys") or a policy change
// (".../policy"): busy meanwhile; a success takes the reply, shows done and
// runs then (when given); a failure shows the error and changes nothing.
void hwPost(adminScene& s, const std::shared_ptr<hwKeysView>& hw, nlohmann::json body, std::string done,
            std::function<void()> then = nullptr);
void hwPolicySet(adminScene& s, const std::shared_ptr<hwKeysView>& hw, nlohmann::json body, std::string done);
// The approval step: asks the server for challenge; when an approval is
// needed the window shows the signing command and waits for the signature,
// else send runs at once with an empty id and signature. A failed challenge,
// or one that cannot be written as the command's ASCII file, drops the change.
void hwChange(adminScene& s, const std::shared_ptr<hwKeysView>& hw, nlohmann::json challenge, hwSend send);
// The machine orders; each shows its result and reads the register again.
void hwAuthorize(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
                 const std::string& user, bool remove);
void hwHarden(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
              const std::string& action, int minutes);
void hwClean(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
             const std::string& mode);

// Seconds since 1970 as local "Jan 2, 2006 15:04"; "never" for 0 or less.
std::string hwAgo(double seconds);
// The PowerShell line that writes challenge to an ASCII file, signs it with
// the hardware key under the approval namespace and prints the signature.
// The challenge stands in a verbatim string with every quote doubled.
std::string hwCommand(std::string_view challenge);
// The minutes of the key-only order typed as text: a whole number from 2 to 60.
std::optional<int> hwMinutes(std::string_view text);

// A machine order's answer as the results area shows it.
struct hwResult {
  std::string title;
  std::vector<std::string> lines;
};
hwResult hwAuthorizeResult(const nlohmann::json& reply, bool remove);
hwResult hwHardenResult(const nlohmann::json& reply, const std::string& action);
hwResult hwCleanResult(const nlohmann::json& reply, const std::string& mode);

}  // namespace qm::desk
