#pragma once
// The typed side of the behaviour contract. A protocol derives its behaviour from
// TypedBehaviour<HandlerEvent, HandlerMessage, Event> and its handlers from
// TypedHandler<HandlerEvent, HandlerMessage>:
//   - a handler emits HandlerEvent values; its behaviour takes each in on_event;
//   - a behaviour sends HandlerMessage values with TypedActions::notify; its handlers take each in
//     on_message;
//   - a behaviour generates Event values for the application, which reads them from a
//     BehaviourEvent with event_of.
// The host carries these values type-erased (behaviour.hpp, host_event.hpp); this header is the
// one place that puts them in and takes them out. A behaviour's handlers are of its own handler
// type (make_handler), so what a handler emits is always what its behaviour takes, and the
// other way round.

#include <any>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/p2p/host/behaviour.hpp"
#include "platform/p2p/host/host_event.hpp"

namespace p2p {

// The message type of a handler its behaviour sends nothing to.
struct NoMessage {};

template <class HandlerEvent, class HandlerMessage>
class TypedHandler : public ConnectionHandler {
 public:
  // A message the behaviour sent with TypedActions::notify.
  virtual void on_message(HandlerMessage message) = 0;

  void on_behaviour_message(std::any message) final {
    if (auto* typed = std::any_cast<HandlerMessage>(&message)) {
      on_message(std::move(*typed));
    }
  }

 protected:
  // Hands `event` to this handler's behaviour (its on_event), as ConnectionContext::emit says.
  static void emit(ConnectionContext& context, HandlerEvent event) {
    context.emit(std::any(std::move(event)));
  }
};

// What a behaviour asks of the host at one poll, in order.
template <class HandlerMessage, class Event>
class TypedActions {
 public:
  // Sends `message` to the behaviour's handler on `connection` (none: any one connection to
  // `peer`).
  void notify(PeerId peer, std::optional<ConnectionId> connection, HandlerMessage message) {
    actions_.emplace_back(NotifyHandlerAction{std::move(peer), connection, std::move(message)});
  }
  // Passes `event` to the application as a BehaviourEvent, urgent or not (GenerateEventAction).
  void generate(Event event, bool urgent = false) {
    actions_.emplace_back(GenerateEventAction{std::move(event), urgent});
  }

 private:
  template <class, class, class>
  friend class TypedBehaviour;

  std::vector<BehaviourAction> actions_;
};

template <class HandlerEvent, class HandlerMessage, class Event>
class TypedBehaviour : public Behaviour {
 public:
  using Handler = TypedHandler<HandlerEvent, HandlerMessage>;
  using Actions = TypedActions<HandlerMessage, Event>;

  // As Behaviour::new_handler.
  virtual Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo& info) = 0;
  // An event one of this behaviour's handlers emitted; `info` is its connection.
  virtual void on_event(const ConnectionInfo& info, HandlerEvent event) = 0;
  // As Behaviour::poll_actions: everything queued since the last poll, into `actions`.
  virtual void poll(Actions& actions) = 0;

  // The event `event` carries when this kind of behaviour generated it; null otherwise.
  static const Event* event_of(const BehaviourEvent& event) {
    return std::any_cast<Event>(&event.event);
  }

  Result<std::unique_ptr<ConnectionHandler>> new_handler(const ConnectionInfo& info) final {
    return make_handler(info);
  }
  void on_handler_event(const ConnectionInfo& info, std::any event) final {
    if (auto* typed = std::any_cast<HandlerEvent>(&event)) {
      on_event(info, std::move(*typed));
    }
  }
  std::vector<BehaviourAction> poll_actions() final {
    Actions actions;
    poll(actions);
    return std::move(actions.actions_);
  }
};

}  // namespace p2p
