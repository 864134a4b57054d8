/*
 * Turns JSON replies into typed records and converts Base64 text in both directions. Each Parse
 * function hands decode a label and a callback that maps keys to members; lists of records go
 * through item, which gives every element its own fields reader and passes that reader's error
 * text back. ParseQueue, ParseSettlerZones and ParseMinimap fill an object the caller owns, while
 * the other parsers build a local record and return it on success. Minimap tile data stays Base64
 * text while parsing; MinimapTiles::bytes decodes and checks it on demand.
 */
#include "core/game/replies.h"

#include <algorithm>

#include "core/game/decode.h"
#include "core/game/jsonread.h"

namespace qm::game {
namespace {

using jsonread::decode;
using jsonread::fields;
using jsonread::json;

// A list item read as a record of its own.
template <class T, class Read>
auto item(Read read) {
  // The returned reader holds its own copy of read, so it does not depend on the temporary lambda
  // passed to item. An empty string means the element was accepted. T is named at the call because
  // it cannot be deduced from read.
  return [read](const json& v, T& out, const std::string& where) -> std::string {
    fields f(v, where);
    if (f.ok()) read(f, out);
    return f.err;
  };
}

}  // namespace

// Fills the caller's object in place, so after an error out may already hold part of the reply;
// use it only on success.
std::expected<void, Failure> ParseQueue(std::string_view data, Queue& out) {
  return decode(data, "queue: ", [&](fields& f) {
    f.list("items", out.Items, item<QueueItem>([](fields& g, QueueItem& q) {
             g.text("kind", q.Kind);
             g.integer("type", q.Type);
             g.integer("ready_at", q.ReadyAt);
           }));
    f.integer("now", out.Now);
    f.integer("ready_settlers", out.ReadySettlers);
    f.integer("slots", out.Slots);
    f.integer("member_slots", out.MemberSlots);
    f.list("stored", out.Stored, item<StoredTroop>([](fields& g, StoredTroop& s) {
             g.integer("type", s.Type);
             g.integer("hp", s.HP);
             g.integer("max_hp", s.MaxHP);
             g.integer("stored_at", s.StoredAt);
             g.integer("expires_at", s.ExpiresAt);
           }));
  });
}

std::expected<Welcome, Failure> ParseWelcome(std::string_view data) {
  Welcome w;
  auto ok = decode(data, "welcome: ", [&](fields& f) {
    f.flag("set", w.Set);
    f.text("format", w.Format);
    f.text("text", w.Text);
    f.text("hash", w.Hash);
    f.text("by", w.By);
    f.integer("at", w.At);
  });
  // The record leaves the function only when the whole decode succeeded, so a caller never gets a
  // half-read one.
  if (!ok) return std::unexpected(ok.error());
  return w;
}

std::expected<Activity, Failure> ParseActivity(std::string_view data) {
  Activity a;
  auto ok = decode(data, "activity: ", [&](fields& f) {
    f.integer("entity", a.Entity);
    f.text("name", a.Name);
    f.integer("kept", a.Kept);
    f.integer("days", a.Days);
    f.flag("enabled", a.Enabled);
    f.list("lines", a.Lines, item<ActivityLine>([](fields& g, ActivityLine& l) {
             g.integer("at", l.At);
             g.text("text", l.Text);
           }));
  });
  if (!ok) return std::unexpected(ok.error());
  return a;
}

// Writes straight into out, with the same rule for callers as ParseQueue.
std::expected<void, Failure> ParseSettlerZones(std::string_view data, SettlerZones& out) {
  return decode(data, "settler zones: ", [&](fields& f) {
    f.text("placement", out.Placement);
    f.list("zones", out.Zones, item<SettlerZone>([](fields& g, SettlerZone& z) {
             g.integer("number", z.Number);
             g.real("percent", z.Percent);
             g.flag("open_to_new", z.OpenToNew);
             g.integer("mine", z.Mine);
             g.flag("eligible", z.Eligible);
             g.text("reason", z.Reason);
             g.flag("default", z.Default);
             g.text("name", z.Name);
             g.integer("players", z.Players);
             g.flag("recommended", z.Recommended);
             g.integer("villages", z.Villages);
             g.integer("empire_castles", z.EmpireCastles);
             g.integer("enemies", z.Enemies);
             g.flag("enemy_warn", z.EnemyWarn);
             g.flag("far", z.Far);
             g.integer("gx", z.GX);
             g.integer("gy", z.GY);
           }));
    f.integer("default_zone", out.DefaultZone);
    f.integer("ready", out.Ready);
    f.integer("castles", out.Castles);
    f.integer("limit", out.Limit);
    f.text("empire", out.Empire);
    f.list("marks", out.Marks, item<ZoneMark>([](fields& g, ZoneMark& m) {
             g.integer("zone", m.Zone);
             g.integer("col", m.Col);
             g.integer("row", m.Row);
             g.text("kind", m.Kind);
           }));
    f.integer("size", out.Size);
  });
}

std::expected<SettlerSent, Failure> ParseSettlerSent(std::string_view data) {
  SettlerSent s;
  auto ok = decode(data, "settler sent: ", [&](fields& f) {
    f.integer("zone", s.Zone);
    f.integer("x", s.X);
    f.integer("y", s.Y);
  });
  if (!ok) return std::unexpected(ok.error());
  return s;
}

std::expected<void, Failure> ParseMinimap(std::string_view data, Minimap& out) {
  return decode(data, "minimap: ", [&](fields& f) {
    f.list("zones", out.Zones, item<MinimapZone>([](fields& g, MinimapZone& z) {
             g.integer("number", z.Number);
             g.integer("gx", z.GX);
             g.integer("gy", z.GY);
           }));
    f.integer("span_x", out.SpanX);
    f.integer("span_y", out.SpanY);
    f.flag("fog", out.Fog);
    f.list("castles", out.Castles, item<MinimapCastle>([](fields& g, MinimapCastle& c) {
             g.integer("x", c.X);
             g.integer("y", c.Y);
             g.integer("owner", c.Owner);
             g.text("rel", c.Rel);
           }));
    // An object keyed by owner rather than a list, so it is walked by hand. Without the key,
    // out.Owners stays as the caller passed it.
    if (const json* owners = f.find("owners")) {
      if (!owners->is_object()) {
        f.fail("data: \"owners\" is not an object");
      } else {
        // Testing f.ok() here ends the walk at the first owner that fails.
        for (auto it = owners->begin(); it != owners->end() && f.ok(); ++it) {
          // The key goes into the path, so an error under owner 12 is reported at data.owners.12.
          fields g(it.value(), "data.owners." + it.key());
          MinimapOwner o;
          g.text("handle", o.Handle);
          g.text("rel", o.Rel);
          g.text("empire", o.Empire);
          if (!g.ok()) f.fail(g.err);
          out.Owners[it.key()] = std::move(o);
        }
      }
    }
    f.list("visible", out.Visible, [](const json& v, std::array<int, 4>& r, const std::string& w) -> std::string {
      // The size is checked before any indexing, and ok guards each later step, so [1,2,3] or a
      // non-array never reaches v[i]. A number written as 1.0 is refused too.
      bool ok = v.is_array() && v.size() == 4;
      for (std::size_t i = 0; ok && i < 4; ++i) ok = v[i].is_number_integer() && fields::readInt(v[i], r[i]);
      return ok ? std::string() : w + " is not four whole numbers";
    });
    if (const json* t = f.find("tiles")) {
      fields g(*t, "data.tiles");
      // Read into a local first, so out.Tiles is set only when all the members were read without
      // error. The sizes and the Base64 text are not checked against each other here; bytes() does
      // that.
      MinimapTiles mt;
      g.integer("block", mt.Block);
      g.integer("x0", mt.X0);
      g.integer("y0", mt.Y0);
      g.integer("w", mt.W);
      g.integer("h", mt.H);
      g.text("data", mt.Data);
      if (g.ok())
        out.Tiles = std::move(mt);
      else
        f.fail(g.err);
    }
    f.flag("capped", out.Capped);
    f.flag("foggy", out.Foggy);
  });
}

std::optional<std::string> DecodeBase64Std(std::string_view data) {
  // Whole groups of four keep data[i + k] in range below. Empty input passes and gives an empty
  // string, not nullopt.
  if (data.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(data.size() / 4 * 3);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    int pad = 0;
    unsigned acc = 0;
    for (int k = 0; k < 4; ++k) {
      char c = data[i + k];
      int v;
      // Padding is accepted only as the third or fourth character of the last group. It adds zero
      // bits, and pad tells how many output bytes to leave out.
      if (c == '=' && i + 4 == data.size() && k >= 2) {
        v = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;  // data after padding
        v = value(c);
        if (v < 0) return std::nullopt;
      }
      acc = acc << 6 | static_cast<unsigned>(v);
    }
    // Four 6-bit values make 24 bits, so the top byte is acc >> 16. "QQ==" gives 16, 16, 0, 0,
    // which is 0x410000, and pad 2 keeps just "A". Leftover bits are dropped unchecked: "QR=="
    // also gives "A".
    out.push_back(static_cast<char>(acc >> 16));
    if (pad < 2) out.push_back(static_cast<char>(acc >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(acc & 0xff));
  }
  return out;
}

std::string EncodeBase64Std(std::string_view data) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    unsigned acc = 0;
    for (std::size_t k = 0; k < 3; ++k)
      acc = acc << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    // n input bytes need n + 1 digits and the rest is padding: one byte gives two digits and "==",
    // three give four digits.
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? digits[acc >> (18 - 6 * k) & 63] : '=');
  }
  return out;
}

std::optional<std::string> MinimapTiles::bytes() const {
  // The limits also bound the product below to 4096 * 4096 = 16777216 bytes.
  if (W < 1 || W > 4096 || H < 1 || H > 4096) return std::nullopt;
  // Standard Base64 with its padding; anything else is not a picture.
  auto out = DecodeBase64Std(Data);
  // There must be exactly one byte for each of the W * H places: 3 by 2 needs 6 bytes, or 8 Base64
  // characters. As the product is at least 1, empty Data is refused here.
  if (!out || out->size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H)) return std::nullopt;
  return out;
}
}  // namespace qm::game
