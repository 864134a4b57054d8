// The stage editors' reading and writing of the kit's inputs: boxes filled
// within their limits, choices with the defaults their drop-downs show, and
// the strict readers of typed numbers. Used by the stage form's files only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk::stagein {

// Box id holds text cut to max characters (max ≤ 0: no limit) and keeps max
// as its limit, so a value a loader put there is never longer than the box
// takes when typed into.
void put(const std::string& id, std::string_view text, int max);
// The box's text with its blanks trimmed.
std::string text(const std::string& id);
// The drop-down's choice; def while the kit holds none (the drop-down shows
// and stores def on its first drawing).
std::string choice(const std::string& id, const std::string& def);
bool checked(const std::string& id);

// A typed plain decimal: an optional sign, digits with at most one point,
// nothing else (no exponent, hex, NaN or infinity); nullopt otherwise.
std::optional<double> decimal(std::string_view text);
// A typed whole number of digits only (0 or more); nullopt otherwise or when
// it does not fit.
std::optional<std::int64_t> digits(std::string_view text);
// A number for a document: whole ones without a fraction.
nlohmann::json number(double v);
// A stored number as whole-number text, cut toward zero; empty for 0 when
// blankZero.
std::string wholeText(const nlohmann::json& v, bool blankZero);

}  // namespace qm::desk::stagein
