// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli: record, plan, render, export and check recordings without the desktop app.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <sys/stat.h>

#include "Base/Log.h"
#include "Base/RegularFile.h"
#include "Command.h"
#include "Bundle/KeyNames.h"
#include "Bundle/Limits.h"
#include "Bundle/LookFile.h"
#include "Bundle/Redactions.h"
#include "Library/Library.h"
#include "Library/SettingsFile.h"
#include "Platform/Linux/Desktop/DesktopPicture.h"
#include "Render/Backgrounds.h"
#include "Version.h"

namespace cli {

namespace {
// The list lives inside the function so that it is built on first use. Registration objects in
// other source files are constructed before main in an order C++ does not fix between files, and a
// plain global vector might not exist yet when the first one runs.
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}
}  // namespace

const std::vector<Command>& commands() { return registry(); }

// Sorting after each insertion keeps the list in name order whatever order the files are
// initialised in, so the help text comes out the same. The insertion may move the vector's
// storage, so no pointer into the list may be kept while commands are still registering.
Registration::Registration(Command command) {
    auto& list = registry();
    list.push_back(std::move(command));
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

// Goes to standard error, which keeps standard output free for results such as the JSON from
// tighten.
void printError(const std::string& message) { std::cerr << "zentrope-cli: " << message << "\n"; }

int printEncoded(const std::string& bundle, const travo::Result<std::string>& text) {
    if (!text) {
        printError(bundle + ": " + text.error().message);
        return kExitFailure;
    }
    std::cout << *text << "\n";
    return kExitOk;
}

// Returns the status as well as printing, so callers can write "return usageError(...)" both in
// functions giving int and in those giving optional<int>.
int usageError(const Command& command, const std::string& message) {
    printError(message);
    std::cerr << "usage: zentrope-cli " << command.usage << "\n";
    return kExitUsage;
}

// An empty result means carry on; a value is the exit status to return at once, with the message
// already printed. Variables are filled as the arguments are read, so after an error some may
// already be set and should not be used.
std::optional<int> parseArguments(const Command& command, const std::vector<std::string>& args,
                                  std::initializer_list<Option> options, std::vector<std::string>& operands,
                                  size_t maxOperands) {
    // Holds addresses of entries in options, not the spelling used, so "-o a.jpg --output b.jpg"
    // is caught as the same option given twice.
    std::vector<const Option*> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Option* option = nullptr;
        for (const auto& o : options)
            if (std::find(o.names.begin(), o.names.end(), a) != o.names.end()) option = &o;
        if (!option) {
            // A lone "-" and an empty string fall through and count as operands.
            if (a.size() > 1 && a[0] == '-') return usageError(command, "unknown option \"" + a + "\"");
            if (operands.size() >= maxOperands)
                return usageError(command, maxOperands == 0 ? "unexpected argument \"" + a + "\""
                                                            : std::string("one bundle at a time"));
            operands.push_back(a);
            continue;
        }
        // Repeatable options leave before the duplicate check. The next argument is taken as it
        // stands, even with a leading dash, which lets --blur start with a negative X such as
        // -5,0,10,10.
        if (option->values) {
            if (i + 1 >= args.size()) return usageError(command, a + " needs a value");
            option->values->push_back(args[++i]);
            continue;
        }
        if (std::find(seen.begin(), seen.end(), option) != seen.end()) return usageError(command, a + " given twice");
        seen.push_back(option);
        // The value may be left out here: the next argument is consumed only if it is one of the
        // listed choices. Otherwise an empty string is stored, meaning "given without a value",
        // and that argument is read on its own in the next round.
        if (option->value && !option->optionalValues.empty()) {
            const auto& choices = option->optionalValues;
            const bool given = i + 1 < args.size() &&
                               std::find(choices.begin(), choices.end(), args[i + 1]) != choices.end();
            *option->value = given ? args[++i] : std::string();
        } else if (option->value) {
            if (i + 1 >= args.size()) return usageError(command, a + " needs a value");
            *option->value = args[++i];
        } else if (option->flag) {
            *option->flag = true;
        }
    }
    return std::nullopt;
}

// On success bundle is always set, which is why the commands dereference it without a check. Only
// its presence is tested here; whether the folder exists is left to checkBundleFolder or
// openBundle.
std::optional<int> parseBundleArguments(const Command& command, const std::vector<std::string>& args,
                                        std::optional<std::string>& bundle, std::initializer_list<Option> options) {
    std::vector<std::string> operands;
    if (auto status = parseArguments(command, args, options, operands, 1)) return status;
    if (operands.empty()) return usageError(command, "which recording? Give the bundle folder");
    bundle = operands.front();
    return std::nullopt;
}

// Returns the error text, or nothing on success. hidden is replaced by the bundle's stored
// redactions first and the new regions are appended, so --blur can add to what is hidden but never
// uncover anything.
std::optional<std::string> addBlurs(const std::vector<std::string>& blurs, const travo::Recording& recording,
                                    travo::Redactions& hidden) {
    hidden = travo::RedactionFile::load(recording).redactions;
    for (const std::string& text : blurs) {
        const std::string error =
            "--blur expects X,Y,W,H[@START-END] in screen points and seconds, e.g. 40,80,320,24@3-12.5, not \"" + text +
            "\"";
        // For 40,80,320,24@3-12.5 the "@" is at index 12, so box is "40,80,320,24" and the range
        // is "3-12.5". Without an "@" the position is npos and substr takes the whole text.
        const auto at = text.find('@');
        const std::string box = text.substr(0, at);
        double v[4];
        const char* p = box.data();
        const char* end = box.data() + box.size();
        for (int i = 0; i < 4; ++i) {
            // Reads one number and leaves r.ptr just past it, where the comma must follow. Fixed
            // format stops at an exponent, so "1e3" fails on the "e". from_chars also accepts
            // "inf" and "nan", hence the isfinite test.
            auto r = std::from_chars(p, end, v[i], std::chars_format::fixed);
            if (r.ec != std::errc() || !std::isfinite(v[i]) || std::abs(v[i]) > travo::limits::kMaxCoordinate)
                return error;
            p = r.ptr;
            if (i < 3) {
                if (p == end || *p != ',') return error;
                ++p;
            }
        }
        // Nothing may follow the fourth number, and width and height must be above zero; X and Y
        // may be negative.
        if (p != end || !(v[2] > 0) || !(v[3] > 0)) return error;
        // Without a time range the region runs from 0 to one second past the recording's duration,
        // so it also covers the very last frame.
        travo::Redaction region{travo::Rect(v[0], v[1], v[2], v[3]), 0, recording.meta.duration + 1,
                                travo::Redaction::Style::blur};
        if (at != std::string::npos) {
            const std::string range = text.substr(at + 1);
            // Splits at the first dash: "3-12.5" gives 3 and 12.5. "-1-5" splits before the 1,
            // leaving an empty start that parseSeconds refuses. The end must be later than the
            // start, so "3-3" is an error.
            const auto dash = range.find('-');
            auto start = dash == std::string::npos ? std::nullopt : parseSeconds(range.substr(0, dash));
            auto stop = dash == std::string::npos ? std::nullopt : parseSeconds(range.substr(dash + 1));
            if (!start || !stop || *stop <= *start) return error;
            region.start = *start;
            region.end = *stop;
        }
        hidden.regions.push_back(region);
    }
    return std::nullopt;
}

// Takes the whole text or nothing: "3s", " 3", "+3" and "1e3" are all refused, as are negative and
// non-finite values. from_chars ignores the locale, so the decimal sign is always a point.
std::optional<double> parseSeconds(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

// As strict as parseSeconds, but a minus sign is allowed and limits are left to the caller. A
// number too large for long long sets r.ec and is refused rather than wrapped.
std::optional<long long> parseInteger(const std::string& text) {
    long long v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v, 10);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

// The error_code overloads report failure by returning false instead of throwing. A symbolic link
// to a folder passes, because is_directory follows links.
bool checkBundleFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    printError(folder.string() + (std::filesystem::exists(folder, ec) ? ": not a folder (a recording is a bundle folder)"
                                                                      : ": no such folder"));
    return false;
}

// Checks only, and neither creates nor opens the file. lstat looks at the name itself, so a
// symbolic link is refused even if it leads to a regular file, as are folders, devices and pipes.
bool checkOutputFile(const std::filesystem::path& output) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0) {
        // A name that does not exist yet is the normal case. A missing parent folder gives ENOENT
        // too, so that mistake surfaces only when the file is written.
        if (errno == ENOENT) return true;
        printError("can't write " + output.string() + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    printError("won't write over " + output.string() + ": " + travo::describeFileType(st.st_mode) +
               "; give a new name or a regular file");
    return false;
}

// An empty result means the --style file could not be loaded and the reason has been printed.
// There is no falling back to the stored style, since the user asked for that file by name.
std::optional<travo::Style> lookFor(const std::optional<std::string>& styleFile) {
    if (!styleFile) return travo::Library::storedStyle();
    auto loaded = travo::Library::loadStyle(*styleFile);
    if (!loaded) {
        printError(loaded.error().message);
        return std::nullopt;
    }
    return *loaded;
}

// Tries the --style file first, then the look kept in the bundle, then the stored style. Only a
// bad --style file is fatal; a damaged look in the bundle logs a warning and the stored style is
// used.
std::optional<travo::Style> lookFor(const travo::Recording& recording, const std::optional<std::string>& styleFile) {
    if (styleFile) return lookFor(styleFile);
    const travo::LookFile::Loaded own = travo::LookFile::load(recording);
    if (own.look) return *own.look;
    if (own.damage) travo::log::warning("using the default look: " + own.damage->message);
    return travo::Library::storedStyle();
}

// Prints the reason for every failure, so callers just return a failure status. The result owns
// both recording and look, moved in rather than copied.
std::optional<OpenedBundle> openBundle(const std::string& folder, const std::optional<std::string>& styleFile) {
    if (!checkBundleFolder(folder)) return std::nullopt;
    auto recording = travo::Recording::load(folder);
    if (!recording) {
        printError(folder + " is not a usable recording: " + recording.error().message);
        return std::nullopt;
    }
    auto look = lookFor(*recording, styleFile);
    if (!look) return std::nullopt;
    return OpenedBundle{std::move(*recording), std::move(*look)};
}

// Covers settings that belong to the user, not to a bundle; callers add edits and redactions
// themselves. With no readable settings file or no "keyNames" entry, options.keyNames keeps its
// initial value, while an unrecognised entry becomes words.
travo::SceneRendererOptions storedSceneOptions() {
    travo::SceneRendererOptions options;
    options.hotkeyLabel = travo::Library::storedHotkeyLabel();
    // The app's choice of key names ("keyNames"): Linux's words unless symbols were picked.
    if (auto settings = travo::SettingsFile::read(travo::SettingsFile::defaultPath()))
        if (auto names = settings->text("keyNames"))
            options.keyNames = travo::fromStored<travo::KeyNames>(*names).value_or(travo::KeyNames::words);
    return options;
}

}  // namespace cli

namespace {

void printHelp() {
    std::cout << "zentrope-cli " << ZENTROPE_VERSION << ": Zentrope's recordings from the command line\n\n"
              << "usage: zentrope-cli <command> [options]\n"
              << "       zentrope-cli --help | --version\n\n"
              << "commands:\n";
    // Names are padded to 12 columns, and the second printf pads an empty string to line the usage
    // up beneath the summary. Mixing printf with std::cout relies on the two staying synchronised,
    // as they are by default; turning that off could reorder the text.
    for (const auto& c : cli::commands()) {
        std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
        std::printf("  %-12s   zentrope-cli %s\n", "", c.usage.c_str());
    }
    std::cout << "\nRecordings live in $TRAVO_LIBRARY/Recordings, or ~/Videos/Zentrope/Recordings when it is unset.\n";
}

}  // namespace

// Sets up signal handling, logging and the wallpaper source first, because the command that runs
// afterwards depends on them, then looks up the first argument among the registered commands and
// returns that command's status.
int main(int argc, char** argv) {
    // Over a file-size limit (ulimit -f) a write fails with EFBIG and the export cleans up after
    // itself, instead of the signal killing the process with half a file on disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The engine's diagnostics go to standard error, not syslog, when run from a terminal tool.
    travo::log::setSink([](travo::log::Level level, const std::string& line) {
        // Debug lines appear only when ZENTROPE_DEBUG exists in the environment; any value will
        // do, even an empty one.
        if (level == travo::log::Level::debug && !std::getenv("ZENTROPE_DEBUG")) return;
        std::cerr << "zentrope-cli: " << line << "\n";
    });

    // A wallpaper look draws the desktop's own picture.
    travo::Backgrounds::setDesktopPictureSource(travo::platform::desktopPictureFile);

    // Running with no command prints the same help as --help but counts as a usage error, so a
    // script that forgot the command sees a failure.
    if (argc < 2) {
        printHelp();
        return cli::kExitUsage;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        printHelp();
        return cli::kExitOk;
    }
    if (first == "--version" || first == "-V") {
        std::cout << "zentrope-cli " << ZENTROPE_VERSION << "\n";
        return cli::kExitOk;
    }
    for (const auto& c : cli::commands()) {
        if (c.name != first) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        // Looked for anywhere among the arguments and before the command parses them, so "still
        // --quality bad --help" shows the usage instead of an error.
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::cout << "usage: zentrope-cli " << c.usage << "\n" << c.summary << "\n";
            return cli::kExitOk;
        }
        return c.run(c, args);
    }
    cli::printError("unknown command \"" + first + "\" (see zentrope-cli --help)");
    return cli::kExitUsage;
}
