// The administrative interface's one guard and its dispatch to the areas
// (admin.h). Every path under the prefix, served or not, needs a session of
// a staff account first, as a real server guards the whole prefix.
#include "admin.h"

namespace qm::peer {

// A role of level 0 does not count: an account with {w1: 0} is no staff, one with {w1: 0, w2: 1}
// is.
bool isStaff(const Account& a) {
  if (a.superAdmin) return true;
  for (auto& [w, level] : a.worldRoles)
    if (level >= 1) return true;
  return false;
}

// Level 1 is enough, so this answers who may see a world, not who may change it. A super
// administrator passes for any id, even one that no world has.
bool mayRunWorld(const Account& a, const std::string& w) {
  if (a.superAdmin) return true;
  auto r = a.worldRoles.find(w);
  return r != a.worldRoles.end() && r->second >= 1;
}

// The guards here answer the request themselves: after false the refusal is already in the
// response and the caller must only return. The unused peer parameter keeps the signature an
// area's "allowed" entry needs.
bool fullRights(Peer::Impl&, adminReq& r) {
  if (r.me.superAdmin) return true;
  refuse(r.res, 403, "forbidden", "This needs full staff rights.");
  return false;
}

bool readOrFull(Peer::Impl& p, adminReq& r) { return !r.write() || fullRights(p, r); }

// The segment after "worlds" is the world's id. The bare list has none and passes here; its
// handler then leaves out the worlds the account has no role in.
bool worldRights(Peer::Impl&, adminReq& r) {
  if (r.seg.size() < 2 || mayRunWorld(r.me, r.seg[1])) return true;
  refuse(r.res, 403, "forbidden", "You have no staff role in this world.");
  return false;
}

namespace {
// The null bit is dropped first, so an optional text is still described as "a text". Any other mix
// of kinds falls through to the last wording.
const char* kindWords(unsigned kinds) {
  if ((kinds & ~kNull) == kText) return "a text";
  if ((kinds & ~kNull) == kWhole) return "a whole number";
  if ((kinds & ~kNull) == kNumber) return "a number";
  if ((kinds & ~kNull) == kFlag) return "true or false";
  if ((kinds & ~kNull) == kList) return "a list";
  if ((kinds & ~kNull) == kObject) return "an object";
  return "of another kind";
}

bool ofKind(const json& v, unsigned kinds) {
  switch (v.type()) {
    case json::value_t::string: return kinds & kText;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return kinds & kWhole;
    // A fraction needs all the bits of kNumber, while a whole number needs just a bit of kWhole. A
    // field that takes whole numbers only therefore refuses 2.5.
    case json::value_t::number_float: return (kinds & kNumber) == kNumber;
    case json::value_t::boolean: return kinds & kFlag;
    case json::value_t::array: return kinds & kList;
    case json::value_t::object: return kinds & kObject;
    case json::value_t::null: return kinds & kNull;
    default: return false;
  }
}
}  // namespace

// Checks the top level only: unknown keys and wrong types are refused, but a missing field or a
// fault inside a nested object is left to the caller. An empty result means the refusal has been
// sent.
std::optional<json> adminBody(adminReq& r, std::initializer_list<adminField> known) {
  auto b = bodyOf(r.req, r.res);
  if (!b) return std::nullopt;
  for (auto& [key, v] : b->items()) {
    const adminField* f = nullptr;
    for (const auto& k : known)
      if (key == k.name) f = &k;
    if (!f) {
      refuse(r.res, 400, "bad_request", "The field \"" + key + "\" is not known here.", key);
      return std::nullopt;
    }
    if (!ofKind(v, f->kinds)) {
      refuse(r.res, 400, "bad_request", "The field \"" + key + "\" must be " + kindWords(f->kinds) + ".", key);
      return std::nullopt;
    }
  }
  return b;
}

// The digit test keeps out signs and spaces, which stoull would accept. At most 18 digits stay
// below the 64-bit limit, so it can't throw; "007" gives 7. On false, out is left as it was.
bool decimalId(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

void Peer::Impl::adminRoutes() {
  adminUsersArea(*this);
  adminWorldsArea(*this);
  adminWorldSettingsRoutes(*this);
  adminWorldEndRoutes(*this);
  adminRuleBookRoutes(*this);
  adminMilestonesRoutes(*this);
  adminZonesRoutes(*this);
  adminWinnersRoutes(*this);
  adminAlertsArea(*this);
  adminAlertBookArea(*this);
  adminLogsArea(*this);
  adminBansArea(*this);
  adminSecurityArea(*this);
  adminWatchArea(*this);
  adminDeletionsArea(*this);
  adminBouncesArea(*this);
  adminMailArea(*this);
  adminTestAccountsArea(*this);
  adminNewWorldsArea(*this);
  adminEventsRoutes(*this);
  adminQuestsRoutes(*this);
  adminItemsRoutes(*this);
  adminBillingRoutes(*this);
  adminOpsRoutes(*this);
  adminFleetRoutes(*this);

  auto admin = [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu);
    Account* me = bearer(req, res);
    if (!me) return;
    if (!isStaff(*me)) return refuse(res, 403, "forbidden", "This needs staff rights.");
    auto seg = segments(req, "/api/admin/", 0, res);
    if (!seg) return;
    auto area = adminAreas.find((*seg)[0]);
    if (area == adminAreas.end()) return refuse(res, 404, "not_found", "There is nothing here.");
    // The request keeps a reference to the account and a pointer to the lock, so both must outlive
    // the handler's run.
    adminReq r{req, res, *me, std::move(*seg), req.method, &lock};
    if (area->second.allowed && !area->second.allowed(*this, r)) return;
    // Asked after the rights, so an account that may not write here anyway hears "forbidden" and
    // is not told to turn on two-factor sign-in. Reads pass without it.
    if (r.write() && !me->twoFactor)
      return refuse(res, 403, "two_factor_required", "Turn on two-factor sign-in before you change anything here.");
    // False from an area means that it does not serve this path or method. A refusal it wrote
    // itself counts as handled and returns true.
    if (!area->second.handle(*this, r)) return refuse(res, 404, "not_found", "There is nothing here.");
    if (r.write() && res.status >= 200 && res.status < 300) {
      // Parsing without exceptions: an empty or unreadable body is recorded as null instead of
      // ending the request with an error.
      json body = req.body.empty() ? json() : json::parse(req.body, nullptr, false);
      // Codes and tickets are kept out of the record as out of the trace.
      redactSecrets(body);
      adminWrites.push_back(
          {{"account", me->id}, {"method", req.method}, {"path", req.path}, {"body", body.is_discarded() ? json() : body}});
    }
  };
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) route(method, R"(/api/admin/.*)", admin);

  // Tests read the writes the interface accepted.
  if (opts.control)
    svr.Get("/__peer/admin/writes", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      reply(res, adminWrites);
    });
}

}  // namespace qm::peer
