// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli list: the recordings of the library as the library window lists them, one a line.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <iostream>

#include "Base/Log.h"
#include "Capture/Recovery.h"
#include "Command.h"
#include "Library/Library.h"
#include "Library/Listing.h"
#include "Media/TravoComposition.h"
#include "Media/VideoDecoder.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string localTime(travo::Date d) {
    time_t secs = time_t(d.time_since_epoch().count());
    tm parts{};
    localtime_r(&secs, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Why a library folder cannot be listed, or nothing when it can (or does not exist yet).
std::optional<std::string> unreadable(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::strerror(errno);
    ::closedir(dir);
    return std::nullopt;
}

int runList(const Command& self, const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    if (auto status = parseArguments(self, args, {}, operands, 0)) return *status;
    for (const fs::path& folder : {travo::Library::root(), travo::Library::recordings()}) {
        if (auto why = unreadable(folder)) {
            printError("can't read the library folder " + folder.string() + ": " + *why);
            return kExitFailure;
        }
    }
    // A half-written video is expected here; FFmpeg's complaints about it are not news.
    travo::log::setSink([](travo::log::Level, const std::string&) {});
    for (const auto& entry : travo::Library::list(travo::Library::recordings())) {
        std::optional<double> duration = entry.duration;
        if (!duration) {
            // An unsaved recording's length is that of its screen video, as far as it was written.
            if (auto decoder = travo::VideoDecoder::open(entry.folder / "screen.mov"))
                duration = (*decoder)->info().durationSeconds;
        }
        char length[32] = "-";
        if (duration) std::snprintf(length, sizeof length, "%.1fs", *duration);
        // An application's name may hold anything, terminal escapes among it.
        std::string title = travo::Library::printableText(entry.title);
        // "recoverable" only for what recover takes back.
        const bool recoverable = entry.unsaved && travo::Recovery::isInterrupted(entry.folder) &&
                                 travo::Recovery::assess(entry.folder).ok();
        // "damaged": saved, but its screen video is one an export could not play.
        const bool damaged = !entry.unsaved && !travo::TravoComposition::checkScreenVideo(entry.folder / "screen.mov");
        std::cout << title << "\t" << localTime(entry.started) << "\t" << length << "\t"
                  << (entry.unsaved ? (recoverable ? "recoverable" : "not saved")
                      : damaged     ? "damaged"
                                    : "saved")
                  << "\t" << entry.folder.string() << "\n";
    }
    return kExitOk;
}

const Registration registration{Command{
    "list",
    "list",
    "print the library's recordings, newest first: title, date, length, saved, damaged, recoverable or not saved, "
    "folder "
    "(tab-separated)",
    runList,
}};

}  // namespace
}  // namespace cli
