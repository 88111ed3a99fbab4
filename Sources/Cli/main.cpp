// zentrope-cli: record, plan, render, export and check recordings without the desktop app.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Base/Log.h"
#include "Command.h"
#include "Library/Library.h"
#include "Version.h"

namespace cli {

namespace {
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}
}  // namespace

const std::vector<Command>& commands() { return registry(); }

Registration::Registration(Command command) {
    auto& list = registry();
    list.push_back(std::move(command));
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

void printError(const std::string& message) { std::cerr << "zentrope-cli: " << message << "\n"; }

int usageError(const Command& command, const std::string& message) {
    printError(message);
    std::cerr << "usage: zentrope-cli " << command.usage << "\n";
    return kExitUsage;
}

std::optional<int> parseBundleArguments(const Command& command, const std::vector<std::string>& args,
                                        std::optional<std::string>& bundle, std::initializer_list<ValueOption> options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string>* slot = nullptr;
        for (const auto& option : options)
            if (std::find(option.names.begin(), option.names.end(), a) != option.names.end()) slot = option.value;
        if (slot) {
            if (i + 1 >= args.size()) return usageError(command, a + " needs a value");
            *slot = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            return usageError(command, "unknown option \"" + a + "\"");
        } else if (bundle) {
            return usageError(command, "one bundle at a time");
        } else {
            bundle = a;
        }
    }
    if (!bundle) return usageError(command, "which recording? Give the bundle folder");
    return std::nullopt;
}

std::optional<travo::Style> lookFor(const std::optional<std::string>& styleFile) {
    if (!styleFile) return travo::Library::storedStyle();
    auto loaded = travo::Library::loadStyle(*styleFile);
    if (!loaded) {
        printError(loaded.error().message);
        return std::nullopt;
    }
    return *loaded;
}

travo::SceneRendererOptions storedSceneOptions() {
    travo::SceneRendererOptions options;
    options.hotkeyLabel = travo::Library::storedHotkeyLabel();
    return options;
}

}  // namespace cli

namespace {

void printHelp() {
    std::cout << "zentrope-cli " << ZENTROPE_VERSION << ": Zentrope's recordings from the command line\n\n"
              << "usage: zentrope-cli <command> [options]\n"
              << "       zentrope-cli --help | --version\n\n"
              << "commands:\n";
    for (const auto& c : cli::commands()) {
        std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
        std::printf("  %-12s   zentrope-cli %s\n", "", c.usage.c_str());
    }
    std::cout << "\nRecordings live in $TRAVO_LIBRARY/Recordings, or ~/Videos/Zentrope/Recordings when it is unset.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit (ulimit -f) a write fails with EFBIG and the export cleans up after
    // itself, instead of the signal killing the process with half a file on disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The engine's diagnostics go to standard error, not syslog, when run from a terminal tool.
    travo::log::setSink([](travo::log::Level level, const std::string& line) {
        if (level == travo::log::Level::debug && !std::getenv("ZENTROPE_DEBUG")) return;
        std::cerr << "zentrope-cli: " << line << "\n";
    });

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
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::cout << "usage: zentrope-cli " << c.usage << "\n" << c.summary << "\n";
            return cli::kExitOk;
        }
        return c.run(c, args);
    }
    cli::printError("unknown command \"" + first + "\" (see zentrope-cli --help)");
    return cli::kExitUsage;
}
