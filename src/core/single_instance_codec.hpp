#pragma once
// What a second copy of the program tells the running one: its arguments and working
// directory, in the payload formats 1543 (sent) and 1542 (accepted), carried in a message
// that also holds the format number (dwData), the payload length (cbData) and the
// desktop's activation token.
//
// The message on the socket, all integers little-endian:
//
//   offset 0   u64  dwData           payload format
//   offset 8   u32  cbData           payload length in bytes, at most kMaxPayload
//   offset 12  cbData bytes          payload
//   then       u32  token length     at most kMaxToken
//   then       token bytes           activation token, empty when there is none
//
// The receiver answers with one u64, kAcknowledged, once it has handled the message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::single_instance {

inline constexpr std::uint64_t kFormatZeroSeparated = 1543;  // the format we send
inline constexpr std::uint64_t kFormatBarSeparated = 1542;   // accepted, never sent
inline constexpr std::uint64_t kAcknowledged = 1;

// A command line is at most a few hundred kilobytes; anything larger is not a launch.
inline constexpr std::uint32_t kMaxPayload = 1u << 20;
inline constexpr std::uint32_t kMaxToken = 4096;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kReplySize = 8;

// Suffixes appended to the program identifier to name the lock file and the socket.
inline constexpr std::string_view kLockSuffix = "-sim";
inline constexpr std::string_view kSocketSuffix = "-sic";

// A second launch as the running copy receives it.
struct Launch {
  std::vector<std::string> args;  // the program path first
  std::string working_dir;
  bool operator==(const Launch&) const = default;
};

// Format 1543: the working directory, then for each argument a zero byte and the
// argument; all text converted to UTF-8 with replacement.
std::string encode_payload(std::string_view working_dir, std::span<const std::string> args);

// Decodes a payload of format `dw_data`. 1543: UTF-8 with replacement, split at zero
// bytes, the first piece the working directory. 1542: the text up to the first zero byte,
// split at `|`. A payload without separators is all working directory and no arguments.
// Any other format gives nullopt: the message is acknowledged and ignored.
std::optional<Launch> decode_payload(std::uint64_t dw_data, std::string_view payload);

struct Message {
  std::uint64_t dw_data = kFormatZeroSeparated;
  std::string payload{};
  std::string activation_token{};
  bool operator==(const Message&) const = default;
};

// The bytes of `message` on the socket. Payload and token must be within their limits.
std::string encode_message(const Message& message);

std::string encode_reply(std::uint64_t result);
std::optional<std::uint64_t> decode_reply(std::string_view bytes);

// Reads one message from bytes that arrive in pieces.
class MessageReader {
 public:
  enum class Status { need_more, complete, malformed };

  // Takes the next bytes. Once `complete` or `malformed`, further bytes make it
  // `malformed`: a sender sends one message per connection. A length over its limit is
  // malformed at once, before any payload is buffered. An activation token that is not
  // printable ASCII is dropped (read as empty), as no desktop issues such a token.
  Status feed(std::string_view bytes);
  Status status() const { return m_status; }
  // Valid once `complete`.
  const Message& message() const { return m_message; }

 private:
  Status m_status = Status::need_more;
  std::string m_buffer;
  Message m_message;
};

}  // namespace velmora::single_instance
