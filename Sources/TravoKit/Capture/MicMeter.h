// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The microphone level behind the home window's meter: a small capture stream of its own on one
// microphone, measured buffer by buffer. Each channel's average power (RMS) in decibels, 0 at
// full scale; the loudest channel, d dB, becomes level = (d + 50) / 45 clamped to [0, 1] (-50 dB
// and below reads 0, -5 dB and above reads 1). At most 30 levels a second are sent, timed by the
// buffers' own capture times.
//
// Thread-safety: start() and stop() may be called from any thread and run on the meter's queue
// ("com.quillfen.travo.meter"). onLevel is set before start() and is called on the sound stream's
// own thread; the owner carries the level to its main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Capture/AudioSource.h"
#include "Capture/SerialQueue.h"

namespace travo {

class MicMeter {
public:
    // Opens the microphone with `deviceID`, or the default one when the id is absent or names no
    // microphone present. Fails when there is no sound server or no microphone.
    static Result<std::unique_ptr<MicMeter>> open(std::shared_ptr<AudioSource> audio,
                                                  const std::optional<std::string>& deviceID);
    ~MicMeter();  // stops; onLevel is not called after this returns
    MicMeter(const MicMeter&) = delete;
    MicMeter& operator=(const MicMeter&) = delete;

    void start(std::function<void(const Status&)> done = {});
    void stop(std::function<void()> done = {});

    std::function<void(double)> onLevel;

    // The meter's mapping from decibels to a level in [0, 1].
    static double levelForDecibels(double decibels);
    // The loudest channel's average power in decibels of interleaved float samples (-infinity
    // for silence or no samples).
    static double loudestChannelDecibels(const float* samples, int64_t frames, int channels);

private:
    MicMeter() = default;
    void measure(const AudioSampleBuffer& buffer);

    std::unique_ptr<AudioStream> stream_;
    SerialQueue queue_{"com.quillfen.travo.meter", "travo-meter"};
    double lastSent_ = 0;  // capture time of the buffer measured last; the stream's thread only
};

}  // namespace travo
