#pragma once

// The driver's process-wide set-up. The first call initialises the MongoDB C driver; its
// clean-up runs once when the process exits, after every client made later has been destroyed.
// Safe to call from any thread; every entry point of this layer calls it, so callers never
// need to. The driver's messages below the warning level are dropped, and so is its warning that
// a closing client could not end its sessions on the server.

namespace mongo {

void ensure_driver();

}  // namespace mongo
