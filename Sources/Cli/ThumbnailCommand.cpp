// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli thumbnail: writes the library's styled still of a recording as a JPEG file.

#include <filesystem>
#include <iostream>
#include <optional>

#include "Bundle/Recording.h"
#include "Command.h"
#include "Library/Library.h"
#include "Media/Thumbnail.h"
#include "Timeline/Edits.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Has two routes to a picture. A recording that loads gets the styled still, with its look, edits
// and redactions; one that does not load falls back to a frame of screen.mov. Both end in the same
// JPEG write.
int runThumbnail(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle, output, styleFile, widthText;
    if (auto status = parseBundleArguments(
            self, args, bundle, {{{"--output", "-o"}, &output}, {{"--style"}, &styleFile}, {{"--width"}, &widthText}}))
        return *status;
    if (!output) return usageError(self, "where to? Give --output FILE.jpg");
    if (output->empty()) return usageError(self, "--output takes a file name");
    // Stays in force when --width is absent.
    int width = travo::Thumbnail::kLibraryWidth;
    if (widthText) {
        auto parsed = parseInteger(*widthText);
        // Text that is not a whole number, such as "720px", fails the same way as one out of
        // range: 15 and 8193 are refused, 16 and 8192 pass. The upper bound also makes the
        // narrowing to int below lossless.
        if (!parsed || *parsed < 16 || *parsed > 8192) return usageError(self, "--width must be 16 to 8192 pixels");
        width = int(*parsed);
    }

    fs::path folder(*bundle);
    if (!checkBundleFolder(folder)) return kExitFailure;
    if (!checkOutputFile(*output)) return kExitFailure;
    // An existing file inside the bundle would pass checkOutputFile, so the recording's own files
    // need this separate guard.
    if (travo::isBundleInput(folder, *output)) {
        printError("won't write over " + std::string(*output) + ": it is part of the recording");
        return kExitFailure;
    }
    std::shared_ptr<travo::Bitmap> picture;
    // A load failure does not end the command here. The error is kept in recording, and it is
    // reported only if the plain frame cannot be made either.
    auto recording = travo::Recording::load(folder);
    if (recording) {
        // --style is read only on this route, so the fallback below never looks at the style file.
        // An empty result means lookFor has already printed why.
        auto style = lookFor(*recording, styleFile);
        if (!style) return kExitFailure;
        // The moment is picked in the video's time: through the cuts the bundle keeps.
        travo::SceneRendererOptions scene = storedSceneOptions();
        // storedSceneOptions() fills in only the user's stored settings; what belongs to this
        // bundle, its edits and redactions, has to be added before make() is called.
        scene.edits = travo::Edits::load(*recording).edits;
        scene.redactions = travo::RedactionFile::load(*recording).redactions;  // the secrets hidden
        auto made = travo::Thumbnail::make(*recording, *style, width, scene);
        if (!made) {
            printError(folder.string() + ": " + made.error().message);
            return kExitFailure;
        }
        picture = *made;
    } else {
        // Without usable metadata the library shows a plain frame of the screen video.
        auto raw = travo::Thumbnail::raw(folder / "screen.mov", width);
        if (!raw) {
            // The message carries the metadata error from load(), not the one from raw(), since
            // the failed load is what led here.
            printError(folder.string() + " is not a usable recording: " + recording.error().message);
            return kExitFailure;
        }
        picture = raw->image;
    }
    // Each branch above has either set picture or returned, so one is in hand here.
    if (auto s = travo::Thumbnail::writeJPEG(*picture, *output); !s) {
        printError(s.error().message);
        return kExitFailure;
    }
    std::cout << fs::absolute(*output).string() << "\n";
    return kExitOk;
}

const Registration registration{Command{
    "thumbnail",
    "thumbnail BUNDLE --output FILE.jpg [--style STYLE.json] [--width PIXELS]",
    "write the library's styled still of a recording as a JPEG (720 pixels wide unless --width)",
    runThumbnail,
}};

}  // namespace
}  // namespace cli
