// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment, trimming, silence, dropping and logging rules of an audio file track, on
// synthetic buffers, with every file read back by FFmpeg's own caf demuxer and AAC decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Capture/AudioFileTrack.h"
#include "CaptureSupport.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

// The start isn't zero, so a track that used a buffer's stamp directly, instead of its distance
// from the start, would miss every expected position.
constexpr double kStart = 100.0;
constexpr int kPriming = 1024;  // frames of AAC encoder delay before the first written frame

AudioFormat format(double rate, uint32_t channels, SampleType type = SampleType::float32, bool interleaved = true) {
    AudioFormat f;
    f.sampleRate = rate;
    f.channels = channels;
    f.sampleType = type;
    f.interleaved = interleaved;
    return f;
}

// A captured buffer with storage of its own; sample(frame, channel) gives each value in -1..1.
struct Synth {
    // The buffer points into planes, so it can be used only while its Synth exists. Passing the
    // buffer of a temporary straight to append() works because the temporary lives until that call
    // has returned. A copied Synth would still point into the storage of the first.
    AudioFormat fmt;
    std::vector<std::vector<uint8_t>> planes;
    AudioSampleBuffer buffer;

    Synth(const AudioFormat& f, double time, int64_t frames, const std::function<float(int64_t, uint32_t)>& sample)
        : fmt(f) {
        planes.resize(f.planeCount(), std::vector<uint8_t>(size_t(frames) * f.bytesPerFrame()));
        for (int64_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < f.channels; ++c) {
                size_t plane = f.interleaved ? 0 : c;
                // Counted in samples, not bytes. Frame 3 of channel 1 in a stereo buffer is sample
                // 3 * 2 + 1 = 7 of the single plane when interleaved, but sample 3 of plane 1 when
                // planar.
                size_t index = f.interleaved ? size_t(i) * f.channels + c : size_t(i);
                float v = sample(i, c);
                if (f.sampleType == SampleType::float32) std::memcpy(planes[plane].data() + index * 4, &v, 4);
                else {
                    // Scaling by 32767 keeps both ends in range, with -1 becoming -32767. A value
                    // of 0.5 gives 16383.5, which rounds away from zero to 16384.
                    int16_t s = int16_t(std::lround(v * 32767));
                    std::memcpy(planes[plane].data() + index * 2, &s, 2);
                }
            }
        buffer.time = time;
        buffer.format = f;
        buffer.frameCount = frames;
        for (auto& p : planes) buffer.planes.push_back(p.data());
        // The total over all planes, which are equally long. Reading planes[0] requires a format
        // with at least one plane.
        buffer.dataLength = planes.size() * planes[0].size();
    }
};

// The phase depends only on the frame number. To carry one tone across several buffers, callers
// pass a running number such as b * 480 + i; restarting at 0 would put a jump at the buffer edges.
float tone(int64_t i, double rate, double hz = 440, float amp = 0.5f) {
    return amp * float(std::sin(2 * M_PI * hz * double(i) / rate));
}

}  // namespace

struct AlignmentCase {
    const char* name;
    std::vector<std::pair<double, int64_t>> buffers;  // seconds from the start, frames
    int64_t framesWritten;
    std::map<std::string, int> drops;
};

TEST(AudioFileTrack, AlignsTrimsAndDropsBuffers) {
    // At 48 kHz, 4800 frames end at 0.1 s. A buffer stamped 0.08 overlaps by 0.02 * 48000 = 960
    // frames and keeps 1024 - 960 = 64. One stamped 0.07 overlaps by 1440, more than its own 1024,
    // and is dropped. The gap of 5 ms is closed without silence, while half a second is filled
    // with 24000 silent frames. Before the start, 960 frames last 20 ms, so a stamp of -0.01 loses
    // half and -0.03 loses all.
    const AlignmentCase cases[] = {
        {"first buffer half a second after the start: silence first", {{0.5, 1024}}, 24000 + 1024, {}},
        {"5 ms late: written right after the previous one", {{0, 1024}, {1024 / 48000.0 + 0.005, 1024}}, 2048, {}},
        {"20 ms overlap: the first 960 frames cut", {{0, 4800}, {0.08, 1024}}, 4800 + 64, {}},
        {"overlap of the whole buffer: dropped", {{0, 4800}, {0.07, 1024}}, 4800, {{"overlaps audio already written", 1}}},
        {"10 ms before the start, 20 ms long: its first half cut", {{-0.01, 960}}, 480, {}},
        {"ends before the start: dropped", {{-0.03, 960}}, 0, {{"stamped before the start", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        AudioFileTrack track(dir / "system.caf");
        // Before the start, buffers are ignored and not even counted.
        track.append(Synth(format(48000, 2), kStart - 1, 480, [](int64_t, uint32_t) { return 0.1f; }).buffer);
        track.setStart(kStart);
        for (auto [t, n] : c.buffers)
            track.append(Synth(format(48000, 2), kStart + t, n, [](int64_t i, uint32_t) { return tone(i, 48000); }).buffer);
        // Inserted silence counts as written frames; the parts cut off an overlapping buffer
        // don't.
        EXPECT_EQ(track.framesWritten(), c.framesWritten);
        EXPECT_EQ(track.drops(), c.drops);
        // Dropped buffers count as seen, but the one appended before setStart() doesn't.
        EXPECT_EQ(track.seen(), int(c.buffers.size()));
        // The file is read back only after close(), which finishes it.
        track.close();
        if (c.framesWritten > 0) {
            auto decoded = decodeAudio(dir / "system.caf", 2);
            ASSERT_FALSE(decoded[0].empty());
            // Every written frame is in the file after the encoder delay, rounded up to whole packets.
            EXPECT_GE(int64_t(decoded[0].size()), c.framesWritten + kPriming);
            // A packet holds 1024 frames, so the padding is always less than that. With 2048
            // frames written, the decoded length lies between 3072 and 4095.
            EXPECT_LT(int64_t(decoded[0].size()), c.framesWritten + kPriming + 1024);
        } else {
            // With no frame written, close() leaves a log beside the place where the audio file
            // would have been.
            EXPECT_FALSE(std::filesystem::exists(dir / "system.caf"));
            EXPECT_TRUE(std::filesystem::exists(dir / "system.log"));
        }
    }
}

TEST(AudioFileTrack, SoundLandsWhereItsStampSays) {
    TempDir dir;
    AudioFileTrack track(dir / "system.caf");
    track.setStart(kStart);
    // 0.25 s late, then 0.5 s of tone in 10 ms buffers as a sound server delivers them.
    for (int b = 0; b < 50; ++b)
        track.append(Synth(format(48000, 2), kStart + 0.25 + b * 0.01, 480, [b](int64_t i, uint32_t) {
                         // The running frame number keeps the tone continuous over all 50 buffers,
                         // so the only onset in the file is the real one.
                         return tone(b * 480 + i, 48000);
                     }).buffer);
    track.close();
    ASSERT_TRUE(track.hasAudio());
    auto decoded = decodeAudio(dir / "system.caf", 2);
    long first = onset(decoded[0], 0.05f);
    ASSERT_GE(first, 0);
    // The onset of a sine from zero crosses 0.05 within a few samples.
    EXPECT_NEAR(double(first - kPriming), 12000, 8);
}

TEST(AudioFileTrack, ConvertsToFortyEightKilohertzAndOneOrTwoChannels) {
    struct Case {
        const char* name;
        AudioFormat in;
        std::string channels;
    } cases[] = {
        {"44.1 kHz stereo", format(44100, 2), "2"},
        {"mono microphone", format(48000, 1), "1"},
        {"16-bit 4-channel device: channels 1 and 2 only", format(48000, 4, SampleType::int16), "2"},
        {"planar stereo float (no conversion)", format(48000, 2, SampleType::float32, false), "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        AudioFileTrack track(dir / "mic.caf");
        track.setStart(kStart);
        const double rate = c.in.sampleRate;
        // Ten milliseconds of input in its own rate: 441 frames at 44.1 kHz, 480 at 48 kHz. It
        // must match the 0.01 s step of the stamps, or the track would see gaps or overlaps.
        const int64_t per = int64_t(rate / 100);
        // Channel 0: a 440 Hz tone; channel 1: silence; channels 2 and 3: a loud 3 kHz tone that must not leak.
        auto sample = [rate](int64_t i, uint32_t ch) {
            // Each channel carries something different, so swapped, mixed or leaking channels show
            // up in the levels measured below.
            return ch == 0 ? tone(i, rate) : ch == 1 ? 0.0f : tone(i, rate, 3000, 0.9f);
        };
        for (int b = 0; b < 50; ++b)
            track.append(Synth(c.in, kStart + b * 0.01, per, [&](int64_t i, uint32_t ch) {
                             return sample(b * per + i, ch);
                         }).buffer);
        EXPECT_TRUE(track.drops().empty());
        // Frames are counted after conversion: 50 * 441 = 22050 frames at 44.1 kHz are half a
        // second and come out near 24000. The tolerance allows for a rate conversion that doesn't
        // yield the exact number.
        EXPECT_NEAR(double(track.framesWritten()), 24000, 100);
        track.close();
        auto path = dir / "mic.caf";
        EXPECT_EQ(probe(path, "a:0", "codec_name"), "aac");
        EXPECT_EQ(probe(path, "a:0", "sample_rate"), "48000");
        EXPECT_EQ(probe(path, "a:0", "channels"), c.channels);
        // The mono case has no second channel whose silence could be checked.
        if (c.in.channels >= 2) {
            auto decoded = decodeAudio(path, 2);
            EXPECT_GT(rms(decoded[0], 4800), 0.3);   // the tone (0.5 amplitude: rms 0.35)
            EXPECT_LT(rms(decoded[1], 4800), 0.02);  // silence stayed silent; nothing of channels 3, 4
        }
    }
}

TEST(AudioFileTrack, AChangedFormatIsDroppedAndCounted) {
    TempDir dir;
    AudioFileTrack track(dir / "system.caf");
    track.setStart(kStart);
    auto fill = [](int64_t i, uint32_t) { return tone(i, 48000); };
    track.append(Synth(format(48000, 2), kStart, 480, fill).buffer);
    // These two cover 0.01 to 0.03 s but are refused for their rate. They must not move the write
    // position, or the last buffer, stamped 0.01, would count as an overlap. It follows the first
    // directly, giving 480 + 480 = 960 frames.
    track.append(Synth(format(44100, 2), kStart + 0.01, 441, fill).buffer);
    track.append(Synth(format(44100, 2), kStart + 0.02, 441, fill).buffer);
    track.append(Synth(format(48000, 2), kStart + 0.01, 480, fill).buffer);
    EXPECT_EQ(track.framesWritten(), 960);
    // Drops are grouped by their reason, and the reason names the offending format. Two buffers of
    // the same wrong format therefore share one entry with a count of 2.
    EXPECT_EQ(track.drops(),
              (std::map<std::string, int>{
                  {"format differs from the first buffer's: lpcm 44100 Hz, 2 ch, 8 bytes/frame, 32 bits, flags 0x9", 2}}));
    track.close();
    EXPECT_TRUE(std::filesystem::exists(dir / "system.caf"));
    // Drops alone don't leave a log once some audio has been written.
    EXPECT_FALSE(std::filesystem::exists(dir / "system.log"));
}

TEST(AudioFileTrack, AnEmptyTrackLeavesALogInsteadOfAFile) {
    {
        TempDir dir;
        AudioFileTrack track(dir / "mic.caf");
        track.setStart(kStart);
        track.close();
        EXPECT_FALSE(std::filesystem::exists(dir / "mic.caf"));
        EXPECT_EQ(readText(dir / "mic.log"), "No audio arrived after the start.\n");
    }
    {
        TempDir dir;
        AudioFileTrack track(dir / "system.caf");
        track.setStart(kStart);
        AudioFormat none = format(48000, 0);
        // Built with one channel, since the Synth constructor needs real storage, and only then
        // relabelled as having none. That is why the log below reports 480 * 4 = 1920 bytes next
        // to 0 bytes per frame.
        Synth empty(format(48000, 1), kStart, 480, [](int64_t, uint32_t) { return 0.0f; });
        empty.buffer.format = none;
        track.append(empty.buffer);
        track.append(empty.buffer);  // the track failed: ignored
        track.close();
        EXPECT_FALSE(std::filesystem::exists(dir / "system.caf"));
        std::string log = readText(dir / "system.log");
        // rfind() with position 0 tests whether the log starts with this text. The arrival time
        // that follows differs from run to run, so the log is matched in two pieces around it. The
        // count is 1 because the second append came after the track had failed.
        EXPECT_EQ(log.rfind("1 buffers arrived after the start; none was written.\n"
                            "buffer stamped 100.000s, arrived ",
                            0),
                  0u)
            << log;
        EXPECT_NE(log.find(", start 100.000s, 480 frames, lpcm 48000 Hz, 0 ch, 0 bytes/frame, 32 bits, flags 0x9, 1920 bytes\n"
                           "dropped 1: no channels in lpcm 48000 Hz, 0 ch, 0 bytes/frame, 32 bits, flags 0x9\n"),
                  std::string::npos)
            << log;
    }
}
