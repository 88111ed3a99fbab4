// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a recording's sound is busy, for tightening and the voice clean-up:
//
// - speech: the stretches of mic.caf in which someone speaks, found by WebRTC's voice activity
//   detector behind its noise suppressor (both from Debian's webrtc-audio-processing: models of
//   speech against noise that learn the noise as it goes), so a fan, hum or room tone, however
//   loud, is no speech, where a level threshold would take it for some;
// - computer: the stretches in which system.caf is audible (above kComputerSoundLevel): the
//   computer's own sound is clean, so its level tells.
//
// Both are derived from the sound files alone and kept in the bundle's sound.json with the size
// and modification time of the file they were found in; `forRecording` reads them from there
// and finds them again only when a file changed (or sound.json is missing or damaged).
//
//   sound.json  {"computer":{"file":{"modified":"<s.ns>","size":N},"stretches":[[s,e],…]},
//                "speech":{"file":{…},"stretches":[[s,e],…]}}
//
// Blocks on decoding; any thread. Write failures are ignored (the next reader finds them again).

#include <filesystem>
#include <vector>

#include "Base/Error.h"
#include "Timeline/Tightening.h"

namespace travo::SoundActivity {

inline constexpr const char* kFile = "sound.json";
inline constexpr double kComputerSoundLevel = -50;  // dBFS, RMS over 10 ms
inline constexpr double kFrameSeconds = 0.01;       // the detectors decide every 10 ms
// Pauses shorter than this inside speech (or sound) do not split it; shorter blips are no speech.
inline constexpr double kJoinGap = 0.25;
inline constexpr double kShortestSpeech = 0.15;
// The noise suppressor's speech probability a frame of speech has at least.
inline constexpr double kSpeechProbability = 0.25;
// The noise suppressor hears this much of the start once before the decisions count.
inline constexpr double kWarmUpSeconds = 2;

// The stretches of speech in a microphone file. Fails when it cannot be decoded.
Result<std::vector<Tightening::Span>> detectSpeech(const std::filesystem::path& mic);
// The stretches in which a file of the computer's sound is audible.
Result<std::vector<Tightening::Span>> detectSound(const std::filesystem::path& system);

// The recording's speech (mic.caf) and computer sound (system.caf), from sound.json when it is
// current, else found and kept there. A missing or unreadable file adds nothing.
Tightening::Sound forRecording(const std::filesystem::path& bundle);

}  // namespace travo::SoundActivity
