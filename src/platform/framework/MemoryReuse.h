// How freed memory goes back to the system. A request of a megabyte passes through several
// buffers of its size (the input, its decoded and decompressed copies, the reply); by default
// the C library maps each one fresh and unmaps it when freed, so every request faults its pages
// in again, and the system zeroes them. Kept in the heap, they serve the next request as they are.
//
// What the heap keeps. A block freed amid the heap stays resident, however many there are,
// until freed memory is given back. Only the heap's free end (its top) is bounded by the C
// library itself: once more than kHeapTopKept lies free there, it is cut back to
// kHeapGrowthAhead. A give-back returns every whole free page amid the heap and spares only the
// top, up to kHeapTopKept: that much stays afterwards only when free memory lies at the top,
// and none of what lies below a block still in use.
#pragma once

#include <cstddef>

namespace framework {

// Blocks below kLargestHeapBlock come from the heap, and the heap's top is cut back only past
// kHeapTopKept. Called at start-up and again (doing nothing then) when a listener starts.
// Should the C library refuse, memory is handled as by default: slower, never wrong.
void keepFreedMemoryForReuse();

// For when the server has gone idle: gives free memory back as said above, when the heap holds
// more than kHeapTopKept free (a give-back of less does not pay). The next large request
// faults the pages it reuses in again. It also ends a back-off of the surplus give-back (below):
// what comes after an idle spell is a load of its own. True when it gave back. Does nothing
// under a C library that does not support it.
bool giveBackFreedMemory();

// For every poll, busy or not: gives free memory back as giveBackFreedMemory() does, but only
// when that pays while the server may be busy: when the heap's free memory that is resident has
// grown by more than kSurplusFreeMemory since the last give-back, and by more than the heap
// holds in use. A busy server keeps reusing what its load frees; what a burst left beyond that
// goes. Free memory once given back is not weighed again, nor is what a give-back leaves
// resident, so no trim runs for nothing. A load that takes and frees as much between every two
// calls would pay for a trim and the faults after it at every call: a give-back whose memory
// is mostly resident again (free or in use) at the next call doubles the growth needed, up to
// kMostSurplusFreeMemory; it halves at every kChecksBackedOff-th call without one, and a
// give-back that holds or an idle one sets it back. True when it gave back.
bool giveBackSurplusFreedMemory();

// Above the largest buffer one request needs (its input is at most 1,000,000 bytes, its text
// twice that); larger blocks are still mapped on their own and given back when freed.
inline constexpr int kLargestHeapBlock = 8 << 20;
// What a burst of concurrent large requests frees at the heap's top (sixteen of a megabyte)
// stays there for the next ones.
inline constexpr int kHeapTopKept = 16 << 20;
// How far ahead of need the heap grows.
inline constexpr int kHeapGrowthAhead = 1 << 20;
// What a server gives back while busy, beyond: four times the top's share, far above what the
// busiest command load measured leaves free (16 connections of 900 KB uploads: 15 MB). A trim
// blocks the thread up to half a millisecond for each megabyte it gives back.
inline constexpr std::size_t kSurplusFreeMemory = std::size_t(64) << 20;
// The most growth a busy server waits for while its give-backs come straight back: a load
// that takes and frees up to this much between two polls keeps it, instead of paying at every
// poll for a trim and then for faulting every page in again (on a loaded machine, 0.1 s and
// some 0.6 s of CPU for 100 MB); past it, memory goes back at every poll as before.
inline constexpr std::size_t kMostSurplusFreeMemory = 4 * kSurplusFreeMemory;
// Checks (seconds, at one a poll) after which a raised need halves again without a give-back,
// so that what a load no longer takes back goes within 20 s though the server stays busy.
inline constexpr int kChecksBackedOff = 10;

}  // namespace framework
