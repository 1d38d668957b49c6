// How freed memory goes back to the system. A request of a megabyte passes through several
// buffers of its size (the input, its decoded and decompressed copies, the reply); by default
// the C library maps each one fresh and unmaps it when freed, so every request faults its pages
// in again, and the system zeroes them. Kept in the heap, they serve the next request as they are.
#pragma once

namespace framework {

// Blocks below kLargestHeapBlock come from the heap, and up to kRetainedFreeMemory of free heap
// is kept for reuse before any is given back. Called at start-up and again (doing nothing then)
// when a listener starts. Should the C library refuse, memory is handled as by default: slower,
// never wrong.
void keepFreedMemoryForReuse();

// Gives the free heap beyond kRetainedFreeMemory back to the system, free pages amid the heap
// included (the C library by itself gives back only the top of the heap, which one block still
// in use can hold up however much lies free below it). For when the server is idle: the next
// large request faults the pages it reuses in again. True when there was more than that to
// give back. Does nothing under a C library that does not support it.
bool giveBackFreedMemory();

// Above the largest buffer one request needs (its input is at most 1,000,000 bytes, its text
// twice that); larger blocks are still mapped on their own and given back when freed.
inline constexpr int kLargestHeapBlock = 8 << 20;
// What a burst of concurrent large requests leaves free (sixteen of a megabyte); more is given
// back to the system.
inline constexpr int kRetainedFreeMemory = 16 << 20;
// How far ahead of need the heap grows.
inline constexpr int kHeapGrowthAhead = 1 << 20;

}  // namespace framework
