#pragma once
// Subcommands of zentrope-cli. Each lives in its own file and registers itself with a static
// Registration, so adding one touches nothing else.

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Command {
    std::string name;
    std::string usage;    // e.g. "plan BUNDLE [--level off|subtle|normal]"
    std::string summary;  // one line for --help
    // Runs with the command itself (for usage errors) and the arguments after its name.
    // Returns the exit status.
    std::function<int(const Command& self, const std::vector<std::string>& args)> run;
};

const std::vector<Command>& commands();

struct Registration {
    explicit Registration(Command command);
};

// Exit statuses shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "zentrope-cli: <message>" on standard error.
void printError(const std::string& message);
// Prints the usage error and the subcommand's usage line; returns kExitUsage.
int usageError(const Command& command, const std::string& message);

}  // namespace cli
