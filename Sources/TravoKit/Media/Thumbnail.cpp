// SPDX-License-Identifier: GPL-3.0-or-later
#include "Thumbnail.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "Base/AtomicFile.h"
#include "Image/ImageRenderer.h"
#include "Render/SceneRenderer.h"
#include "TravoComposition.h"
#include "VideoDecoder.h"

namespace travo::Thumbnail {

namespace {

// Scales an image with extent (0, 0, w, h) down to fit within width × width and rasterises it.
std::shared_ptr<Bitmap> fitted(const Image& image, double w, double h, int width, const ImageRenderer& images) {
    // The longer side decides, and the cap of 1 prevents enlarging. 1920 × 1080 at width 720 gives
    // s = 0.375 and a picture of 720 × 405.
    double s = std::min(1.0, double(width) / std::max(w, h));
    Image scaled = s < 1 ? image.lanczosScaled(s) : image;
    // A very thin picture could round to nothing: 4000 × 2 at width 720 has s = 0.18 and a height
    // of 0.36, which is raised to 1.
    int outW = std::max(1, int(std::lround(w * s))), outH = std::max(1, int(std::lround(h * s)));
    return images.rasterize(scaled, Rect(0, 0, outW, outH));
}

}  // namespace

double frameTime(double durationSeconds) { return std::round(std::min(0.3 * durationSeconds, 3.0) * 600) / 600; }

// Goes through the same scene renderer and composition as a video, for a single frame. A screen
// that can't be opened or decoded fails the call, while camera trouble only leaves the camera out.
Result<std::shared_ptr<Bitmap>> make(const Recording& recording, const Style& style, int width,
                                     const SceneRendererOptions& sceneOptions, RenderCache& cache) {
    Style still = style;
    still.zoom = Style::Zoom::off;
    still.motionBlur = false;
    // The canvas's short side is 405 for a width of 720. Its long side may exceed the width, which
    // fitted() corrects at the end.
    Size canvas = still.canvasSize(recording.contentRect(0).size, width * 9.0 / 16.0);
    // The moment is picked in the video's time: after the given cuts and speed-ups.
    auto scene = std::make_shared<SceneRenderer>(cache, recording, still, canvas, SceneRenderer::Quality::preview, 60.0,
                                                 ZoomPlan{}, sceneOptions);
    auto composition = TravoComposition::make(recording, std::make_shared<SceneFrameRenderer>(scene), sceneOptions.edits);
    if (!composition) return composition.error();
    const TimeMap& map = composition->timeMap;
    // With edits the moment is chosen on the video's time line and mapped back. If the first 5 s
    // of a 20 s recording are cut, the video lasts 15 s, the moment is 3 s, and the frame comes
    // from 8 s of the recording.
    double t = map.isIdentity() ? frameTime(recording.meta.duration)
                                : map.recordingTime(frameTime(map.videoTime(recording.meta.duration)));

    auto screen = composition->openScreen();
    if (!screen) return screen.error();
    auto frame = (*screen)->frameAt(t);
    if (!frame) return frame.error();
    std::optional<SourceFrame> camera;
    // The camera file may be shorter than the screen's, so past its end no frame is asked for.
    if (composition->readsCamera() && t < composition->asset.camera->durationSeconds) {
        if (auto cam = composition->openCamera()) {
            if (auto f = (*cam)->frameAt(t)) camera = f.value();
        }
    }
    Image image = scene->render(frame.value(), camera ? &*camera : nullptr, t);
    return fitted(image, canvas.width, canvas.height, width, cache.imageRenderer());
}

// Needs no recording or style: the frame is picked by the file's own duration, which is returned
// with the picture.
Result<RawFrame> raw(const std::filesystem::path& videoURL, int width, const ImageRenderer& images) {
    auto decoder = VideoDecoder::open(videoURL);
    if (!decoder) return decoder.error();
    double D = (*decoder)->info().durationSeconds;
    auto frame = (*decoder)->frameAt(frameTime(D));
    if (!frame) return frame.error();
    const SourceFrame& f = frame.value();
    return RawFrame{fitted(Image::frame(f), f.width, f.height, width, images), D};
}

// Encodes into memory first and touches the file only once the JPEG is complete, so an encoder
// failure leaves an existing file as it was.
Status writeJPEG(const Bitmap& image, const std::filesystem::path& url) {
    if (image.isEmpty()) return Error("couldn't write " + url.string() + ": the picture is empty");
    jpeg_compress_struct cinfo{};
    struct Failure {
        // Must stay the first member: the error handler gets a pointer to `mgr` and casts it back
        // to the whole Failure.
        jpeg_error_mgr mgr;
        jmp_buf jump;
    } failure{};
    cinfo.err = jpeg_std_error(&failure.mgr);
    // libjpeg's own error_exit ends the process, and a replacement must not return to the library,
    // so this one jumps to the setjmp below.
    failure.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // Returns 0 when first passed and 1 after a jump. It has to come before the first encoder
    // call, since each of them may report an error.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(bytes);
        return Error("couldn't write " + url.string() + ": the JPEG encoder failed");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;  // libjpeg-turbo reads our byte order directly
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // quality, so that is set after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline itself as it accepts rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        // Premultiplied colour over black is the picture a JPEG (which has no alpha) shows.
        JSAMPROW row = const_cast<JSAMPROW>(image.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and stores the final buffer address and size, so `bytes` and `size`
    // are read only after it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string data(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    return writeFileAtomically(url, data);
}

}  // namespace travo::Thumbnail
