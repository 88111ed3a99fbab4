// SPDX-License-Identifier: GPL-3.0-or-later
// Thread pools follow the CPUs the process may run on (its affinity, as taskset or a cgroup's
// cpuset set it), not the CPUs the machine has.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "Base/UsableCpus.h"
#include "Image/ImageRenderer.h"

using namespace travo;

namespace {

// The CPUs this thread may run on now, in order.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Runs `body` on a fresh thread pinned to the first `count` allowed CPUs; threads it starts
// inherit that affinity, as a process's threads do under taskset. The test's own thread keeps
// its affinity.
template <typename Body>
void onCpus(const std::vector<int>& allowed, int count, Body body) {
    std::thread t([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        body();
    });
    t.join();
}

}  // namespace

TEST(UsableCpus, CountsTheCpusTheAffinityAllowsAndPoolsFollowIt) {
    const std::vector<int> allowed = allowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usableCpuCount(), int(allowed.size()));
    for (int count : {1, 2, 3}) {
        if (count > int(allowed.size())) continue;
        SCOPED_TRACE(count);
        onCpus(allowed, count, [&] {
            EXPECT_EQ(usableCpuCount(), count);
            // The renderer's band pool (the export's drawing threads) is sized by it too.
            ImageRenderer renderer(0);
            EXPECT_EQ(renderer.threadCount(), count);
        });
    }
    // Narrowing a thread leaves the others as they were.
    EXPECT_EQ(usableCpuCount(), int(allowed.size()));
}
