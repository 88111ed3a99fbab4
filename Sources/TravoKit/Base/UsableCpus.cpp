// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsableCpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace travo {

int usableCpuCount() {
    // The set is sized for the CPUs configured, and grown while the kernel says it is too small
    // (its own limit may exceed what userspace was told).
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    int size = int(std::clamp(configured, 1L, 1L << 16));
    for (int tries = 0; tries < 8; ++tries, size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            if (count > 0) return count;
            break;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return int(std::clamp(online, 1L, 1L << 16));
}

}  // namespace travo
