// libFuzzer target: arbitrary text, after a first byte that picks the
// record, as a login server's reply (the account's, the sign-in's, the
// mailbox's, the old worlds' and the store's) decoded into that record (as the client
// does with every success reply: null is the zero record, another non-object
// is refused), and as the hint catalog it serves. A record that can be written again reads back to the same
// text; the credential text form gives back what it encoded; a path segment
// never carries a byte that could leave it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/auth/account.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/google.h"
#include "core/auth/mailbox.h"
#include "core/auth/path.h"
#include "core/auth/saved.h"
#include "core/auth/settings.h"
#include "core/auth/signin.h"
#include "core/auth/store.h"
#include "core/jsontext/parse.h"
#include "fuzz/check.h"
#include "internal/desk/tutorial/hints.h"

// The readers of the mailbox's and the store's replies, declared in their
// sources only (the client calls them through its requests).
namespace qm::auth {
void from_json(const nlohmann::json& j, Mailbox& v);
void from_json(const nlohmann::json& j, mailCounts& v);
void from_json(const nlohmann::json& j, Winners& v);
void from_json(const nlohmann::json& j, EventBoards& v);
void from_json(const nlohmann::json& j, OldWorld& v);
void from_json(const nlohmann::json& j, Excursion& v);
void from_json(const nlohmann::json& j, ExcursionTown& v);
void from_json(const nlohmann::json& j, Shop& v);
void from_json(const nlohmann::json& j, ShopPurchase& v);
void from_json(const nlohmann::json& j, QMCHistory& v);
void from_json(const nlohmann::json& j, ItemHistory& v);
void from_json(const nlohmann::json& j, BillingHistory& v);
void from_json(const nlohmann::json& j, PlanInUse& v);
void from_json(const nlohmann::json& j, Subscription& v);
void from_json(const nlohmann::json& j, MemberRewards& v);
void from_json(const nlohmann::json& j, PremiumSummary& v);
void from_json(const nlohmann::json& j, WorldFree& v);
void from_json(const nlohmann::json& j, WorldPremium& v);
void from_json(const nlohmann::json& j, Catalog& v);
void from_json(const nlohmann::json& j, PackPrice& v);
void from_json(const nlohmann::json& j, WorldItemUse& v);
}  // namespace qm::auth

namespace {

namespace auth = qm::auth;
using json = nlohmann::json;

using qm::fuzz::check;
template <class T>
void read(const json& j) {
  T out{};
  if (j.is_object()) from_json(j, out);
}

// Read, written, read again: the second writing is the first.
template <class T>
void roundTrip(const json& j) {
  if (!j.is_object()) return;
  T first{};
  from_json(j, first);
  json once;
  to_json(once, first);
  T second{};
  from_json(once, second);
  json twice;
  to_json(twice, second);
  check(once == twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned pick = data[0] % 64;
  if (pick == 30) {
    if (auto raw = auth::B64::decode(text)) check(auth::B64::decode(auth::B64::encode(*raw)) == *raw);
    check(auth::B64::decode(auth::B64::encode(text)) == std::string(text));
    return 0;
  }
  if (pick == 29) {
    // The hint catalog, read as the client reads it: a whole document or none.
    if (auto d = qm::desk::parseHints(text)) check(qm::jsontext::Parse(text).is_object());
    return 0;
  }
  if (pick == 31) {
    if (auto seg = auth::pathSeg(text))
      check(seg->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
            std::string::npos);
    return 0;
  }
  const json j = qm::jsontext::Parse(text);
  if (j.is_discarded()) return 0;
  switch (pick) {
    case 0: read<auth::GoogleInfo>(j); break;
    case 1: read<auth::EmailHold>(j); break;
    case 2: read<auth::DeletionStep>(j); break;
    case 3: read<auth::Deletion>(j); break;
    case 4: read<auth::LegalNeeds>(j); break;
    case 5: read<auth::Account>(j); break;
    case 6: read<auth::TwoFactorSetup>(j); break;
    case 7: read<auth::LegalInfo>(j); break;
    case 8: read<auth::BotCheck>(j); break;
    case 9: roundTrip<auth::Params>(j); break;
    case 10: read<auth::PreloginInfo>(j); break;
    case 11: roundTrip<auth::DeviceInfo>(j); break;
    case 12: read<auth::DeviceSession>(j); break;
    case 13: read<auth::GoogleFlow>(j); break;
    case 14: read<auth::GoogleResult>(j); break;
    case 15: roundTrip<auth::MailReward>(j); break;
    case 16: read<auth::Mail>(j); break;
    case 17: roundTrip<auth::Saved>(j); break;
    case 18: read<auth::Vacation>(j); break;
    case 19: read<auth::TestAccount>(j); break;
    case 20: read<auth::ReferralView>(j); break;
    case 21: roundTrip<auth::NotifyChannels>(j); break;
    case 22: roundTrip<auth::NotifyPrefs>(j); break;
    case 23: read<auth::NotifyView>(j); break;
    case 24: read<auth::PushTestResult>(j); break;
    case 25: roundTrip<auth::Prefs>(j); break;
    case 32: read<auth::Mailbox>(j); break;
    case 33: read<auth::mailCounts>(j); break;
    case 34: read<auth::Winners>(j); break;
    case 35: read<auth::EventBoards>(j); break;
    case 36: read<auth::OldWorld>(j); break;
    case 37: read<auth::Excursion>(j); break;
    case 38: read<auth::ExcursionTown>(j); break;
    case 39: read<auth::Shop>(j); break;
    case 40: read<auth::ShopPurchase>(j); break;
    case 41: read<auth::QMCHistory>(j); break;
    case 42: read<auth::ItemHistory>(j); break;
    case 43: read<auth::BillingHistory>(j); break;
    case 44: read<auth::PlanInUse>(j); break;
    case 45: read<auth::Subscription>(j); break;
    case 46: read<auth::MemberRewards>(j); break;
    case 47: read<auth::PremiumSummary>(j); break;
    case 48: read<auth::WorldFree>(j); break;
    case 49: read<auth::WorldPremium>(j); break;
    case 50: read<auth::Catalog>(j); break;
    case 51: read<auth::PackPrice>(j); break;
    case 52: read<auth::WorldItemUse>(j); break;
    default: read<auth::Session>(j); break;
  }
  return 0;
}
