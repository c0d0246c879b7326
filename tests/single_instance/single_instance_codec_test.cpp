// The hand-over message: payload formats 1543 and 1542 byte for byte, and the framing read
// in pieces.
#include "core/single_instance_codec.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::single_instance {
namespace {

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, the replacement character that stands in for invalid input.
const std::string kFffd = "\xEF\xBF\xBD";

// Each argument follows a zero byte, so the empty last argument adds only its separator and the
// payload ends in a zero. The s suffix keeps the embedded zeros, where a plain C string would end.
// Decoding gives back all four arguments, the empty one included.
TEST(Payload, Format1543IsTheDirectoryThenEachArgumentAfterAZeroByte) {
  const std::vector<std::string> args{"/usr/bin/velmora", "--hidden", "a|b", ""};
  const std::string payload = encode_payload("/home/ann/My Files", args);
  EXPECT_EQ(payload, "/home/ann/My Files\0/usr/bin/velmora\0--hidden\0a|b\0"s);
  EXPECT_EQ(decode_payload(kFormatZeroSeparated, payload),
            (Launch{.args = args, .working_dir = "/home/ann/My Files"}));
  // An unknown working directory travels as empty text.
  EXPECT_EQ(encode_payload("", args).substr(0, 1), "\0"s);
}

TEST(Payload, InvalidUtf8IsReplacedOnBothSides) {
  const std::vector<std::string> args{"/bin/v", "caf\xE9"};
  // A lone 0xE9 or 0xFF byte is not valid UTF-8, so encoding turns each into one replacement
  // character.
  EXPECT_EQ(encode_payload("/tmp/\xFF", args), "/tmp/" + kFffd + "\0/bin/v\0caf"s + kFffd);
  // A sequence cut short also becomes a single replacement character, not one per byte. Here 0xC3
  // is cut by the separator, and 0xE2 0x82 by the end of the payload.
  EXPECT_EQ(decode_payload(kFormatZeroSeparated, "d\xC3\0x\xE2\x82"s),
            (Launch{.args = {"x" + kFffd}, .working_dir = "d" + kFffd}));
}

// One table row: its name becomes the test's name, and an empty expected value means the format is
// acknowledged but gives no launch.
struct DecodeCase {
  const char* name;
  std::uint64_t dw_data;
  std::string payload;
  std::optional<Launch> expected;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheLaunch) {
  EXPECT_EQ(decode_payload(GetParam().dw_data, GetParam().payload), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Decode,
    ::testing::ValuesIn(std::vector<DecodeCase>{
        {"ZeroSeparatedNoSeparator", 1543, "/work", Launch{.args = {}, .working_dir = "/work"}},
        {"ZeroSeparatedEmpty", 1543, "", Launch{.args = {}, .working_dir = ""}},
        {"ZeroSeparatedEmptyPieces", 1543, "\0\0"s, Launch{.args = {"", ""}, .working_dir = ""}},
        // 1542 splits at bars, not at zero bytes.
        {"BarSeparated", 1542, "/work|/usr/bin/velmora|--hidden",
         Launch{.args = {"/usr/bin/velmora", "--hidden"}, .working_dir = "/work"}},
        {"BarSeparatedNoSeparator", 1542, "/work",
         Launch{.args = {}, .working_dir = "/work"}},
        // The 1542 text ends at the first zero byte, wherever cbData ends.
        {"BarSeparatedStopsAtZero", 1542, "/w|a\0|ignored"s,
         Launch{.args = {"a"}, .working_dir = "/w"}},
        {"BarSeparatedInvalidUtf8", 1542, "/w|\x80", Launch{.args = {kFffd}, .working_dir = "/w"}},
        // Any other format is acknowledged and ignored.
        {"UnknownFormat", 1544, "/work\0x"s, std::nullopt},
        {"ZeroFormat", 0, "", std::nullopt},
        {"FormatAbove32Bits", (1ull << 32) + 1543, "/work", std::nullopt},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageReader, ReadsAMessageArrivingByteByByte) {
  const Message sent{.dw_data = 1542, .payload = "/w|x\0y"s, .activation_token = "abc_TIME1234"};
  const std::string bytes = encode_message(sent);
  // The twelve header bytes come first, then the six payload bytes, a four-byte field before the
  // token, and the twelve token bytes.
  ASSERT_EQ(bytes.size(), 12u + 6 + 4 + 12);
  // dwData and cbData, little-endian.
  EXPECT_EQ(bytes.substr(0, 12), "\x06\x06\0\0\0\0\0\0\x06\0\0\0"s);
  MessageReader reader;
  // Every byte but the last leaves the reader waiting, even those that finish the header or the
  // payload; only the final token byte completes the message.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    ASSERT_EQ(reader.feed(bytes.substr(i, 1)), MessageReader::Status::need_more) << i;
  }
  ASSERT_EQ(reader.feed(bytes.substr(bytes.size() - 1)), MessageReader::Status::complete);
  EXPECT_EQ(reader.message(), sent);
}

TEST(MessageReader, RefusesOversizedAndTrailingBytesAndDropsStrangeTokens) {
  // A length beyond the limit is refused from the header alone, before any payload.
  std::string oversized = encode_message({.payload = "x"});
  // Bytes 8 to 10 are the low three bytes of the little-endian payload length, and only the twelve
  // header bytes are fed.
  oversized[8] = '\x01', oversized[9] = '\x00', oversized[10] = '\x10';  // 0x100001
  MessageReader big;
  EXPECT_EQ(big.feed(oversized.substr(0, 12)), MessageReader::Status::malformed);

  MessageReader long_token;
  std::string token_header = encode_message({.payload = "x"});
  // With a one-byte payload the four-byte token length starts at index 13, so these set its low
  // two bytes.
  token_header[13] = '\x01', token_header[14] = '\x10';  // token length 0x1001
  EXPECT_EQ(long_token.feed(token_header), MessageReader::Status::malformed);

  MessageReader trailing;
  // A complete message followed by more bytes in the same feed is refused as a whole.
  EXPECT_EQ(trailing.feed(encode_message({.payload = "x"}) + "more"),
            MessageReader::Status::malformed);

  MessageReader strange_token;
  // A token with a space and a newline still completes the message, but it is emptied rather than
  // refused.
  ASSERT_EQ(strange_token.feed(encode_message({.payload = "x", .activation_token = "a b\n"})),
            MessageReader::Status::complete);
  EXPECT_EQ(strange_token.message().activation_token, "");

  EXPECT_EQ(decode_reply(encode_reply(kAcknowledged)), kAcknowledged);
  EXPECT_FALSE(decode_reply("\x01").has_value());
}

}  // namespace
}  // namespace velmora::single_instance
