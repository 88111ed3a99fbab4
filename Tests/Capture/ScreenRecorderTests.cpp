// SPDX-License-Identifier: GPL-3.0-or-later
// The screen recorder's own rules, driven by a scripted screen source and a writer that records
// what it was given (both implement the capture interfaces; no display needed).

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "Capture/ScreenRecorder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

CapturableContent desktop() {
    CapturableContent c;
    c.displays.push_back({7, Rect(0, 0, 1440, 900), 2, "main", true});
    c.displays.push_back({9, Rect(1440, 0, 1280, 1024), 1, "side", false});
    CapturableWindow w;
    w.id = 42;
    w.frame = Rect(100, 80, 301.5, 200);
    w.title = "Notes";
    w.appName = "Editor";
    c.windows.push_back(w);
    CapturableWindow ours;
    ours.id = 43;
    ours.ownedByUs = true;
    c.windows.push_back(ours);
    return c;
}

struct Script {
    std::mutex mutex;
    ScreenStreamCallbacks callbacks;
    StreamConfiguration config;
};

class ScriptedStream final : public ScreenStream {
public:
    Status start() override { return {}; }
    void stop() override {}
};

class ScriptedSource final : public ScreenSource {
public:
    explicit ScriptedSource(std::shared_ptr<Script> s) : script(std::move(s)) {}
    Result<CapturableContent> capturableContent() override { return desktop(); }
    Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter&, const StreamConfiguration& config,
                                                     ScreenStreamCallbacks cb) override {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->callbacks = std::move(cb);
        script->config = config;
        return std::unique_ptr<ScreenStream>(new ScriptedStream());
    }
    std::shared_ptr<Script> script;
};

struct Written {
    std::mutex mutex;
    std::vector<double> times;
    std::optional<double> start;
    bool busy = false;
    std::optional<std::string> startFails;  // startTimeline fails with this reason
    double keyFrameDue = std::numeric_limits<double>::infinity();
};

class RecordingWriter final : public ScreenMovieWriter {
public:
    explicit RecordingWriter(std::shared_ptr<Written> w) : written(std::move(w)) {}
    Status startTimeline(double t) override {
        std::lock_guard<std::mutex> lock(written->mutex);
        if (written->startFails) return Error(*written->startFails);
        written->start = t;
        return {};
    }
    bool readyForMoreData() const override {
        std::lock_guard<std::mutex> lock(written->mutex);
        return !written->busy;
    }
    double keyFrameDue() const override {
        std::lock_guard<std::mutex> lock(written->mutex);
        return written->keyFrameDue;
    }
    bool append(const SourceFrame&, double t) override {
        std::lock_guard<std::mutex> lock(written->mutex);
        written->times.push_back(t);
        return true;
    }
    Status finish(double) override { return {}; }
    void cancel() override {}
    std::shared_ptr<Written> written;
};

// A 4x4 BGRA frame whose diagonal turns opaque at pixel `opaqueFrom`.
ScreenFrame frame(double t, int opaqueFrom = 0, std::optional<Rect> content = std::nullopt) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(4 * 4 * 4, 0);
    for (int i = opaqueFrom; i < 4; ++i) (*pixels)[size_t(i) * 16 + size_t(i) * 4 + 3] = 255;
    ScreenFrame f;
    f.image.format = PixelFormat::bgra;
    f.image.width = f.image.height = 4;
    f.image.planes = {pixels->data(), nullptr, nullptr};
    f.image.strides = {16, 0, 0};
    f.image.time = t;
    f.image.keeper = pixels;
    f.contentRect = content;
    f.scaleFactor = 2;
    return f;
}

struct Rig {
    TempDir dir;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<Written> written = std::make_shared<Written>();
    std::unique_ptr<ScreenRecorder> recorder;
    std::vector<EventLog::Content> contents;

    explicit Rig(CaptureTarget target) {
        auto w = written;
        recorder = std::make_unique<ScreenRecorder>(
            dir.path(), std::make_shared<ScriptedSource>(script), nullptr,
            [w](const ScreenMovieWriter::Settings&) -> Result<std::unique_ptr<ScreenMovieWriter>> {
                return std::unique_ptr<ScreenMovieWriter>(new RecordingWriter(w));
            });
        recorder->onContent = [this](const EventLog::Content& c) { contents.push_back(c); };
        CaptureOptions options;
        options.target = target;
        EXPECT_TRUE(recorder->prepare(desktop(), options));
    }
    void send(ScreenFrame f) {
        script->callbacks.onFrame(std::move(f));
        (void)recorder->framesWritten();  // waits until the capture queue has handled it
    }
};

}  // namespace

TEST(ScreenRecorder, ResolvesTargets) {
    struct Case {
        const char* name;
        CaptureTarget target;
        Rect captureRect;
        Size videoSize;
    } cases[] = {
        {"1440 x 900 points at scale 2", CaptureTarget::display(7), Rect(0, 0, 1440, 900), Size{2880, 1800}},
        {"window of 603 pixels: dropped to even", CaptureTarget::window(42), Rect(100, 80, 301.5, 200), Size{602, 400}},
        {"area on half points: widened to whole points", CaptureTarget::areaOf(7, Rect(10.5, 20, 99.9, 50)),
         Rect(10, 20, 101, 50), Size{202, 100}},
        {"area past the display's edge: clipped", CaptureTarget::areaOf(9, Rect(2600, 900, 500, 500)),
         Rect(2600, 900, 120, 124), Size{120, 124}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ScreenRecorder::resolve(c.target, desktop());
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->geometry.captureRect, c.captureRect);
        EXPECT_EQ(r->geometry.videoSize, c.videoSize);
    }
    auto window = ScreenRecorder::resolve(CaptureTarget::window(42), desktop());
    EXPECT_EQ(window->geometry.appName, "Editor");
    EXPECT_EQ(window->geometry.windowID, 42u);
    auto display = ScreenRecorder::resolve(CaptureTarget::display(7), desktop());
    EXPECT_EQ(display->filter.excludedWindows, std::vector<uint32_t>{43});
    EXPECT_FALSE(display->geometry.appName);
    auto area = ScreenRecorder::resolve(CaptureTarget::areaOf(9, Rect(1500, 10, 100, 100)), desktop());
    EXPECT_EQ(area->sourceRect, Rect(60, 10, 100, 100));

    for (auto gone : {CaptureTarget::display(8), CaptureTarget::window(99), CaptureTarget::areaOf(8, Rect(0, 0, 9, 9))}) {
        auto r = ScreenRecorder::resolve(gone, desktop());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "The window or display to record isn't available any more.");
    }
    EXPECT_FALSE(ScreenRecorder::resolve(CaptureTarget::areaOf(7, Rect(5000, 5000, 10, 10)), desktop()));
}

// Without a display named, a display target is the main display and an area belongs to the
// display it overlaps most; the resolved target names it.
TEST(ScreenRecorder, ResolvesTargetsWithoutADisplay) {
    auto main = ScreenRecorder::resolve(CaptureTarget::mainDisplay(), desktop());
    ASSERT_TRUE(main) << main.error().message;
    EXPECT_EQ(main->target.displayID, desktop().mainDisplay()->id);
    EXPECT_EQ(main->geometry.captureRect, desktop().mainDisplay()->frame);

    // Mostly on display 9, a little on display 7.
    auto area = ScreenRecorder::resolve(CaptureTarget::areaOf(CaptureTarget::kAnyDisplay, Rect(1400, 10, 200, 100)),
                                        desktop());
    ASSERT_TRUE(area) << area.error().message;
    EXPECT_EQ(area->target.displayID, 9u);
    EXPECT_EQ(area->geometry.captureRect, Rect(1440, 10, 160, 100));

    auto outside = ScreenRecorder::resolve(CaptureTarget::areaOf(CaptureTarget::kAnyDisplay, Rect(5000, 5000, 10, 10)),
                                           desktop());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message, "The area 5000,5000,10,10 lies outside every display.");
}

TEST(ScreenRecorder, BeginWritesTheLastFrameAtZeroAndSkipsEarlierFrames) {
    Rig rig(CaptureTarget::display(7));
    EXPECT_EQ(rig.script->config.width, 2880);
    EXPECT_FALSE(rig.script->config.showsCursor);
    rig.send(frame(1.0));
    rig.send(frame(2.0));
    EXPECT_TRUE(rig.written->times.empty());  // nothing before begin
    double start = rig.recorder->begin();
    EXPECT_EQ(rig.recorder->begin(), start);
    ASSERT_EQ(rig.written->times.size(), 1u);
    EXPECT_EQ(rig.written->times[0], start);  // the static screen is in the movie from time 0
    rig.send(frame(start - 0.01));            // captured before the start
    rig.send(frame(start + 0.1));
    rig.written->busy = true;
    rig.send(frame(start + 0.2));  // the encoder is busy: dropped, counted
    EXPECT_EQ(rig.written->times, (std::vector<double>{start, start + 0.1}));
    EXPECT_EQ(rig.recorder->framesWritten(), 2);
    EXPECT_EQ(rig.recorder->framesDropped(), 1);
    auto summary = rig.recorder->finish(start + 3);
    ASSERT_TRUE(summary);
    EXPECT_DOUBLE_EQ(summary->durationSeconds, 3);
}

// The stream asks before each grab; while the encoder is busy after the start, the grab is not
// made and counts as a dropped frame. Before the start every frame is wanted (the latest is kept).
TEST(ScreenRecorder, GrabsWaitForTheEncoderAndSkippedOnesCountAsDropped) {
    Rig rig(CaptureTarget::display(7));
    ASSERT_TRUE(rig.script->callbacks.wantsFrame);
    auto busy = [&](bool b) {
        std::lock_guard<std::mutex> lock(rig.written->mutex);
        rig.written->busy = b;
    };
    busy(true);
    EXPECT_TRUE(rig.script->callbacks.wantsFrame());
    rig.send(frame(1.0));
    busy(false);
    const double start = rig.recorder->begin();
    EXPECT_TRUE(rig.script->callbacks.wantsFrame());
    busy(true);
    EXPECT_FALSE(rig.script->callbacks.wantsFrame());
    EXPECT_FALSE(rig.script->callbacks.wantsFrame());
    busy(false);
    EXPECT_TRUE(rig.script->callbacks.wantsFrame());
    rig.send(frame(start + 0.1));
    EXPECT_EQ(rig.recorder->framesWritten(), 2);
    EXPECT_EQ(rig.recorder->framesDropped(), 2);
    EXPECT_TRUE(rig.recorder->finish(start + 1));
}

// A frame due to become a key frame is never dropped for a busy encoder: dropping it would push
// the key frame (and the fragment it starts) past the 2-second bound.
TEST(ScreenRecorder, TheFrameDueToBeAKeyFrameIsKeptWhileTheEncoderIsBusy) {
    Rig rig(CaptureTarget::display(7));
    const double start = rig.recorder->begin();
    {
        std::lock_guard<std::mutex> lock(rig.written->mutex);
        rig.written->busy = true;
        rig.written->keyFrameDue = start + 1.9;
    }
    EXPECT_FALSE(rig.script->callbacks.wantsFrame()) << "not due yet";
    rig.send(frame(start + 1.8));  // arrived anyway: dropped
    rig.send(frame(start + 1.9));  // due: written although busy
    {
        std::lock_guard<std::mutex> lock(rig.written->mutex);
        rig.written->keyFrameDue = start - 1;  // due now, on the host clock
    }
    EXPECT_TRUE(rig.script->callbacks.wantsFrame());
    EXPECT_EQ(rig.written->times, (std::vector<double>{start + 1.9}));
    EXPECT_EQ(rig.recorder->framesDropped(), 2);
    EXPECT_TRUE(rig.recorder->finish(start + 2));
}

// Idle frames (the screen did not change) are counted, never written, and never keep the last
// picture from being written again at time 0. An unchanged screen is asked for again half a
// second after the last frame written (what a crash may cost) or when its next key frame is due,
// whichever comes first, and only once writing has begun.
TEST(ScreenRecorder, UnchangedFramesAreCountedNotWrittenAndAKeyFrameIsAskedFor) {
    Rig rig(CaptureTarget::display(7));
    ASSERT_TRUE(rig.script->callbacks.frameDue);
    EXPECT_EQ(rig.script->callbacks.frameDue(), std::numeric_limits<double>::infinity());
    rig.send(frame(1.0));
    ScreenFrame idle;
    idle.status = FrameStatus::idle;
    idle.image.time = 1.1;
    rig.send(idle);  // before the start: not counted
    const double start = rig.recorder->begin();
    {
        std::lock_guard<std::mutex> lock(rig.written->mutex);
        rig.written->keyFrameDue = start + 1.95;
    }
    EXPECT_EQ(rig.script->callbacks.frameDue(), start + 0.5);
    for (int i = 1; i <= 3; ++i) {
        idle.image.time = start + 0.1 * i;
        rig.send(idle);
    }
    rig.send(frame(start + 0.5));
    EXPECT_EQ(rig.written->times, (std::vector<double>{start, start + 0.5}));
    EXPECT_EQ(rig.script->callbacks.frameDue(), start + 1.0);
    {
        std::lock_guard<std::mutex> lock(rig.written->mutex);
        rig.written->keyFrameDue = start + 0.8;
    }
    EXPECT_EQ(rig.script->callbacks.frameDue(), start + 0.8);
    auto summary = rig.recorder->finish(start + 1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->framesWritten, 2);
    EXPECT_EQ(summary->framesUnchanged, 3);
    EXPECT_EQ(summary->framesDropped, 0);
}

TEST(ScreenRecorder, FinishingWithoutAFrameFails) {
    Rig rig(CaptureTarget::display(7));
    rig.recorder->begin();
    auto r = rig.recorder->finish();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The screen never sent a frame.");
}

// A writer that cannot start its time line fails the recording at once with the writer's
// reason, instead of running on and ending as if the screen had sent nothing.
TEST(ScreenRecorder, AWriterThatCannotStartFailsTheRecording) {
    Rig rig(CaptureTarget::display(7));
    rig.written->startFails = "No space left on device";
    std::vector<std::string> errors;
    rig.recorder->onError = [&](const Error& e) { errors.push_back(e.message); };
    rig.send(frame(1.0));
    const double start = rig.recorder->begin();
    const std::string expected = "Couldn't write the recording: No space left on device";
    EXPECT_EQ(errors, std::vector<std::string>{expected});
    rig.send(frame(start + 0.1));
    EXPECT_TRUE(rig.written->times.empty());
    auto r = rig.recorder->finish(start + 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorKind::writerFailed));
    EXPECT_EQ(r.error().message, expected);
}

TEST(ScreenRecorder, WindowContentPlacementAndCornerRadius) {
    Rig rig(CaptureTarget::window(42));
    EXPECT_EQ(rig.script->config.pixelFormat, StreamPixelFormat::bgra);
    rig.send(frame(1.0, 4, Rect(0, 0, 301, 200)));  // no opaque diagonal pixel: no radius yet
    EXPECT_FALSE(rig.recorder->cornerRadius());
    rig.send(frame(1.1, 2, Rect(0, 0, 301, 200)));  // the first frame with a result fixes it
    rig.send(frame(1.2, 0, Rect(0, 0, 301, 200)));
    ASSERT_TRUE(rig.recorder->cornerRadius());
    EXPECT_NEAR(*rig.recorder->cornerRadius(), 2 / 0.29289321881345254 / 2, 1e-9);
    EXPECT_TRUE(rig.contents.empty());
    double start = rig.recorder->begin();
    ASSERT_EQ(rig.contents.size(), 1u);
    EXPECT_EQ(rig.contents[0], (EventLog::Content{0, Rect(0, 0, 602, 400), 2}));
    rig.send(frame(start + 0.5, 0, Rect(0, 0, 301, 200)));  // unchanged: not reported again
    rig.send(frame(start + 1.0, 0, Rect(50, 0, 200, 200)));
    ASSERT_EQ(rig.contents.size(), 2u);
    EXPECT_EQ(rig.contents[1].t, 1.0);
    EXPECT_EQ(rig.contents[1].rect, Rect(100, 0, 400, 400));

    SourceFrame square = frame(0, 0).image;
    EXPECT_EQ(ScreenRecorder::measureCornerRadius(square, 1), 0.0);
    square.format = PixelFormat::yuv420VideoRange;
    EXPECT_FALSE(ScreenRecorder::measureCornerRadius(square, 1));
}

namespace {

// A 100 x 100 grey picture (a visible change there is 10 pixels) with runs of white pixels along
// rows; BGRA, or 4:2:0 with the runs in the Cb plane (in chroma samples).
struct Run {
    int x, y, length;
};
SourceFrame picture(const std::vector<Run>& runs = {}, PixelFormat format = PixelFormat::bgra) {
    const int side = 100;
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(side) * side * 4, 128);
    SourceFrame f;
    f.format = format;
    f.width = f.height = side;
    f.keeper = bytes;
    uint8_t* p = bytes->data();
    if (format == PixelFormat::bgra) {
        f.planes = {p, nullptr, nullptr};
        f.strides = {side * 4, 0, 0};
        for (const Run& r : runs) std::fill_n(p + size_t(r.y) * side * 4 + size_t(r.x) * 4, size_t(r.length) * 4, 255);
    } else {
        f.planes = {p, p + side * side, p + side * side + side * side / 4};
        f.strides = {side, side / 2, side / 2};
        for (const Run& r : runs) std::fill_n(p + side * side + r.y * side / 2 + r.x, r.length, 255);
    }
    return f;
}

ScreenFrame at(double t, SourceFrame image, bool repeated = false) {
    ScreenFrame f;
    f.image = std::move(image);
    f.image.time = t;
    f.repeated = repeated;
    return f;
}

}  // namespace

// What counts as the picture changing: enough differing pixels, counted on each row from the
// first changed one to the last, in any plane.
TEST(ScreenRecorder, AVisibleChangeIsAThousandthOfThePicture) {
    const SourceFrame grey = picture();
    struct Case {
        const char* name;
        SourceFrame after;
        bool visible;
    };
    SourceFrame smaller = picture();
    smaller.width = 98;
    const Case cases[] = {
        {"the same picture", grey, false},
        {"the same pixels in another buffer", picture(), false},
        {"a caret of 9 pixels",
         picture(
             {{50, 10, 1}, {50, 11, 1}, {50, 12, 1}, {50, 13, 1}, {50, 14, 1}, {50, 15, 1}, {50, 16, 1}, {50, 17, 1}, {50, 18, 1}}),
         false},
        {"a line of 10 pixels", picture({{0, 50, 10}}), true},
        {"10 pixels at the end of the last row", picture({{90, 99, 10}}), true},
        {"two pixels 20 apart on one row", picture({{0, 50, 1}, {19, 50, 1}}), true},
        {"another size", smaller, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenRecorder::changedVisibly(grey, c.after), c.visible) << c.name;

    // 4:2:0: a change of colour alone, each chroma sample standing for 2 x 2 pixels.
    const auto yuv = [](int chroma) { return picture({{0, 0, chroma}}, PixelFormat::yuv420VideoRange); };
    EXPECT_FALSE(ScreenRecorder::changedVisibly(yuv(0), yuv(2)));
    EXPECT_TRUE(ScreenRecorder::changedVisibly(yuv(0), yuv(3)));
    EXPECT_TRUE(ScreenRecorder::changedVisibly(grey, yuv(0)));
}

// Once writing has begun, a frame whose picture visibly changed from the one before is reported
// at its recording time, at most once a quarter second while changes go on, and the last change
// before the picture stands still once that quarter second is over; a still screen sent again,
// idle frames, small changes and frames from before the start are no changes.
TEST(ScreenRecorder, ScreenChangesAreThinnedToAQuarterSecondKeepingTheLast) {
    Rig rig(CaptureTarget::display(7));
    std::vector<double> changes;
    rig.recorder->onScreenChange = [&](double t) { changes.push_back(t); };
    rig.send(at(1.0, picture()));
    rig.send(at(1.1, picture({{0, 50, 50}})));  // before the start
    const double start = rig.recorder->begin();
    rig.send(at(start - 0.05, picture()));  // captured before the start
    ScreenFrame idle;
    idle.status = FrameStatus::idle;
    idle.image.time = start + 0.05;
    rig.send(idle);
    const SourceFrame a = picture({{0, 50, 40}}), b = picture({{0, 60, 40}}), c = picture({{0, 70, 40}});
    rig.send(at(start + 0.1, picture(), true));                      // the still picture again
    rig.send(at(start + 0.2, picture({{50, 10, 1}, {50, 11, 1}})));  // a caret blinks
    rig.send(at(start + 0.3, a));                                    // reported
    rig.send(at(start + 0.4, b));                                    // held: too soon after it
    rig.send(at(start + 0.6, c));                                    // reported instead
    rig.send(at(start + 1.0, picture({{0, 70, 40}})));               // the same pixels, grabbed anew
    rig.send(at(start + 1.6, a));                                    // reported
    rig.send(at(start + 1.7, b));                                    // held, the last change
    rig.send(at(start + 1.8, b, true));                              // too soon: still held
    rig.send(at(start + 2.1, b, true));                              // reported at its own time
    EXPECT_EQ(changes, (std::vector<double>{0.3, 0.6, 1.6, 1.7}));
    EXPECT_TRUE(rig.recorder->finish(start + 2.5));
}
