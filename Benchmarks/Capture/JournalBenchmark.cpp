// SPDX-License-Identifier: GPL-3.0-or-later
// What the event journal costs a recording: the input recorder's appends and the journal's writer
// thread, at 240 pointer moves a second (a fast mouse), as CPU time of one core. A run with the same
// pacing but no journal is measured beside it and subtracted.
//
// build/benchmarks/JournalBenchmark [SECONDS]   (configure with -DZENTROPE_BUILD_BENCHMARKS=ON)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "Capture/EventJournal.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Paces `seconds` of moves at `rate` a second; returns the CPU seconds spent.
double run(double seconds, double rate, travo::EventJournal* journal) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const double before = cpuSeconds();
    const long count = long(seconds * rate);
    for (long i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(double(i) / rate));
        const double t = double(i) / rate;
        if (journal) journal->appendMove(t, 100 + 0.37 * double(i % 1000), 200.25 + double(i % 700));
    }
    if (journal) journal->close();
    return cpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const double rate = 240;
    const auto file = std::filesystem::temp_directory_path() / ("journal-bench-" + std::to_string(getpid()));
    const double bare = run(seconds, rate, nullptr);
    auto journal = travo::EventJournal::create(file);
    if (!journal) {
        std::fprintf(stderr, "%s\n", journal.error().message.c_str());
        return 1;
    }
    const double with = run(seconds, rate, journal->get());
    const auto bytes = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    const double cost = std::max(0.0, with - bare) / seconds;
    std::printf(
        "%.0f moves/s for %.0f s: %.3f CPU-s with the journal, %.3f without; journal %.3f %% of one core, "
        "%.0f bytes/s\n",
        rate, seconds, with, bare, cost * 100, double(bytes) / seconds);
    return 0;
}
