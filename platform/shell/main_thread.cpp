/*
 * Moves a callable to the heap and has GLib run it once on the default main context; the destroy
 * notify frees it, whether it ran at once or later.
 */
#include "platform/shell/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace shell {

void post_to_main(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      [](gpointer data) {
        std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
      });
}

}  // namespace shell
