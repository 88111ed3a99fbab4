// zentrope-cli: record, plan, render, export and check recordings without the desktop app.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Base/Log.h"
#include "Command.h"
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
