/*
 * Turns a launch into bytes for the running copy and back again. On the sending side,
 * encode_payload builds the payload and encode_message wraps it. MessageReader collects one
 * message from pieces, checking each length as soon as its four bytes are there; decode_payload
 * then splits the payload into a Launch. The reply is one little-endian u64, written by
 * encode_reply and checked by decode_reply.
 */
#include "core/single_instance_codec.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace velmora::single_instance {
namespace {

// Writes the lowest byte first and keeps `bytes` of them: 1543 in 8 bytes is 07 06 followed by six
// zero bytes.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t offset, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // The cast to unsigned char keeps bytes above 0x7F from sign-extending into the higher bits.
    value |= std::uint64_t{static_cast<unsigned char>(in[offset + i])} << (8 * i);
  }
  return value;
}

// Always returns at least one piece: empty text gives one empty piece, and a trailing separator an
// empty last one, so "d|a|" gives d, a and an empty argument.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

Launch to_launch(const std::vector<std::string_view>& pieces) {
  Launch launch;
  // front() is always there, because split never returns an empty list.
  launch.working_dir = std::string(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) launch.args.emplace_back(pieces[i]);
  return launch;
}

bool printable_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return ascii::is_graphic(c); });
}

}  // namespace

std::string encode_payload(std::string_view working_dir, std::span<const std::string> args) {
  std::string payload = utf8::decode_with_replacement(working_dir);
  for (const std::string& arg : args) {
    payload.push_back('\0');
    payload += utf8::decode_with_replacement(arg);
  }
  return payload;
}

std::optional<Launch> decode_payload(std::uint64_t dw_data, std::string_view payload) {
  if (dw_data == kFormatZeroSeparated) {
    const std::string text = utf8::decode_with_replacement(payload);
    return to_launch(split(text, '\0'));
  }
  if (dw_data == kFormatBarSeparated) {
    // Format 1542 ends at the first zero byte; anything after it is dropped before conversion.
    const std::string text = utf8::decode_with_replacement(payload.substr(0, payload.find('\0')));
    return to_launch(split(text, '|'));
  }
  return std::nullopt;
}

std::string encode_message(const Message& message) {
  std::string bytes;
  bytes.reserve(kHeaderSize + message.payload.size() + 4 + message.activation_token.size());
  put_le(bytes, message.dw_data, 8);
  put_le(bytes, message.payload.size(), 4);
  bytes += message.payload;
  put_le(bytes, message.activation_token.size(), 4);
  bytes += message.activation_token;
  return bytes;
}

std::string encode_reply(std::uint64_t result) {
  std::string bytes;
  put_le(bytes, result, 8);
  return bytes;
}

std::optional<std::uint64_t> decode_reply(std::string_view bytes) {
  if (bytes.size() != kReplySize) return std::nullopt;
  return get_le(bytes, 0, 8);
}

MessageReader::Status MessageReader::feed(std::string_view bytes) {
  if (m_status != Status::need_more) {
    if (!bytes.empty()) m_status = Status::malformed;
    return m_status;
  }
  m_buffer.append(bytes);
  if (m_buffer.size() < kHeaderSize) return m_status;
  const std::uint64_t payload_size = get_le(m_buffer, 8, 4);
  if (payload_size > kMaxPayload) return m_status = Status::malformed;
  // payload_size is at most kMaxPayload here, so this sum cannot overflow.
  const std::size_t token_at = kHeaderSize + payload_size;
  if (m_buffer.size() < token_at + 4) return m_status;
  const std::uint64_t token_size = get_le(m_buffer, token_at, 4);
  if (token_size > kMaxToken) return m_status = Status::malformed;
  // Example: a 5-byte payload and a 3-byte token end at 12 + 5 + 4 + 3 = 24 bytes.
  const std::size_t end = token_at + 4 + token_size;
  if (m_buffer.size() < end) return m_status;
  if (m_buffer.size() > end) return m_status = Status::malformed;

  m_message.dw_data = get_le(m_buffer, 0, 8);
  m_message.payload = m_buffer.substr(kHeaderSize, payload_size);
  std::string token = m_buffer.substr(token_at + 4, token_size);
  m_message.activation_token = printable_ascii(token) ? std::move(token) : std::string();
  // The buffer is emptied only once complete; any later non-empty feed turns malformed through the
  // first check.
  m_buffer.clear();
  return m_status = Status::complete;
}

}  // namespace velmora::single_instance
