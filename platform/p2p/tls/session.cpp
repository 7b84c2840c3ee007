#include "platform/p2p/tls/session.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/wipe.hpp"
#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/record_layer.hpp"

namespace p2p::tls {
namespace {

constexpr std::size_t kPlaintextReadChunk = 16 * 1024;
constexpr std::size_t kMaxAlpnName = 255;

int session_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return "unknown";
  }
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown";
}

std::unexpected<Error> internal_error(std::string_view step) {
  return fail(ErrorKind::kIo, errors::kOpenSsl, std::string(step) + " (" + openssl_reason() + ")");
}

Error session_error(std::string_view text) {
  return fail(ErrorKind::kProtocol, text, openssl_reason()).error();
}

Error protocol_error(std::string_view text) {
  return Error{ErrorKind::kProtocol, std::string(text)};
}

// The ALPN list in its wire form (each name after its length byte): the muxers that fit, then
// "libp2p".
std::vector<unsigned char> alpn_list(std::span<const std::string> muxers) {
  std::vector<unsigned char> wire;
  const auto add = [&wire](std::string_view name) {
    wire.push_back(static_cast<unsigned char>(name.size()));
    wire.insert(wire.end(), name.begin(), name.end());
  };
  for (const auto& muxer : muxers) {
    if (!muxer.empty() && muxer.size() <= kMaxAlpnName && muxer != kAlpnProtocol) {
      add(muxer);
    }
  }
  add(kAlpnProtocol);
  return wire;
}

bool listed(std::span<const unsigned char> wire, std::string_view name) {
  for (std::size_t at = 0; at < wire.size(); at += std::size_t{1} + wire[at]) {
    if (std::string_view(reinterpret_cast<const char*>(wire.data() + at + 1), wire[at]) == name) {
      return true;
    }
  }
  return false;
}

std::optional<CipherSuite> suite_of(const SSL* ssl) {
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  switch (cipher != nullptr ? SSL_CIPHER_get_protocol_id(cipher) : 0) {
    case 0x1301:
      return CipherSuite::kAes128GcmSha256;
    case 0x1302:
      return CipherSuite::kAes256GcmSha384;
    case 0x1303:
      return CipherSuite::kChacha20Poly1305Sha256;
    default:
      return std::nullopt;
  }
}

}  // namespace

struct SessionState {
  SslPtr ssl;
  // The session's ciphertext both ways, which its BIO (see buffers_method) reads and writes
  // in place: no copy into OpenSSL's memory BIOs, which clear every byte they grow by. The
  // ciphertext not yet read is input[input_read, input_end); behind it is room to receive into.
  std::vector<std::uint8_t> input;
  std::size_t input_read = 0;
  std::size_t input_end = 0;
  std::vector<std::uint8_t> output;
  std::vector<unsigned char> alpn;  // what this end offers (client) or accepts (server)
  std::shared_ptr<VerifiedCertificates> verified;
  std::optional<PeerId> expected_peer;
  std::optional<PeerId> remote;
  std::optional<std::string> early_muxer;
  std::optional<Error> verify_error;
  // Until the handshake is done, and the reading direction's after it.
  std::optional<Error> failure;
  bool done = false;
  bool peer_closed = false;
  // The application traffic secrets as the handshake derives them, until the record layer
  // takes them.
  TrafficSecret client_secret;
  TrafficSecret server_secret;
  // The record layer once the handshake is done: the reader's and the writer's directions.
  std::optional<RecordReader> reader;
  std::optional<RecordWriter> writer;
  // The crossings between the two directions: the reader failed, so the writer fails too; the
  // peer asked for a key update, which the writer sends before its next record.
  std::atomic<bool> read_failed = false;
  std::atomic<bool> key_update_owed = false;
  bool write_closed = false;  // the writer's: the closing alert is queued

  // Replaces OpenSSL's chain building: the peer's one certificate is judged by the libp2p rules
  // alone, and the reason is kept for the caller rather than folded into an alert code.
  static int verify(X509_STORE_CTX* store, void*) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<SessionState*>(SSL_get_ex_data(ssl, session_index()));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (chain == nullptr || sk_X509_num(chain) != 1 || leaf == nullptr) {
      self->verify_error = Error{ErrorKind::kSecurity, std::string(errors::kChainLength)};
    } else if (auto peer = self->verified->verify(leaf, self->expected_peer); !peer) {
      self->verify_error = peer.error();
    } else {
      self->remote = std::move(*peer);
      return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

  // OpenSSL hands out the secrets it derives as key log lines: "<label> <client random> <secret>"
  // in hex. Only the first application traffic secrets are kept; the line itself is OpenSSL's,
  // which wipes it.
  static void keep_secret(const SSL* ssl, const char* line) {
    auto* self = static_cast<SessionState*>(SSL_get_ex_data(ssl, session_index()));
    const std::string_view text(line);
    const std::string_view label = text.substr(0, text.find(' '));
    TrafficSecret* secret = label == "CLIENT_TRAFFIC_SECRET_0"   ? &self->client_secret
                            : label == "SERVER_TRAFFIC_SECRET_0" ? &self->server_secret
                                                                 : nullptr;
    if (secret == nullptr) {
      return;
    }
    const std::string_view hex = text.substr(text.rfind(' ') + 1);
    std::array<std::uint8_t, 64> bytes{};
    const auto decoded = std::span(bytes).first(std::min(hex.size() / 2, bytes.size()));
    if (crypto::hex_decode_to(hex.substr(0, 2 * decoded.size()), decoded)) {
      *secret = TrafficSecret(decoded);
    }
    crypto::wipe(bytes);
  }

  // The server's choice: its first protocol that the client offered.
  static int select_alpn(SSL* ssl, const unsigned char** out, unsigned char* out_length,
                         const unsigned char* offered, unsigned int offered_length, void*) {
    auto* self = static_cast<SessionState*>(SSL_get_ex_data(ssl, session_index()));
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, out_length, self->alpn.data(),
                              static_cast<unsigned int>(self->alpn.size()), offered,
                              offered_length) != OPENSSL_NPN_NEGOTIATED) {
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }
};

namespace {

// Hands the session's records over from OpenSSL, whose handshake has finished, to the record
// layer, keyed from the traffic secrets the handshake derived.
Result<void> start_record_layer(SessionState& s) {
  const auto suite = suite_of(s.ssl.get());
  if (!suite) {
    return fail(ErrorKind::kProtocol, errors::kHandshakeFailed, "an unknown cipher suite");
  }
  const bool client = SSL_is_server(s.ssl.get()) == 0;
  auto reading = TrafficKeys::derive(*suite, std::move(client ? s.server_secret : s.client_secret),
                                     TrafficKeys::Use::kOpen);
  auto writing = TrafficKeys::derive(*suite, std::move(client ? s.client_secret : s.server_secret),
                                     TrafficKeys::Use::kSeal);
  if (!reading || !writing) {
    return std::unexpected(reading ? writing.error() : reading.error());
  }
  s.reader.emplace(std::move(*reading));
  s.writer.emplace(std::move(*writing));
  return {};
}

SessionState& buffers_of(BIO* bio) {
  return *static_cast<SessionState*>(BIO_get_data(bio));
}

int write_buffers(BIO* bio, const char* data, std::size_t length, std::size_t* written) {
  auto& output = buffers_of(bio).output;
  output.insert(output.end(), data, data + length);
  *written = length;
  return 1;
}

// With nothing put yet, asks for more rather than signalling the end of the stream.
int read_buffers(BIO* bio, char* data, std::size_t length, std::size_t* read) {
  SessionState& state = buffers_of(bio);
  BIO_clear_retry_flags(bio);
  const std::size_t count = std::min(length, state.input_end - state.input_read);
  if (count == 0) {
    BIO_set_retry_read(bio);
    *read = 0;
    return 0;
  }
  std::memcpy(data, state.input.data() + state.input_read, count);
  state.input_read += count;
  *read = count;
  return 1;
}

long control_buffers(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_PENDING: {
      const SessionState& state = buffers_of(bio);
      return static_cast<long>(state.input_end - state.input_read);
    }
    case BIO_CTRL_WPENDING:
      return static_cast<long>(buffers_of(bio).output.size());
    default:
      return 0;
  }
}

const BIO_METHOD* buffers_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tls buffers");
    BIO_meth_set_write_ex(made, &write_buffers);
    BIO_meth_set_read_ex(made, &read_buffers);
    BIO_meth_set_ctrl(made, &control_buffers);
    return made;
  }();
  return method;
}

}  // namespace

Result<TlsContext> TlsContext::create(const Keypair& identity) {
  auto certificate = generate_certificate(identity);
  if (!certificate) {
    return std::unexpected(certificate.error());
  }
  SslContextPtr context(SSL_CTX_new(TLS_method()));
  if (!context) {
    return internal_error("make the context");
  }
  SSL_CTX* ctx = context.get();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_use_certificate(ctx, certificate->certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, certificate->key.get()) != 1 ||
      SSL_CTX_set_num_tickets(ctx, 0) != 1) {
    return internal_error("configure the context");
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &SessionState::verify, nullptr);
  SSL_CTX_set_alpn_select_cb(ctx, &SessionState::select_alpn, nullptr);
  SSL_CTX_set_keylog_callback(ctx, &SessionState::keep_secret);
  return TlsContext(std::move(context));
}

TlsSession::TlsSession(std::unique_ptr<SessionState> state) : state_(std::move(state)) {}
TlsSession::TlsSession(TlsSession&&) noexcept = default;
TlsSession& TlsSession::operator=(TlsSession&&) noexcept = default;
TlsSession::~TlsSession() = default;

Result<TlsSession> TlsSession::start(const TlsContext& context, Role role,
                                     std::optional<PeerId> expected_peer,
                                     std::span<const std::string> muxers) {
  auto state = std::make_unique<SessionState>();
  state->expected_peer = std::move(expected_peer);
  state->alpn = alpn_list(muxers);
  state->verified = context.verified();
  state->ssl.reset(SSL_new(context.native()));
  BIO* buffers = BIO_new(buffers_method());
  if (!state->ssl || buffers == nullptr) {
    BIO_free(buffers);
    return internal_error("make the session");
  }
  BIO_set_data(buffers, state.get());
  BIO_set_init(buffers, 1);
  // One BIO both ways: the session takes the one reference.
  SSL_set_bio(state->ssl.get(), buffers, buffers);
  if (SSL_set_ex_data(state->ssl.get(), session_index(), state.get()) != 1) {
    return internal_error("attach the session");
  }
  if (role == Role::kInitiator) {
    // The ALPN setter alone returns 0 on success.
    if (SSL_set_alpn_protos(state->ssl.get(), state->alpn.data(),
                            static_cast<unsigned int>(state->alpn.size())) != 0) {
      return internal_error("offer ALPN");
    }
    SSL_set_connect_state(state->ssl.get());
  } else {
    SSL_set_accept_state(state->ssl.get());
  }
  return TlsSession(std::move(state));
}

void TlsSession::put_ciphertext(std::span<const std::uint8_t> bytes) {
  std::ranges::copy(bytes, ciphertext_room(bytes.size()).begin());
  commit_ciphertext(bytes.size());
}

std::span<std::uint8_t> TlsSession::ciphertext_room(std::size_t size) {
  SessionState& s = *state_;
  if (s.input_read == s.input_end) {
    s.input_read = s.input_end = 0;
  }
  // The unread rest (mostly part of one record) moves to the front only when the room behind
  // it is short, and the buffer grows only when that is not enough either.
  if (s.input.size() - s.input_end < size && s.input_read > 0) {
    std::memmove(s.input.data(), s.input.data() + s.input_read, s.input_end - s.input_read);
    s.input_end -= s.input_read;
    s.input_read = 0;
  }
  if (s.input.size() - s.input_end < size) {
    s.input.resize(s.input_end + size);
  }
  return std::span(s.input).subspan(s.input_end, size);
}

void TlsSession::commit_ciphertext(std::size_t count) {
  state_->input_end += count;
}

std::vector<std::uint8_t> TlsSession::take_ciphertext() {
  return std::exchange(state_->output, {});
}

void TlsSession::take_ciphertext(std::vector<std::uint8_t>& into) {
  into.clear();
  std::swap(into, state_->output);
}

Result<bool> TlsSession::advance_handshake() {
  SessionState& s = *state_;
  if (s.failure) {
    return std::unexpected(*s.failure);
  }
  if (s.done) {
    return true;
  }
  const int result = SSL_do_handshake(s.ssl.get());
  if (result != 1) {
    if (SSL_get_error(s.ssl.get(), result) == SSL_ERROR_WANT_READ) {
      return false;
    }
    s.failure = s.verify_error ? *s.verify_error : session_error(errors::kHandshakeFailed);
    ERR_clear_error();
    return std::unexpected(*s.failure);
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(s.ssl.get(), &protocol, &length);
  const std::string_view agreed(reinterpret_cast<const char*>(protocol), length);
  if (agreed.empty() || !listed(s.alpn, agreed)) {
    s.failure = protocol_error(errors::kNoAlpn);
    return std::unexpected(*s.failure);
  }
  if (agreed != kAlpnProtocol) {
    s.early_muxer = std::string(agreed);
  }
  if (!s.remote) {
    // Unreachable with SSL_VERIFY_FAIL_IF_NO_PEER_CERT; kept so no peer is ever taken on trust.
    s.failure = Error{ErrorKind::kSecurity, std::string(errors::kChainLength)};
    return std::unexpected(*s.failure);
  }
  if (auto layer = start_record_layer(s); !layer) {
    s.failure = layer.error();
    return std::unexpected(*s.failure);
  }
  s.done = true;
  return true;
}

bool TlsSession::handshake_done() const {
  return state_->done;
}

const PeerId& TlsSession::remote_peer() const {
  return *state_->remote;
}

const std::optional<std::string>& TlsSession::early_muxer() const {
  return state_->early_muxer;
}

Result<void> TlsSession::write(std::span<const std::uint8_t> plaintext) {
  SessionState& s = *state_;
  if (!s.done) {
    return std::unexpected(s.failure ? *s.failure : protocol_error(errors::kNotReady));
  }
  if (s.read_failed || s.write_closed) {
    return fail(ErrorKind::kProtocol, errors::kSessionFailed);
  }
  if (plaintext.empty()) {
    return {};
  }
  if (s.key_update_owed.exchange(false)) {
    if (auto answered = s.writer->write_key_update(s.output); !answered) {
      return answered;
    }
  }
  return s.writer->write(plaintext, s.output);
}

Result<std::optional<std::vector<std::uint8_t>>> TlsSession::read() {
  std::vector<std::uint8_t> plaintext;
  for (;;) {
    const std::size_t offset = plaintext.size();
    plaintext.resize(offset + kPlaintextReadChunk);
    const auto got = read_into(std::span(plaintext).subspan(offset));
    if (!got) {
      return std::unexpected(got.error());
    }
    plaintext.resize(offset + got->value_or(0));
    if (!*got && plaintext.empty()) {
      return std::nullopt;
    }
    if (got->value_or(0) < kPlaintextReadChunk) {
      return plaintext;
    }
  }
}

Result<std::optional<std::size_t>> TlsSession::read_into(std::span<std::uint8_t> buffer) {
  SessionState& s = *state_;
  if (s.failure) {
    return std::unexpected(*s.failure);
  }
  if (!s.done) {
    return std::unexpected(protocol_error(errors::kNotReady));
  }
  const auto ciphertext = std::span(s.input).subspan(s.input_read, s.input_end - s.input_read);
  const auto progress = s.reader->read(ciphertext, buffer);
  if (!progress) {
    s.failure = progress.error();
    s.read_failed = true;
    return std::unexpected(*s.failure);
  }
  s.input_read += progress->consumed;
  if (progress->key_update_requested) {
    s.key_update_owed = true;
  }
  s.peer_closed = progress->peer_closed;
  if (s.peer_closed && progress->delivered == 0) {
    return std::nullopt;
  }
  return progress->delivered;
}

void TlsSession::close() {
  SessionState& s = *state_;
  if (s.done && !s.write_closed && !s.read_failed) {
    s.write_closed = true;
    (void)s.writer->write_close_notify(s.output);
  }
}

}  // namespace p2p::tls
