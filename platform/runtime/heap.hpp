#pragma once

#include <cstddef>
// How the process's heap treats what is freed. glibc gives memory back to the system as soon as
// a few hundred KiB lie free at the top of a heap, and serves every allocation above 128 KiB
// with a mapping of its own; a connection in a bulk transfer frees and allocates megabytes of
// buffers per second, and each page given back costs a fault, and the clearing of a page, when
// the next buffer uses it again.

namespace runtime {

// Keeps up to 64 MiB freed at the top of each heap for reuse, maps allocations of their own
// only from 4 MiB up, and has every thread allocate from the one main heap. glibc would give
// each new thread a heap of its own (up to eight per core): a node's threads take turns at the
// same work, so each of their heaps grew to the peak of all of them, kept its freed top for good
// (release_freed_heap trims only the main heap's top) and held its own scattered long-lived
// entries; one heap holds what the node holds and no more. The threads rarely allocate at once,
// and each keeps a small cache of its own freed blocks that needs no lock. Called once, first
// thing in main, before any thread starts, by programs that run the network.
void keep_freed_heap();

// Gives what the heap keeps freed back to the system, once, after a peak the steady traffic never
// reaches again: a node's join holds a whole handshake reply several times over (its text, its
// blocks, their documents), and what keep_freed_heap keeps for reuse would otherwise stay
// resident for the whole run, in proportion to the chain the reply carried. Later transfers fill
// the heap again as far as they need. Costs a walk over the free memory: a few milliseconds.
void release_freed_heap();

// What the program holds allocated from the heap now, in bytes: the blocks in use in the heap
// and the mappings of their own of the largest. Not what the heap keeps freed, which the
// resident memory counts until release_freed_heap, so this is what grows when the program keeps
// more. Costs a walk over the free memory, as release_freed_heap does.
std::size_t heap_in_use();

}  // namespace runtime
