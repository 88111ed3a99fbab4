// SPDX-License-Identifier: GPL-3.0-or-later
#include "Log.h"

#include <mutex>
#include <syslog.h>

namespace travo::log {
namespace {
std::mutex gMutex;
Sink gSink;  // guarded by gMutex
}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
}

void write(Level level, const std::string& line) {
    std::lock_guard lock(gMutex);
    if (gSink) {
        gSink(level, line);
        return;
    }
    if (level == Level::debug) return;
    int priority = level == Level::error ? LOG_ERR : level == Level::warning ? LOG_WARNING : LOG_INFO;
    syslog(LOG_USER | priority, "Travo: %s", line.c_str());
}

}  // namespace travo::log
