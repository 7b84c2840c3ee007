#pragma once
// The window, its web view, dialogs and the clipboard belong to the thread that runs the GTK
// main loop; other threads reach them only by posting work there.

#include <functional>

namespace shell {

// Runs `work` on the thread of the default main context: at once when called there, otherwise
// soon after from its loop. Safe from any thread.
void post_to_main(std::function<void()> work);

}  // namespace shell
