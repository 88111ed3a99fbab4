// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli check: says whether a recording bundle is complete and what it captured is usable,
// one finding per line.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Base/Log.h"
#include "Capture/Recovery.h"
#include "Command.h"
#include "Library/RecordingCheck.h"
#include "Media/AudioReader.h"
#include "Media/TravoComposition.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

int runCheck(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle;
    if (auto status = parseBundleArguments(self, args, bundle, {})) return *status;
    fs::path folder(*bundle);
    if (!checkBundleFolder(folder)) return kExitFailure;
    // The findings say what is wrong with the files; FFmpeg's complaints about them are not news.
    travo::log::setSink([](travo::log::Level, const std::string&) {});
    auto report = travo::RecordingCheck::run(
        folder,
        [](const fs::path& file) -> std::optional<double> {
            auto reader = travo::AudioReader::open(file);
            if (!reader || !((*reader)->durationSeconds() > 0)) return std::nullopt;
            return (*reader)->durationSeconds();
        },
        // The movie is opened the way export opens it.
        [](const fs::path& file) { return travo::TravoComposition::checkScreenVideo(file); });
    for (const auto& finding : report.findings) std::cout << finding.description() << "\n";
    if (travo::Recovery::isInterrupted(folder)) {
        // What stopped before saving may still come back whole: say what and how.
        using Level = travo::RecordingCheck::Finding::Level;
        auto assessed = travo::Recovery::assess(folder);
        std::string text;
        Level level = Level::warning;
        if (assessed) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", assessed->durationSeconds);
            text = std::string("Recoverable: ") + seconds + " s of screen video, " + std::to_string(assessed->clicks) +
                   " clicks and " + std::to_string(assessed->keys) + " keys" +
                   (assessed->systemAudio ? ", computer sound" : "") + (assessed->microphone ? ", microphone" : "") +
                   ". Run: zentrope-cli recover \"" + folder.string() + "\"";
        } else {
            level = Level::problem;
            text = "Not recoverable: " + assessed.error().message;
        }
        std::cout << travo::RecordingCheck::Finding{level, text}.description() << "\n";
    }
    return report.hasProblem() ? kExitFailure : kExitOk;
}

const Registration registration{Command{
    "check",
    "check BUNDLE",
    "say whether a recording is complete and usable, one finding per line (exit status 1 on a problem)",
    runCheck,
}};

}  // namespace
}  // namespace cli
