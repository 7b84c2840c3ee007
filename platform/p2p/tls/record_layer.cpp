/*
 * Protects and opens TLS 1.3 records in memory once the handshake is over. A traffic secret is
 * expanded into a key and an IV, and the nonce of a record comes from that IV and a running record
 * number, so both ends must process the same records in the same order. The writer cuts plaintext
 * into records and appends them to the caller's output. The reader decrypts into the caller's
 * buffer, keeps what overflows for the next call, and sends alerts and handshake messages to its
 * control path. A key update replaces the secret, key and IV of one direction only.
 */
#include "platform/p2p/tls/record_layer.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/crypto/wipe.hpp"
#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {
namespace {

constexpr std::uint8_t kChangeCipherSpec = 20;
constexpr std::uint8_t kAlert = 21;
constexpr std::uint8_t kHandshake = 22;
constexpr std::uint8_t kApplicationData = 23;

constexpr std::uint8_t kNewSessionTicket = 4;
constexpr std::uint8_t kKeyUpdate = 24;
constexpr std::uint8_t kUpdateNotRequested = 0;
constexpr std::uint8_t kUpdateRequested = 1;

constexpr std::uint8_t kCloseNotify = 0;
constexpr std::uint8_t kUserCanceled = 90;
constexpr std::uint8_t kWarning = 1;

constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kMaxContent = 16 * 1024;
// What a record's body may hold beyond its content: the content type, padding and the tag.
constexpr std::size_t kMaxBody = kMaxContent + 256;
// A post-handshake message longer than this is refused rather than gathered.
constexpr std::size_t kMaxHandshakeMessage = 64 * 1024;

struct SuiteParameters {
  const EVP_MD* (*hash)();
  const EVP_CIPHER* (*cipher)();
  std::size_t key_size;
};

SuiteParameters parameters(CipherSuite suite) {
  switch (suite) {
    case CipherSuite::kAes128GcmSha256:
      return {&EVP_sha256, &EVP_aes_128_gcm, 16};
    case CipherSuite::kAes256GcmSha384:
      return {&EVP_sha384, &EVP_aes_256_gcm, 32};
    case CipherSuite::kChacha20Poly1305Sha256:
      break;
  }
  return {&EVP_sha256, &EVP_chacha20_poly1305, 32};
}

std::unexpected<Error> openssl_refused(std::string_view step) {
  return fail(ErrorKind::kIo, errors::kOpenSsl, step);
}

std::unexpected<Error> broken(std::string_view what) {
  return fail(ErrorKind::kProtocol, errors::kSessionFailed, what);
}

// HKDF-Expand-Label of TLS 1.3 with an empty context, for outputs of at most one hash length,
// which is one HMAC block of HKDF-Expand.
bool expand_label(const EVP_MD* hash, std::span<const std::uint8_t> secret, std::string_view label,
                  std::span<std::uint8_t> out) {
  // The HMAC input is the output length, the prefixed label with its length, an empty context and
  // the counter. For "key" and 16 bytes that is 00 10, 09, "tls13 key", 00, 01: 14 bytes in all.
  constexpr std::string_view kPrefix = "tls13 ";
  std::array<std::uint8_t, 2 + 1 + 255 + 1 + 1> info{};
  std::size_t size = 0;
  info[size++] = static_cast<std::uint8_t>(out.size() >> 8);
  info[size++] = static_cast<std::uint8_t>(out.size());
  info[size++] = static_cast<std::uint8_t>(kPrefix.size() + label.size());
  for (const char c : kPrefix) {
    info[size++] = static_cast<std::uint8_t>(c);
  }
  for (const char c : label) {
    info[size++] = static_cast<std::uint8_t>(c);
  }
  info[size++] = 0;  // the context's length
  info[size++] = 1;  // HKDF-Expand's block counter
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> block{};
  unsigned int block_size = 0;
  // One HMAC block must cover the whole output, so a longer request fails and leaves the output
  // untouched. Keys of up to 32 bytes, the 12-byte IV and a secret of the hash's own length all
  // fit.
  const bool made = HMAC(hash, secret.data(), static_cast<int>(secret.size()), info.data(), size,
                         block.data(), &block_size) != nullptr &&
                    out.size() <= block_size;
  if (made) {
    std::memcpy(out.data(), block.data(), out.size());
  }
  crypto::wipe(block);
  return made;
}

// The record header, which is also the AEAD's additional data.
std::array<std::uint8_t, kHeaderSize> header_for(std::size_t body_size) {
  // The body size is big-endian and counts the content type and tag. A full 16384-byte record has
  // a body of 16401 bytes, so its header is 17 03 03 40 11.
  return {kApplicationData, 0x03, 0x03, static_cast<std::uint8_t>(body_size >> 8),
          static_cast<std::uint8_t>(body_size)};
}

}  // namespace

// Input beyond 64 bytes is cut off without an error here. TrafficKeys::derive still refuses such a
// secret, because 64 matches neither hash length in use, 32 or 48.
TrafficSecret::TrafficSecret(std::span<const std::uint8_t> bytes)
    : size_(std::min(bytes.size(), bytes_.size())) {
  std::memcpy(bytes_.data(), bytes.data(), size_);
}

TrafficSecret::TrafficSecret(TrafficSecret&& other) noexcept {
  *this = std::move(other);
}

TrafficSecret& TrafficSecret::operator=(TrafficSecret&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    size_ = other.size_;
    // Moving an array only copies it, so the source is wiped by hand to leave a single copy of the
    // secret. Its size becomes 0, which makes it report empty.
    crypto::wipe(other.bytes_);
    other.size_ = 0;
  }
  return *this;
}

TrafficSecret::~TrafficSecret() {
  crypto::wipe(bytes_);
}

Result<TrafficKeys> TrafficKeys::derive(CipherSuite suite, TrafficSecret secret, Use use) {
  // An exact match is required: 32 bytes for the SHA-256 suites and 48 for the SHA-384 one. Later
  // updates take their output length from the stored secret, so the length settled here holds for
  // all generations.
  if (secret.bytes().size() !=
      static_cast<std::size_t>(EVP_MD_get_size(parameters(suite).hash()))) {
    return openssl_refused("the traffic secret is not the suite's hash length");
  }
  TrafficKeys keys(suite, std::move(secret), use);
  keys.context_.reset(EVP_CIPHER_CTX_new());
  if (!keys.context_) {
    return openssl_refused("make the cipher");
  }
  if (auto keyed = keys.key_from_secret(); !keyed) {
    return std::unexpected(keyed.error());
  }
  return keys;
}

Result<void> TrafficKeys::key_from_secret() {
  const SuiteParameters suite = parameters(suite_);
  std::array<std::uint8_t, 32> key{};
  const auto key_bytes = std::span(key).first(suite.key_size);
  // The cipher is set up with its key and direction but no nonce; seal and open supply one per
  // record. That way the key setup is done once per generation instead of once per record.
  const bool keyed = expand_label(suite.hash(), secret_.bytes(), "key", key_bytes) &&
                     expand_label(suite.hash(), secret_.bytes(), "iv", iv_) &&
                     EVP_CipherInit_ex(context_.get(), suite.cipher(), nullptr, key.data(), nullptr,
                                       use_ == Use::kSeal ? 1 : 0) == 1;
  // Wiped before the result is looked at, so the failure path does not leave the key on the stack
  // either.
  crypto::wipe(key);
  // Numbering restarts with each new key and IV. The peer does the same, and a count carried over
  // would produce nonces it does not expect.
  sequence_ = 0;
  if (!keyed) {
    return openssl_refused("key the record cipher");
  }
  return {};
}

Result<void> TrafficKeys::update() {
  const SuiteParameters suite = parameters(suite_);
  std::array<std::uint8_t, 64> next{};
  const auto next_bytes = std::span(next).first(secret_.bytes().size());
  if (!expand_label(suite.hash(), secret_.bytes(), "traffic upd", next_bytes)) {
    return openssl_refused("derive the next traffic secret");
  }
  // The next secret has to be stored before key_from_secret runs, since that derives the key and
  // IV from secret_. The assignment also overwrites the old secret.
  secret_ = TrafficSecret(next_bytes);
  crypto::wipe(next);
  return key_from_secret();
}

std::array<std::uint8_t, 12> TrafficKeys::next_nonce() {
  // The record number is XORed big-endian into the last 8 bytes of the IV; the first 4 stay as
  // they are. For record 258 (0x0102), byte 11 is XORed with 2 and byte 10 with 1.
  std::array<std::uint8_t, 12> nonce = iv_;
  for (std::size_t i = 0; i < 8; ++i) {
    nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
  }
  // Counted up for every record tried, even if sealing or opening it then fails, so a nonce is not
  // handed out twice under one key.
  ++sequence_;
  return nonce;
}

Result<void> TrafficKeys::seal(std::uint8_t content_type, std::span<const std::uint8_t> content,
                               std::vector<std::uint8_t>& out) {
  const std::size_t body_size = content.size() + 1 + kTagSize;
  const auto header = header_for(body_size);
  const std::size_t start = out.size();
  // The record is built in place behind what is already queued. Growing the vector may move its
  // storage, so pointers into it are taken only afterwards, and the content must not lie inside
  // it.
  out.resize(start + kHeaderSize + body_size);
  std::memcpy(out.data() + start, header.data(), header.size());
  std::uint8_t* ciphertext = out.data() + start + kHeaderSize;
  const auto nonce = next_nonce();
  int length = 0;
  // The order is fixed by the AEAD interface: nonce, header as additional data, content, then the
  // content type as one more encrypted byte, and the tag last. A null output marks additional
  // data, and -1 keeps the direction chosen when the cipher was keyed.
  const bool sealed =
      EVP_CipherInit_ex(context_.get(), nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
      EVP_CipherUpdate(context_.get(), nullptr, &length, header.data(), kHeaderSize) == 1 &&
      (content.empty() || EVP_CipherUpdate(context_.get(), ciphertext, &length, content.data(),
                                           static_cast<int>(content.size())) == 1) &&
      EVP_CipherUpdate(context_.get(), ciphertext + content.size(), &length, &content_type, 1) ==
          1 &&
      EVP_CipherFinal_ex(context_.get(), ciphertext + content.size() + 1, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                          ciphertext + content.size() + 1) == 1;
  if (!sealed) {
    // Cuts off the half-made record and leaves earlier ones in place.
    out.resize(start);
    return openssl_refused("seal a record");
  }
  return {};
}

bool TrafficKeys::open(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body,
                       std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
  const auto nonce = next_nonce();
  const auto tag = body.last(kTagSize);
  int length = 0;
  // Decryption writes plaintext before anything is authenticated; only the final call compares the
  // tag, so the outputs mean nothing until this returns true. The split between the two outputs
  // may fall at any byte, because the cipher continues across calls.
  return EVP_CipherInit_ex(context_.get(), nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
         EVP_CipherUpdate(context_.get(), nullptr, &length, header.data(),
                          static_cast<int>(header.size())) == 1 &&
         (first.empty() || EVP_CipherUpdate(context_.get(), first.data(), &length, body.data(),
                                            static_cast<int>(first.size())) == 1) &&
         (second.empty() ||
          EVP_CipherUpdate(context_.get(), second.data(), &length, body.data() + first.size(),
                           static_cast<int>(second.size())) == 1) &&
         EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                             const_cast<std::uint8_t*>(tag.data())) == 1 &&
         EVP_CipherFinal_ex(context_.get(), nullptr, &length) == 1;
}

Result<void> RecordWriter::write(std::span<const std::uint8_t> plaintext,
                                 std::vector<std::uint8_t>& out) {
  // Rounds up: 40000 bytes take 3 records, of 16384, 16384 and 7232 bytes, and add 3 * 22 bytes of
  // overhead. Empty plaintext gives no record at all.
  const std::size_t records = (plaintext.size() + kMaxContent - 1) / kMaxContent;
  // Room for every record at once rather than a copy of what is queued at each doubling.
  const std::size_t needed =
      out.size() + plaintext.size() + records * (kHeaderSize + 1 + TrafficKeys::kTagSize);
  if (needed > out.capacity()) {
    // Reserving exactly what is needed would reallocate on each of many small writes, so capacity
    // at least doubles.
    out.reserve(std::max(needed, 2 * out.capacity()));
  }
  for (std::size_t offset = 0; offset < plaintext.size(); offset += kMaxContent) {
    const auto record = plaintext.subspan(offset, std::min(kMaxContent, plaintext.size() - offset));
    if (auto sealed = keys_.seal(kApplicationData, record, out); !sealed) {
      return sealed;
    }
  }
  return {};
}

Result<void> RecordWriter::write_key_update(std::vector<std::uint8_t>& out) {
  const std::array<std::uint8_t, 5> message{kKeyUpdate, 0, 0, 1, kUpdateNotRequested};
  // The announcement must be sealed under the old keys, since the peer switches only after reading
  // it. Moving on first would make it unreadable.
  if (auto sealed = keys_.seal(kHandshake, message, out); !sealed) {
    return sealed;
  }
  return keys_.update();
}

Result<void> RecordWriter::write_close_notify(std::vector<std::uint8_t>& out) {
  const std::array<std::uint8_t, 2> alert{kWarning, kCloseNotify};
  return keys_.seal(kAlert, alert, out);
}

Result<RecordReader::Progress> RecordReader::read(std::span<const std::uint8_t> ciphertext,
                                                  std::span<std::uint8_t> buffer) {
  Progress progress;
  const auto deliver_kept = [&] {
    const std::size_t count =
        std::min(kept_.size() - kept_from_, buffer.size() - progress.delivered);
    if (count == 0) {
      return;
    }
    std::memcpy(buffer.data() + progress.delivered, kept_.data() + kept_from_, count);
    progress.delivered += count;
    kept_from_ += count;
    if (kept_from_ == kept_.size()) {
      kept_.clear();
      kept_from_ = 0;
    }
  };
  // Leftovers come first to keep the stream in order. The loop below then runs only if they are
  // used up, as opening another record would overwrite kept_.
  deliver_kept();
  while (!peer_closed_ && kept_.empty() && progress.delivered < buffer.size()) {
    const auto rest = ciphertext.subspan(progress.consumed);
    if (rest.size() < kHeaderSize) {
      break;
    }
    const std::size_t body_size = (std::size_t{rest[3]} << 8) | rest[4];
    if (rest[0] != kApplicationData) {
      return broken("a record of type " + std::to_string(rest[0]) + " after the handshake");
    }
    if (body_size > kMaxBody || body_size < 1 + TrafficKeys::kTagSize) {
      return broken("a record body of " + std::to_string(body_size) + " bytes");
    }
    // An incomplete record is left unconsumed; the caller has to offer it again from its first
    // byte once more has arrived.
    if (rest.size() < kHeaderSize + body_size) {
      break;
    }
    // The plaintext goes straight into the buffer, and what does not fit into kept_: the end
    // of a record is its content type and padding, so only the data that overflows stays there.
    const std::size_t inner = body_size - TrafficKeys::kTagSize;
    // With room for 100 bytes and a record of 150 content bytes, inner is 151 with the type: 100
    // go into the buffer and 51 into kept_. Afterwards delivered grows by 100 and kept_ shrinks to
    // the 50 data bytes.
    const std::size_t direct = std::min(inner, buffer.size() - progress.delivered);
    const auto into = buffer.subspan(progress.delivered, direct);
    kept_.resize(inner - direct);
    if (!keys_.open(rest.first(kHeaderSize), rest.subspan(kHeaderSize, body_size), into, kept_)) {
      kept_.clear();
      return broken("a record that does not authenticate");
    }
    progress.consumed += kHeaderSize + body_size;
    // Reads the decrypted record as one sequence, wherever the split between buffer and kept_
    // fell.
    const auto byte_at = [&](std::size_t i) { return i < direct ? into[i] : kept_[i - direct]; };
    std::size_t end = inner;
    // Padding is zeros after the content type, so the last non-zero byte is the type. Zeros that
    // belong to the data lie before it and survive.
    while (end > 0 && byte_at(end - 1) == 0) {
      --end;
    }
    if (end == 0) {
      kept_.clear();
      return broken("a record without a content type");
    }
    const std::uint8_t content_type = byte_at(end - 1);
    const std::size_t content_size = end - 1;
    // Needed besides the body check, which leaves room for padding: a 16640-byte body without
    // padding would hold 16623 bytes of content.
    if (content_size > kMaxContent) {
      kept_.clear();
      return broken("a record of more than 16 KiB");
    }
    if (content_type == kApplicationData) {
      progress.delivered += std::min(content_size, direct);
      kept_.resize(content_size > direct ? content_size - direct : 0);
      continue;
    }
    // Control content is copied out because it may straddle both places. As delivered is not
    // advanced, later data overwrites its traces in the caller's buffer.
    std::vector<std::uint8_t> content(content_size);
    for (std::size_t i = 0; i < content_size; ++i) {
      content[i] = byte_at(i);
    }
    kept_.clear();
    if (auto handled = control(content_type, content, progress); !handled) {
      return std::unexpected(handled.error());
    }
  }
  progress.peer_closed = peer_closed_ && kept_.empty();
  return progress;
}

Result<void> RecordReader::control(std::uint8_t content_type, std::span<const std::uint8_t> content,
                                   Progress& progress) {
  if (content_type == kAlert) {
    if (content.size() != 2) {
      return broken("a malformed alert");
    }
    // The alert level in content[0] is not consulted; the description alone decides. Everything
    // except these two descriptions ends the session with an error.
    if (content[1] == kCloseNotify) {
      peer_closed_ = true;
      return {};
    }
    if (content[1] == kUserCanceled) {
      return {};
    }
    return broken("the peer sent alert " + std::to_string(content[1]));
  }
  if (content_type == kHandshake && !content.empty()) {
    handshake_.insert(handshake_.end(), content.begin(), content.end());
    return handshake_messages(progress);
  }
  return broken(content_type == kChangeCipherSpec
                    ? std::string("a change_cipher_spec after the handshake")
                    : "a record of content type " + std::to_string(content_type));
}

Result<void> RecordReader::handshake_messages(Progress& progress) {
  std::size_t at = 0;
  while (handshake_.size() - at >= 4) {
    const std::uint8_t type = handshake_[at];
    const std::size_t size = (std::size_t{handshake_[at + 1]} << 16) |
                             (std::size_t{handshake_[at + 2]} << 8) | handshake_[at + 3];
    if (size > kMaxHandshakeMessage) {
      return broken("a handshake message of " + std::to_string(size) + " bytes");
    }
    // The message is still incomplete, so its bytes wait in handshake_ for the next handshake
    // record. The subtraction cannot wrap, because the loop condition guarantees the 4-byte
    // header.
    if (handshake_.size() - at - 4 < size) {
      break;
    }
    const auto body = std::span(handshake_).subspan(at + 4, size);
    at += 4 + size;
    if (type == kNewSessionTicket) {
      continue;  // this end never resumes a session
    }
    if (type != kKeyUpdate) {
      return broken("handshake message " + std::to_string(type) + " after the handshake");
    }
    if (body.size() != 1 || body[0] > kUpdateRequested) {
      return broken("a malformed key update");
    }
    // The peer's keys change after this record, so nothing may follow the update in it.
    if (at != handshake_.size()) {
      return broken("a key update that does not end its record");
    }
    // Or-ed in, so a later update in the same call that asks for nothing does not erase an earlier
    // request.
    progress.key_update_requested |= body[0] == kUpdateRequested;
    // Has to happen before read opens another record, as the peer seals its next one with the new
    // keys.
    if (auto updated = keys_.update(); !updated) {
      return updated;
    }
  }
  // Drops only the messages handled above; the start of an unfinished one moves to the front.
  handshake_.erase(handshake_.begin(), handshake_.begin() + static_cast<std::ptrdiff_t>(at));
  return {};
}

}  // namespace p2p::tls
