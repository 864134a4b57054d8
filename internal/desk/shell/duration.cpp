#include "internal/desk/shell/duration.h"

#include <fmt/core.h>

#include "internal/lang/lang.h"

namespace qm::desk {

// Past a minute each form is a translation, so that a language can order and
// name the units its own way; seconds alone stay a bare number and "s".
std::string fmtDur(int64_t s) {
  if (s < 0) s = 0;
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return lang::T("actions.dm_02ds", s / 60, s % 60);
  if (s < 86400) return lang::T("actions.dh_02dm", s / 3600, s % 3600 / 60);
  return lang::T("actions.dd_02dh_02dm", s / 86400, s % 86400 / 3600, s % 3600 / 60);
}

}  // namespace qm::desk
