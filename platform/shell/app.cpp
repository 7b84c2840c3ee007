/*
 * Runs a GTK window around a WebKit view and answers what its page asks for. App is a thin front
 * to Core, which holds the state that the GTK and WebKit callbacks share; emit() and the answers
 * given through Reply are posted to the main thread. A page's call travels from the bridge script
 * through the relay to on_message, then to run_plugin or the CommandHandler, and returns as a JSON
 * envelope. run() sets up scheme, scripts and message handler before it loads the start page. The
 * free functions at the end ask a question, end the process or restart it.
 */
#include "platform/shell/app.hpp"

#include <gtk/gtk.h>
#include <rapidjson/document.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/shell/json_text.hpp"
#include "platform/shell/main_thread.hpp"

namespace shell {

namespace {

constexpr std::string_view kScheme = "app";
constexpr std::string_view kOrigin = "app://localhost/";

// The page's script world and the shell's own: the native handler is registered in the shell's
// world only, whose one script, the relay, runs only in the top frame. So no page script of any
// frame can post to the handler; a page reaches it only through the relay's document events,
// which a frame of another origin cannot send into the top document. The top document is always
// an embedded page (navigation elsewhere is refused), and the calls it relays are checked
// against its address all the same.
constexpr const char* kBridgeWorld = "shell";

// Injected into the page's world at the start of the top document, before its own scripts.
constexpr const char* kBridgeScript = R"JS((() => {
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  document.addEventListener('__shell-reply', (event) => {
    const [id, envelope] = JSON.parse(event.detail);
    const settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    const answer = JSON.parse(envelope);
    if (answer.ok) settle.resolve(answer.value);
    else settle.reject(answer.error);
  });
  const shell = Object.freeze({
    invoke(name, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        const detail = JSON.stringify([id, String(name), JSON.stringify(args)]);
        document.dispatchEvent(new CustomEvent('__shell-invoke', { detail }));
      });
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) { callbacks.delete(id); },
  });
  Object.defineProperty(window, '__shell', { value: shell });
  Object.defineProperty(window, '__shellDeliver', {
    value: (id, record) => { const fn = callbacks.get(id); if (fn) fn(JSON.parse(record)); },
  });
})();)JS";

// Injected into the shell's world of the top document: carries invocations to the handler and
// the replies back, as texts (objects do not cross between worlds).
constexpr const char* kRelayScript = R"JS((() => {
  const native = window.webkit.messageHandlers.native;
  document.addEventListener('__shell-invoke', (event) => {
    const [id, name, args] = JSON.parse(event.detail);
    native.postMessage([name, args]).then((envelope) => {
      const detail = JSON.stringify([id, envelope]);
      document.dispatchEvent(new CustomEvent('__shell-reply', { detail }));
    });
  });
})();)JS";

template <typename T>
struct GObjectFree {
  void operator()(T* object) const { g_object_unref(object); }
};
// Owns one reference, so it may hold only a pointer whose reference the caller was given to keep.
// A borrowed one, such as what jsc_value_get_context returns, would be released once too often.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

// The value is spliced in as it stands and must already be JSON, while error_envelope encodes its
// plain text itself: "3" becomes {"ok":true,"value":3}, and the error text no becomes
// {"ok":false,"error":"no"}. The bridge script settles the page's promise by `ok`.
std::string ok_envelope(std::string_view value_json) {
  return "{\"ok\":true,\"value\":" + std::string(value_json) + "}";
}
std::string error_envelope(std::string_view error) {
  return "{\"ok\":false,\"error\":" + json_string(error) + "}";
}

}  // namespace

namespace detail {

// The page's reply slot; WebKit objects are touched and released on the main thread only.
struct PendingReply {
  // Takes its own references because WebKit lends both objects for the length of the signal only,
  // while an answer may come long after.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // The last owner may let go on any thread, so the release is posted. The lambda copies the two
    // pointers instead of `this`, which is gone by the time it runs.
    post_to_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(std::string envelope, std::shared_ptr<PendingReply> self) {
    // The first answer wins, whichever thread gives it; the atomic exchange makes a later or
    // simultaneous one a no-op, so WebKit is never handed two values for one message.
    if (answered_.exchange(true)) return;
    // Holding `self` keeps both references alive until the value has been returned, even if the
    // caller drops its Reply right after answering.
    post_to_main([self = std::move(self), envelope = std::move(envelope)] {
      GObjectPtr<JSCValue> value(jsc_value_new_string(self->context_, envelope.c_str()));
      webkit_script_message_reply_return_value(self->reply_, value.get());
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace detail

void Reply::resolve(std::string json) {
  // An empty text would leave the envelope without a value and break the page's JSON.parse, so it
  // is sent as null.
  if (pending_) pending_->answer(ok_envelope(json.empty() ? "null" : json), pending_);
}
void Reply::reject(std::string error) {
  if (pending_) pending_->answer(error_envelope(error), pending_);
}

struct App::Core {
  // `event_id` is what the page was given by listen and hands back to unlisten; `handler` is the
  // callback's number in the page's own table, sent back with each delivery.
  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler;
  };

  AppSettings settings;
  const AssetTable& assets;
  const PermissionAuthority& permissions;
  CommandHandler* commands = nullptr;
  std::function<void()> close_hook;
  // Both are null until run() creates them and again once the window is destroyed, so code that a
  // late callback can reach tests `view` before using it.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  std::uint64_t next_event_id = 1;

  Core(AppSettings s, const AssetTable& a, const PermissionAuthority& p)
      : settings(std::move(s)), assets(a), permissions(p) {}

  // No view or no address counts as remote, the side that is refused the application's commands.
  Origin page_origin() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(kOrigin) ? Origin::local : Origin::remote;
  }

  void deliver(std::string_view event, const std::string& payload_json) {
    // An event nobody listens to, or one that arrives before the view exists or after it is gone,
    // is dropped and not kept for later.
    const auto found = listeners.find(event);
    if (found == listeners.end() || !view) return;
    for (const Listener& listener : found->second) {
      // The payload goes in unencoded, so it must be valid JSON, or the page's JSON.parse of the
      // record throws.
      const std::string record = "{\"event\":" + json_string(event) +
                                 ",\"id\":" + std::to_string(listener.event_id) +
                                 ",\"payload\":" + payload_json + "}";
      // The record is encoded a second time to make it a string literal of the script. Event tick
      // with payload 5, event id 2 and handler 7 gives
      // window.__shellDeliver(7,"{\"event\":\"tick\",\"id\":2,\"payload\":5}"). It must run in the
      // page's own world, the default one, since __shellDeliver is defined there.
      const std::string script = "window.__shellDeliver(" + std::to_string(listener.handler) + "," +
                                 json_string(record) + ")";
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  // The plugin commands the shell answers itself, once the permission check has passed.
  void run_plugin(std::string_view key, const std::string& args_json, Reply& reply) {
    // A text that fails to parse leaves the document null. The readers below then find no object
    // and answer nullopt, so the call ends as a missing argument. Their tests must keep this
    // order, because RapidJSON asserts on HasMember of a non-object and on reading an absent
    // member.
    rapidjson::Document args;
    args.Parse(args_json.c_str(), args_json.size());
    const auto text_arg = [&](const char* name) -> std::optional<std::string> {
      if (!args.IsObject() || !args.HasMember(name) || !args[name].IsString()) return std::nullopt;
      return std::string(args[name].GetString(), args[name].GetStringLength());
    };
    // Takes whole numbers from 0 up to the 64-bit limit: 3 is read, while -1, 3.5 and the text "3"
    // count as missing.
    const auto number_arg = [&](const char* name) -> std::optional<std::uint64_t> {
      if (!args.IsObject() || !args.HasMember(name) || !args[name].IsUint64()) return std::nullopt;
      return args[name].GetUint64();
    };
    const auto missing = [&](std::string_view name) {
      reply.reject("invalid args `" + std::string(name) + "` for command `" + std::string(key) +
                   "`");
    };

    if (key == "plugin:event|listen") {
      const auto event = text_arg("event");
      const auto handler = number_arg("handler");
      if (!event) return missing("event");
      if (!handler) return missing("handler");
      // Taken only after both arguments have been checked, so a refused call uses up no id. The
      // first listen with handler 3 stores {1, 3} and answers 1.
      const std::uint64_t id = next_event_id++;
      listeners[*event].push_back({id, *handler});
      reply.resolve(std::to_string(id));
    } else if (key == "plugin:event|unlisten") {
      const auto event = text_arg("event");
      const auto id = number_arg("eventId");
      if (!event) return missing("event");
      if (!id) return missing("eventId");
      // An unknown event or id changes nothing and still resolves, so unlistening twice does no
      // harm.
      if (const auto found = listeners.find(*event); found != listeners.end())
        std::erase_if(found->second, [&](const Listener& l) { return l.event_id == *id; });
      reply.resolve("null");
    } else if (key == "plugin:clipboard-manager|read_text") {
      // The answer comes later, from the clipboard callback, so the reply is moved out here and
      // the caller must not use it afterwards.
      read_clipboard(std::move(reply));
    } else if (key == "plugin:clipboard-manager|write_text") {
      const auto text = text_arg("text");
      if (!text) return missing("text");
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                             static_cast<gint>(text->size()));
      reply.resolve("null");
    } else if (key == "plugin:window|set_title") {
      const auto title = text_arg("value");
      if (!title) return missing("value");
      gtk_window_set_title(GTK_WINDOW(window), title->c_str());
      reply.resolve("null");
    } else if (key == "plugin:app|name") {
      reply.resolve(json_string(settings.name));
    } else if (key == "plugin:app|version") {
      reply.resolve(json_string(settings.version));
    } else {
      reply.reject(not_found_text(key));
    }
  }

  static void read_clipboard(Reply reply) {
    // GTK's callback carries a bare pointer, so the reply moves to the heap: release() hands it
    // over, and the callback's unique_ptr takes it back and frees it after answering.
    auto slot = std::make_unique<Reply>(std::move(reply));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
          // A clipboard without text reads as the empty text, for the page to say so.
          answer->resolve(json_string(text ? text : ""));
        },
        slot.release());
  }

  // Expects what the relay script posts, an array of two texts: the command's name and its
  // arguments as JSON, such as ["plugin:app|name", "{}"]. Any other shape is rejected before a
  // command is looked at.
  void on_message(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
    Reply reply(std::make_shared<detail::PendingReply>(raw_reply, jsc_value_get_context(message)));
    if (!jsc_value_is_array(message)) return reply.reject("malformed invocation");
    GObjectPtr<JSCValue> name_value(jsc_value_object_get_property_at_index(message, 0));
    GObjectPtr<JSCValue> args_value(jsc_value_object_get_property_at_index(message, 1));
    if (!jsc_value_is_string(name_value.get()) || !jsc_value_is_string(args_value.get()))
      return reply.reject("malformed invocation");
    std::unique_ptr<char, decltype(&g_free)> name(jsc_value_to_string(name_value.get()), g_free);
    std::unique_ptr<char, decltype(&g_free)> args(jsc_value_to_string(args_value.get()), g_free);
    // A view into `name`, valid only while this call runs; whatever outlives it needs a copy, as
    // the Invocation below makes.
    const std::string_view key = name.get();

    const Origin origin = page_origin();
    if (key.starts_with(kPluginPrefix)) {
      // The only permission check on this path: run_plugin makes none of its own, so it must not
      // be reached any other way.
      if (!permissions.allows(key, settings.window.label, settings.window.label, origin))
        return reply.reject(not_allowed_text(key));
      return run_plugin(key, args.get(), reply);
    }
    // The application's commands have no grants of their own: the embedded pages alone call them.
    if (origin != Origin::local) return reply.reject(not_allowed_text(key));
    Invocation call{std::string(key), args.get(), settings.window.label};
    // An invoke() that returns false means the name is unknown to the application, and the page
    // gets the same not-found text as when no handler is set.
    if (!commands || !commands->invoke(call, reply)) reply.reject(not_found_text(key));
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!std::string_view(uri).starts_with(kOrigin)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto served = serve_asset(assets, webkit_uri_scheme_request_get_path(request));
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = static_cast<gint64>(served->body.size());
    // The bytes are borrowed by GBytes, not copied, so the vector moves to the heap, where it
    // stays until the free function deletes it. Its size is read beforehand, because the move
    // empties the original.
    auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) {
          std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(data));
        },
        body.get());
    // From here the GBytes owns the vector; keeping it in `body` as well would free it twice.
    body.release();
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so the body lives until WebKit has finished reading and
    // dropped the stream.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    // The page reads the type from the headers too (the router's check of a payload file); the
    // content type alone does not show there.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kContentSecurityPolicy).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }
};

App::App(AppSettings settings, const AssetTable& assets, const PermissionAuthority& permissions)
    : core_(std::make_shared<Core>(std::move(settings), assets, permissions)) {
  // GTK has to be initialised before a widget or the clipboard is used, so the constructor does it
  // ahead of run().
  gtk_init(nullptr, nullptr);
}

App::~App() = default;

void App::set_commands(CommandHandler& commands) {
  core_->commands = &commands;
}

void App::on_close_request(std::function<void()> hook) {
  core_->close_hook = std::move(hook);
}

void App::emit(std::string_view event, std::string payload_json) {
  // The closure shares ownership of Core, so a delivery still queued when the App is destroyed
  // finds a live object. Both texts are copied or moved in, as the caller's view may end at once.
  post_to_main([core = core_, event = std::string(event), payload = std::move(payload_json)] {
    core->deliver(event, payload);
  });
}

void App::run() {
  Core& core = *core_;
  const AppSettings& s = core.settings;

  if (!s.default_icon.rgba.empty()) {
    // Wraps the pixels without copying them, which is why they must last as long as the process. A
    // row takes size * 4 bytes: an icon of size 32 has rows of 128 bytes, 4096 in all.
    GBytes* pixels = g_bytes_new_static(s.default_icon.rgba.data(), s.default_icon.rgba.size());
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                         s.default_icon.size, s.default_icon.size,
                                                         s.default_icon.size * 4));
    g_bytes_unref(pixels);
    gtk_window_set_default_icon(icon.get());
  }

  GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  // The callbacks connected in this method receive a bare pointer to Core, which stays valid
  // because the App owns it and must not be destroyed while run() is on the stack. The scheme name
  // may be passed as data() because the view covers a whole literal, which ends in a zero byte.
  webkit_web_context_register_uri_scheme(
      context.get(), kScheme.data(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Core*>(data)->serve(request);
      },
      &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());

  // The view takes this manager when it is created, and scripts apply to documents loaded
  // afterwards, so both are added before the first load. The manager keeps its own reference to
  // each script, hence the unref after each add.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), relay);
  webkit_user_script_unref(relay);
  // Name and world must match the relay script, which runs in kBridgeWorld and posts to
  // messageHandlers.native. No message is lost before the signal below is connected, since no page
  // has been loaded yet.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "native",
                                                                         kBridgeWorld);
  g_signal_connect(content.get(), "script-message-with-reply-received::native",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Core*>(data)->on_message(message, reply);
                     // TRUE tells WebKit that the reply is taken care of, possibly later;
                     // on_message has taken its own reference to it by then.
                     return TRUE;
                   }),
                   &core);

  if (s.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(
        context.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                             // The driver is given the existing window's view instead of a new
                             // one. The signal arrives from the main loop, by which time run() has
                             // created the view.
                             return static_cast<Core*>(d)->view;
                           }),
                           data);
        }),
        &core);
  }

  core.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                           "user-content-manager", content.get(),
                                           "is-controlled-by-automation", s.automation, nullptr));
  // Only the shell's own pages are ever shown: any other navigation is ignored.
  g_signal_connect(core.view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     // A response decision is not a navigation decision, so the cast below would
                     // be wrong for it. FALSE leaves the choice to WebKit's default, while TRUE
                     // further down says it has been made here.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (std::string_view(uri).starts_with(kOrigin)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);

  core.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(core.window);
  gtk_window_set_title(window, s.window.title.c_str());
  gtk_window_set_default_size(window, s.window.width, s.window.height);
  // The requested size is also the minimum, so a resizable window can grow beyond its configured
  // size but not shrink below it.
  gtk_widget_set_size_request(core.window, s.window.width, s.window.height);
  gtk_window_set_resizable(window, s.window.resizable);
  // Window managers commonly give dialogs no maximise button. The hint has to be set before the
  // window is shown.
  if (!s.window.maximizable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(core.view));

  g_signal_connect(core.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto& c = *static_cast<Core*>(data);
                     // FALSE lets GTK destroy the window, which ends run(); TRUE stops that, so
                     // with a hook the window stays until something else ends it.
                     if (!c.close_hook) return FALSE;
                     c.close_hook();
                     return TRUE;
                   }),
                   &core);
  // An automation session that ends closes the view; the window goes with it.
  g_signal_connect(core.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto& c = *static_cast<Core*>(data);
                     if (c.window) gtk_widget_destroy(c.window);
                   }),
                   &core);
  g_signal_connect(core.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& c = *static_cast<Core*>(data);
                     // The view is a child of the window and goes with it. Clearing both pointers
                     // makes later deliveries stop in deliver() instead of touching a destroyed
                     // widget, and quitting the loop lets run() return.
                     c.window = nullptr;
                     c.view = nullptr;
                     gtk_main_quit();
                   }),
                   &core);

  const std::string start = std::string(kOrigin) + s.window.start_page;
  webkit_web_view_load_uri(core.view, start.c_str());
  gtk_widget_show_all(core.window);
  gtk_main();
}

void ask_yes_no(std::string title, std::string message, std::function<void(bool)> answer) {
  post_to_main([title = std::move(title), message = std::move(message),
                answer = std::move(answer)]() mutable {
    // The message is passed as an argument to "%s", so a percent sign in it is shown and not taken
    // as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_YES_NO, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The callback must outlive this closure, as the dialog is answered later. The signal
    // connection owns it, and the notify function below frees it when the connection goes.
    auto slot = std::make_unique<std::function<void(bool)>>(std::move(answer));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto& callback = *static_cast<std::function<void(bool)>*>(data);
          // The dialog is closed first, so it does not linger while the callback works or if that
          // ends the process. The callback is still alive, since GLib holds the closure while it
          // runs. Closing the dialog by its window frame counts as No.
          gtk_widget_destroy(GTK_WIDGET(d));
          callback(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
        }),
        slot.release(),
        [](gpointer data, GClosure*) {
          std::unique_ptr<std::function<void(bool)>>(static_cast<std::function<void(bool)>*>(data));
        },
        GConnectFlags{});
    gtk_widget_show(dialog);
  });
}

void exit_process(int code) {
  // _Exit runs no destructors and no atexit handlers, so output still buffered in the C streams
  // would be lost without this.
  std::fflush(nullptr);
  std::_Exit(code);
}

void restart_process() {
  restart_process("/proc/self/exe");
}

void restart_process(const std::string& program) {
  // The arguments of this start, as the kernel recorded them.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a zero byte, and empty ones are kept. For "app\0--x\0", 8 bytes long,
  // the first pass finds the end at 3 and takes "app", the second starts at 4, finds 7 and takes
  // "--x", and the third stops at 8.
  for (std::size_t from = 0; from < all.size();) {
    const auto end = all.find('\0', from);
    args.push_back(all.substr(from, end - from));
    from = end == std::string::npos ? all.size() : end + 1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change from here on; execv also
  // needs the closing null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A successful execv discards this process's memory, unwritten buffers included, and never
  // returns; the lines after it run only when it has failed.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::perror("restart");
  std::_Exit(1);
}

}  // namespace shell
