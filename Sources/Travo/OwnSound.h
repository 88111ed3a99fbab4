// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The app's own sounds (the editor's playback, the alert sound) kept out of recordings.
//
// The computer's sound is recorded from the output device's monitor, which carries every stream
// played to it, ours included; PulseAudio has no way to leave single streams out of a monitor
// (that would take a private sink and a loopback for every other stream, moving the user's own
// streams about). So the app keeps quiet instead: from the moment a recording starts until it is
// saved, editors are paused, a player that is started anyway writes silence (its clock and
// picture run on), and alerts are not sounded.
//
// Thread-safety: the flag is read from the players' sound threads; set on the GUI thread.

#include <memory>

#include "Base/Error.h"
#include "Media/Player.h"

namespace travo::app {

void setOwnSoundQuiet(bool quiet);
bool ownSoundQuiet();

// The desktop's alert sound, unless a recording runs (nothing without a QApplication).
void alertSound();

// `output`, writing silence in place of the samples while the app keeps quiet.
Result<std::unique_ptr<PlayerAudioOutput>> quietWhileRecording(Result<std::unique_ptr<PlayerAudioOutput>> output);

}  // namespace travo::app
