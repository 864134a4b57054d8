// The transaction report of an account.
#include "internal/desk/console/billing/report.h"

#include <fmt/core.h>

#include <chrono>
#include <filesystem>

#include "core/auth/admin.h"
#include "core/auth/client.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/export.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "platform/atomic_file.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// A line's time, local as the console's times are.
std::string when(const json& line) { return fmtMs(loose::number(line, "at")); }

// The body of a download, kept in memory (the report is small) up to
// kReportPDFMax bytes; a longer one stops the download.
struct memoryWriter : auth::DownloadWriter {
  std::string data;
  bool tooLong = false;
  std::expected<void, auth::Error> write(std::string_view chunk) override {
    if (chunk.size() > kReportPDFMax - data.size()) {
      tooLong = true;
      return std::unexpected(auth::Error(std::string("the report is too long")));
    }
    data.append(chunk);
    return {};
  }
};

}  // namespace

std::string pilesText(const json& piles) {
  return fmt::format("{} (paid {}, earned {})", commas(loose::number(piles, "total")), commas(loose::number(piles, "paid")),
                     commas(loose::number(piles, "earned")));
}

std::string premiumReportView::query() const {
  formValues q;
  for (const auto& [box, key] : {std::pair{"prep.from", "from"}, std::pair{"prep.to", "to"}})
    if (std::string v(trimSpace(kit.value(box))); !v.empty()) q[key] = {v};
  return formQuery(q);
}

std::string premiumReportView::path(std::string_view suffix) const {
  return fmt::format("/api/admin/users/{}/premium-report{}{}", account, suffix, query());
}

void premiumReportView::load(adminScene& s) {
  led.err.clear();
  saved.clear();
  const std::string at = path("");
  const std::uint64_t n = reads.begin(poller::clock::now(), at);
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", at, std::nullopt, [self = shared_from_this(), life, n](adminReply r) {
    if (life.expired() || !self->reads.accept(n, r.has_value())) return;
    if (!r)
      self->led.err = adminError(r.error());
    else
      self->rep = *r;
  });
}

void premiumReportView::exportPDF(adminScene& s) {
  saved.clear();
  ++s.pending;
  const std::string where = path(".pdf"), q = query(), base = s.g.sess.LoginURL, token = s.g.sess.Token;
  std::string dir = downloadsDir();
  if (dir.empty()) dir = ".";  // no home folder: the current one
  const std::string user = name;
  const std::time_t now = clock ? clock() : std::time(nullptr);
  // The download goes around callT: an answer 401 is reported here and the
  // console's sign-in stays.
  whileAlive(
      s.g, s.life,
      [where, q, base, token, user, dir, now](std::stop_token st) -> std::expected<std::string, std::string> {
        auth::Client c;
        c.BaseURL = base;
        c.Version = clientVersion;
        c.HTTP = auth::AdminHTTP(std::chrono::seconds(60));
        auto ctx = auth::Ctx::withTimeout(std::chrono::seconds(60), std::move(st));
        memoryWriter w;
        auth::Downloaded d = c.AdminDownload(ctx, token, where, w);
        if (w.tooLong)
          return std::unexpected(fmt::format("the server's PDF is larger than {} MiB, more than any account's "
                                             "report, so nothing was saved.",
                                             kReportPDFMax >> 20));
        if (!d.Result) return std::unexpected(adminError(d.Result.error()));
        return savePDF(user, q, w.data, dir, now);
      },
      [&s, self = shared_from_this()](Game&, std::expected<std::string, std::string> out) {
        --s.pending;
        self->savedOK = out.has_value();
        self->saved = out ? "Saved the PDF: " + *out : "Could not save the PDF: " + out.error();
      });
}

void premiumReportView::open(adminScene& s, const std::string& id) { led.open(s, id, shared_from_this()); }

void premiumReportView::draw(adminScene& s, pane& p) {
  if (!led.stack.empty()) {
    drawLedgerEntryPage(p, led.stack, led.err, [this, &s](const std::string& id) { open(s, id); });
    return;
  }
  p.dim("The QMC this player bought and earned, and the items they acquired and used, with where and when (all times "
        "UTC). Leave the dates empty for the whole history; with a start date the report opens with the beginning "
        "balance.");
  p.input("prep.from", "From (2026-10-01)", 130, 10);
  p.input("prep.to", "To (2026-10-31)", 130, 10);
  if (notedButton(p, "Show report", "prep.show", !loading(), "good")) load(s);
  if (notedButton(p, "Export PDF", "prep.pdf", !loading() && rep.has_value())) exportPDF(s);
  p.nl();
  if (!saved.empty()) p.textBlockW(saved, 14, savedOK ? colGood : colBad, p.w);
  if (!led.err.empty()) p.textBlockW(led.err, 14, colBad, p.w);
  if (loading() && !rep) {
    p.dim("Making the report...");
    return;
  }
  if (!rep) return;
  const json& r = *rep;
  const json audit = loose::record(r, "audit");
  if (loose::flag(audit, "ok")) {
    p.label("The account's logs check out (QMC, items, billing).", colGood);
  } else {
    p.textBlockW("The account's logs do NOT check out:", 14, colBad, p.w);
    for (const json& pr : ja(loose::at(audit, "problems"))) p.textBlockW("  " + js(pr), 14, colBad, p.w);
  }
  p.nl();
  const json beginning = loose::record(r, "beginning");
  p.h3("1. QMC balance");
  p.nl();
  if (!beginning.empty()) p.kv("Beginning balance", pilesText(loose::record(beginning, "qmc")));
  p.kv("QMC acquired", pilesText(loose::record(r, "qmc_acquired")));
  p.kv("QMC spent or removed", pilesText(loose::record(r, "qmc_spent")));
  p.kv("Ending balance", pilesText(loose::record(r, "ending")));
  if (loose::flag(r, "reconciles"))
    p.label("Beginning + acquired - spent = ending: it adds up.", colGood);
  else
    p.textBlockW("Beginning + acquired - spent does NOT equal the ending balance.", 14, colBad, p.w);
  p.nl();
  if (!beginning.empty()) {
    p.h3("Items held at the beginning");
    p.nl();
    const json items = ja(loose::at(beginning, "items"));
    if (items.empty()) p.dim("none");
    for (const json& raw : items) {
      const json& h = raw.is_object() ? raw : json::object();
      std::string n = loose::text(h, "name");
      if (n.empty()) n = loose::text(h, "item");
      p.kv(n, fmt::format("{} bought with paid QMC, {} with earned QMC, {} with both, {} direct",
                          loose::whole(h, "paid"), loose::whole(h, "earned"), loose::whole(h, "mixed"),
                          loose::whole(h, "direct")));
    }
  }
  p.h3("2. QMC acquired");
  p.nl();
  qmcLines(s, p, "Bought with money (paid QMC)", loose::at(r, "qmc_bought"));
  qmcLines(s, p, "Earned or given (ads, quests, admin, refunds, opening balance)", loose::at(r, "qmc_earned"));
  p.h3("3. Items acquired");
  p.nl();
  itemGroups(s, p, loose::at(r, "items_acquired"), false);
  p.h3("4. Items used");
  p.nl();
  p.dim("Grouped by how the items that were used had been acquired.");
  itemGroups(s, p, loose::at(r, "items_used"), true);
}

void premiumReportView::qmcLines(adminScene& s, pane& p, const std::string& title, const json& lines) {
  p.nl();
  p.gap(4);
  p.label(title, colGold);
  p.nl();
  const json list = ja(lines);
  if (list.empty()) {
    p.dim("none in this period");
    return;
  }
  double sum = 0;
  int row = 0;
  for (const json& raw : list) {
    const json& l = raw.is_object() ? raw : json::object();
    sum += loose::number(l, "amount");
    p.label(when(l), colDim);
    p.label("+" + commas(loose::number(l, "amount")) + " QMC (" + loose::text(l, "method") + ")", colText);
    p.label(loose::text(l, "where"), colDim);
    if (std::string money = loose::text(l, "money"); !money.empty()) p.label("paid " + money, colDim);
    if (notedButton(p, "Details", fmt::format("prep.q.{}.{}", title.substr(0, 6), row++))) open(s, loose::text(l, "id"));
    p.nl();
  }
  p.dim("Total: " + commas(double(wholeOf<std::int64_t>(sum))) + " QMC");
}

void premiumReportView::itemGroups(adminScene& s, pane& p, const json& groups, bool used) {
  int row = 0;
  for (const json& raw : ja(groups)) {
    const json& g = raw.is_object() ? raw : json::object();
    p.nl();
    p.gap(4);
    p.label(fmt::format("{} - {} item(s)", loose::text(g, "label"), loose::whole(g, "count")), colGold);
    p.nl();
    const json lines = ja(loose::at(g, "lines"));
    if (lines.empty()) p.dim("none in this period");
    for (const json& rl : lines) {
      const json& l = rl.is_object() ? rl : json::object();
      std::string n = loose::text(l, "name");
      if (n.empty()) n = loose::text(l, "item");
      p.label(when(l), colDim);
      p.label(fmt::format("{} x {}", loose::whole(l, "n"), n), colText);
      p.label(used ? "used in " + loose::text(l, "where") : loose::text(l, "where"), colDim);
      const double paid = loose::number(l, "paid_qmc"), earned = loose::number(l, "earned_qmc");
      if (paid + earned > 0) p.label(fmt::format("{} paid + {} earned QMC", commas(paid), commas(earned)), colDim);
      if (notedButton(p, "Details", fmt::format("prep.i.{}.{}", used ? "u" : "a", row++))) open(s, loose::text(l, "id"));
      p.nl();
    }
  }
}

std::shared_ptr<premiumReportView> openPremiumReport(adminScene& s, std::int64_t account, const std::string& name) {
  auto v = std::make_shared<premiumReportView>();
  v->account = account;
  v->name = name;
  s.gpop = adminPop{"premiumreport", "Transaction report: " + name, [v](adminScene& sc, pane& p) { v->draw(sc, p); }};
  v->load(s);
  return v;
}

std::string reportNamePart(std::string_view user, std::string_view query) {
  const std::string raw = std::string(user) + "-" + std::string(query);
  std::string out;
  bool run = false;
  for (char c : raw) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (ok) {
      out += c;
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "";
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  return out.substr(0, 80);
}

std::string reportFileName(std::string_view user, std::string_view query, std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  return fmt::format("Quellmarch-premium-report-{}-{:04}{:02}{:02}-{:02}{:02}{:02}.pdf", reportNamePart(user, query),
                     t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::expected<std::string, std::string> savePDF(std::string_view user, std::string_view query, std::string_view bytes,
                                                const std::string& dir, std::time_t now) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("cannot make {}: {}", dir, ec.message()));
    std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  }
  const std::string path = (std::filesystem::path(dir) / reportFileName(user, query, now)).string();
  // Written beside the target and renamed over it: a file of the same name
  // is replaced whole, and a link standing there is replaced, not followed.
  auto f = platform::AtomicFile::Create(path, 0644);
  if (!f) return std::unexpected(f.error());
  if (auto w = f->Write(bytes); !w) return std::unexpected(w.error());
  if (auto c = f->Commit(); !c) return std::unexpected(c.error());
  return path;
}

}  // namespace qm::desk
