// SPDX-License-Identifier: Apache-2.0
// How much memory this process may use: the machine's, its control group's and its own limits.
#ifndef IOPHOST_USABLE_MEMORY_H
#define IOPHOST_USABLE_MEMORY_H

namespace iophost {

/// The least of the machine's physical memory, the memory limit of this process's control
/// group (a container, a render farm's slot) and what an address-space limit (`ulimit -v`)
/// leaves beside the address space already taken.
double usable_memory();

/// Makes the C library's allocator keep one arena for every thread. Frames' buffers are large
/// and freed by other threads than those that made them: with an arena per thread, each kept
/// what it had freed, which held a sequence's peak memory at twice as much for no speed. One
/// arena also reserves no address space per thread (64 MiB each), which alone could exhaust a
/// farm's `ulimit -v`. And what a frame frees stays in that arena for the next frame, rather than
/// being given back to the system and faulted in again: each buffer unmapped interrupted every
/// core the process ran on to flush its address translations. Call it before any thread starts.
void fit_allocator();

/// How many of `wanted` threads' stacks fit in half of what an address-space limit leaves
/// (all of them without a limit). Throws RunError when not even one does.
unsigned threads_within_address_space(unsigned wanted);

}  // namespace iophost

#endif
