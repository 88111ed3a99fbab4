// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many CPUs this process may run on: the calling thread's CPU affinity, which taskset, a
// cgroup's cpuset and a container's CPU limit by set all narrow, rather than every CPU online.
// What sizes the engine's thread pools (the renderer's bands, x264's frame threads), so that a
// process pinned to two CPUs starts two threads, not one per core of the machine.
// Thread-safety: any thread; it reads the caller's own affinity each time.

namespace travo {

// At least 1. Falls back to the CPUs online when the affinity cannot be read.
int usableCpuCount();

}  // namespace travo
