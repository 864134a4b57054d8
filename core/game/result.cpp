#include "core/game/result.h"

#include <utility>

#include <utf8proc.h>

#include "core/game/conn.h"
#include "core/game/jsonread.h"
#include "core/jsontext/parse.h"

namespace qm::game {

// Lives beside the result reader rather than with the socket, so that the
// message decoding can be fed bytes without a link.
Message MessageOf(std::string raw) {
  Message msg;
  msg.Raw = std::move(raw);
  const auto j = jsontext::Parse(msg.Raw);
  if (auto it = j.is_object() ? j.find("type") : j.end(); j.is_object() && it != j.end() && it->is_string())
    msg.Type = it->get<std::string>();
  return msg;
}

Result localFailure(int64_t id, std::string_view code, std::string_view message) {
  Result r;
  r.ID = id;
  r.Error = code;
  r.Message = message;
  return r;
}

std::expected<void, Failure> ParseResult(std::string_view raw, Result& out) {
  auto j = jsontext::Parse(raw);
  if (j.is_discarded() || !j.is_object()) {
    const std::string why = jsontext::TooDeep(raw) ? fmt::format("the result nests deeper than {} levels", jsontext::MaxDepth)
                                                   : std::string("the result is not a JSON object");
    return std::unexpected(Failure(ErrDecode, std::string(ErrDecode.text) + ": " + why));
  }
  Result r;
  jsonread::fields f(j, "result");
  f.integer("id", r.ID);
  f.flag("ok", r.OK);
  f.text("error", r.Error);
  f.text("message", r.Message);
  if (!f.ok()) return std::unexpected(Failure(ErrDecode, std::string(ErrDecode.text) + ": " + f.err));
  // The raw members are the bytes the server sent: printing the parsed
  // value again would only cost a second pass over every answer.
  auto rawOf = [&](const char* key, std::string& dst) {
    if (auto m = jsontext::Member(raw, key)) dst = *m;
  };
  rawOf("data", r.Data);
  rawOf("raise_to", r.RaiseTo);
  rawOf("detail", r.Detail);
  out = std::move(r);
  return {};
}

std::string upperFirst(std::string s) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0) return s;  // not UTF-8 at its start: left as it came
  utf8proc_uint8_t buf[4];
  auto m = utf8proc_encode_char(utf8proc_toupper(cp), buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m)) + s.substr(static_cast<std::size_t>(n));
}

std::string Sentence(const Result& r) {
  if (!r.Message.empty()) {
    std::string m = r.Message;
    if (m.starts_with("world: ")) m.erase(0, 7);
    if (!m.empty()) m = upperFirst(std::move(m));
    if (m.ends_with('.') || m.ends_with('?') || m.ends_with('!')) return m;
    return m + ".";
  }
  if (r.Error.empty()) return "The server refused.";
  if (r.Error == "forbidden") return "That is not yours to command.";
  if (r.Error == "not_found") return "That is not here any more.";
  if (r.Error == "rate_limited") return "Slow down: too many orders at once.";
  if (r.Error == "unauthorized") return "Your session has ended. Sign in again.";
  return "The server refused (" + r.Error + ").";
}

}  // namespace qm::game
