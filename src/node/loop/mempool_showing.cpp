/*
 * Turns calls of changed into `mempool` events: a call shows at once, arms the single timer, or is
 * absorbed by a timer already armed.
 */
#include "src/node/loop/mempool_showing.hpp"

#include <string>
#include <utility>

#include "src/records/chain_json.hpp"

namespace node {

MempoolShowing::MempoolShowing(std::shared_ptr<base::EventSink> sink,
                               std::shared_ptr<const LoopCells> cells,
                               std::chrono::milliseconds spacing)
    : sink_(std::move(sink)), cells_(std::move(cells)), spacing_(spacing) {}

void MempoolShowing::bind(const boost::asio::any_io_executor& strand) {
  late_.emplace(strand);
}

void MempoolShowing::changed() {
  if (late_due_) return;  // the late showing shows this change too
  const auto now = std::chrono::steady_clock::now();
  if (!late_ || now - last_shown_ >= spacing_) {
    show(now);
    return;
  }
  late_due_ = true;
  // Counted from the last showing, not from this change: with a spacing of 500 ms and a showing at
  // 1000, a change at 1200 is shown at 1500.
  late_->expires_at(last_shown_ + spacing_);
  late_->async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    const std::shared_ptr<MempoolShowing> showing = weak.lock();
    if (error || !showing) return;
    // Cleared so that a later change can arm the timer again; left set, it would make changed
    // return early from then on.
    showing->late_due_ = false;
    showing->show(std::chrono::steady_clock::now());
  });
}

void MempoolShowing::show(std::chrono::steady_clock::time_point now) {
  std::string payload;
  records::encode_transactions(payload, cells_->mempool.values());
  sink_->emit_event("mempool", base::EventPayload::json(std::move(payload)));
  last_shown_ = now;
}

}  // namespace node
