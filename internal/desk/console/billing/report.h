// The transaction report of an account: where its QMC came from and went,
// the items it acquired and used, whether its books agree, each line one
// click from its ledger entry, and the server's PDF of the same report
// exported to the user's Downloads folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/ledger.h"
#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct premiumReportView : std::enable_shared_from_this<premiumReportView> {
  std::int64_t account = 0;
  std::string name;
  std::optional<nlohmann::json> rep;  // kept when a later read fails
  poller reads;  // the report's reads: one in flight, a stale reply dropped
  bool loading() const { return reads.busy; }
  std::string saved;  // the last export's outcome
  bool savedOK = false;
  ledgerStack led;  // the opened entries; its err is the page's error line
  // The moment an export is named after (the wall clock unless set).
  std::function<std::time_t()> clock;

  // "?from=...&to=..." of the date boxes as typed (trimmed), or "".
  std::string query() const;
  std::string path(std::string_view suffix) const;
  void load(adminScene& s);
  void exportPDF(adminScene& s);
  void open(adminScene& s, const std::string& id);
  void draw(adminScene& s, pane& p);
  void qmcLines(adminScene& s, pane& p, const std::string& title, const nlohmann::json& lines);
  void itemGroups(adminScene& s, pane& p, const nlohmann::json& groups, bool used);
};

// A new report of the account in the generic pop-up, read at once.
std::shared_ptr<premiumReportView> openPremiumReport(adminScene& s, std::int64_t account, const std::string& name);

std::string pilesText(const nlohmann::json& piles);
// The part of the PDF's name from the user name and the query: runs of
// other characters than A-Z a-z 0-9 . _ - as one "-", no "-" at the ends,
// at most 80 bytes.
std::string reportNamePart(std::string_view user, std::string_view query);
// "Quellmarch-premium-report-" + the part + "-" + the local time (YYYYMMDD-HHMMSS) + ".pdf".
std::string reportFileName(std::string_view user, std::string_view query, std::time_t now);
// The longest PDF the export takes, held in memory until it is whole. A
// report is one account's history in text pages, where even years of daily
// purchases come to a few megabytes; 64 MiB leaves room for any account
// while a runaway answer (a download may be 512 MiB) is never held whole.
inline constexpr std::size_t kReportPDFMax = std::size_t{64} << 20;
// Writes the PDF into dir (made with mode 0755 when missing) under the
// name of the moment now, mode 0644, replacing a file of the same name: the
// file's path or the failure.
std::expected<std::string, std::string> savePDF(std::string_view user, std::string_view query, std::string_view bytes,
                                                const std::string& dir, std::time_t now);

}  // namespace qm::desk
