// The answer to an order sent over the world link, and the sentence the
// player sees when an order is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/game/errors.h"

namespace qm::game {

// The "result" message: the world server's answer to the order with the same
// id. Failures made on the client side (the link dropped, the order could not
// be sent, no answer in time) reach an order's completion in the same record
// with OK false.
struct Result {
  int64_t ID = 0;       // ids of 900000000 and more belong to chunk requests
  bool OK = false;
  std::string Data;     // raw JSON; empty when absent
  std::string Error;    // the refusal code when not OK
  std::string Message;  // the server's sentence, in English, maybe "world: ..."
  std::string RaiseTo;  // raw JSON; with "outside_attack_tier"
  std::string Detail;   // raw JSON; further data of a refusal
};

// Client-side refusal codes and their sentences.
inline constexpr std::string_view CodeConnectionLost = "connection_lost";
inline constexpr std::string_view MsgConnectionLost = "The connection was lost.";
inline constexpr std::string_view CodeNotConnected = "not_connected";
inline constexpr std::string_view MsgNotConnected = "Not connected to the game yet.";
inline constexpr std::string_view CodeNotSent = "not_sent";
inline constexpr std::string_view MsgNotSent = "The order could not be sent.";
inline constexpr std::string_view CodeNoAnswer = "no_answer";
inline constexpr std::string_view MsgNoAnswer = "The game did not answer the order in time.";

// A client-side failure for order id.
Result localFailure(int64_t id, std::string_view code, std::string_view message);

// Decodes a whole "result" message. Fails with ErrDecode (and the decoder's
// words) when it is no JSON object or a key has the wrong type.
std::expected<void, Failure> ParseResult(std::string_view raw, Result& out);

// s with its first character (a whole UTF-8 sequence) in upper case; a text
// that does not start with UTF-8 comes back as it is.
std::string upperFirst(std::string s);

// The player-facing sentence of a refusal (English, shown as it is).
std::string Sentence(const Result& r);

}  // namespace qm::game
