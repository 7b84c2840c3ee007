#pragma once
// How the process's heap treats what is freed. glibc gives memory back to the system as soon as
// a few hundred KiB lie free at the top of a heap, and serves every allocation above 128 KiB
// with a mapping of its own; a connection in a bulk transfer frees and allocates megabytes of
// buffers per second, and each page given back costs a fault, and the clearing of a page, when
// the next buffer uses it again.

namespace runtime {

// Keeps up to 64 MiB freed at the top of each heap for reuse, and maps allocations of their own
// only from 4 MiB up. Called once, first thing in main, by programs that run the network.
void keep_freed_heap();

}  // namespace runtime
