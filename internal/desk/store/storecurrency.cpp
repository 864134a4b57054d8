/*
 * Turns server price strings into display text and runs the country choice that decides which
 * prices are fetched. Picking a country in the list stores its code in the shared pop-up state,
 * empties the price map and starts a background read; the answer refills the map on return, and
 * the price text looks products up there at each call. Until an entry exists, the catalog's dollar
 * price stands alone. The picker row and the list share two flags, one for open and one for the
 * list's first draw.
 */
#include "internal/desk/store/storecurrency.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/auth/client.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/premium_store.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr std::chrono::seconds kPriceWait{20};

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmed(std::string_view s) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text as a finite number, or nothing.
std::optional<double> amountOf(std::string_view s) {
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string t(trimmed(s));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Stopping short of the end refuses text such as "12.5 USD"; the finite check refuses "inf",
  // "nan" and overflow.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string dollars(double v) { return fmt::format("US${:.2f}", v); }

}  // namespace

// The codes are countries, not currencies: DE stands for the whole euro area. The array size is
// also declared in the header, so a new row changes both; the list's height follows by itself.
const std::array<storeCountry, 24> storeCountries = {{
    {"", "Automatic (where you are)"},
    {"US", "United States (USD)"},
    {"GB", "United Kingdom (GBP)"},
    {"DE", "Euro area (EUR)"},
    {"CA", "Canada (CAD)"},
    {"AU", "Australia (AUD)"},
    {"JP", "Japan (JPY)"},
    {"KR", "South Korea (KRW)"},
    {"CN", "China (CNY)"},
    {"IN", "India (INR)"},
    {"ID", "Indonesia (IDR)"},
    {"PH", "Philippines (PHP)"},
    {"TR", "Turkey (TRY)"},
    {"PL", "Poland (PLN)"},
    {"BR", "Brazil (BRL)"},
    {"MX", "Mexico (MXN)"},
    {"NG", "Nigeria (NGN)"},
    {"ZA", "South Africa (ZAR)"},
    {"KE", "Kenya (KES)"},
    {"GH", "Ghana (GHS)"},
    {"EG", "Egypt (EGP)"},
    {"MA", "Morocco (MAD)"},
    {"TZ", "Tanzania (TZS)"},
    {"UG", "Uganda (UGX)"},
}};

std::string priceText(std::string_view amount, std::string_view currency) {
  const auto v = amountOf(amount);
  if (!v || currency.empty()) return {};
  std::string t = fmt::format("{:.2f}", *v);
  const auto dot = t.find('.');
  std::string whole = t.substr(0, dot), rest = dot == std::string::npos ? "" : t.substr(dot);
  bool negative = !whole.empty() && whole[0] == '-';
  // With the sign left in, -123456 would be grouped as "-,123,456".
  if (negative) whole.erase(0, 1);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one before the 2
    // (six left) and one before the 5 (three left).
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return fmt::format("{} {}{}{}", currency, negative ? "-" : "", grouped, rest);
}

// A USD entry replaces the catalog price, while another currency is appended to it: 499 cents with
// EUR 4.59 gives "US$4.99  ·  EUR 4.59". A missing or unreadable entry leaves the catalog price.
std::string storePriceText(const membershipScene& m, const std::string& key, int64_t cents) {
  const std::string base = dollars(static_cast<double>(cents) / 100);
  if (!m.st) return base;
  auto it = m.st->prices.find(key);
  if (it == m.st->prices.end() || it->second.Currency.empty()) return base;
  if (it->second.Currency == "USD") {
    const auto v = amountOf(it->second.Amount);
    return v && *v > 0 ? dollars(*v) : base;
  }
  const std::string local = priceText(it->second.Amount, it->second.Currency);
  return local.empty() ? base : base + "  \xC2\xB7  " + local;
}

void storeFetchPrices(membershipScene& m, Game& g) {
  if (!m.st) return;
  std::shared_ptr<storePop> st = m.st;
  st->priceBusy = true;
  // Copied here so that the background task reads neither the game nor the pop-up state.
  const std::string country = st->country, login = g.sess.LoginURL, token = g.sess.Token;
  auto call = m.stPrices;
  membershipScene* mp = &m;
  whileAlive(
      g, m.life,
      [call, login, token, country](std::stop_token stop) -> loginResult<std::map<std::string, auth::PackPrice>> {
        if (call) return call(login, token, country);
        return auth::Client{login, clientVersion}.Prices(auth::Ctx::withTimeout(kPriceWait, stop), token, country);
      },
      [mp, st, country](Game&, loginResult<std::map<std::string, auth::PackPrice>> r) {
        // A later choice, or a store opened since, owns the prices now.
        if (mp->st != st || st->country != country) return;
        st->priceBusy = false;
        // A failed read leaves the map as it was.
        if (r) st->prices = std::move(*r);
      });
}

double drawCurrencyPicker(membershipScene& m, Game&, Image& dst, rect content, double y, double pad) {
  if (!m.st) return y;
  storePop& st = *m.st;
  const std::string lead = lang::T("storecurrency.show_prices_in");
  drawText(dst, lead, content.x + pad, y + 6, 14, colDim);
  std::string label = st.country;
  // A code that is not in the table is shown as it is.
  for (const auto& c : storeCountries)
    if (c.code == st.country) label = std::string(c.label);
  const rect b{content.x + pad + textWidth(lead, 14) + 10, y, 280, 28};
  const bool on = !st.busy && !st.waiting && !kit.modalOn();
  if (buttonColored(dst, b, fit(label, 14, 250) + "  v", on, colButton, colButtonH)) {
    st.pickOpen = !st.pickOpen;
    // Makes the list ignore clicks during its first draw, so the click that opened it cannot also
    // choose or close.
    st.pickFresh = true;
  }
  if (kit.recording) kit.note("currency", b);
  return y + 38;
}

void drawCurrencyList(membershipScene& m, Game& g, Image& dst, rect area) {
  if (!m.st) return;
  std::shared_ptr<storePop> st = m.st;
  const int n = static_cast<int>(storeCountries.size());
  // Two columns, rounded up: 24 entries make 12 rows, 474 high with the heading.
  const double bw = 524, bh = 36.0 * ((n + 1) / 2) + 42;
  const double bx = area.x + (area.w - bw) / 2, by = std::max(8.0, area.y + (area.h - bh) / 2);
  fillRect(dst, bx, by, bw, bh, colPanel2);
  strokeRect(dst, bx, by, bw, bh, 2, colGold);
  drawText(dst, lang::T("storecurrency.show_prices_in"), bx + 12, by + 8, 15, colGold);
  const bool fresh = st->pickFresh;
  for (int i = 0; i < n; ++i) {
    const rect r{bx + 8 + 258.0 * (i % 2), by + 42 + 36.0 * (i / 2), 250, 28};
    const storeCountry& c = storeCountries[static_cast<std::size_t>(i)];
    const bool on = !fresh && c.code != st->country;
    if (kit.recording) kit.note(std::string(c.label), r);
    if (buttonColored(dst, r, fit(c.label, 14, 234), on, colButton, colButtonH) && on) {
      st->country = std::string(c.code);
      st->pickOpen = false;
      // The old country's amounts must not show under the new choice. The country is set before
      // the fetch, which copies it.
      st->prices.clear();
      storeFetchPrices(m, g);
      st->pickFresh = false;
      return;
    }
  }
  if (pendingClick.ok && !fresh) {
    const bool inside = pendingClick.x >= bx && pendingClick.x < bx + bw && pendingClick.y >= by &&
                        pendingClick.y < by + bh;
    if (!inside) st->pickOpen = false;
  }
  st->pickFresh = false;
}

}  // namespace qm::desk
