// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Subcommands of zentrope-cli. Each lives in its own file and registers itself with a static
// Registration, so adding one touches nothing else.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/Recording.h"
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
// Prints a bundle's encoded JSON on standard output (kExitOk), or why it could not be encoded,
// after the bundle's name (kExitFailure).
int printEncoded(const std::string& bundle, const travo::Result<std::string>& text);

// One option of a subcommand under any of its names ("--output", "-o"): either it takes a value
// (`value` set), or it is a switch (`flag` set), or it may be given again and again, each time
// with a value (`values` set). A value option with `optionalValues` takes the next argument only
// when it is one of them; given alone its value is "".
struct Option {
    std::vector<std::string> names;
    std::optional<std::string>* value = nullptr;
    bool* flag = nullptr;
    std::vector<std::string>* values = nullptr;
    std::vector<std::string> optionalValues = {};
};

// The one parser of every subcommand: options in any order, each at most once (but the
// repeatable ones), the other
// arguments collected into `operands` in order. On a usage error (an unknown option, a missing
// value, an option given twice, more than `maxOperands` operands) prints it and returns
// kExitUsage; otherwise returns nothing.
std::optional<int> parseArguments(const Command& command, const std::vector<std::string>& args,
                                  std::initializer_list<Option> options, std::vector<std::string>& operands,
                                  size_t maxOperands);

// The same for the subcommands that work on one recording: "BUNDLE [--option VALUE]...". A
// missing bundle is a usage error too.
std::optional<int> parseBundleArguments(const Command& command, const std::vector<std::string>& args,
                                        std::optional<std::string>& bundle, std::initializer_list<Option> options);

// Numbers on the command line are plain decimals: digits with at most one point, nothing before
// or after ("0x10", "1e3", "100abc", " 5" and "inf" are not numbers).
// Seconds, 0 or more.
std::optional<double> parseSeconds(const std::string& text);
// What the command hides: the bundle's redactions.json (a damaged one counts as none), with one
// blurred region added for each --blur X,Y,W,H[@START-END] (screen points, as events.json; seconds of
// the recording, the whole recording without a range). The usage error's text when one is malformed.
std::optional<std::string> addBlurs(const std::vector<std::string>& blurs, const travo::Recording& recording,
                                    travo::Redactions& hidden);
// A whole number, optionally negative.
std::optional<long long> parseInteger(const std::string& text);

// A recording folder that exists; otherwise prints why not ("no such folder", "not a folder").
bool checkBundleFolder(const std::filesystem::path& folder);

// Whether an output file may be written at `output`: a new name, or a regular file that is then
// replaced. Anything else in its place (a device such as /dev/null, a socket, a pipe, a folder, a
// link) is refused with one line on standard error, since writing would replace it.
bool checkOutputFile(const std::filesystem::path& output);

// The look for a subcommand: the file given with --style, else the stored look. A --style file
// that can't be read is printed as an error and gives nothing.
std::optional<travo::Style> lookFor(const std::optional<std::string>& styleFile);
// The look to draw `recording` in: the file given with --style, else the recording's own
// (look.json in its bundle), else the stored look. A damaged look.json is said and passed over.
std::optional<travo::Style> lookFor(const travo::Recording& recording, const std::optional<std::string>& styleFile);

// A recording with the look to draw it in.
struct OpenedBundle {
    travo::Recording recording;
    travo::Style style;
};
// Loads the recording in `folder` and picks its look (lookFor with the recording). Prints what failed and gives
// nothing when the folder, the recording or the look can't be read.
std::optional<OpenedBundle> openBundle(const std::string& folder, const std::optional<std::string>& styleFile);

// What the renderer takes from the app's settings besides the look: the label of the user's own
// record hotkey, which is never shown as a pill.
travo::SceneRendererOptions storedSceneOptions();

}  // namespace cli
