// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound capture through the PulseAudio client API (which PipeWire also serves through
// pipewire-pulse). The computer's sound is the monitor of the default sink; a microphone is a
// source by name. Each stream has its own connection and threaded main loop; buffers are float32
// interleaved, stamped on the host clock as "now minus the stream's recording latency" (the
// server's own timing stamps are wall-clock, not monotonic). The server is never auto-spawned: no
// server is an error.
//
// Thread-safety: the source may be used from any thread; stream callbacks run on the stream's
// main-loop thread.

#include "Capture/AudioSource.h"

namespace travo::platform {

class PulseAudioSource final : public AudioSource {
public:
    Result<std::unique_ptr<AudioStream>> openSystemSound(AudioStreamCallbacks callbacks) override;
    Result<std::unique_ptr<AudioStream>> openMicrophone(const std::optional<std::string>& deviceID,
                                                        AudioStreamCallbacks callbacks) override;
    Result<std::vector<AudioDevice>> microphones() override;
    // Sources added or removed (a server event subscription on a connection of its own).
    Result<std::unique_ptr<DeviceWatch>> watchMicrophones(std::function<void()> changed) override;
};

}  // namespace travo::platform
