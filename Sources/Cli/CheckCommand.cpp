// zentrope-cli check: says whether a recording bundle is complete and what it captured is usable,
// one finding per line.

#include <filesystem>
#include <iostream>
#include <optional>

#include "Command.h"
#include "Library/RecordingCheck.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

int runCheck(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle;
    if (auto status = parseBundleArguments(self, args, bundle, {})) return *status;
    fs::path folder(*bundle);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        printError(folder.string() + (fs::exists(folder, ec) ? ": not a folder (a recording is a bundle folder)"
                                                             : ": no such folder"));
        return kExitFailure;
    }
    auto report = travo::RecordingCheck::run(folder);
    for (const auto& finding : report.findings) std::cout << finding.description() << "\n";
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
