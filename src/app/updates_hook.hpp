#pragma once
// What the shell gives the update paths (src/tools/for_front/updates): the updater configured
// from the application context, and the start-up check on a thread of its own.

#include "platform/updater/updater.hpp"
#include "src/app/application_context.hpp"

namespace app {

// The context's one manifest address, key and package size limit, the package's version, and
// this program's file.
updater::UpdaterConfig updater_config(const ApplicationContext& context);

// Runs auto_update once on a thread of its own, reporting on standard output and error; a
// verified update restarts the installed program. Returns at once.
void start_auto_update(updater::UpdaterConfig config);

}  // namespace app
