#pragma once
// The cuts and speed-ups the user made, kept in the bundle beside zooms.json:
//
//   edits.json  {"edits":[{"cut":true,"end":5.5,"start":3},{"end":40,"speed":8,"start":10}],
//                "version":1}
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

Result<std::string> encode(const std::vector<TimeEdit>& edits);
Result<std::vector<TimeEdit>> decode(std::string_view text);

struct Loaded {
    std::vector<TimeEdit> edits;  // as stored (not normalised); empty when none or damaged
    std::optional<Error> damage;  // why a file that is there was not read
};
// The bundle's edits.json; no edits and no damage when there is none.
Loaded load(const Recording& recording);
// Writes edits.json atomically; no edits removes it.
Status save(const Recording& recording, const std::vector<TimeEdit>& edits);

}  // namespace Edits
}  // namespace travo
