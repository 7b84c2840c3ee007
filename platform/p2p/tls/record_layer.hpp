// The TLS 1.3 record layer of an established session, free of I/O. OpenSSL runs the handshake;
// once it has finished, the session protects its records here, from the traffic secrets the
// handshake agreed on, so that each direction encrypts and decrypts straight between the
// caller's memory and the ciphertext buffers (OpenSSL's own record layer copies the plaintext
// into a record buffer and the record out again, both ways) and so that the two directions
// share no state: one thread may write while another reads. On the node's own loads (gossip
// bursts, requests and replies) OpenSSL's own records take 1.25 to 2 times as long
// (p2p_tls_bench runs both side by side): that is what keeping security code of our own buys.
//
// What flows after a libp2p handshake is application data, the closing alert and, from some
// peers, post-handshake messages: session tickets (dropped: this end never resumes) and key
// updates (the reading keys move on; one the peer asks to be answered is answered before this
// end's next record).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/crypto/openssl_handles.hpp"
#include "platform/p2p/error.hpp"

namespace p2p::tls {

// The TLS 1.3 cipher suites OpenSSL offers and accepts by default.
enum class CipherSuite { kAes128GcmSha256, kAes256GcmSha384, kChacha20Poly1305Sha256 };

// A traffic secret: a hash's length of bytes, wiped when dropped.
class TrafficSecret {
 public:
  TrafficSecret() = default;
  explicit TrafficSecret(std::span<const std::uint8_t> bytes);
  TrafficSecret(TrafficSecret&& other) noexcept;
  TrafficSecret& operator=(TrafficSecret&& other) noexcept;
  TrafficSecret(const TrafficSecret&) = delete;
  TrafficSecret& operator=(const TrafficSecret&) = delete;
  ~TrafficSecret();

  std::span<const std::uint8_t> bytes() const { return std::span(bytes_).first(size_); }
  bool empty() const { return size_ == 0; }

 private:
  std::array<std::uint8_t, 64> bytes_{};
  std::size_t size_ = 0;
};

// One direction's protection: the AEAD keyed from a traffic secret, its IV and the number of
// the next record.
class TrafficKeys {
 public:
  enum class Use { kSeal, kOpen };

  // Fails with kIo / errors::kOpenSsl when OpenSSL refuses the cipher or the key, or the secret
  // is not the suite's hash length.
  static Result<TrafficKeys> derive(CipherSuite suite, TrafficSecret secret, Use use);

  // The keys of the next generation (a key update): the secret, key and IV move on, and records
  // are numbered from 0 again.
  Result<void> update();

  // One record of `content_type` with `content` appended to `out`: header, ciphertext of the
  // content and its type, tag. REQUIRES: keys made for sealing, and a body (the content and 17
  // bytes) that its 16-bit length can count; a peer accepts at most 16 KiB of content.
  Result<void> seal(std::uint8_t content_type, std::span<const std::uint8_t> content,
                    std::vector<std::uint8_t>& out);
  // Decrypts the body of one record (behind its 5-byte `header`) into `first` and, what does
  // not fit there, `second`; false when the record does not authenticate (what was decrypted
  // is then to be ignored). REQUIRES: body.size() >= kTagSize,
  // first.size() + second.size() == body.size() - kTagSize, and keys made for opening.
  bool open(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body,
            std::span<std::uint8_t> first, std::span<std::uint8_t> second);

  static constexpr std::size_t kTagSize = 16;

 private:
  TrafficKeys(CipherSuite suite, TrafficSecret secret, Use use)
      : suite_(suite), secret_(std::move(secret)), use_(use) {}
  // Keys the cipher and sets the IV from secret_.
  Result<void> key_from_secret();
  // The nonce of the next record, which it then uses up.
  std::array<std::uint8_t, 12> next_nonce();

  CipherSuite suite_;
  TrafficSecret secret_;
  Use use_;
  crypto::CipherContextPtr context_;
  std::array<std::uint8_t, 12> iv_{};
  std::uint64_t sequence_ = 0;
};

// The writing direction.
class RecordWriter {
 public:
  explicit RecordWriter(TrafficKeys keys) : keys_(std::move(keys)) {}

  // Appends `plaintext` to `out` as application data, in records of at most 16 KiB of it.
  Result<void> write(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out);
  // Appends a key update that asks nothing of the peer, then moves this direction's keys on.
  Result<void> write_key_update(std::vector<std::uint8_t>& out);
  // Appends the closing alert.
  Result<void> write_close_notify(std::vector<std::uint8_t>& out);

 private:
  TrafficKeys keys_;
};

// The reading direction.
class RecordReader {
 public:
  explicit RecordReader(TrafficKeys keys) : keys_(std::move(keys)) {}

  struct Progress {
    std::size_t consumed = 0;           // ciphertext bytes taken, whole records only
    std::size_t delivered = 0;          // plaintext bytes written to the buffer
    bool peer_closed = false;           // the closing alert arrived; nothing more will be delivered
    bool key_update_requested = false;  // the peer asks for a key update of this end's writer
  };

  // Opens the whole records at the front of `ciphertext` and delivers their application data
  // into `buffer` until it is full: a record's plaintext is decrypted straight into the buffer,
  // and what of it does not fit is kept for the next call. Fails with kProtocol /
  // errors::kSessionFailed and what was wrong: a record that does not authenticate, one longer
  // than TLS allows, a fatal alert, or a handshake message other than a ticket or a key update.
  Result<Progress> read(std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> buffer);

 private:
  // Acts on a record that is not application data.
  Result<void> control(std::uint8_t content_type, std::span<const std::uint8_t> content,
                       Progress& progress);
  Result<void> handshake_messages(Progress& progress);

  TrafficKeys keys_;
  // Application data of the last record that did not fit the caller's buffer: kept[kept_from..).
  std::vector<std::uint8_t> kept_;
  std::size_t kept_from_ = 0;
  // Post-handshake messages may span records: their bytes until a whole message is in.
  std::vector<std::uint8_t> handshake_;
  bool peer_closed_ = false;
};

}  // namespace p2p::tls
