// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli plan: prints the automatic zoom plan of a recording as zooms.json would hold it.

#include <filesystem>
#include <iostream>
#include <optional>

#include "Bundle/Recording.h"
#include "Command.h"
#include "Library/Library.h"
#include "Motion/ZoomPlan.h"

namespace cli {
namespace {

// Prints the automatic zoom plan of a bundle as JSON, computed from the loaded recording and one
// zoom level. A wrong level is refused before the bundle is opened, and the bundle is opened even
// when a level is given because the plan needs the recording.
int runPlan(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle, levelText, styleFile;
    if (auto status = parseBundleArguments(self, args, bundle, {{{"--level"}, &levelText}, {{"--style"}, &styleFile}}))
        return *status;

    std::optional<travo::Style::Zoom> level;
    if (levelText) {
        level = travo::fromStored<travo::Style::Zoom>(*levelText);
        if (!level) return usageError(self, "--level must be off, subtle or normal, not \"" + *levelText + "\"");
    }

    auto opened = openBundle(*bundle, styleFile);
    if (!opened) return kExitFailure;
    // The look supplies nothing but this level, so with --level a --style file has no effect on
    // the plan, though it must still be readable.
    if (!level) level = opened->style.zoom;

    return printEncoded(*bundle, travo::ZoomPlan::automatic(opened->recording, *level).encode());
}

const Registration registration{Command{
    "plan",
    "plan BUNDLE [--level off|subtle|normal] [--style FILE.json]",
    "print the automatic zoom plan of a recording as JSON (the level of the recording's look unless --level)",
    runPlan,
}};

}  // namespace
}  // namespace cli
