// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine never prints: it hands diagnostic lines to one sink that the application or the
// command line installs. Without a sink, lines go to the system log (syslog, "Travo: " prefix).
//
// Thread-safety: every function may be called from any thread; the sink is called under a lock,
// one line at a time.

#include <functional>
#include <string>

namespace travo::log {

enum class Level { debug, info, warning, error };

using Sink = std::function<void(Level, const std::string&)>;

void setSink(Sink sink);
void write(Level level, const std::string& line);

inline void debug(const std::string& line) { write(Level::debug, line); }
inline void info(const std::string& line) { write(Level::info, line); }
inline void warning(const std::string& line) { write(Level::warning, line); }
inline void error(const std::string& line) { write(Level::error, line); }

}  // namespace travo::log
