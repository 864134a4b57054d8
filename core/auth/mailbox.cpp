#include "core/auth/mailbox.h"

#include <nlohmann/json.hpp>

#include "core/auth/jsonread.h"
#include "core/auth/path.h"
#include "core/auth/store.h"

namespace qm::auth {

using json = nlohmann::json;
using jsonread::decodeReply;
using jsonread::field;
using jsonread::replyMember;

// Decoders of the records: every member optional; a member of the wrong JSON
// type leaves its zero value rather than failing the whole reply. Integers
// are read as integers (never through a double) and only when they fit.
void from_json(const json& j, MailLink& v);
void from_json(const json& j, Mailbox& v);
void from_json(const json& j, mailCounts& v);
void from_json(const json& j, WinnerBoard& v);
void from_json(const json& j, WinnerRow& v);
void from_json(const json& j, WinnerPlace& v);
void from_json(const json& j, Winners& v);
void from_json(const json& j, EventLine& v);
void from_json(const json& j, EventBoard& v);
void from_json(const json& j, EventBoards& v);
void from_json(const json& j, OldWorldEvent& v);
void from_json(const json& j, RuleChange& v);
void from_json(const json& j, OldWorldRules& v);
void from_json(const json& j, OldWorld& v);
void from_json(const json& j, ExcursionStats& v);
void from_json(const json& j, ExcursionWorld& v);
void from_json(const json& j, TownResources& v);
void from_json(const json& j, TownPt& v);
void from_json(const json& j, TownBuilding& v);
void from_json(const json& j, TownStored& v);
void from_json(const json& j, TownKind& v);
void from_json(const json& j, TownRoad& v);
void from_json(const json& j, TownSpot& v);
void from_json(const json& j, ExcursionTown& v);
void from_json(const json& j, Excursion& v);
void to_json(json& j, const TownAction& a);

namespace {

// The path of one world's resource: the world is one escaped segment, so a
// world named ".." or "a/b" cannot reach another resource.
std::expected<std::string, Error> worldPath(std::string_view base, std::string_view world) {
  auto seg = pathSeg(world);
  if (!seg) return std::unexpected(seg.error());
  return std::string(base) + *seg;
}

}  // namespace

void from_json(const json& j, MailReward& v) {
  field(j, "qmc", v.QMC);
  field(j, "items", v.Items);
  field(j, "account_months", v.AccountMonths);
  field(j, "world_months", v.WorldMonths);
}
void to_json(json& j, const MailReward& v) {
  j = json::object();
  if (v.QMC != 0) j["qmc"] = v.QMC;
  if (!v.Items.empty()) j["items"] = v.Items;
  if (v.AccountMonths != 0) j["account_months"] = v.AccountMonths;
  if (v.WorldMonths != 0) j["world_months"] = v.WorldMonths;
}
void from_json(const json& j, MailLink& v) {
  field(j, "kind", v.Kind);
  field(j, "world", v.World);
  field(j, "board", v.Board);
  field(j, "label", v.Label);
}
void from_json(const json& j, Mail& v) {
  field(j, "id", v.ID);
  field(j, "at", v.At);
  field(j, "title", v.Title);
  field(j, "text", v.Text);
  field(j, "reward", v.Reward);
  field(j, "item_names", v.ItemNames);
  field(j, "read", v.Read);
  field(j, "claimed", v.Claimed);
  field(j, "claimable", v.Claimable);
  field(j, "read_at", v.ReadAt);
  field(j, "claimed_at", v.ClaimedAt);
  field(j, "link", v.Link);
  field(j, "for", v.For);
  field(j, "names", v.Names);
}
void from_json(const json& j, Mailbox& v) {
  field(j, "mails", v.Mails);
  field(j, "unread", v.Unread);
  field(j, "unclaimed", v.Unclaimed);
}
void from_json(const json& j, mailCounts& v) {
  field(j, "unread", v.Unread);
  field(j, "unclaimed", v.Unclaimed);
}
void from_json(const json& j, WinnerBoard& v) {
  field(j, "board", v.Board);
  field(j, "title", v.Title);
  field(j, "top_x", v.TopX);
  field(j, "total", v.Total);
}
void from_json(const json& j, WinnerRow& v) {
  field(j, "rank", v.Rank);
  field(j, "name", v.Name);
  field(j, "score", v.Score);
  field(j, "prize", v.Prize);
  field(j, "reward", v.Reward);
  field(j, "names", v.Names);
}
void from_json(const json& j, WinnerPlace& v) {
  field(j, "rank", v.Rank);
  field(j, "score", v.Score);
}
void from_json(const json& j, Winners& v) {
  field(j, "world", v.World);
  field(j, "name", v.Name);
  field(j, "at_ms", v.AtMS);
  field(j, "boards", v.Boards);
  field(j, "board", v.Board);
  field(j, "title", v.Title);
  field(j, "top_x", v.TopX);
  field(j, "total", v.Total);
  field(j, "offset", v.Offset);
  field(j, "rows", v.Rows);
  field(j, "mine", v.Mine);
}
void from_json(const json& j, EventLine& v) {
  field(j, "rank", v.Rank);
  field(j, "handle", v.Handle);
  field(j, "tag", v.Tag);
  field(j, "name", v.Name);
  field(j, "points", v.Points);
  field(j, "members", v.Members);
  field(j, "note", v.Note);
}
void from_json(const json& j, EventBoard& v) {
  field(j, "stage", v.Stage);
  field(j, "name", v.Name);
  field(j, "zone", v.Zone);
  field(j, "closed", v.Closed);
  field(j, "mine", v.Mine);
  field(j, "my_place", v.MyPlace);
  field(j, "players", v.Players);
  field(j, "empires", v.Empires);
}
void from_json(const json& j, EventBoards& v) { field(j, "boards", v.Boards); }
void from_json(const json& j, OldWorldEvent& v) {
  field(j, "name", v.Name);
  field(j, "ended_ms", v.EndedMS);
  field(j, "players", v.Players);
}
void from_json(const json& j, RuleChange& v) {
  field(j, "path", v.Path);
  field(j, "label", v.Label);
  auto it = j.find("world");
  if (it != j.end()) v.World = it->dump();
}
void from_json(const json& j, OldWorldRules& v) {
  field(j, "version", v.Version);
  field(j, "custom", v.Custom);
  field(j, "changes", v.Changes);
}
void from_json(const json& j, OldWorld& v) {
  field(j, "id", v.ID);
  field(j, "name", v.Name);
  field(j, "closed_ms", v.ClosedMS);
  field(j, "declared_ms", v.DeclaredMS);
  field(j, "players", v.Players);
  field(j, "speed", v.Speed);
  field(j, "premium_only", v.PremiumOnly);
  field(j, "premium_min", v.PremiumMin);
  field(j, "days_lived", v.DaysLived);
  field(j, "event", v.Event);
  field(j, "rules", v.Rules);
}
void from_json(const json& j, ExcursionStats& v) {
  field(j, "villages", v.Villages);
  field(j, "workers", v.Workers);
  field(j, "buildings", v.Buildings);
  field(j, "research", v.Research);
  field(j, "units", v.Units);
  field(j, "kings", v.Kings);
  field(j, "thieves", v.Thieves);
  field(j, "settlers", v.Settlers);
}
void from_json(const json& j, ExcursionWorld& v) {
  field(j, "world", v.World);
  field(j, "name", v.Name);
  field(j, "at_ms", v.AtMS);
  field(j, "left_ms", v.LeftMS);
  field(j, "stats", v.Stats);
}
void from_json(const json& j, TownResources& v) {
  field(j, "food", v.Food);
  field(j, "lumber", v.Lumber);
  field(j, "metal", v.Metal);
  field(j, "energy", v.Energy);
  field(j, "water", v.Water);
  field(j, "gold", v.Gold);
}
void from_json(const json& j, TownPt& v) {
  field(j, "x", v.X);
  field(j, "y", v.Y);
}
void from_json(const json& j, TownBuilding& v) {
  field(j, "id", v.ID);
  field(j, "kind", v.Kind);
  field(j, "size", v.Size);
  field(j, "x", v.X);
  field(j, "y", v.Y);
  field(j, "upgradable", v.Upgradable);
  field(j, "shape", v.Shape);
}
void from_json(const json& j, TownStored& v) {
  field(j, "id", v.ID);
  field(j, "kind", v.Kind);
}
void from_json(const json& j, TownKind& v) {
  field(j, "key", v.Key);
  field(j, "name", v.Name);
  field(j, "sizes", v.Sizes);
}
void from_json(const json& j, TownRoad& v) {
  field(j, "kind", v.Kind);
  field(j, "dir", v.Dir);
  field(j, "points", v.Points);
  field(j, "w0", v.W0);
  field(j, "w1", v.W1);
}
void from_json(const json& j, TownSpot& v) {
  field(j, "size", v.Size);
  field(j, "x", v.X);
  field(j, "y", v.Y);
  field(j, "shape", v.Shape);
}
void from_json(const json& j, ExcursionTown& v) {
  field(j, "res", v.Res);
  field(j, "res_cap", v.ResCap);
  field(j, "pop", v.Pop);
  field(j, "pop_room", v.PopRoom);
  field(j, "buildings", v.Buildings);
  field(j, "stored", v.Stored);
  field(j, "kinds", v.Kinds);
  field(j, "roads", v.Roads);
  field(j, "torches", v.Torches);
  field(j, "spots", v.Spots);
  field(j, "locked", v.Locked);
}
void from_json(const json& j, Excursion& v) {
  field(j, "look", v.Look);
  field(j, "looks", v.Looks);
  field(j, "total", v.Total);
  field(j, "worlds", v.Worlds);
  field(j, "town", v.Town);
}

void to_json(json& j, const TownAction& a) {
  j = json::object();
  j["action"] = a.Action;
  if (!a.Kind.empty()) j["kind"] = a.Kind;
  if (!a.Size.empty()) j["size"] = a.Size;
  if (a.X != 0) j["x"] = a.X;
  if (a.Y != 0) j["y"] = a.Y;
  if (a.ID != 0) j["id"] = a.ID;
}

// The endpoints. Each runs the call frame; the caller's context bounds it.

std::expected<auth::Mailbox, Error> Client::Mailbox(const Ctx& ctx, std::string_view token) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/mailbox", nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::Mailbox>(reply);
}

std::expected<mailCounts, Error> Client::MailRead(const Ctx& ctx, std::string_view token, std::string_view id) const {
  json body = {{"id", id}};
  json reply;
  auto r = do_(ctx, "POST", "/api/mailbox/read", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<mailCounts>(reply);
}

std::expected<mailCounts, Error> Client::MailClaim(const Ctx& ctx, std::string_view token, std::string_view id,
                                                   std::string_view world) const {
  // "world" is always sent; empty means no world was chosen.
  json body = {{"id", id}, {"world", world}};
  json reply;
  auto r = do_(ctx, "POST", "/api/mailbox/claim", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<mailCounts>(reply);
}

std::expected<void, Error> Client::MailDelete(const Ctx& ctx, std::string_view token, std::string_view id) const {
  json body = {{"id", id}};
  return do_(ctx, "POST", "/api/mailbox/delete", &body, token, nullptr);
}

std::expected<Winners, Error> Client::WorldWinners(const Ctx& ctx, std::string_view token, std::string_view world,
                                                   std::string_view board, int offset, int limit) const {
  auto path = worldPath("/api/world-winners/", world);
  if (!path) return std::unexpected(path.error());
  std::string off = std::to_string(offset), lim = std::to_string(limit);
  *path += query({{"board", board}, {"offset", off}, {"limit", lim}});
  json reply;
  auto r = do_(ctx, "GET", *path, nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<Winners>(reply);
}

std::expected<EventBoards, Error> Client::WorldEventBoards(const Ctx& ctx, std::string_view token,
                                                           std::string_view world) const {
  auto path = worldPath("/api/world-event-boards/", world);
  if (!path) return std::unexpected(path.error());
  json reply;
  auto r = do_(ctx, "GET", *path, nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<EventBoards>(reply);
}

std::expected<std::vector<auth::OldWorld>, Error> Client::OldWorlds(const Ctx& ctx, std::string_view token) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/old-worlds", nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return replyMember<std::vector<auth::OldWorld>>(reply, "worlds");
}

std::expected<auth::OldWorld, Error> Client::OldWorld(const Ctx& ctx, std::string_view token,
                                                      std::string_view world) const {
  auto path = worldPath("/api/old-worlds/", world);
  if (!path) return std::unexpected(path.error());
  json reply;
  auto r = do_(ctx, "GET", *path, nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return replyMember<auth::OldWorld>(reply, "world");
}

std::expected<auth::Excursion, Error> Client::Excursion(const Ctx& ctx, std::string_view token) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/account/excursion", nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::Excursion>(reply);
}

std::expected<ExcursionTown, Error> Client::ExcursionTownAct(const Ctx& ctx, std::string_view token,
                                                             const TownAction& act) const {
  json body;
  to_json(body, act);
  json reply;
  auto r = do_(ctx, "POST", "/api/account/excursion/town", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<ExcursionTown>(reply);
}

}  // namespace qm::auth
