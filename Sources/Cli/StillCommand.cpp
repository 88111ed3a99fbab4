// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli still: renders one finished frame of a recording to a PNG, as an export would
// draw it at that time.

#include <filesystem>
#include <iostream>
#include <optional>

#include "Bundle/Recording.h"
#include "Command.h"
#include "Image/ImageFiles.h"
#include "Image/ImageRenderer.h"
#include "Library/Library.h"
#include "Media/VideoDecoder.h"
#include "Render/SceneRenderer.h"
#include "Timeline/Edits.h"

namespace cli {
namespace {

// Works in three stages: check the arguments, open the bundle and settle look, edits and hidden
// regions, then decode one screen frame, draw it and write the PNG. Each failure returns before
// the PNG is written, and a mistake in --at, --output or --quality is reported before the bundle
// is touched.
int runStill(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle, atText, output, qualityText, styleFile;
    std::vector<std::string> blurTexts;
    // Each entry ties option names to the variable they fill. An optional that is still empty
    // afterwards means the option was not given. --blur uses .values, so it may be repeated and
    // its texts pile up in order.
    if (auto status = parseBundleArguments(self, args, bundle,
                                           {{{"--at"}, &atText},
                                            {.names = {"--blur"}, .values = &blurTexts},
                                            {{"--output"}, &output},
                                            {{"--quality"}, &qualityText},
                                            {{"--style"}, &styleFile}}))
        return *status;
    if (!atText) return usageError(self, "--at SECONDS is required");
    if (!output) return usageError(self, "--output FILE.png is required");
    // --output "" gets past the check above, because the optional then holds an empty string.
    if (output->empty()) return usageError(self, "--output takes a file name");
    auto at = parseSeconds(*atText);
    if (!at) return usageError(self, "--at must be a time in seconds, 0 or more, not \"" + *atText + "\"");
    auto quality = travo::SceneRenderer::Quality::exportQuality;
    // Without --quality the export setting stands; naming "export" outright is accepted and
    // changes nothing.
    if (qualityText) {
        if (*qualityText == "preview") quality = travo::SceneRenderer::Quality::preview;
        else if (*qualityText != "export")
            return usageError(self, "--quality must be preview or export, not \"" + *qualityText + "\"");
    }

    namespace fs = std::filesystem;
    // Prints its own reason on failure, so there is only the status left to return.
    auto opened = openBundle(*bundle, styleFile);
    if (!opened) return kExitFailure;
    // Both names refer into opened, which has to stay alive and unmoved until the frame is drawn.
    const travo::Recording* recording = &opened->recording;
    const travo::Style& style = opened->style;
    std::error_code ec;
    if (!checkOutputFile(*output)) return kExitFailure;
    // checkOutputFile accepts an existing regular file, and the bundle's own files are regular
    // too. This second check keeps a still from replacing part of the recording it is made from.
    if (travo::isBundleInput(recording->folder, *output)) {
        printError("won't write over " + std::string(*output) + ": it is part of the recording");
        return kExitFailure;
    }

    // --at is a time of the finished video: through the bundle's cuts and speed-ups.
    travo::SceneRendererOptions options = storedSceneOptions();
    options.edits = travo::Edits::load(*recording).edits;
    // What the bundle hides, and --blur's regions.
    travo::Redactions hidden;
    // Runs only now because addBlurs needs the loaded recording: it starts from the stored
    // redactions and uses the duration as the default end of a region. A malformed --blur is
    // therefore a usage error that appears after the bundle has opened.
    if (auto message = addBlurs(blurTexts, *recording, hidden)) return usageError(self, *message);
    options.redactions = hidden;
    const travo::TimeMap map(options.edits, recording->meta.duration);
    // With the stretch from 5 to 8 s cut out, --at 6 means second 9 of the recording. From here on
    // t, not *at, picks the screen frame, the camera frame and the moment drawn, so the three stay
    // in step.
    const double t = map.isIdentity() ? *at : map.recordingTime(*at);

    auto decoder = travo::VideoDecoder::open(recording->videoURL());
    if (!decoder) {
        printError(decoder.error().message);
        return kExitFailure;
    }
    auto frame = (*decoder)->frameAt(t);
    if (!frame) {
        printError(recording->videoURL().string() + ": " + frame.error().message);
        return kExitFailure;
    }

    // The canvas size comes from the style and the recorded content alone; --quality goes to the
    // renderer and plays no part here.
    travo::Size canvas = style.canvasSize(recording->contentRect(0).size);
    travo::SceneRenderer renderer(travo::RenderCache::shared(), *recording, style, canvas, quality, 60, std::nullopt,
                                  options);

    // The camera frame is optional: a missing or unreadable camera.mov leaves the bubble out.
    std::optional<travo::SourceFrame> cameraFrame;
    // Declared outside the block so that the decoder is still alive when render() uses the frame
    // taken from it.
    std::unique_ptr<travo::VideoDecoder> cameraDecoder;
    // The renderer is asked first, so a look that draws no camera costs no file check and no
    // second decoder.
    if (renderer.drawsCamera() && fs::exists(recording->cameraURL(), ec)) {
        if (auto d = travo::VideoDecoder::open(recording->cameraURL())) {
            cameraDecoder = std::move(*d);
            // A failure here prints nothing and leaves cameraFrame empty, which reaches render()
            // as a null pointer; the command can still succeed.
            if (auto c = cameraDecoder->frameAt(t)) cameraFrame = *c;
        }
    }

    travo::Image image = renderer.render(*frame, cameraFrame ? &*cameraFrame : nullptr, t);
    auto bitmap = renderer.imageRenderer().rasterize(image, {0, 0, canvas.width, canvas.height});
    if (auto status = travo::writePNG(*bitmap, *output); !status) {
        printError(status.error().message);
        return kExitFailure;
    }
    // Reports *at, the time the user typed, rather than the recording time t it was mapped to.
    std::cout << *output << ": " << bitmap->width << " x " << bitmap->height << " at " << *at << " s\n";
    return kExitOk;
}

const Registration registration{Command{
    "still",
    "still BUNDLE --at SECONDS --output FILE.png [--quality preview|export] [--blur X,Y,W,H[@START-END]]... "
    "[--style FILE.json]",
    "render the finished frame at a time of the video (after the bundle's cuts and speed-ups) to a PNG, at the "
    "look's full export size",
    runStill,
}};

}  // namespace
}  // namespace cli
