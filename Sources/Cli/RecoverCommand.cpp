// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli recover: rebuilds a recording whose process died before it saved.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Capture/Recovery.h"
#include "Command.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Prints its own failure messages and returns the exit status that main hands to the shell. The
// empty option list means anything starting with a dash is refused, apart from a lone "-", which
// counts as the bundle.
int runRecover(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle;
    if (auto status = parseBundleArguments(self, args, bundle, {})) return *status;
    fs::path folder(*bundle);
    if (!checkBundleFolder(folder)) return kExitFailure;
    // Must be asked before recover(), which rebuilds the bundle; afterwards the folder could no
    // longer tell a rescued recording from one that was whole all along.
    const bool interrupted = travo::Recovery::isInterrupted(folder);
    auto recording = travo::Recovery::recover(folder);
    if (!recording) {
        printError(recording.error().message);
        return kExitFailure;
    }
    const auto& meta = recording->meta;
    char seconds[32];
    // One decimal is kept, so a duration of 12.34 prints as "12.3 s".
    std::snprintf(seconds, sizeof seconds, "%.1f", meta.duration);
    std::string sound;
    if (meta.hasSystemAudio) sound += ", computer sound";
    if (meta.hasMicrophone) sound += ", microphone";
    std::cout << (interrupted ? "Recovered " : "Already whole: ") << seconds << " s, " << recording->events.clicks.size()
              << " clicks, " << recording->events.keys.size() << " keys" << sound << "\n"
              << fs::absolute(folder).string() << "\n";
    return kExitOk;
}

// Constructing this object before main starts is what adds the command; nothing else has to name
// it.
const Registration registration{Command{
    "recover",
    "recover BUNDLE",
    "rebuild a recording that stopped before saving (killed or crashed) into a whole bundle",
    runRecover,
}};

}  // namespace
}  // namespace cli
