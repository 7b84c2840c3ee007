// Feeds arbitrary bytes to a server session in two pieces and reacts to its events as an
// application would (echo data, consume it, close on FIN), so the frame decoder and the
// stream state machine both meet hostile input.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "platform/p2p/yamux/session.hpp"

namespace {

void react(p2p::yamux::Session& session) {
  using namespace p2p::yamux;
  while (auto event = session.next_event()) {
    if (const auto* data = std::get_if<StreamData>(&*event)) {
      (void)session.write(data->id, data->data);
      session.consume(data->id, data->data.size());
    } else if (const auto* closed = std::get_if<StreamClosedByRemote>(&*event)) {
      (void)session.close(closed->id);
    } else if (const auto* opened = std::get_if<StreamOpened>(&*event)) {
      if (opened->id % 3 == 0) {
        (void)session.reset(opened->id);
      }
    }
  }
  (void)session.take_outgoing();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace p2p::yamux;
  if (size == 0) {
    return 0;
  }
  const ByteView input(data + 1, size - 1);
  const std::size_t split = data[0] % (input.size() + 1);
  Session session(Role::kServer);
  (void)session.open_stream();
  if (session.receive(input.first(split))) {
    react(session);
    (void)session.receive(input.subspan(split));
    react(session);
  }
  return 0;
}
