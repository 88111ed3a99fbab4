// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cuts and speed-ups the user made, kept in the bundle beside zooms.json:
//
//   edits.json  {"dropped":[{"end":20,"start":12}],
//                "edits":[{"cut":true,"end":5.5,"start":3},{"end":40,"speed":8,"start":10}],
//                "version":1}
//
// "dropped", when there is any, lists the suggested stretches the user turned down, so that they
// stay down when the recording is opened again; it changes nothing in the video.
//
// Compact, keys sorted; times in seconds of recording time. Decoding is strict: the version must
// be 1, and every edit needs "start" and "end" and either "cut": true or a "speed" (unknown keys
// are ignored, so a later writer may add some). A file that does not decode counts as no edits;
// `load` says why, for `check`. Older readers do not know the file and ignore it.
//
// Blocks on file reads and writes; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "TimeMap.h"

namespace travo {

struct Recording;

namespace Edits {

inline constexpr const char* kFileName = "edits.json";

// `dropped` are ranges only (their kind and speed are not kept).
Result<std::string> encode(const std::vector<TimeEdit>& edits, const std::vector<TimeEdit>& dropped = {});

struct Decoded {
    std::vector<TimeEdit> edits;    // as stored (not normalised)
    std::vector<TimeEdit> dropped;  // ranges of turned-down suggestions (kind cut, speed 1)
};
Result<Decoded> decode(std::string_view text);

struct Loaded {
    std::vector<TimeEdit> edits;    // as stored (not normalised); empty when none or damaged
    std::vector<TimeEdit> dropped;  // as stored; empty when none or damaged
    std::optional<Error> damage;    // why a file that is there was not read
};
// The bundle's edits.json; no edits and no damage when there is none.
Loaded load(const Recording& recording);
// Writes edits.json atomically; no edits and nothing dropped removes it.
Status save(const Recording& recording, const std::vector<TimeEdit>& edits, const std::vector<TimeEdit>& dropped = {});

}  // namespace Edits
}  // namespace travo
