#include "platform/p2p/yamux/yamux_upgrade.hpp"

#include <boost/asio/this_coro.hpp>
#include <variant>

#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/session_tasks.hpp"
#include "platform/p2p/yamux/shared_session.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/task.hpp"

// Every co_await below stands in a statement of its own: g++ 12 mishandles one inside a
// conditional expression.

namespace p2p::yamux {
namespace {

class YamuxMuxer final : public Muxer {
 public:
  YamuxMuxer(std::shared_ptr<SharedSession> shared, runtime::Receiver<StreamBox> accepted)
      : shared_(std::move(shared)), accepted_(std::move(accepted)) {
    reader_ = runtime::spawn(shared_->executor_, read_loop(shared_));
    writer_ = runtime::spawn(shared_->executor_, write_loop(shared_));
  }

  ~YamuxMuxer() override {
    end();
    reader_.abort();
    writer_.abort();
  }

  Awaitable<Result<StreamBox>> open_stream() override {
    co_return shared_->update([&]() -> Result<StreamBox> {
      if (shared_->ended_) {
        return std::unexpected(Error{ErrorKind::kClosed, shared_->ended_->text});
      }
      auto id = shared_->session_.open_stream();
      if (!id) {
        return std::unexpected(id.error());
      }
      return shared_->make_stream_locked(*id);
    });
  }

  Awaitable<Result<StreamBox>> accept_stream() override {
    auto guard = co_await accept_lock_.lock();
    auto next = co_await accepted_.recv();
    if (!next) {
      co_return std::unexpected(shared_->end_cause());
    }
    co_return std::move(*next);
  }

  Awaitable<Result<void>> close() override {
    shared_->update([&] { shared_->session_.go_away(); });
    end();
    // On a task of its own, which runs on a strand as the time limit needs.
    const auto finishing = runtime::spawn(shared_->executor_, finish_writing(writer_));
    (void)co_await finishing.join();
    reader_.abort();
    co_return co_await shared_->io_->close();
  }

 private:
  void end() {
    shared_->update([&] {
      shared_->end_locked(Error{ErrorKind::kClosed, std::string(errors::kMuxerClosed)});
    });
  }

  std::shared_ptr<SharedSession> shared_;
  runtime::Receiver<StreamBox> accepted_;
  runtime::AsyncMutex<std::monostate> accept_lock_;
  runtime::TaskHandle reader_;
  runtime::TaskHandle writer_;
};

}  // namespace

Awaitable<Result<std::unique_ptr<Muxer>>> YamuxUpgrade::start(
    std::unique_ptr<SecureConnection> connection, p2p::Role role) {
  // The session's tasks run on the starter's executor: a host starts its sessions on its strand,
  // where the reader, the writer and the host take turns. On strands of their own beside it
  // each hand-off between them is one more queued turn, which measured slower on a loop of one
  // thread and no faster on the node's pool of four; their shared state is guarded by the
  // session's mutex either way.
  auto executor = co_await boost::asio::this_coro::executor;
  auto [accepted_tx, accepted_rx] = runtime::make_channel<StreamBox>();
  auto shared = std::make_shared<SharedSession>(
      std::move(connection), role == p2p::Role::kInitiator ? Role::kClient : Role::kServer, config_,
      executor, std::move(accepted_tx));
  co_return std::make_unique<YamuxMuxer>(std::move(shared), std::move(accepted_rx));
}

}  // namespace p2p::yamux
