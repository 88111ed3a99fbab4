// SPDX-License-Identifier: GPL-3.0-or-later
// The PipeWire screen stream against a producer of known frames and cursor metadata, on a private
// PipeWire daemon.

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/HostClock.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The producer's monitor sits at (100, 50) on the desktop with 2 pixels per point.
CapturableDisplay testDisplay() {
    CapturableDisplay d;
    d.id = 1;
    // In points: 320 x 240 pixels at 2 per point are 160 x 120. The origin is not (0, 0), so a
    // position converted without it would show up in the moves.
    d.frame = Rect(100, 50, kWidth / 2.0, kHeight / 2.0);
    d.scale = 2;
    d.name = "test";
    d.main = true;
    return d;
}

CaptureFilter displayFilter() {
    CaptureFilter f;
    f.kind = CaptureFilter::Kind::display;
    f.display = testDisplay();
    f.pointPixelScale = 2;
    return f;
}

StreamConfiguration displayConfig() {
    StreamConfiguration c;
    c.width = kWidth;
    c.height = kHeight;
    c.fps = 30;
    c.pixelFormat = StreamPixelFormat::yuv420VideoRange;
    return c;
}

// Bytes B 0x20, G 0x40, R 0xc0: BT.709 video-range luma 92.
constexpr uint32_t kColour = 0xffc04020;
// 16 + 219 * (0.2126 * 192 + 0.7152 * 64 + 0.0722 * 32) / 255 = 92.35, rounded.
constexpr int kLuma = 92;

// Each frame moves the cursor 2 pixels right, which is one whole point, so a move's x tells which
// frame it came from. The picture changes at frame 10.
TestProducer::Frame scripted(int i) {
    TestProducer::Frame f;
    f.bgrx = kColour;
    f.cursor.x = 10 + 2 * i;
    f.cursor.y = 20 + i;
    f.cursor.shape = i < 10 ? 0 : 1;
    return f;
}

// What the callbacks leave for the test. The other fields are guarded by lock; frames is atomic so
// that a wait can poll it without the lock. luma stays -1 until a YUV frame has come.
struct Collected {
    std::mutex lock;
    std::vector<double> times;
    int luma = -1;
    PixelFormat format = PixelFormat::bgra;
    std::vector<Error> stops;
    std::atomic<int> frames{0};
};

// The callbacks keep a reference to c, so c has to outlive the stream; the tests declare it before
// the stream, and it is destroyed after it.
ScreenStreamCallbacks collectInto(Collected& c) {
    ScreenStreamCallbacks cb;
    cb.onFrame = [&c](ScreenFrame&& f) {
        std::lock_guard<std::mutex> lock(c.lock);
        c.times.push_back(f.image.time);
        c.format = f.image.format;
        // The middle pixel of the luma plane. Rows are strides[0] bytes apart, which may be more
        // than the width: for 320 x 240 it is byte 120 * strides[0] + 160.
        if (f.image.format == PixelFormat::yuv420VideoRange)
            c.luma = f.image.planes[0][size_t(f.image.height / 2) * f.image.strides[0] + f.image.width / 2];
        ++c.frames;
    };
    cb.onStop = [&c](const Error& e) {
        std::lock_guard<std::mutex> lock(c.lock);
        c.stops.push_back(e);
    };
    return cb;
}

bool waitFor(double seconds, const std::function<bool()>& done) {
    double end = hostNow() + seconds;
    while (hostNow() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more at the end, as done() may have turned true during the last sleep.
    return done();
}

}  // namespace

TEST(PipeWireStream, FramesAndCursorMetadataFromAProducer) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    auto producer = TestProducer::start(kWidth, kHeight, 30, scripted);
    ASSERT_TRUE(producer);
    auto cursor = std::make_shared<StreamCursor>();
    PipeWireScreenSource source({-1, producer->nodeID()}, testDisplay(), cursor);

    std::mutex movesLock;
    std::vector<Point> moves;
    auto moveSource = StreamCursor::moveSource(cursor);
    // Listening begins before the stream does, so that the first position isn't missed.
    ASSERT_TRUE(moveSource->start([&](const InputEvent& e) {
        std::lock_guard<std::mutex> lock(movesLock);
        EXPECT_EQ(e.type, InputEventType::pointerMoved);
        EXPECT_NEAR(double(e.timestampNanos) * 1e-9, hostNow(), 1.0);
        moves.push_back(e.location);
    }));

    Collected got;
    const double before = hostNow();
    auto stream = source.openStream(displayFilter(), displayConfig(), collectInto(got));
    ASSERT_TRUE(stream) << stream.error().message;
    Status started = (*stream)->start();
    ASSERT_TRUE(started) << started.error().message;
    // Fifteen frames go past the picture change at frame 10 and leave room for the ten moves
    // checked below.
    ASSERT_TRUE(waitFor(10, [&] { return got.frames >= 15; })) << got.frames << " frames";
    (*stream)->stop();
    moveSource->stop();
    // Taken after stop(), so no frame's time may be later. Together with before, it shows that
    // frame times are on the host clock.
    const double after = hostNow();

    {
        std::lock_guard<std::mutex> lock(got.lock);
        EXPECT_EQ(got.format, PixelFormat::yuv420VideoRange);
        EXPECT_NEAR(got.luma, kLuma, 2);
        for (size_t i = 0; i < got.times.size(); ++i) {
            EXPECT_GE(got.times[i], before);
            EXPECT_LE(got.times[i], after);
            if (i) {
                EXPECT_GE(got.times[i], got.times[i - 1]);
            }
        }
        EXPECT_TRUE(got.stops.empty());
    }

    // Stream pixels (10 + 2i, 20 + i) are global points (100 + 5 + i, 50 + 10 + i / 2).
    std::lock_guard<std::mutex> lock(movesLock);
    ASSERT_GE(moves.size(), 10u);
    for (size_t k = 0; k < moves.size(); ++k) {
        // The frame number comes back from x: frame 7 has pixel (24, 27), which is point (112,
        // 63.5), so i = 7 and y = 60 + 3.5. Frames may be skipped, so i need not go up by one.
        double i = moves[k].x - 105;
        EXPECT_EQ(i, std::floor(i)) << k;
        EXPECT_DOUBLE_EQ(moves[k].y, 60 + i / 2) << k;
        if (k) {
            EXPECT_GT(moves[k].x, moves[k - 1].x) << "a move only when the position changes";
        }
    }

    // The second picture, premultiplied RGBA bytes, arrives as ARGB words, sized in points.
    auto shape = cursor->currentShape();
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->representations.size(), 1u);
    const auto& rep = shape->representations[0];
    ASSERT_EQ(rep.widthPixels, TestProducer::kPictureSize);
    std::vector<uint8_t> rgba = TestProducer::picture(1);
    for (size_t i = 0; i < rep.argb.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Alpha goes in the top byte: R 0x10, G 0x20, B 0x30, A 0xff give 0xff102030.
        uint32_t expected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        ASSERT_EQ(rep.argb[i], expected) << "pixel " << i;
    }
    EXPECT_EQ(shape->size, Size(8, 8));
    EXPECT_EQ(shape->hotSpot, Point(TestProducer::kHotSpotX / 2.0, TestProducer::kHotSpotY / 2.0));
    EXPECT_TRUE(cursor->hasMetadata());
}

// The pointer hidden while the user types, then back: the hidden picture (one clear pixel, hot
// spot 0) never becomes the shape, and the shape that comes back keeps its hot spot even when the
// desktop sends it with hot spot 0.
TEST(PipeWireStream, AHiddenPointerKeepsTheShapeAndHotSpotThatComeBack) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    auto producer = TestProducer::start(kWidth, kHeight, 30, [](int i) {
        TestProducer::Frame f = scripted(i);
        // Frames 0 to 9 show the arrow, 10 to 19 the hidden picture, and from 20 on the arrow
        // again with its hot spot lost.
        f.cursor.shape = i >= 10 && i < 20 ? TestProducer::kHiddenShape : 0;
        f.cursor.hotSpotLost = i >= 20;
        return f;
    });
    ASSERT_TRUE(producer);
    auto cursor = std::make_shared<StreamCursor>();
    PipeWireScreenSource source({-1, producer->nodeID()}, testDisplay(), cursor);
    Collected got;
    auto stream = source.openStream(displayFilter(), displayConfig(), collectInto(got));
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE((*stream)->start());

    // Every shape seen along the way, as the input recorder polls them.
    std::vector<std::pair<int, Point>> seen;  // width in pixels, hot spot in points
    // The shapes are gathered inside the wait, about every 20 ms, and only a change from the last
    // entry is added. The hidden phase lasts a third of a second at 30 frames a second, long
    // enough to be polled many times. The wait's own result is dropped because the frame count is
    // checked after stop().
    waitFor(20, [&] {
        if (auto shape = cursor->currentShape())
            if (seen.empty() || seen.back() != std::pair{shape->representations[0].widthPixels, shape->hotSpot})
                seen.push_back({shape->representations[0].widthPixels, shape->hotSpot});
        return got.frames >= 35;
    });
    (*stream)->stop();
    ASSERT_GE(got.frames.load(), 35);
    const std::pair<int, Point> arrow{TestProducer::kPictureSize,
                                      Point(TestProducer::kHotSpotX / 2.0, TestProducer::kHotSpotY / 2.0)};
    ASSERT_FALSE(seen.empty());
    for (const auto& [width, hotSpot] : seen) {
        EXPECT_EQ(width, arrow.first);
        EXPECT_EQ(hotSpot, arrow.second);
    }
    auto shape = cursor->currentShape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->hotSpot, arrow.second);
}

TEST(PipeWireStream, EndsWithAClearMessage) {
    struct Case {
        const char* name;
        bool killDaemon;
        const char* says;
    };
    for (const Case& c : {Case{"the producer's stream goes away", false, "no longer shared"},
                          Case{"the daemon dies", true, "connection to PipeWire was lost"}}) {
        auto pipewire = TestPipeWire::start();
        ASSERT_TRUE(pipewire);
        auto producer = TestProducer::start(kWidth, kHeight, 30, scripted);
        ASSERT_TRUE(producer);
        Collected got;
        auto stream = openPipeWireScreenStream({-1, producer->nodeID()}, displayFilter(), displayConfig(),
                                               collectInto(got), nullptr);
        ASSERT_TRUE(stream);
        ASSERT_TRUE((*stream)->start()) << c.name;
        // Frames must be flowing first, so that what follows ends a running stream rather than
        // failing its start.
        ASSERT_TRUE(waitFor(10, [&] { return got.frames >= 3; })) << c.name;
        if (c.killDaemon) pipewire->killDaemon();
        else producer->end();
        ASSERT_TRUE(waitFor(10, [&] {
            std::lock_guard<std::mutex> lock(got.lock);
            return !got.stops.empty();
        })) << c.name;
        (*stream)->stop();
        // Locked only after stop(), because onStop takes the same lock and a late callback would
        // be held up by it. The count of 1 also shows that stop() adds no second message.
        std::lock_guard<std::mutex> lock(got.lock);
        EXPECT_EQ(got.stops.size(), 1u) << c.name;
        EXPECT_NE(got.stops[0].message.find(c.says), std::string::npos) << c.name << ": " << got.stops[0].message;
    }
}

TEST(PipeWireStream, NoDaemonFailsToStartWithAClearMessage) {
    TempDir empty;
    const char* previous = std::getenv("PIPEWIRE_RUNTIME_DIR");
    // Copied, since setenv may invalidate what getenv returned. The null pointer of an unset
    // variable is still told apart from an empty value when it is put back.
    std::string saved = previous ? previous : "";
    setenv("PIPEWIRE_RUNTIME_DIR", empty.path().c_str(), 1);
    Collected got;
    // The node number doesn't matter here: opening succeeds without a daemon, and start() fails at
    // the connection.
    auto stream = openPipeWireScreenStream({-1, 42}, displayFilter(), displayConfig(), collectInto(got), nullptr);
    ASSERT_TRUE(stream);
    Status started = (*stream)->start();
    // Put back before the checks: a failed ASSERT leaves the test at once, and the rest of the
    // process would keep pointing at the empty folder.
    if (previous) setenv("PIPEWIRE_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("PIPEWIRE_RUNTIME_DIR");
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("Couldn't connect to PipeWire"), std::string::npos) << started.error().message;
}
