// SPDX-License-Identifier: GPL-3.0-or-later
// Pausing a recording without a desktop: the clock every writer asks, the sound track cut and
// faded at a pause (read back by FFmpeg's own decoder), the journal's pause records and what a
// recovered bundle makes of them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Capture/AudioFileTrack.h"
#include "Capture/EventJournal.h"
#include "Capture/RecordingClock.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

constexpr double kStart = 100.0;
constexpr int kPriming = 1024;  // frames of AAC encoder delay before the first written frame
constexpr double kRate = 48000;

// 10 ms buffers of a 440 Hz tone at half level, stereo float planar, stamped from `from` to `to`
// seconds after kStart; the tone's phase follows the host clock.
void feedTone(AudioFileTrack& track, double from, double to) {
    AudioFormat f;
    f.sampleRate = kRate;
    f.channels = 2;
    f.sampleType = SampleType::float32;
    f.interleaved = false;
    const int64_t frames = 480;
    for (int64_t first = std::llround(from * kRate); first < std::llround(to * kRate); first += frames) {
        std::vector<float> left(frames), right(frames);
        for (int64_t i = 0; i < frames; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 440 * double(first + i) / kRate));
        AudioSampleBuffer b;
        b.time = kStart + double(first) / kRate;
        b.format = f;
        b.frameCount = frames;
        b.planes = {reinterpret_cast<const uint8_t*>(left.data()), reinterpret_cast<const uint8_t*>(right.data())};
        b.dataLength = size_t(frames) * 8;
        track.append(b);
    }
}

double peak(const std::vector<float>& s, long from, long to) {
    double p = 0;
    for (long i = std::max(0L, from); i < std::min(long(s.size()), to); ++i)
        p = std::max(p, double(std::fabs(s[size_t(i)])));
    return p;
}

}  // namespace

TEST(RecordingClock, TakesEachPauseOutOfTheTimeLine) {
    RecordingClock clock;
    EXPECT_FALSE(clock.pause(5));  // not started
    clock.start(10);
    EXPECT_EQ(clock.pause(12), 2.0);
    EXPECT_FALSE(clock.pause(13));  // paused already
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.seams(), std::vector<double>{});  // an open pause is no seam yet
    EXPECT_EQ(clock.resume(15), 2.0);
    EXPECT_FALSE(clock.resume(16));
    EXPECT_EQ(clock.pause(16), 3.0);
    EXPECT_EQ(clock.resume(20), 3.0);
    EXPECT_EQ(clock.seams(), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(clock.resumes(), 2);
    struct Case {
        double host;
        bool skipped;
        double recording;
    };
    const Case cases[] = {
        {9, true, 0},   {10, false, 0},     {11.5, false, 1.5}, {12, true, 2},  {14.99, true, 2},
        {15, false, 2}, {15.5, false, 2.5}, {17, true, 3},      {20, false, 3}, {21, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(clock.skips(c.host), c.skipped);
        EXPECT_DOUBLE_EQ(clock.recordingTime(c.host), c.recording);
        EXPECT_DOUBLE_EQ(clock.shifted(c.host), 10 + c.recording);
    }
    EXPECT_DOUBLE_EQ(clock.pausedSeconds(30), 7);
    // A pause still open counts up to now, and the time line stands still in it.
    EXPECT_EQ(clock.pause(25), 8.0);
    EXPECT_DOUBLE_EQ(clock.pausedSeconds(27), 9);
    EXPECT_DOUBLE_EQ(clock.recordingTime(1000), 8);
    EXPECT_TRUE(clock.skips(1000));
}

// Sound from inside the pause is left out, the rest closes up, and the level falls to nothing at
// the seam and rises again, each over 5 ms: no step for the ear to hear as a click.
TEST(AudioFileTrack, LeavesAPauseOutAndFadesAtItsEdges) {
    TempDir dir;
    auto clock = std::make_shared<RecordingClock>();
    clock->start(kStart);
    AudioFileTrack track(dir / "system.caf");
    track.setStart(kStart);
    track.setClock(clock);
    feedTone(track, 0, 1.0);
    // The buffers arrive a little after their time: the pause is asked for while the last ones
    // before it are on their way.
    clock->pause(kStart + 1.0);
    feedTone(track, 1.0, 2.5);  // all inside the pause
    clock->resume(kStart + 2.5);
    feedTone(track, 2.5, 4.0);
    track.close();
    ASSERT_TRUE(track.hasAudio());

    auto sound = decodeAudio(dir / "system.caf", 2);
    ASSERT_EQ(sound.size(), 2u);
    const double seconds = double(sound[0].size() - kPriming) / kRate;
    EXPECT_NEAR(seconds, 2.5, 0.03);
    const long seam = kPriming + long(kRate * 1.0);
    // Full level well away from the seam, nothing at it.
    EXPECT_GT(peak(sound[0], seam - 4800, seam - 960), 0.45);
    EXPECT_GT(peak(sound[0], seam + 960, seam + 4800), 0.45);
    EXPECT_LT(peak(sound[0], seam - 24, seam + 24), 0.08);
    // A ramp, not a step: half way into each fade the level is about half.
    EXPECT_LT(peak(sound[0], seam - 130, seam - 110), 0.35);
    EXPECT_LT(peak(sound[0], seam + 110, seam + 130), 0.35);
}

TEST(AudioFileTrack, CutsABufferThatStraddlesThePause) {
    TempDir dir;
    auto clock = std::make_shared<RecordingClock>();
    clock->start(kStart);
    clock->pause(kStart + 0.505);
    clock->resume(kStart + 0.805);
    AudioFileTrack track(dir / "mic.caf");
    track.setStart(kStart);
    track.setClock(clock);
    feedTone(track, 0, 1.2);
    track.close();
    EXPECT_EQ(track.framesWritten(), std::llround(1.2 * kRate) - std::llround(0.3 * kRate));
    auto sound = decodeAudio(dir / "mic.caf", 2);
    EXPECT_NEAR(double(sound[0].size() - kPriming) / kRate, 0.9, 0.03);
}

// The journal notes each pause and resume; recovery keeps the pauses the recording went on after,
// inside its (recovered) length.
TEST(EventJournal, KeepsPausesAndResumesForRecovery) {
    TempDir dir;
    auto journal = EventJournal::create(dir / EventJournal::kFileName);
    ASSERT_TRUE(journal);
    (*journal)->appendMove(0.5, 1, 2);
    (*journal)->appendPause(2.0);
    (*journal)->appendResume(2.0);
    (*journal)->appendPause(4.5);
    (*journal)->appendResume(4.5);
    (*journal)->appendPause(7.25);  // killed while paused
    (*journal)->close();
    auto read = EventJournal::read(dir / EventJournal::kFileName);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->pauses, (std::vector<double>{2.0, 4.5, 7.25}));
    EXPECT_EQ(read->resumes, (std::vector<double>{2.0, 4.5}));
    EXPECT_EQ(read->events.moveCount(), 1u);
    EXPECT_EQ(read->dropped, 0u);

    EXPECT_EQ(Recovery::seamsWithin(read->resumes, 7.25), (std::vector<double>{2.0, 4.5}));
    EXPECT_EQ(Recovery::seamsWithin(read->resumes, 4.0), (std::vector<double>{2.0}));
    EXPECT_EQ(Recovery::seamsWithin(read->resumes, 1.0), std::nullopt);
    EXPECT_EQ(Recovery::seamsWithin({0.0, 1.0, 1.0}, 5), (std::vector<double>{1.0}));
}
