// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor player's sound output through the PulseAudio client API (also served by
// pipewire-pulse): one playback stream of 48 kHz stereo float on the default sink, with a short
// buffer (about 40 ms) so that seeks and pauses are heard at once. The server is never
// auto-spawned: no server is an error, and the player then plays silently.
//
// Thread-safety: like every PlayerAudioOutput, used by one thread at a time.

#include <memory>
#include <string>

#include "Media/Player.h"

namespace travo::platform {

// `name` is the stream's name in the sound settings.
Result<std::unique_ptr<PlayerAudioOutput>> makePulsePlayerOutput(const std::string& name = "Zentrope preview");

}  // namespace travo::platform
