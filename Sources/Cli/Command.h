#pragma once
// Subcommands of zentrope-cli. Each lives in its own file and registers itself with a static
// Registration, so adding one touches nothing else.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/Style.h"
#include "Render/SceneRenderer.h"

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

// One option that takes a value, under any of its names ("--output", "-o").
struct ValueOption {
    std::vector<std::string> names;
    std::optional<std::string>* value;
};

// Parses "BUNDLE [--option VALUE]..." for the subcommands that work on one recording. Fills
// `bundle` and the options' values. On a usage error (an unknown option, a missing value, no
// bundle or two) prints it and returns kExitUsage; otherwise returns nothing.
std::optional<int> parseBundleArguments(const Command& command, const std::vector<std::string>& args,
                                        std::optional<std::string>& bundle, std::initializer_list<ValueOption> options);

// The look for a subcommand: the file given with --style, else the stored look. A --style file
// that can't be read is printed as an error and gives nothing.
std::optional<travo::Style> lookFor(const std::optional<std::string>& styleFile);

// What the renderer takes from the app's settings besides the look: the label of the user's own
// record hotkey, which is never shown as a pill.
travo::SceneRendererOptions storedSceneOptions();

}  // namespace cli
