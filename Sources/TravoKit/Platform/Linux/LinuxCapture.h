// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux capture sources: X11 for the screen, PulseAudio (or PipeWire's Pulse server) for
// sound, Video4Linux2 for cameras. Each object connects lazily and may be shared between sessions.

#include <memory>

#include "Capture/AudioSource.h"
#include "Capture/CameraSource.h"
#include "Capture/ScreenSource.h"

namespace travo::platform {

// The X display named by $DISPLAY. Fails on first use when no X server answers.
std::shared_ptr<ScreenSource> makeX11ScreenSource();
// The PulseAudio server named by $PULSE_SERVER or the default one.
std::shared_ptr<AudioSource> makePulseAudioSource();
// The Video4Linux2 cameras udev lists.
std::shared_ptr<CameraSource> makeV4L2CameraSource();

}  // namespace travo::platform
