// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host clock: CLOCK_MONOTONIC in seconds. Every recorder converts its stamps to it, so that
// screen frames, sound, camera frames and input events share one time line.

#include <ctime>

namespace travo {

inline double hostNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace travo
