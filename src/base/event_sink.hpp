#pragma once
// Where the node's events go: one named event with a payload at a time (`status`, `error`,
// `relay`, `peerid`, `balance`, `mempool`, ...). The desktop shell broadcasts them to the web
// interface; the headless program prints them; tests record them. The node never knows which.
//
// A payload is a text (delivered as a JSON string) or a value already written as JSON (an
// array of transactions, say). Implementations may be called from any thread at once and must
// not block for long: the event loop waits for each emit before it goes on. An event that cannot
// be delivered is the sink's business; emit_event never fails towards the node.

#include <string>
#include <string_view>

namespace base {

struct EventPayload {
  enum class Form { kText, kJson };
  Form form = Form::kText;
  std::string value;

  static EventPayload text(std::string value) { return {Form::kText, std::move(value)}; }
  static EventPayload json(std::string value) { return {Form::kJson, std::move(value)}; }
  // The payload as JSON: a text as a JSON string, a JSON value as it is.
  std::string json_text() const;

  friend bool operator==(const EventPayload&, const EventPayload&) = default;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_event(std::string_view name, const EventPayload& payload) = 0;

  // Shorthand for a text payload.
  void emit_text(std::string_view name, std::string text) {
    emit_event(name, EventPayload::text(std::move(text)));
  }
};

}  // namespace base
