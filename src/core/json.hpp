#pragma once
// Strict JSON reading (RFC 8259) for every JSON text this program reads: the built-in
// configuration, the window-state file, the release manifest and bridge arguments.
//
// Beyond the RFC, a member name given twice in one object is an error at any depth, and
// nothing but whitespace may follow the value. Values come back as nlohmann::json.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace velmora::json {

using Value = nlohmann::json;

// Parses `text` as one JSON value. Rejects invalid UTF-8, duplicate member names, nesting
// deeper than kMaxDepth and trailing non-whitespace. The error reads
// "<description> at byte <offset>", the offset counted from 0.
inline constexpr std::size_t kMaxDepth = 512;
Result<Value> parse_strict(std::string_view text);

// `text` as a JSON string literal, quotes included, fit to paste into a JSON document or a
// script; nullopt when `text` is not UTF-8, which no JSON string can hold.
std::optional<std::string> string_literal(std::string_view text);

// Member readers. `object` must be a JSON object; a missing member or a value of the wrong
// type is an error whose message names the member ("missing field `url`",
// "invalid type for `count`: expected ...").
Result<std::string> require_string(const Value& object, std::string_view member);
Result<bool> require_bool(const Value& object, std::string_view member);
// A JSON integer in [-2^31, 2^31-1]: no fraction, no exponent, no floating notation.
Result<std::int32_t> require_i32(const Value& object, std::string_view member);
// A JSON integer in [0, 4294967295]: negatives, fractions and floating notation such as
// `7.0` or `7e0` are rejected.
Result<std::uint32_t> require_u32(const Value& object, std::string_view member);

// The same checks on a value that is already at hand (an array element, say); `what`
// names it in the error.
Result<std::string> as_string(const Value& value, std::string_view what);
Result<bool> as_bool(const Value& value, std::string_view what);
Result<std::int32_t> as_i32(const Value& value, std::string_view what);
Result<std::uint32_t> as_u32(const Value& value, std::string_view what);

// The member's value, or nullptr when `object` is not an object or lacks the member.
const Value* find_member(const Value& object, std::string_view member);

}  // namespace velmora::json
