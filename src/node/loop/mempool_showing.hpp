#pragma once
// Showing the page the pending transactions: the event `mempool` carries all of them, a JSON
// array that runs to megabytes when the mempool is full, written by the node and read by the
// page. Shown at every change, a node that takes hundreds of transactions a second spends its
// time writing them, and once its blocks carry less than arrives, the fuller its mempool grows
// the slower it gets. So the mempool is shown at most once a spacing: a change is shown at once
// when the last showing is a spacing old or more; otherwise one late showing, at the end of that
// spacing, shows the mempool as it is then, whatever changed in between. The page is never more
// than a spacing behind, and always ends on the mempool as it is. A spacing of 0 shows each
// change at once.
//
// Every call comes from the loop's strand (the mempool task, block making and block handling all
// run there), and the late showing runs there too, so nothing here takes a lock. Until `bind`
// (the loop state of a suite that runs no loop) every change is shown at once. The late showing
// holds the showing weakly: one that comes after the run has ended does nothing.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "src/base/event_sink.hpp"
#include "src/node/loop/cells.hpp"

namespace node {

class MempoolShowing : public std::enable_shared_from_this<MempoolShowing> {
 public:
  MempoolShowing(std::shared_ptr<base::EventSink> sink, std::shared_ptr<const LoopCells> cells,
                 std::chrono::milliseconds spacing);
  MempoolShowing(const MempoolShowing&) = delete;
  MempoolShowing& operator=(const MempoolShowing&) = delete;

  // The loop's strand, once, before the run shares the showing.
  void bind(const boost::asio::any_io_executor& strand);

  // The mempool changed: it is shown now, or by the late showing of the current spacing.
  void changed();

 private:
  void show(std::chrono::steady_clock::time_point now);

  std::shared_ptr<base::EventSink> sink_;
  std::shared_ptr<const LoopCells> cells_;
  std::chrono::milliseconds spacing_;
  std::optional<boost::asio::steady_timer> late_;     // made by bind
  std::chrono::steady_clock::time_point last_shown_;  // the clock's epoch: never shown
  bool late_due_ = false;
};

}  // namespace node
