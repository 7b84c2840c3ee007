#pragma once
// How the window's program ends its process. The node ends it from wherever it finds a fault it
// cannot go on from (a code other than 0), mostly with nothing on the page: a window that closed
// at once would vanish without a word. So a fatal end first sends the page "error" with the
// reason (the latest log line, which every such path writes last; the page shows its error page
// for it), and the process ends `readable_for` later, or as soon as the person closes the
// application (the page's "Close Application"), with the fatal code either way. Every other end
// (code 0) is at once.
//
// It is also the node's road to the page (an EventSink passing every event on, through a
// base::ReasonSink), so that a reason the node has just shown as "error" itself is not shown a
// second time.
//
// Thread safety: either member may be called from any thread, several at once; the first fatal
// code is the one the process ends with.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/event_sink.hpp"
#include "src/base/reason_sink.hpp"

namespace app {

class ProcessEnd final : public base::EventSink {
 public:
  using End = std::function<void(int code)>;  // ends the process (tests record it instead)

  ProcessEnd(std::shared_ptr<base::EventSink> page, std::chrono::milliseconds readable_for,
             End end);

  // The node's way out (node::ExitProcess): code 0 ends at once; any other shows the reason
  // and waits as above. Returns only where `end` does.
  void node_ends(int code);
  // The person's way out: the pending fatal code if there is one, else `code`, at once.
  void person_closes(int code);

  void emit_event(std::string_view name, const base::EventPayload& payload) override;

 private:
  base::ReasonSink page_;
  std::chrono::milliseconds readable_for_;
  End end_;
  std::mutex mutex_;  // guards the two below; never held while an event is passed on
  std::condition_variable closed_;
  std::optional<int> fatal_code_;
  bool ended_ = false;
};

}  // namespace app
