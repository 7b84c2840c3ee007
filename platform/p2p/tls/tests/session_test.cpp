/*
 * Tests TLS sessions in memory: the test takes ciphertext from one end and puts it into the other,
 * so it controls what arrives and when. Handshakes alternate between the ends for a bounded number
 * of rounds, and data, key updates or closing alerts follow. The far end is either another
 * TlsSession or one built on OpenSSL alone, which checks the records against a separate
 * implementation. Changed certificates and unusual protocol offers show which end refuses and what
 * the other one learns of it.
 */
#include "platform/p2p/tls/session.hpp"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/signed_key.hpp"
#include "platform/p2p/tls/tests/certificate_changes.hpp"
#include "platform/p2p/tls/tests/peer_of_key.hpp"

namespace p2p::tls {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::id_of;

// The latest answer of each end: true once its handshake is done, false while it still waits, an
// error when it failed.
struct Outcome {
  Result<bool> client;
  Result<bool> server;
};

// Moves ciphertext both ways until neither end makes progress.
Outcome pump(TlsSession& client, TlsSession& server) {
  Outcome outcome{false, false};
  // The bound turns a handshake that stalls into an outcome of false instead of an endless loop.
  for (int round = 0; round < 16; ++round) {
    outcome.client = client.advance_handshake();
    // Passed on before the outcome is looked at, even after a failure, since the bytes may hold
    // the alert that tells the other end.
    server.put_ciphertext(client.take_ciphertext());
    outcome.server = server.advance_handshake();
    client.put_ciphertext(server.take_ciphertext());
    if (!outcome.client || !outcome.server || (*outcome.client && *outcome.server)) {
      break;
    }
  }
  // In TLS 1.3 the client finishes with the flight that carries its certificate, before the server
  // has judged it. It can therefore report true while the server refuses.
  if (outcome.client && *outcome.client && !outcome.server) {
    // A client learns of its refusal only from the alert on its next read.
    const auto read = client.read();
    outcome.client = read ? Result<bool>(true) : std::unexpected(read.error());
  }
  return outcome;
}

// Both ends must have finished their handshake. One read may return just part of the plaintext, so
// the loop goes on until the length is reached.
Bytes transfer(TlsSession& from, TlsSession& to, const Bytes& plaintext) {
  EXPECT_TRUE(from.write(plaintext));
  to.put_ciphertext(from.take_ciphertext());
  Bytes received;
  while (received.size() < plaintext.size()) {
    auto chunk = to.read();
    // The order matters, as each test looks inside what the one before it established: an error,
    // then std::nullopt for a closed session, then an empty chunk when nothing more can be
    // decrypted. Stopping on all three makes lost data a short result rather than a hang.
    if (!chunk || !*chunk || (*chunk)->empty()) {
      break;
    }
    received.insert(received.end(), (*chunk)->begin(), (*chunk)->end());
  }
  return received;
}

TEST(TlsSession, HandshakeAuthenticatesBothEndsAndCarriesData) {
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  const auto alice_context = TlsContext::create(alice).value();
  const auto bob_context = TlsContext::create(bob).value();
  auto client = TlsSession::start(alice_context, Role::kInitiator, id_of(bob)).value();
  // The responder is given no peer to expect; it learns who the client is from the client's
  // certificate.
  auto server = TlsSession::start(bob_context, Role::kResponder).value();

  EXPECT_EQ(client.write(Bytes{1}).error().text, errors::kNotReady);
  const auto outcome = pump(client, server);
  ASSERT_TRUE(outcome.client) << outcome.client.error().text;
  ASSERT_TRUE(outcome.server) << outcome.server.error().text;
  ASSERT_TRUE(*outcome.client && *outcome.server);
  EXPECT_EQ(client.remote_peer(), id_of(bob));
  EXPECT_EQ(server.remote_peer(), id_of(alice));

  // Over six full records of 16 KiB, so one write has to be split and put together again.
  Bytes large(100'000);
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<std::uint8_t>(i * 7);
  }
  EXPECT_EQ(transfer(client, server, large), large);
  EXPECT_EQ(transfer(server, client, Bytes{'p', 'o', 'n', 'g'}), (Bytes{'p', 'o', 'n', 'g'}));
  // An open session with nothing to deliver returns an empty value. After the closing alert the
  // answer is std::nullopt, and callers have to tell the two apart.
  EXPECT_EQ(server.read().value(), Bytes{});

  client.close();
  server.put_ciphertext(client.take_ciphertext());
  EXPECT_EQ(server.read().value(), std::nullopt);
}

TEST(TlsSession, AgreesOnAMuxerBothOfferOrLeavesItToMultistream) {
  const auto client_context = TlsContext::create(Keypair::generate()).value();
  const auto server_context = TlsContext::create(Keypair::generate()).value();
  using Names = std::vector<std::string>;
  // An ALPN name has a one-byte length, so 255 bytes is the longest possible. In the last case
  // both ends offer the same 256-byte name and would agree on it if it were not left out.
  const struct {
    const char* name;
    Names client_offers;
    Names server_offers;
    // What both ends must report. Without a muxer in common the handshake still succeeds and data
    // still flows.
    std::optional<std::string> agreed;
  } cases[] = {
      {"both offer it", {"/yamux/1.0.0"}, {"/yamux/1.0.0"}, "/yamux/1.0.0"},
      {"the server's preference wins",
       {"/mplex/6.7.0", "/yamux/1.0.0"},
       {"/yamux/1.0.0", "/mplex/6.7.0"},
       "/yamux/1.0.0"},
      {"the server offers none", {"/yamux/1.0.0"}, {}, std::nullopt},
      {"the client offers none", {}, {"/yamux/1.0.0"}, std::nullopt},
      {"no muxer in common", {"/mplex/6.7.0"}, {"/yamux/1.0.0"}, std::nullopt},
      {"a name too long for ALPN is left out",
       {std::string(256, 'm')},
       {std::string(256, 'm')},
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto client =
        TlsSession::start(client_context, Role::kInitiator, std::nullopt, c.client_offers).value();
    auto server =
        TlsSession::start(server_context, Role::kResponder, std::nullopt, c.server_offers).value();
    const auto outcome = pump(client, server);
    ASSERT_TRUE(outcome.client && *outcome.client) << c.name;
    ASSERT_TRUE(outcome.server && *outcome.server) << c.name;
    EXPECT_EQ(client.early_muxer(), c.agreed) << c.name;
    EXPECT_EQ(server.early_muxer(), c.agreed) << c.name;
    EXPECT_EQ(transfer(client, server, Bytes{'o', 'k'}), (Bytes{'o', 'k'})) << c.name;
  }
}

// Ciphertext received into the session's room rather than put, a room at a time, each read
// after it taking at most a buffer's worth of plaintext: rooms larger or smaller than a record
// and only partly filled, so that a record is split across receives, and reads that leave
// ciphertext unread, so that the unread rest moves to the front and the buffer grows behind it.
TEST(TlsSession, DecryptsWhatWasReceivedIntoItsRoomWhateverTheRoomAndTheFill) {
  const auto client_context = TlsContext::create(Keypair::generate()).value();
  const auto server_context = TlsContext::create(Keypair::generate()).value();
  // 49,929 bytes, written as 20,000 and 29,929. Both parts exceed 16 KiB, so each write needs at
  // least two records.
  Bytes plaintext(3 * 16 * 1024 + 777);
  for (std::size_t i = 0; i < plaintext.size(); ++i) {
    // The slow term i / 509 keeps the pattern from repeating every 256 bytes, so a block moved by
    // a multiple of 256 is noticed too.
    plaintext[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  }
  // The first case receives a single byte at a time and the last takes the whole wire at once.
  // With a fill of 7,000 and reads of 1,000, ciphertext comes in faster than it is read and piles
  // up in the session.
  const struct {
    std::size_t room;
    std::size_t fill;  // at most this much of each room is received into
    std::size_t read;  // the reader's buffer
  } cases[] = {{1, 1, 1000},
               {1000, 999, 16 * 1024},
               {16 * 1024 + 256, 16 * 1024 + 256, 16 * 1024},
               {20'000, 7'000, 1000},
               {3 * 16 * 1024, 16 * 1024 + 5, 5000},
               {200'000, 200'000, 100'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "room " << c.room << ", fill " << c.fill << ", read " << c.read);
    auto client = TlsSession::start(client_context, Role::kInitiator).value();
    auto server = TlsSession::start(server_context, Role::kResponder).value();
    const auto outcome = pump(client, server);
    ASSERT_TRUE(outcome.client && *outcome.client && outcome.server && *outcome.server);
    // Two writes, so that records of both ends of a write arrive.
    ASSERT_TRUE(client.write(std::span(plaintext).first(20'000)));
    Bytes wire = client.take_ciphertext();
    ASSERT_TRUE(client.write(std::span(plaintext).subspan(20'000)));
    const Bytes second = client.take_ciphertext();
    wire.insert(wire.end(), second.begin(), second.end());

    Bytes received;
    std::size_t sent = 0;
    Bytes buffer(c.read);
    while (received.size() < plaintext.size()) {
      // Once everything is sent, the loop only reads and so drains what the session still holds.
      if (sent < wire.size()) {
        const auto room = server.ciphertext_room(c.room);
        ASSERT_EQ(room.size(), c.room);
        const std::size_t count = std::min(c.fill, wire.size() - sent);
        std::copy_n(wire.begin() + static_cast<std::ptrdiff_t>(sent), count, room.begin());
        // Commits just the part that was filled; the rest of the room holds no ciphertext and must
        // not be counted.
        server.commit_ciphertext(count);
        sent += count;
      }
      const auto got = server.read_into(buffer);
      ASSERT_TRUE(got && *got);
      // Zero bytes are fine while wire is left, because the record at hand may be incomplete. With
      // all of it received, zero would mean that the loop never ends, so the test stops here.
      ASSERT_TRUE(**got > 0 || sent < wire.size()) << "the session wants more than was sent";
      received.insert(received.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(**got));
    }
    EXPECT_EQ(received, plaintext);
  }
}

// A context whose certificate is changed after it was made, then re-signed by its own key.
TlsContext context_with_changed_certificate(const Keypair& identity,
                                            const std::function<void(X509*)>& change) {
  auto context = TlsContext::create(identity).value();
  auto certificate = generate_certificate(identity).value();
  change(certificate.certificate.get());
  X509_sign(certificate.certificate.get(), certificate.key.get(), EVP_sha256());
  // The certificate goes in before its key: OpenSSL refuses a key that does not fit the
  // certificate already set, while a new certificate displaces the old key. The context takes its
  // own references, so the local certificate and key may go.
  SSL_CTX_use_certificate(context.native(), certificate.certificate.get());
  SSL_CTX_use_PrivateKey(context.native(), certificate.key.get());
  return context;
}

// Leaves a certificate that is sound except that it proves no identity. The removed extension
// belongs to the caller, hence the free.
void strip_extension(X509* x) {
  Asn1ObjectPtr oid(OBJ_txt2obj(kExtensionOid, 1));
  X509_EXTENSION_free(X509_delete_ext(x, X509_get_ext_by_OBJ(x, oid.get(), -1)));
}

TEST(TlsSession, EachEndRefusesABadPeer) {
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  const auto stranger = Keypair::generate();
  const auto good_alice = TlsContext::create(alice).value();
  const auto good_bob = TlsContext::create(bob).value();
  const struct {
    const char* name;
    TlsContext client_context;
    TlsContext server_context;
    // With no value the client takes any peer that proves an identity, so the case turns on the
    // certificate alone.
    std::optional<PeerId> client_expects;
    bool client_refuses;  // otherwise the server refuses
    std::string_view error;
  } cases[] = {
      {"server is not the peer dialled", good_alice, good_bob, id_of(stranger), true,
       errors::kPeerMismatch},
      {"server certificate without extension", good_alice,
       context_with_changed_certificate(bob, strip_extension), std::nullopt, true,
       errors::kNoExtension},
      {"client certificate without extension",
       context_with_changed_certificate(alice, strip_extension), good_bob, std::nullopt, false,
       errors::kNoExtension},
      {"client certificate with a bad identity signature",
       context_with_changed_certificate(alice, testing::break_identity_signature), good_bob,
       std::nullopt, false, errors::kBadIdentitySignature},
  };
  for (const auto& c : cases) {
    auto client = TlsSession::start(c.client_context, Role::kInitiator, c.client_expects).value();
    auto server = TlsSession::start(c.server_context, Role::kResponder).value();
    const auto outcome = pump(client, server);
    const auto& refuser = c.client_refuses ? outcome.client : outcome.server;
    const auto& refused = c.client_refuses ? outcome.server : outcome.client;
    ASSERT_FALSE(refuser) << c.name;
    EXPECT_EQ(refuser.error().text, c.error) << c.name;
    // The refused end hears an alert and fails too; it never counts the session as open.
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().kind, ErrorKind::kProtocol) << c.name;
    // A refused server is still in its handshake when the alert comes, so its error starts with
    // kHandshakeFailed. A refused client has already finished its own and hears the alert on a
    // later read, which gives kSessionFailed.
    EXPECT_TRUE(refused.error().text.starts_with(c.client_refuses ? errors::kHandshakeFailed
                                                                  : errors::kSessionFailed))
        << c.name << ": " << refused.error().text;
  }
}

// An end made with OpenSSL alone, its own record layer included, with a sound libp2p certificate
// but its own ALPN offer (as a client) and its own cipher suites. As a server it asks for the
// client's certificate and takes any, picks "libp2p", and issues OpenSSL's default tickets.
class PlainPeer {
 public:
  // `alpn_wire` is the offer in wire form, each name behind a length byte: \x06 and the six
  // letters of libp2p. It matters to a client only. Null `suites` keeps OpenSSL's defaults.
  PlainPeer(const Keypair& identity, Role role, const std::string& alpn_wire = "\x06libp2p",
            const char* suites = nullptr) {
    auto certificate = generate_certificate(identity).value();
    context_.reset(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_3_VERSION);
    SSL_CTX_use_certificate(context_.get(), certificate.certificate.get());
    SSL_CTX_use_PrivateKey(context_.get(), certificate.key.get());
    if (suites != nullptr) {
      SSL_CTX_set_ciphersuites(context_.get(), suites);
    }
    ssl_.reset(SSL_new(context_.get()));
    // Ciphertext from our end waits in `input_` for OpenSSL to read, and what OpenSSL wants to
    // send collects in `output_`.
    input_ = BIO_new(BIO_s_mem());
    output_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_.get(), input_, output_);
    SSL_set_msg_callback(ssl_.get(), &PlainPeer::count_key_updates);
    // The callback is given this object's address, so the object has to stay where it was built.
    SSL_set_msg_callback_arg(ssl_.get(), this);
    if (role == Role::kResponder) {
      // Without SSL_VERIFY_PEER a server does not ask for a certificate, and our client could not
      // show its identity. Returning 1 accepts whatever arrives.
      SSL_set_verify(ssl_.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
      // The choice ignores the client's offer. It points at a string literal because OpenSSL reads
      // the name after the callback has returned.
      SSL_CTX_set_alpn_select_cb(
          context_.get(),
          [](SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char*,
             unsigned int, void*) {
            *out = reinterpret_cast<const unsigned char*>("libp2p");
            *out_length = 6;
            return SSL_TLSEXT_ERR_OK;
          },
          nullptr);
      SSL_set_accept_state(ssl_.get());
      return;
    }
    // An empty offer skips the call, so the client sends no ALPN extension at all.
    if (!alpn_wire.empty()) {
      SSL_set_alpn_protos(ssl_.get(), reinterpret_cast<const unsigned char*>(alpn_wire.data()),
                          static_cast<unsigned int>(alpn_wire.size()));
    }
    SSL_set_connect_state(ssl_.get());
  }

  // Runs the handshake against `ours` until both are done or neither moves; our end's last
  // answer.
  Result<bool> handshake_with(TlsSession& ours) {
    Result<bool> outcome = false;
    for (int round = 0; round < 16; ++round) {
      // The result is not used: the call also reports failure while it merely waits for our
      // answer. SSL_is_init_finished below tells whether it is done.
      SSL_do_handshake(ssl_.get());
      ours.put_ciphertext(flush());
      outcome = ours.advance_handshake();
      // Delivered before the outcome is checked, so that OpenSSL gets our last flight, or our
      // alert, even in the final round.
      take(ours.take_ciphertext());
      if (!outcome || (*outcome && SSL_is_init_finished(ssl_.get()))) break;
    }
    return outcome;
  }

  // Ciphertext from our end.
  void take(const Bytes& ciphertext) {
    BIO_write(input_, ciphertext.data(), static_cast<int>(ciphertext.size()));
  }
  // Ciphertext for our end.
  Bytes flush() {
    // Sized by what is pending, so a single read empties the BIO.
    Bytes flight(BIO_ctrl_pending(output_));
    BIO_read(output_, flight.data(), static_cast<int>(flight.size()));
    return flight;
  }
  Bytes send(const Bytes& plaintext) {
    // A memory BIO grows as needed, so the write does not stop halfway for want of room.
    SSL_write(ssl_.get(), plaintext.data(), static_cast<int>(plaintext.size()));
    return flush();
  }
  // What OpenSSL decrypts of the ciphertext taken so far; std::nullopt once it read the
  // closing alert.
  std::optional<Bytes> receive() {
    Bytes plaintext;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
      // SSL_read also handles the tickets and key updates it meets on the way; this is when the
      // message callback sees ours.
      const int got = SSL_read(ssl_.get(), chunk.data(), static_cast<int>(chunk.size()));
      // Running out of ciphertext ends the loop normally. Other failures return the same way and
      // show up as plaintext that is too short.
      if (got <= 0) {
        if (SSL_get_error(ssl_.get(), got) == SSL_ERROR_ZERO_RETURN) {
          // Plaintext gathered in this same call is dropped, so tests collect their data before
          // the closing alert is taken.
          return std::nullopt;
        }
        return plaintext;
      }
      plaintext.insert(plaintext.end(), chunk.begin(), chunk.begin() + got);
    }
  }
  SSL* native() { return ssl_.get(); }
  int key_updates_received() const { return key_updates_received_; }

 private:
  // OpenSSL reports protocol messages of both directions here, and `write` is 0 for received ones.
  // A handshake message starts with its type, so the size is checked before that byte is read.
  static void count_key_updates(int write, int, int content_type, const void* message,
                                std::size_t size, SSL*, void* self) {
    if (write == 0 && content_type == SSL3_RT_HANDSHAKE && size > 0 &&
        *static_cast<const std::uint8_t*>(message) == SSL3_MT_KEY_UPDATE) {
      ++static_cast<PlainPeer*>(self)->key_updates_received_;
    }
  }

  SslContextPtr context_;
  SslPtr ssl_;
  BIO* input_ = nullptr;   // owned by ssl_
  BIO* output_ = nullptr;  // owned by ssl_
  int key_updates_received_ = 0;
};

// What our end decrypts of `ciphertext`: its plaintext, or std::nullopt at the closing alert.
std::optional<Bytes> receive(TlsSession& ours, const Bytes& ciphertext) {
  ours.put_ciphertext(ciphertext);
  Bytes plaintext;
  for (;;) {
    auto chunk = ours.read();
    EXPECT_TRUE(chunk) << chunk.error().text;
    if (!chunk || !*chunk) {
      // A failed read has been reported above and returns what was gathered, so that std::nullopt
      // stands for the closing alert alone.
      return chunk ? std::nullopt : std::optional(plaintext);
    }
    if ((*chunk)->empty()) {
      return plaintext;
    }
    plaintext.insert(plaintext.end(), (*chunk)->begin(), (*chunk)->end());
  }
}

// Our records against OpenSSL's own, in every suite it offers by default and both roles: data
// both ways, a key update OpenSSL asks us to answer (it must see ours before our next data, and
// decrypt what follows with our next keys), the tickets an OpenSSL server issues, and the
// closing alert each way.
TEST(TlsSession, SpeaksTheRecordsOfOpenSslInEverySuiteAndRole) {
  const auto our_context = TlsContext::create(Keypair::generate()).value();
  const Bytes large = [] {
    Bytes bytes(40'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 11 + i / 300);
    }
    return bytes;
  }();
  const Bytes small{'h', 'i'};
  for (const char* suite :
       {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256"}) {
    for (const Role plain_role : {Role::kInitiator, Role::kResponder}) {
      SCOPED_TRACE(::testing::Message() << suite << ", OpenSSL as "
                                        << (plain_role == Role::kInitiator ? "client" : "server"));
      PlainPeer plain(Keypair::generate(), plain_role, "\x06libp2p", suite);
      auto ours = TlsSession::start(our_context, plain_role == Role::kInitiator ? Role::kResponder
                                                                                : Role::kInitiator)
                      .value();
      const auto outcome = plain.handshake_with(ours);
      ASSERT_TRUE(outcome && *outcome) << (outcome ? "" : outcome.error().text);
      // Makes sure the suite asked for is the one in use; otherwise the loop could test the same
      // suite three times.
      EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(plain.native())), suite);

      // When OpenSSL is the server, its tickets arrive ahead of this data and our end has to pass
      // over them.
      EXPECT_EQ(receive(ours, plain.send(large)), large);
      ASSERT_TRUE(ours.write(large));
      plain.take(ours.take_ciphertext());
      EXPECT_EQ(plain.receive(), large);

      // This only schedules the update. The message goes out with the next write, ahead of
      // `small`, which is already sealed with OpenSSL's new keys.
      ASSERT_EQ(SSL_key_update(plain.native(), SSL_KEY_UPDATE_REQUESTED), 1);
      EXPECT_EQ(receive(ours, plain.send(small)), small);
      // Our answer has to leave ahead of this data. OpenSSL then switches its reading keys and can
      // decrypt `large` only if we switched ours at the same point.
      ASSERT_TRUE(ours.write(large));
      plain.take(ours.take_ciphertext());
      EXPECT_EQ(plain.receive(), large);
      // One request, one answer. The count is read after `receive`, because OpenSSL notices our
      // update only while reading.
      EXPECT_EQ(plain.key_updates_received(), 1);

      ours.close();
      plain.take(ours.take_ciphertext());
      EXPECT_EQ(plain.receive(), std::nullopt);
      // Our closing alert ends our sending side, so a further write must be refused.
      EXPECT_FALSE(ours.write(small));
      SSL_shutdown(plain.native());
      // Each direction closes on its own: after our close we can still read, and find OpenSSL's
      // closing alert.
      EXPECT_EQ(receive(ours, plain.flush()), std::nullopt);
    }
  }
}

TEST(TlsSession, ServerInsistsOnTheLibp2pProtocol) {
  const auto server_identity = Keypair::generate();
  const auto server_context = TlsContext::create(server_identity).value();
  // The two cases fail in different ways: a missing offer has an error of its own, while an offer
  // without libp2p fails the handshake. The count of 4 covers the length byte 3 and the letters
  // h2c.
  const struct {
    const char* name;
    std::string alpn_wire;
    std::string_view error;  // the server's failure starts with it
  } cases[] = {
      {"no protocol offered", "", errors::kNoAlpn},
      {"another protocol only", std::string("\x03h2c", 4), errors::kHandshakeFailed},
  };
  for (const auto& c : cases) {
    PlainPeer client(Keypair::generate(), Role::kInitiator, c.alpn_wire);
    auto server = TlsSession::start(server_context, Role::kResponder).value();
    // This is the server's own answer, so the error shows the reason it gives, not the alert the
    // client hears.
    const auto outcome = client.handshake_with(server);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().kind, ErrorKind::kProtocol) << c.name;
    EXPECT_TRUE(outcome.error().text.starts_with(c.error))
        << c.name << ": " << outcome.error().text;
  }
}

}  // namespace
}  // namespace p2p::tls
