// The single-instance message and payload decoders, as a second launch's bytes reach the
// running copy. The first input byte cuts the rest into pieces of that size, as a socket
// may deliver them. A complete message encodes back to a message that reads the same; its
// payload decodes without a fault in both formats.
#include "core/single_instance_codec.hpp"
#include "core/utf8.hpp"
#include "fuzz_check.hpp"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::single_instance;
  namespace fuzz = velmora::fuzz;
  if (size == 0) return 0;
  const std::size_t piece = std::max<std::size_t>(1, data[0]);
  std::string_view bytes = fuzz::as_text(data + 1, size - 1);

  MessageReader reader;
  while (!bytes.empty() && reader.status() == MessageReader::Status::need_more) {
    const std::size_t n = std::min(piece, bytes.size());
    reader.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  if (reader.status() == MessageReader::Status::complete) {
    const Message& message = reader.message();
    MessageReader again;
    fuzz::check(again.feed(encode_message(message)) == MessageReader::Status::complete &&
                    again.message() == message,
                "a read message does not read the same when encoded again");
    (void)decode_payload(message.dw_data, message.payload);
  }
  const std::string_view payload = fuzz::as_text(data + 1, size - 1);
  for (const std::uint64_t format : {kFormatZeroSeparated, kFormatBarSeparated}) {
    (void)decode_payload(format, payload);
  }
  fuzz::check(velmora::utf8::is_valid(velmora::utf8::decode_with_replacement(payload)),
              "replacement left ill-formed UTF-8");
  (void)decode_reply(payload);
  return 0;
}
