// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording's own look, kept in its bundle beside zooms.json:
//
//   look.json  {"aspect":"wide","background":{"gradient":{"_0":3}},"camera":{…},"clickEffect":true,
//               "cursorScale":1.5,"cursorSmoothing":1,"export":{…},"motionBlur":true,…}
//
// The same object as the stored look in the settings (Style's JSON), compact with sorted keys.
// The editor writes it on every change of the recording's look; the editor, the library's Copy
// Video, the thumbnail and the command line's export, still and thumbnail draw the recording in
// it. A bundle without one (made before looks were kept per recording) is drawn in the stored
// default look.
//
// Decoding is strict, unlike the settings' tolerant reading: every key Style writes must be there
// with a value of its type and range (a known string, one of the offered frame rates and widths,
// a background with exactly one case); unknown keys are ignored, so that a later writer may add
// some. A field added to Style later is read as optional here, since the files written before it
// lack it. A file that does not decode counts as absent; `load` says why, for `check`.
//
// Blocks on file reads and writes; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Error.h"
#include "Style.h"

namespace travo {

struct Recording;

namespace LookFile {

inline constexpr const char* kFileName = "look.json";

// Fails only on a non-finite number.
Result<std::string> encode(const Style& look);
Result<Style> decode(std::string_view text);

struct Loaded {
    std::optional<Style> look;    // none when there is no file or it is damaged
    std::optional<Error> damage;  // why a file that is there was not read
};
Loaded load(const Recording& recording);
// Writes look.json atomically.
Status save(const Recording& recording, const Style& look);

// The look `recording` is drawn in: its own, else `fallback` (the stored default look).
Style lookOf(const Recording& recording, const Style& fallback);

}  // namespace LookFile
}  // namespace travo
