#pragma once
// The Linux capture sources: X11 for the screen, PulseAudio (or PipeWire's Pulse server) for
// sound. Each object connects lazily and may be shared between sessions.

#include <memory>

#include "Capture/AudioSource.h"
#include "Capture/ScreenSource.h"

namespace travo::platform {

// The X display named by $DISPLAY. Fails on first use when no X server answers.
std::shared_ptr<ScreenSource> makeX11ScreenSource();
// The PulseAudio server named by $PULSE_SERVER or the default one.
std::shared_ptr<AudioSource> makePulseAudioSource();

}  // namespace travo::platform
