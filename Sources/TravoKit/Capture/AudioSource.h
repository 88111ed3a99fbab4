// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where captured sound comes from: the computer's own sound (what the default output plays) and
// a microphone. Implemented by the PulseAudio client (Platform/Linux/Pulse); a PipeWire-native
// source can implement the same interface.
//
// Thread-safety: an AudioSource may be used from any thread. An AudioStream's callbacks run on
// the source's own thread; the stream object itself is driven from one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Capture/DeviceWatch.h"
#include "Media/AudioFormat.h"

namespace travo {

// One buffer of captured sound, borrowed from the source for the duration of the callback.
struct AudioSampleBuffer {
    double time = 0;                     // host-clock seconds of the first frame
    std::optional<AudioFormat> format;   // absent when the source could not describe it
    std::vector<const uint8_t*> planes;  // one per format.planeCount()
    int64_t frameCount = 0;
    size_t dataLength = 0;  // bytes over all planes; 0 when there is no data
};

class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Starts delivering buffers; returns once the server has accepted the stream.
    virtual Status start() = 0;
    // Stops delivery; no callback runs after this returns. Idempotent.
    virtual void stop() = 0;
};

struct AudioStreamCallbacks {
    std::function<void(const AudioSampleBuffer&)> onBuffer;
    // The stream ended by itself (device gone, server gone); not called after stop().
    std::function<void(const Error&)> onStop;
};

struct AudioDevice {
    std::string id;          // the source's name, passed back to openMicrophone
    std::string name;        // human-readable
    bool isDefault = false;  // the server's default input
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // The computer's own sound: the monitor of the default output, 48000 Hz stereo float.
    virtual Result<std::unique_ptr<AudioStream>> openSystemSound(AudioStreamCallbacks callbacks) = 0;
    // A microphone by id, or the default input when `deviceID` is absent. Buffers arrive in the
    // device's own rate and channel count.
    virtual Result<std::unique_ptr<AudioStream>> openMicrophone(const std::optional<std::string>& deviceID,
                                                                AudioStreamCallbacks callbacks) = 0;
    virtual Result<std::vector<AudioDevice>> microphones() = 0;
    // Calls `changed` whenever a microphone is plugged in or out.
    virtual Result<std::unique_ptr<DeviceWatch>> watchMicrophones(std::function<void()> changed) {
        return Error("This sound source can't tell when microphones come and go.", "Capture");
    }
};

}  // namespace travo
