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

// Gives what the heap keeps freed back to the system, once, after a peak the steady traffic never
// reaches again: a node's join holds a whole handshake reply several times over (its text, its
// blocks, their documents), and what keep_freed_heap keeps for reuse would otherwise stay
// resident for the whole run, in proportion to the chain the reply carried. Later transfers fill
// the heap again as far as they need. Costs a walk over the free memory: a few milliseconds.
void release_freed_heap();

}  // namespace runtime
