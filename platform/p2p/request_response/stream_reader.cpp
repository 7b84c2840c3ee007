/*
 * Buffers a stream's bytes up to a limit and decodes them as one envelope when the stream ends.
 */
#include "platform/p2p/request_response/stream_reader.hpp"

namespace p2p::request_response {

StreamReader::StreamReader(EnvelopeKind kind, std::size_t limit) : kind_(kind), limit_(limit) {}

std::expected<void, Error> StreamReader::on_data(std::span<const std::uint8_t> bytes) {
  // buffer_ never outgrows limit_, so the subtraction cannot wrap; an oversized chunk is refused
  // whole and not stored.
  if (bytes.size() > limit_ - buffer_.size()) {
    const auto text =
        kind_ == EnvelopeKind::kRequest ? errors::kRequestTooLarge : errors::kResponseTooLarge;
    return std::unexpected(Error{ErrorKind::kTooLarge, std::string(text)});
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<std::string, Error> StreamReader::on_end() const {
  return decode_envelope(kind_, buffer_);
}

}  // namespace p2p::request_response
