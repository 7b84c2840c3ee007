// The program's start-up with a stand-in for its command dispatcher, for driving the real
// window from tests: the commands below exercise the bridge and reach the window's dialogs.
//
//   echo {…}                        replies with its arguments
//   fail {}                         fails with "failed on purpose"
//   emit_from_worker {event, payload, count}
//                                   a new thread emits `payload` (JSON text) `count` times, then
//                                   replies from that thread
//   request_close {}                asks the window to close, as its close button does
//   dialogs {}                      the titles of the open message dialogs
//   answer_dialog {yes}             answers the oldest open message dialog
//   pid {}                          this process's id

#include <gtk/gtk.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/json_text.hpp"
#include "src/app/run.hpp"

namespace {

std::vector<GtkWindow*> toplevels(bool dialogs) {
  std::vector<GtkWindow*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (GTK_IS_MESSAGE_DIALOG(window) == (dialogs ? TRUE : FALSE)) found.push_back(window);
  }
  g_list_free(all);
  return found;
}

void when_idle(std::function<void()> work) {
  auto slot = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      slot.release(),
      [](gpointer data) {
        std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
      });
}

class FakeCommands : public shell::CommandHandler {
 public:
  explicit FakeCommands(shell::App& app) : app_(app) {}
  ~FakeCommands() override {
    for (auto& worker : workers_) worker.join();
  }

  bool invoke(const shell::Invocation& call, shell::Reply& reply) override {
    rapidjson::Document args;
    args.Parse(call.args_json.c_str());
    if (call.name == "echo") {
      reply.resolve(call.args_json);
    } else if (call.name == "fail") {
      reply.reject("failed on purpose");
    } else if (call.name == "emit_from_worker") {
      std::string event = args["event"].GetString();
      std::string payload = args["payload"].GetString();
      const int count = args.HasMember("count") ? args["count"].GetInt() : 1;
      workers_.emplace_back([this, event, payload, count, r = std::move(reply)]() mutable {
        for (int i = 0; i < count; ++i) app_.emit(event, payload);
        r.resolve("null");
      });
    } else if (call.name == "request_close") {
      for (GtkWindow* window : toplevels(false)) gtk_window_close(window);
      reply.resolve("null");
    } else if (call.name == "dialogs") {
      std::string list = "[";
      for (GtkWindow* dialog : toplevels(true))
        list += (list.size() > 1 ? "," : "") + shell::json_string(gtk_window_get_title(dialog));
      reply.resolve(list + "]");
    } else if (call.name == "answer_dialog") {
      const auto dialogs = toplevels(true);
      if (dialogs.empty()) {
        reply.reject("no dialog");
      } else {
        // Reply first, answer once this call has returned: a Yes ends the process.
        reply.resolve("null");
        GtkDialog* dialog = GTK_DIALOG(dialogs.front());
        const gint answer = args["yes"].GetBool() ? GTK_RESPONSE_YES : GTK_RESPONSE_NO;
        when_idle([dialog, answer] { gtk_dialog_response(dialog, answer); });
      }
    } else if (call.name == "pid") {
      reply.resolve(std::to_string(::getpid()));
    } else {
      return false;
    }
    return true;
  }

 private:
  shell::App& app_;
  std::vector<std::thread> workers_;
};

class FakeHooks final : public app::RunHooks {
 public:
  std::unique_ptr<shell::CommandHandler> dispatcher(shell::App& app,
                                                    const app::ApplicationContext&) const override {
    return std::make_unique<FakeCommands>(app);
  }
};

}  // namespace

int main(int argc, char** argv) {
  return app::run(argc, argv, FakeHooks());
}
