/*
 * Runs both sides of the protocol negotiation on top of the message codec. send() and receive()
 * move single messages, and expect_header() and accepted() interpret what arrives. The dialer
 * either goes through its list with select_outbound(), or writes outbound_opening() and later
 * calls read_answer(); the listener runs select_inbound(). Stream errors are handed on unchanged,
 * while broken exchanges become kProtocol and a refusal of what was offered becomes kUnsupported.
 */
#include "platform/p2p/multistream/negotiate.hpp"

#include <algorithm>
#include <array>

#include "platform/p2p/identity/varint.hpp"
#include "platform/p2p/multistream/errors.hpp"
#include "platform/p2p/multistream/message.hpp"

namespace p2p::multistream {
namespace {

namespace errors = multistream_errors;

// Bounds how long a dialer can keep the listener answering "na".
constexpr int kMaxProposals = 64;

Awaitable<Result<void>> send(ByteStream& stream, std::string_view text) {
  // The named buffer lives in the coroutine frame, so it outlasts the suspended write.
  auto bytes = encode_message(text);
  co_return co_await stream.write_all(bytes);
}

// Reads one message: the length prefix byte by byte, then exactly the rest.
Awaitable<Result<std::string>> receive(ByteStream& stream) {
  // The message gets its buffer once its length is known and accepted. decode_varint calls a
  // prefix as long as the array malformed, so the loop ends before it fills.
  std::array<std::uint8_t, kMaxVarintBytes> prefix{};
  std::size_t prefix_size = 0;
  std::optional<DecodedVarint> length;
  // Reading one byte per turn is what keeps the reader from taking bytes that belong to the next
  // message or to the chosen protocol.
  while (!length) {
    if (auto got = co_await read_exact(stream, std::span(prefix).subspan(prefix_size, 1)); !got) {
      co_return std::unexpected(got.error());
    }
    ++prefix_size;
    VarintStatus status{};
    length = decode_varint(std::span(prefix).first(prefix_size), &status);
    if (!length && status == VarintStatus::kMalformed) {
      co_return fail(ErrorKind::kProtocol, errors::kBadLength);
    }
  }
  // Refuses an oversized or empty message before reading it.
  if (auto early = parse_message(std::span(prefix).first(prefix_size)); !early) {
    co_return std::unexpected(early.error());
  }
  // The size is bounded by now, because the early parse refused a length above kMaxMessageSize.
  // Decoding was tried after each byte, so length->length equals prefix_size and the copied prefix
  // fills exactly the space in front of the body.
  std::vector<std::uint8_t> bytes(length->length + length->value);
  std::copy_n(prefix.begin(), prefix_size, bytes.begin());
  if (auto rest = co_await read_exact(stream, std::span(bytes).subspan(length->length)); !rest) {
    co_return std::unexpected(rest.error());
  }
  auto parsed = parse_message(bytes);
  if (!parsed) {
    co_return std::unexpected(parsed.error());
  }
  // The buffer holds the whole message, so the parse cannot ask for more bytes and the inner
  // optional has a value.
  co_return std::move((*parsed)->text);
}

Awaitable<Result<void>> expect_header(ByteStream& stream) {
  auto header = co_await receive(stream);
  if (!header) {
    co_return std::unexpected(header.error());
  }
  if (*header != kProtocolHeader) {
    co_return fail(ErrorKind::kProtocol, errors::kWrongHeader);
  }
  co_return Result<void>{};
}

// Reads the listener's answer to the proposal of `protocol`: true when it accepted it, false on
// "na".
Awaitable<Result<bool>> accepted(ByteStream& stream, std::string_view protocol) {
  auto answer = co_await receive(stream);
  if (!answer) {
    co_return std::unexpected(answer.error());
  }
  if (*answer == protocol) {
    co_return true;
  }
  if (*answer != kNotAvailable) {
    // The listener may only repeat the proposal or say "na"; what it said instead is passed along
    // with the error.
    co_return fail(ErrorKind::kProtocol, errors::kUnexpectedAnswer, *answer);
  }
  co_return false;
}

}  // namespace

std::vector<std::uint8_t> outbound_opening(std::string_view protocol,
                                           std::span<const std::uint8_t> then) {
  std::vector<std::uint8_t> opening;
  // Reserves for the upper bounds, so the appends below do not reallocate.
  opening.reserve(encoded_size_bound(kProtocolHeader) + encoded_size_bound(protocol) + then.size());
  append_message(opening, kProtocolHeader);
  append_message(opening, protocol);
  opening.insert(opening.end(), then.begin(), then.end());
  return opening;
}

Awaitable<Result<void>> read_answer(ByteStream& stream, std::string_view protocol) {
  // The listener's header precedes its answer on the stream, so it has to be consumed first.
  if (auto header = co_await expect_header(stream); !header) {
    co_return std::unexpected(header.error());
  }
  auto answer = co_await accepted(stream, protocol);
  if (!answer) {
    co_return std::unexpected(answer.error());
  }
  if (!*answer) {
    co_return fail(ErrorKind::kUnsupported, errors::kRefused);
  }
  co_return Result<void>{};
}

Awaitable<Result<std::string>> select_outbound(ByteStream& stream,
                                               std::span<const std::string> protocols) {
  // The header and the first proposal go out together; the listener's header comes back first.
  if (auto sent = co_await stream.write_all(outbound_opening(protocols.front())); !sent) {
    co_return std::unexpected(sent.error());
  }
  if (auto header = co_await expect_header(stream); !header) {
    co_return std::unexpected(header.error());
  }
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    // The first proposal already went out with the header; sending it again would leave an extra
    // answer on the stream.
    if (i > 0) {
      if (auto sent = co_await send(stream, protocols[i]); !sent) {
        co_return std::unexpected(sent.error());
      }
    }
    // One answer is read before the next proposal is sent, so an answer belongs to protocols[i].
    auto answer = co_await accepted(stream, protocols[i]);
    if (!answer) {
      co_return std::unexpected(answer.error());
    }
    if (*answer) {
      co_return protocols[i];
    }
  }
  co_return fail(ErrorKind::kUnsupported, errors::kRefused);
}

Awaitable<Result<std::string>> select_inbound(ByteStream& stream,
                                              std::span<const std::string> supported) {
  // The listener waits for the dialer's header before sending its own. This cannot stall the two
  // sides, because the dialer writes first without waiting.
  if (auto header = co_await expect_header(stream); !header) {
    co_return std::unexpected(header.error());
  }
  if (auto sent = co_await send(stream, kProtocolHeader); !sent) {
    co_return std::unexpected(sent.error());
  }
  // A dialer refused 64 times has received 64 "na" answers; a 65th proposal is not read.
  for (int attempt = 0; attempt < kMaxProposals; ++attempt) {
    auto proposal = co_await receive(stream);
    if (!proposal) {
      co_return std::unexpected(proposal.error());
    }
    // Ids must match as whole strings; a different version of the same protocol is a different id.
    if (std::find(supported.begin(), supported.end(), *proposal) != supported.end()) {
      if (auto sent = co_await send(stream, *proposal); !sent) {
        co_return std::unexpected(sent.error());
      }
      co_return std::move(*proposal);
    }
    if (auto sent = co_await send(stream, kNotAvailable); !sent) {
      co_return std::unexpected(sent.error());
    }
  }
  co_return fail(ErrorKind::kProtocol, errors::kTooManyAttempts);
}

}  // namespace p2p::multistream
