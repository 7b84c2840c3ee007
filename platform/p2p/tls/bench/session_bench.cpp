// The two security protocols of the host side by side: a whole handshake in memory, and the
// sealing and opening of 64 KiB of plaintext on an established session. Then the TLS records
// after the handshake on the node's own loads (gossip bursts, request-response, and bulk for the
// record), our record layer against OpenSSL's own in the same run: whether ours still pays for
// being ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/p2p/noise/handshake.hpp"
#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tls = p2p::tls;
namespace noise = p2p::noise;

constexpr std::size_t kPayload = 64 * 1024;

std::pair<tls::TlsSession, tls::TlsSession> tls_pair(const tls::TlsContext& client_context,
                                                     const tls::TlsContext& server_context) {
  auto client = tls::TlsSession::start(client_context, p2p::Role::kInitiator).value();
  auto server = tls::TlsSession::start(server_context, p2p::Role::kResponder).value();
  while (!client.handshake_done() || !server.handshake_done()) {
    (void)client.advance_handshake().value();
    server.put_ciphertext(client.take_ciphertext());
    (void)server.advance_handshake().value();
    client.put_ciphertext(server.take_ciphertext());
  }
  return {std::move(client), std::move(server)};
}

std::pair<noise::SecureChannel, noise::SecureChannel> noise_pair(const p2p::Keypair& a,
                                                                 const p2p::Keypair& b) {
  auto initiator = noise::Handshake::initiator(a).value();
  auto responder = noise::Handshake::responder(b).value();
  while (!initiator.complete() || !responder.complete()) {
    (void)responder.receive(initiator.take_outgoing()).value();
    (void)initiator.receive(responder.take_outgoing()).value();
  }
  // The initiator's last message still has to reach the responder.
  (void)responder.receive(initiator.take_outgoing());
  return {std::move(initiator).into_channel().value(), std::move(responder).into_channel().value()};
}

void BM_TlsHandshake(benchmark::State& state) {
  const auto client_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  const auto server_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tls_pair(client_context, server_context));
  }
}
BENCHMARK(BM_TlsHandshake);

void BM_NoiseHandshake(benchmark::State& state) {
  const auto a = p2p::Keypair::generate();
  const auto b = p2p::Keypair::generate();
  for (auto _ : state) {
    benchmark::DoNotOptimize(noise_pair(a, b));
  }
}
BENCHMARK(BM_NoiseHandshake);

void BM_TlsTransfer(benchmark::State& state) {
  const auto client_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  const auto server_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  auto [client, server] = tls_pair(client_context, server_context);
  const Bytes payload(kPayload, 0x5a);
  for (auto _ : state) {
    (void)client.write(payload).value();
    server.put_ciphertext(client.take_ciphertext());
    std::size_t received = 0;
    while (received < kPayload) {
      received += (*server.read().value()).size();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_TlsTransfer);

void BM_NoiseTransfer(benchmark::State& state) {
  const auto a = p2p::Keypair::generate();
  const auto b = p2p::Keypair::generate();
  auto [sender, receiver] = noise_pair(a, b);
  const Bytes payload(kPayload, 0x5a);
  Bytes wire;
  Bytes plaintext;
  for (auto _ : state) {
    wire.clear();
    plaintext.clear();
    (void)sender.seal(payload, wire).value();
    (void)receiver.open(wire, plaintext).value();
    benchmark::DoNotOptimize(plaintext.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_NoiseTransfer);

// One end of a TLS 1.3 session made of OpenSSL alone, its records included: a libp2p certificate,
// no tickets, and a BIO of its own that reads and writes plain buffers in place, so that a record
// costs what SSL_write_ex and SSL_read_ex cost over the session's own memory (OpenSSL's memory
// BIOs would add a clearing of every byte they grow by). Read-ahead is on: fewer BIO calls a
// record, which measured faster for OpenSSL on small records. Neither kind of end restricts the
// cipher suites, so both negotiate the one OpenSSL prefers, as two nodes do.
class OpenSslEnd {
 public:
  explicit OpenSslEnd(p2p::Role role) {
    auto certificate = tls::generate_certificate(p2p::Keypair::generate()).value();
    context_.reset(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context_.get(), TLS1_3_VERSION);
    SSL_CTX_use_certificate(context_.get(), certificate.certificate.get());
    SSL_CTX_use_PrivateKey(context_.get(), certificate.key.get());
    SSL_CTX_set_num_tickets(context_.get(), 0);
    // Who the peer is does not change what its records cost.
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    ssl_.reset(SSL_new(context_.get()));
    BIO* bio = BIO_new(method());
    BIO_set_data(bio, buffers_.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_.get(), bio, bio);
    SSL_set_read_ahead(ssl_.get(), 1);
    if (role == p2p::Role::kInitiator) {
      SSL_set_connect_state(ssl_.get());
    } else {
      SSL_set_accept_state(ssl_.get());
    }
  }

  bool advance_handshake() { return SSL_do_handshake(ssl_.get()) == 1; }

  void write(std::span<const std::uint8_t> plaintext) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl_.get(), plaintext.data(), plaintext.size(), &written) != 1) {
      std::abort();
    }
  }
  void take_ciphertext(Bytes& into) {
    into.clear();
    std::swap(into, buffers_->output);
  }
  std::span<std::uint8_t> ciphertext_room(std::size_t size) {
    Buffers& b = *buffers_;
    b.input.erase(b.input.begin(), b.input.begin() + static_cast<std::ptrdiff_t>(b.read));
    b.end -= b.read;
    b.read = 0;
    b.input.resize(std::max(b.input.size(), b.end + size));
    return std::span(b.input).subspan(b.end, size);
  }
  void commit_ciphertext(std::size_t count) { buffers_->end += count; }
  std::size_t read_into(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    // Stops when nothing is left, rather than asking OpenSSL for a read that only wants more.
    while (filled < buffer.size() &&
           (buffers_->read < buffers_->end || SSL_has_pending(ssl_.get()) == 1)) {
      std::size_t got = 0;
      if (SSL_read_ex(ssl_.get(), buffer.data() + filled, buffer.size() - filled, &got) != 1) {
        if (SSL_get_error(ssl_.get(), 0) != SSL_ERROR_WANT_READ) {
          std::abort();
        }
        break;
      }
      filled += got;
    }
    return filled;
  }

 private:
  // Where the BIO reads and writes: apart from the end, so that moving the end moves no buffer.
  struct Buffers {
    Bytes input;  // unread: [read, end)
    std::size_t read = 0;
    std::size_t end = 0;
    Bytes output;
  };
  static Buffers& of(BIO* bio) { return *static_cast<Buffers*>(BIO_get_data(bio)); }

  static const BIO_METHOD* method() {
    static BIO_METHOD* const made = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "bench buffers");
      BIO_meth_set_write_ex(m, [](BIO* bio, const char* data, std::size_t size, std::size_t* done) {
        of(bio).output.insert(of(bio).output.end(), data, data + size);
        *done = size;
        return 1;
      });
      BIO_meth_set_read_ex(m, [](BIO* bio, char* data, std::size_t size, std::size_t* done) {
        Buffers& buffers = of(bio);
        BIO_clear_retry_flags(bio);
        *done = std::min(size, buffers.end - buffers.read);
        if (*done == 0) {
          BIO_set_retry_read(bio);
          return 0;
        }
        std::memcpy(data, buffers.input.data() + buffers.read, *done);
        buffers.read += *done;
        return 1;
      });
      BIO_meth_set_ctrl(m, [](BIO*, int command, long, void*) -> long {
        return command == BIO_CTRL_FLUSH ? 1 : 0;
      });
      return m;
    }();
    return made;
  }

  std::unique_ptr<Buffers> buffers_ = std::make_unique<Buffers>();
  tls::SslContextPtr context_;
  tls::SslPtr ssl_;
};

// Our sessions as the benchmarks below drive an end.
struct OurEnd {
  tls::TlsSession session;

  void write(std::span<const std::uint8_t> plaintext) { (void)session.write(plaintext).value(); }
  void take_ciphertext(Bytes& into) { session.take_ciphertext(into); }
  std::span<std::uint8_t> ciphertext_room(std::size_t size) {
    return session.ciphertext_room(size);
  }
  void commit_ciphertext(std::size_t count) { session.commit_ciphertext(count); }
  std::size_t read_into(std::span<std::uint8_t> buffer) {
    return session.read_into(buffer).value().value();
  }
};

std::pair<OurEnd, OurEnd> established(OurEnd*) {
  const auto client_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  const auto server_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  auto [client, server] = tls_pair(client_context, server_context);
  return {OurEnd{std::move(client)}, OurEnd{std::move(server)}};
}

std::pair<OpenSslEnd, OpenSslEnd> established(OpenSslEnd*) {
  std::pair<OpenSslEnd, OpenSslEnd> ends{OpenSslEnd(p2p::Role::kInitiator),
                                         OpenSslEnd(p2p::Role::kResponder)};
  auto& [client, server] = ends;
  Bytes flight;
  bool client_done = false;
  bool server_done = false;
  while (!client_done || !server_done) {
    client_done = client.advance_handshake();
    client.take_ciphertext(flight);
    std::ranges::copy(flight, server.ciphertext_room(flight.size()).begin());
    server.commit_ciphertext(flight.size());
    server_done = server.advance_handshake();
    server.take_ciphertext(flight);
    std::ranges::copy(flight, client.ciphertext_room(flight.size()).begin());
    client.commit_ciphertext(flight.size());
  }
  return ends;
}

// Two established ends joined as a connection joins them: a write's ciphertext is taken into the
// writer's reused buffer and received into the reader's room (the socket's one copy); the reader
// reads into a muxer's 64 KiB buffer until the end wants more ciphertext.
template <typename End>
class Link {
 public:
  Link() : ends_(established(static_cast<End*>(nullptr))), buffer_(64 * 1024) {}

  End& client() { return ends_.first; }
  End& server() { return ends_.second; }

  void send(End& from, End& to, std::span<const std::uint8_t> bytes) {
    from.write(bytes);
    from.take_ciphertext(wire_);
    std::memcpy(to.ciphertext_room(wire_.size()).data(), wire_.data(), wire_.size());
    to.commit_ciphertext(wire_.size());
  }

  // The plaintext count `at` delivers of what it received.
  std::size_t receive(End& at) {
    std::size_t total = 0;
    while (const std::size_t got = at.read_into(buffer_)) {
      benchmark::DoNotOptimize(buffer_.data());
      total += got;
    }
    return total;
  }

 private:
  std::pair<End, End> ends_;
  Bytes wire_;
  Bytes buffer_;
};

constexpr std::size_t kYamuxHeader = 12;

// A request or a reply as its stream carries it in one write: the Yamux header, both
// multistream-select lines, and a text of the node's size.
Bytes on_stream(std::string_view text) {
  constexpr std::string_view kLines = "\x13/multistream/1.0.0\n\x09/vx/17.0\n";
  Bytes bytes(kYamuxHeader, 0);
  bytes.insert(bytes.end(), kLines.begin(), kLines.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// range(0): gossip data bytes; range(1): messages per burst. Each message, a Yamux frame, is one
// write; the receiver reads the burst.
template <typename End>
void BM_TlsGossipBurst(benchmark::State& state) {
  Link<End> link;
  const Bytes message(kYamuxHeader + static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < state.range(1); ++i) {
      link.send(link.client(), link.server(), message);
    }
    benchmark::DoNotOptimize(link.receive(link.server()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// range(0): requests in flight. One iteration is 16 round trips: the client writes the requests
// in flight, one write each, the server reads them and writes a reply to each, the client reads
// the replies.
template <typename End>
void BM_TlsRequestResponse(benchmark::State& state) {
  Link<End> link;
  const Bytes request = on_stream(R"({"get":"block","height":123456})");
  const Bytes reply =
      on_stream(R"({"ok":true,"height":123456,"hash":")"
                R"(abababababababababababababababababababababababababababababababab"})");
  constexpr std::int64_t kRoundTrips = 16;
  for (auto _ : state) {
    for (std::int64_t done = 0; done < kRoundTrips; done += state.range(0)) {
      for (std::int64_t i = 0; i < state.range(0); ++i) {
        link.send(link.client(), link.server(), request);
      }
      benchmark::DoNotOptimize(link.receive(link.server()));
      for (std::int64_t i = 0; i < state.range(0); ++i) {
        link.send(link.server(), link.client(), reply);
      }
      benchmark::DoNotOptimize(link.receive(link.client()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// One iteration is 1 MiB in writes of 64 KiB, as a muxer hands a bulk transfer over.
template <typename End>
void BM_TlsBulk(benchmark::State& state) {
  Link<End> link;
  const Bytes chunk(64 * 1024, 0x5a);
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      link.send(link.client(), link.server(), chunk);
      benchmark::DoNotOptimize(link.receive(link.server()));
    }
  }
  state.SetBytesProcessed(state.iterations() * 16 * static_cast<std::int64_t>(chunk.size()));
}

void gossip_cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"bytes", "burst"})->Args({512, 100})->Args({16384, 100});
}
void request_cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"in_flight"})->Arg(1)->Arg(16);
}
BENCHMARK_TEMPLATE(BM_TlsGossipBurst, OurEnd)->Apply(gossip_cases);
BENCHMARK_TEMPLATE(BM_TlsGossipBurst, OpenSslEnd)->Apply(gossip_cases);
BENCHMARK_TEMPLATE(BM_TlsRequestResponse, OurEnd)->Apply(request_cases);
BENCHMARK_TEMPLATE(BM_TlsRequestResponse, OpenSslEnd)->Apply(request_cases);
BENCHMARK_TEMPLATE(BM_TlsBulk, OurEnd);
BENCHMARK_TEMPLATE(BM_TlsBulk, OpenSslEnd);

}  // namespace

BENCHMARK_MAIN();
