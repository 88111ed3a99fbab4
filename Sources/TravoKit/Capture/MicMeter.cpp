// SPDX-License-Identifier: GPL-3.0-or-later
#include "MicMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/Log.h"

namespace travo {

namespace {
constexpr double kMinInterval = 1.0 / 30;
}

Result<std::unique_ptr<MicMeter>> MicMeter::open(std::shared_ptr<AudioSource> audio,
                                                 const std::optional<std::string>& deviceID) {
    if (!audio) return Error("No sound server is available.", "Capture");
    std::unique_ptr<MicMeter> meter(new MicMeter());
    MicMeter* self = meter.get();
    auto callbacks = [self] {
        AudioStreamCallbacks cb;
        cb.onBuffer = [self](const AudioSampleBuffer& b) { self->measure(b); };
        cb.onStop = [](const Error& e) { log::info("microphone meter stopped: " + e.message); };
        return cb;
    };
    auto stream = audio->openMicrophone(deviceID, callbacks());
    if (!stream && deviceID) {
        // A microphone that is not plugged in: the default one shows instead.
        log::info("microphone \"" + *deviceID + "\" isn't available; metering the default one");
        stream = audio->openMicrophone(std::nullopt, callbacks());
    }
    if (!stream) return stream.error();
    meter->stream_ = std::move(*stream);
    return meter;
}

MicMeter::~MicMeter() {
    queue_.sync([this] {
        if (stream_) stream_->stop();
    });
}

void MicMeter::start(std::function<void(const Status&)> done) {
    queue_.async([this, done = std::move(done)] {
        Status st = stream_->start();
        if (!st) log::warning("microphone meter: " + st.error().message);
        if (done) done(st);
    });
}

void MicMeter::stop(std::function<void()> done) {
    queue_.async([this, done = std::move(done)] {
        stream_->stop();
        if (done) done();
    });
}

double MicMeter::levelForDecibels(double decibels) {
    if (std::isnan(decibels)) return 0;
    return std::clamp((decibels + 50) / 45, 0.0, 1.0);
}

double MicMeter::loudestChannelDecibels(const float* samples, int64_t frames, int channels) {
    if (!samples || frames <= 0 || channels <= 0) return -std::numeric_limits<double>::infinity();
    std::vector<double> sums(size_t(channels), 0.0);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double v = samples[i * channels + c];
            sums[size_t(c)] += v * v;
        }
    double loudest = *std::max_element(sums.begin(), sums.end()) / double(frames);
    return loudest > 0 ? 10 * std::log10(loudest) : -std::numeric_limits<double>::infinity();
}

void MicMeter::measure(const AudioSampleBuffer& b) {
    if (b.time - lastSent_ < kMinInterval && b.time >= lastSent_) return;
    if (!b.format || b.format->sampleType != SampleType::float32 || !b.format->interleaved || b.planes.empty() ||
        b.frameCount <= 0 || b.format->channels == 0)
        return;
    lastSent_ = b.time;
    double decibels = loudestChannelDecibels(reinterpret_cast<const float*>(b.planes[0]), b.frameCount,
                                             int(b.format->channels));
    if (onLevel) onLevel(levelForDecibels(decibels));
}

}  // namespace travo
