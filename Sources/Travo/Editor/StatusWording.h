// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the editor's status line words a failure: short enough for the toolbar, with the cause in
// words first ("Couldn't write the video: No space left on device"); the whole message, paths
// and all, is kept for the line's tooltip.
//
// Pure; any thread.

#include <filesystem>

#include <QString>

#include "Base/Error.h"

namespace travo::app {

struct FailureText {
    QString line;   // for the status line
    QString whole;  // for its tooltip: the engine's message as it is
};

// A failed export (`exporting`) or load of the recording in `bundle`. Writing an export is
// writing the video, not the recording; paths inside the bundle are named by their file names.
FailureText failureText(const Error& error, const std::filesystem::path& bundle, bool exporting);

}  // namespace travo::app
