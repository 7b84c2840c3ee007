/*
 * Turns RPC values into protobuf bytes and back, and cuts a byte stream into length-prefixed
 * frames. Encoding runs the write_* templates first with a Counter, to learn sizes, and then with
 * a Writer, to emit bytes, so both passes follow the same field logic. Decoding goes the other
 * way: each_field drives a Reader over one message level and hands the fields to a callback, which
 * descends into nested contents; the first error ends the whole decode. FrameReader takes the
 * frames frame_rpc makes and keeps partial ones between pushes.
 */
#include "platform/p2p/gossipsub/protocol.hpp"

#include <algorithm>
#include <utility>

namespace p2p::gossipsub {
namespace {

// The low three bits of a field's key. Values not listed here, such as the group markers 3 and 4,
// are rejected by Reader.
enum WireType : std::uint8_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

std::unexpected<Error> malformed(std::string_view text) {
  return std::unexpected(Error{ErrorKind::kMalformed, std::string(text)});
}

// Must agree with put_varint byte for byte, since length prefixes and reservations rely on it.
// Each byte carries seven bits: 127 takes one byte, 128 takes two.
std::size_t varint_size(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Low seven bits go first, with the top bit set on all but the last byte: 300 becomes 0xAC 0x02.
// The cast drops the bits above the lowest eight.
void put_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Reads a varint at `pos`; std::nullopt means the input ended inside it.
std::expected<std::optional<std::uint64_t>, Error> read_varint(std::span<const std::uint8_t> in,
                                                               std::size_t& pos) {
  // `pos` moves even when the input ends early, so a caller that wants to retry with more input
  // has to start again from its own saved position.
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (pos >= in.size()) {
      return std::nullopt;
    }
    const std::uint8_t byte = in[pos++];
    // Nine bytes fill bits 0 to 62, so the tenth has room for bit 63 alone. Anything above 1 would
    // overflow the value or, with the top bit set, ask for an eleventh byte.
    if (shift == 63 && byte > 1) {
      return malformed(errors::kOverlongVarint);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return malformed(errors::kOverlongVarint);
}

// The wire type sits in the three bits the shift leaves free, so it cannot change the size. Fields
// 1 to 15 have a one-byte tag.
std::size_t tag_size(std::uint32_t field) {
  return varint_size(std::uint64_t{field} << 3);
}

// Counts the bytes the fields given to it take, without writing them.
class Counter {
 public:
  void bytes(std::uint32_t field, std::span<const std::uint8_t> value) {
    size_ += tag_size(field) + varint_size(value.size()) + value.size();
  }
  void text(std::uint32_t field, std::string_view value) {
    size_ += tag_size(field) + varint_size(value.size()) + value.size();
  }
  void varint(std::uint32_t field, std::uint64_t value) {
    size_ += tag_size(field) + varint_size(value);
  }
  // A length-delimited field whose contents `body` writes.
  template <typename Body>
  void nested(std::uint32_t field, const Body& body) {
    // The contents are counted separately because the size of the length prefix depends on them:
    // 127 bytes of contents need one length byte, 128 need two.
    Counter inner;
    body(inner);
    size_ += tag_size(field) + varint_size(inner.size_) + inner.size_;
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Appends protobuf fields to `out` as the reference encoder does: in the order given (the
// callers give field-number order) and each length in its shortest varint.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void bytes(std::uint32_t field, std::span<const std::uint8_t> value) {
    tag(field, kLengthDelimited);
    put_varint(out_, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
  }
  void text(std::uint32_t field, std::string_view value) {
    bytes(field, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
  }
  void varint(std::uint32_t field, std::uint64_t value) {
    tag(field, kVarint);
    put_varint(out_, value);
  }
  // The length has to precede the contents, so `body` runs twice, on a Counter and then on this
  // Writer. It must therefore accept both types and produce the same fields each time; if the runs
  // differed, the prefix would not match the bytes after it. Each nesting level counts its inner
  // levels again.
  template <typename Body>
  void nested(std::uint32_t field, const Body& body) {
    Counter inner;
    body(inner);
    tag(field, kLengthDelimited);
    put_varint(out_, inner.size());
    body(*this);
  }

 private:
  void tag(std::uint32_t field, WireType type) {
    put_varint(out_, (std::uint64_t{field} << 3) | std::uint64_t{type});
  }
  Bytes& out_;
};

// One decoded field; `type` tells which of the last two members is meaningful. `contents` is a
// view into the input, so whatever outlives the input has to be copied out.
struct Field {
  std::uint32_t number = 0;
  WireType type = kVarint;
  std::uint64_t value = 0;                 // kVarint
  std::span<const std::uint8_t> contents;  // kLengthDelimited
};

// Walks the fields of one protobuf message, skipping the fixed-width kinds no gossip field uses.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  // The next field, std::nullopt at the end of the message.
  std::expected<std::optional<Field>, Error> next() {
    // Loops because a skipped fixed-width field yields nothing to return, and the next key has to
    // be read at once.
    while (pos_ < in_.size()) {
      auto key = read_varint(in_, pos_);
      if (!key) {
        return std::unexpected(key.error());
      }
      // A message's bytes are complete by the time they get here, so running out inside a varint
      // is an error and not a reason to wait, as it is in FrameReader.
      if (!*key) {
        return malformed(errors::kTruncatedVarint);
      }
      const std::uint64_t number = **key >> 3;
      // Protobuf field numbers start at 1 and have at most 29 bits; the bound also makes the
      // narrowing cast below lossless.
      if (number == 0 || number > 0x1fffffff) {
        return malformed(errors::kBadFieldNumber);
      }
      Field field;
      field.number = static_cast<std::uint32_t>(number);
      switch (**key & 7) {
        case kVarint: {
          auto value = read_varint(in_, pos_);
          if (!value) {
            return std::unexpected(value.error());
          }
          if (!*value) {
            return malformed(errors::kTruncatedVarint);
          }
          field.type = kVarint;
          field.value = **value;
          return field;
        }
        case kLengthDelimited: {
          auto length = read_varint(in_, pos_);
          if (!length) {
            return std::unexpected(length.error());
          }
          if (!*length) {
            return malformed(errors::kTruncatedVarint);
          }
          // Compared with what is left instead of adding the length to pos_, which could wrap
          // around for a huge length. Passing the check also means the length fits std::size_t.
          if (**length > in_.size() - pos_) {
            return malformed(errors::kTruncatedField);
          }
          field.type = kLengthDelimited;
          field.contents = in_.subspan(pos_, static_cast<std::size_t>(**length));
          pos_ += field.contents.size();
          return field;
        }
        case kFixed64:
        case kFixed32: {
          // Only the size matters here: the value is stepped over, but the bytes must still be
          // present.
          const std::size_t width = (**key & 7) == kFixed64 ? 8 : 4;
          if (width > in_.size() - pos_) {
            return malformed(errors::kTruncatedField);
          }
          pos_ += width;
          continue;
        }
        default:
          return malformed(errors::kBadWireType);
      }
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

Bytes to_bytes(std::span<const std::uint8_t> contents) {
  return {contents.begin(), contents.end()};
}

std::string to_text(std::span<const std::uint8_t> contents) {
  return {contents.begin(), contents.end()};
}

// Runs `on_field` for every field of `in`; a field of a known number with the wrong wire type
// is an error, unknown numbers are skipped by the callee returning true.
template <typename OnField>
std::expected<void, Error> each_field(std::span<const std::uint8_t> in, OnField&& on_field) {
  // On failure the objects filled by `on_field` may be half complete; the decoders below return
  // the error in their place.
  Reader reader(in);
  while (true) {
    auto field = reader.next();
    if (!field) {
      return std::unexpected(field.error());
    }
    if (!*field) {
      return {};
    }
    auto handled = on_field(**field);
    if (!handled) {
      return std::unexpected(handled.error());
    }
  }
}

// Applied only to field numbers the caller knows, so an unknown field may have whichever wire type
// Reader accepts.
std::expected<void, Error> expect(const Field& field, WireType type) {
  if (field.type != type) {
    return malformed(errors::kWrongWireType);
  }
  return {};
}

// A field that occurs twice overwrites its earlier value, so the last one wins, and a missing one
// leaves the default of SubOpts.
std::expected<SubOpts, Error> decode_subopts(std::span<const std::uint8_t> in) {
  SubOpts sub;
  auto done = each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 1) {
      if (auto ok = expect(f, kVarint); !ok) {
        return ok;
      }
      // Any non-zero varint counts as true, not only 1.
      sub.subscribe = f.value != 0;
    } else if (f.number == 2) {
      if (auto ok = expect(f, kLengthDelimited); !ok) {
        return ok;
      }
      sub.topic = to_text(f.contents);
    }
    return {};
  });
  if (!done) {
    return std::unexpected(done.error());
  }
  return sub;
}

std::expected<Message, Error> decode_message(std::span<const std::uint8_t> in) {
  Message message;
  bool has_topic = false;
  auto done = each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    // Filtering unknown numbers first lets one type check serve all six known fields and leaves
    // `default` below to mean field 6.
    if (f.number < 1 || f.number > 6) {
      return {};
    }
    if (auto ok = expect(f, kLengthDelimited); !ok) {
      return ok;
    }
    switch (f.number) {
      case 1:
        message.from = to_bytes(f.contents);
        break;
      case 2:
        message.data = to_bytes(f.contents);
        break;
      case 3:
        message.seqno = to_bytes(f.contents);
        break;
      case 4:
        message.topic = to_text(f.contents);
        has_topic = true;
        break;
      case 5:
        message.signature = to_bytes(f.contents);
        break;
      default:
        message.key = to_bytes(f.contents);
        break;
    }
    return {};
  });
  if (!done) {
    return std::unexpected(done.error());
  }
  // A flag is needed because an empty topic is accepted when it was sent; only a message without
  // the field fails.
  if (!has_topic) {
    return malformed(errors::kMissingTopic);
  }
  return message;
}

// Decodes a control entry made of one optional topic (field 1) and a repeated bytes field.
std::expected<void, Error> decode_topic_and_ids(std::span<const std::uint8_t> in,
                                                std::uint32_t ids_field, std::string* topic,
                                                std::vector<Bytes>& ids) {
  // Callers switch off the part they don't need: a null `topic` disables the first branch, which
  // frees field 1 for ids as IWANT needs, and an `ids_field` of 0 matches nothing, since Reader
  // rejects field number 0.
  return each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 1 && topic != nullptr) {
      if (auto ok = expect(f, kLengthDelimited); !ok) {
        return ok;
      }
      *topic = to_text(f.contents);
    } else if (f.number == ids_field) {
      if (auto ok = expect(f, kLengthDelimited); !ok) {
        return ok;
      }
      ids.push_back(to_bytes(f.contents));
    }
    return {};
  });
}

std::expected<void, Error> decode_peer_info(std::span<const std::uint8_t> in,
                                            std::vector<Bytes>& peers) {
  // Collected first and appended after the loop, so an entry gives at most one peer even if its id
  // is repeated, and none if it has no id.
  std::optional<Bytes> peer_id;
  auto done = each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 1) {
      if (auto ok = expect(f, kLengthDelimited); !ok) {
        return ok;
      }
      peer_id = to_bytes(f.contents);
    }
    return {};
  });
  if (!done) {
    return done;
  }
  if (peer_id) {
    peers.push_back(std::move(*peer_id));
  }
  return {};
}

std::expected<ControlPrune, Error> decode_prune(std::span<const std::uint8_t> in) {
  ControlPrune prune;
  auto done = each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 1 || f.number == 2) {
      if (auto ok = expect(f, kLengthDelimited); !ok) {
        return ok;
      }
      if (f.number == 1) {
        prune.topic = to_text(f.contents);
        return {};
      }
      // Field 2 repeats, one nested entry per peer, and each call appends to the same list in wire
      // order.
      return decode_peer_info(f.contents, prune.peers);
    }
    if (f.number == 3) {
      if (auto ok = expect(f, kVarint); !ok) {
        return ok;
      }
      // Assigning makes the optional present, so a backoff sent as 0 differs from one not sent.
      prune.backoff = f.value;
    }
    return {};
  });
  if (!done) {
    return std::unexpected(done.error());
  }
  return prune;
}

std::expected<ControlMessage, Error> decode_control(std::span<const std::uint8_t> in) {
  ControlMessage control;
  auto done = each_field(in, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number < 1 || f.number > 4) {
      return {};
    }
    // All four control kinds are nested messages, so the wire type is checked once before the
    // switch.
    if (auto ok = expect(f, kLengthDelimited); !ok) {
      return ok;
    }
    switch (f.number) {
      case 1: {
        ControlIHave ihave;
        if (auto ok = decode_topic_and_ids(f.contents, 2, &ihave.topic, ihave.message_ids); !ok) {
          return ok;
        }
        control.ihave.push_back(std::move(ihave));
        return {};
      }
      case 2: {
        ControlIWant iwant;
        if (auto ok = decode_topic_and_ids(f.contents, 1, nullptr, iwant.message_ids); !ok) {
          return ok;
        }
        control.iwant.push_back(std::move(iwant));
        return {};
      }
      case 3: {
        ControlGraft graft;
        std::vector<Bytes> unused;
        // GRAFT carries just a topic; with 0 as the ids field, `unused` stays empty.
        if (auto ok = decode_topic_and_ids(f.contents, 0, &graft.topic, unused); !ok) {
          return ok;
        }
        control.graft.push_back(std::move(graft));
        return {};
      }
      default: {
        auto prune = decode_prune(f.contents);
        if (!prune) {
          return std::unexpected(prune.error());
        }
        control.prune.push_back(std::move(*prune));
        return {};
      }
    }
  });
  if (!done) {
    return std::unexpected(done.error());
  }
  return control;
}

// `Out` is a Counter or a Writer. Fields go out in ascending number, which fixes the bytes that
// signing_payload produces. Without `with_signature` both the signature and the key are left out;
// the topic is written even when empty, as decode_message requires it.
template <typename Out>
void write_message(Out& w, const Message& message, bool with_signature) {
  if (message.from) {
    w.bytes(1, *message.from);
  }
  if (message.data) {
    w.bytes(2, *message.data);
  }
  if (message.seqno) {
    w.bytes(3, *message.seqno);
  }
  w.text(4, message.topic);
  if (with_signature && message.signature) {
    w.bytes(5, *message.signature);
  }
  if (with_signature && message.key) {
    w.bytes(6, *message.key);
  }
}

// The lambdas take `auto&` because nested calls them with a Counter as well as a Writer. Repeated
// ids and peers keep the order of their vectors.
template <typename Out>
void write_control(Out& w, const ControlMessage& control) {
  for (const auto& ihave : control.ihave) {
    w.nested(1, [&](auto& entry) {
      entry.text(1, ihave.topic);
      for (const auto& id : ihave.message_ids) {
        entry.bytes(2, id);
      }
    });
  }
  for (const auto& iwant : control.iwant) {
    w.nested(2, [&](auto& entry) {
      for (const auto& id : iwant.message_ids) {
        entry.bytes(1, id);
      }
    });
  }
  for (const auto& graft : control.graft) {
    w.nested(3, [&](auto& entry) { entry.text(1, graft.topic); });
  }
  for (const auto& prune : control.prune) {
    w.nested(4, [&](auto& entry) {
      entry.text(1, prune.topic);
      for (const auto& peer : prune.peers) {
        entry.nested(2, [&](auto& info) { info.bytes(1, peer); });
      }
      if (prune.backoff) {
        entry.varint(3, *prune.backoff);
      }
    });
  }
}

template <typename Out>
void write_rpc(Out& w, const Rpc& rpc) {
  for (const auto& sub : rpc.subscriptions) {
    w.nested(1, [&](auto& entry) {
      // Written even when false, so an unsubscribe is explicit on the wire.
      entry.varint(1, sub.subscribe ? 1 : 0);
      entry.text(2, sub.topic);
    });
  }
  for (const auto& message : rpc.publish) {
    w.nested(2, [&](auto& entry) { write_message(entry, message, true); });
  }
  // A control message without entries is still written, as a tag and a zero length, so its
  // presence survives decoding.
  if (rpc.control) {
    w.nested(3, [&](auto& entry) { write_control(entry, *rpc.control); });
  }
}

std::size_t body_size(const Rpc& rpc) {
  Counter counter;
  write_rpc(counter, rpc);
  return counter.size();
}

}  // namespace

Bytes encode_rpc(const Rpc& rpc) {
  Bytes out;
  // The counted size is exact, so writing never has to reallocate.
  out.reserve(body_size(rpc));
  Writer w(out);
  write_rpc(w, rpc);
  return out;
}

// Entries are appended in wire order and unknown top-level fields are ignored. A failure at any
// depth returns its error, never a partly filled Rpc.
std::expected<Rpc, Error> decode_rpc(std::span<const std::uint8_t> body) {
  Rpc rpc;
  auto done = each_field(body, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number < 1 || f.number > 3) {
      return {};
    }
    if (auto ok = expect(f, kLengthDelimited); !ok) {
      return ok;
    }
    if (f.number == 1) {
      auto sub = decode_subopts(f.contents);
      if (!sub) {
        return std::unexpected(sub.error());
      }
      rpc.subscriptions.push_back(std::move(*sub));
    } else if (f.number == 2) {
      auto message = decode_message(f.contents);
      if (!message) {
        return std::unexpected(message.error());
      }
      rpc.publish.push_back(std::move(*message));
    } else {
      auto control = decode_control(f.contents);
      if (!control) {
        return std::unexpected(control.error());
      }
      rpc.control = std::move(*control);
    }
    return {};
  });
  if (!done) {
    return std::unexpected(done.error());
  }
  return rpc;
}

// The bytes a signature covers: the fixed prefix, then the message encoded without signature and
// key. Signer and verifier need identical bytes, so a change in field order or in the prefix
// breaks existing signatures.
Bytes signing_payload(const Message& message) {
  Counter counter;
  write_message(counter, message, false);
  Bytes payload(kSignaturePrefix.begin(), kSignaturePrefix.end());
  payload.reserve(payload.size() + counter.size());
  Writer w(payload);
  write_message(w, message, false);
  return payload;
}

// A body of 300 bytes gets a two-byte length in front, so the frame is 302 bytes. The body is
// counted first because its length leads the frame.
Bytes frame_rpc(const Rpc& rpc) {
  const std::size_t body = body_size(rpc);
  Bytes frame;
  frame.reserve(varint_size(body) + body);
  put_varint(frame, body);
  Writer w(frame);
  write_rpc(w, rpc);
  return frame;
}

// Gives the size of frame_rpc's result without building it; the two must change together.
std::size_t framed_size(const Rpc& rpc) {
  const std::size_t body = body_size(rpc);
  return varint_size(body) + body;
}

FrameReader::FrameReader(std::size_t max_frame) : max_frame_(max_frame) {}

// While skipping_ is above 0 the buffer has been fully consumed, so the new bytes continue the
// oversized frame and are dropped first. With 800 bytes left to skip, a push of 300 stores nothing
// and leaves 500.
void FrameReader::push(std::span<const std::uint8_t> bytes) {
  const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skipping_, bytes.size()));
  skipping_ -= dropped;
  bytes = bytes.subspan(dropped);
  // Consumed bytes are removed here, once per push, so that taking several frames in a row doesn't
  // shift the buffer each time.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
  consumed_ = 0;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// One push may complete several frames, so call this until it returns std::nullopt. A malformed
// length consumes nothing, so later calls meet the same bytes and fail again.
std::expected<std::optional<Bytes>, Error> FrameReader::next() {
  for (;;) {
    const std::span<const std::uint8_t> pending = std::span(buffer_).subspan(consumed_);
    std::size_t pos = 0;
    auto length = read_varint(pending, pos);
    if (!length) {
      return std::unexpected(length.error());
    }
    // `pos` is local, so a length cut off halfway is read again from its first byte after the next
    // push.
    if (!*length) {
      return std::nullopt;
    }
    // A frame of exactly max_frame_ bytes passes. A larger one is counted and skipped, not
    // reported as an error: if it announces 1000 bytes and 200 are here, those 200 are consumed
    // and skipping_ becomes 800.
    if (**length > max_frame_) {
      const std::size_t here =
          static_cast<std::size_t>(std::min<std::uint64_t>(**length, pending.size() - pos));
      consumed_ += pos + here;
      skipping_ = **length - here;
      ++skipped_frames_;
      continue;
    }
    const auto size = static_cast<std::size_t>(**length);
    // The length prefix stays unconsumed too, so the frame is parsed from its start once more
    // bytes arrive.
    if (size > pending.size() - pos) {
      return std::nullopt;
    }
    // Copied out because `pending` points into buffer_, which is cleared below or changed by the
    // next push.
    Bytes body(pending.begin() + static_cast<std::ptrdiff_t>(pos),
               pending.begin() + static_cast<std::ptrdiff_t>(pos + size));
    consumed_ += pos + size;
    if (consumed_ == buffer_.size()) {
      buffer_.clear();
      consumed_ = 0;
    }
    return body;
  }
}

}  // namespace p2p::gossipsub
