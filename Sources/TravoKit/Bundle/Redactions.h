// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of the recorded screen hidden by hand, kept in the bundle beside zooms.json:
//
//   redactions.json  {"regions":[{"end":12.5,"rect":[[40,80],[320,24]],"start":3,"style":"blur"}],
//                     "version":1}
//
// Each region is a rectangle in screen points (as events.json logs positions) hidden from
// "start" to "end", seconds of recording time; "style" is "blur" or "pixelate". "passwordFields":
// false, when present, shows the password fields the recording logged instead of hiding them (they
// are hidden when the file does not say so).
//
// Compact, keys sorted. Decoding is strict: the version must be 1 and every region needs all four
// keys with values of their type and range (unknown keys are ignored, so a later writer may add
// some). A file that does not decode counts as absent, so nothing is hidden by hand; `load` says
// why, for `check`.
//
// Blocks on file reads and writes; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Enums.h"

namespace travo {

struct Recording;
struct EventLog;

struct Redaction {
    enum class Style { blur, pixelate };
    Rect rect;         // screen points
    double start = 0;  // seconds of recording time, start < end
    double end = 0;
    Style style = Style::blur;

    bool isActive(double t) const { return t >= start && t < end; }
    friend bool operator==(const Redaction&, const Redaction&) = default;
};

template <>
struct EnumTable<Redaction::Style> {
    static constexpr std::array<EnumCase<Redaction::Style>, 2> cases{{
        {Redaction::Style::blur, "blur", "Blur"},
        {Redaction::Style::pixelate, "pixelate", "Pixelate"},
    }};
};

// What redactions.json holds.
struct Redactions {
    std::vector<Redaction> regions;
    bool hidePasswordFields = true;
    friend bool operator==(const Redactions&, const Redactions&) = default;
    bool isDefault() const { return regions.empty() && hidePasswordFields; }
};

// The password fields `events` logged as regions hidden for as long as each stood where it was:
// one blur region per logged rectangle, from kPasswordMarginSeconds before it was logged until as
// long after the next entry (or past the end of the recording).
inline constexpr double kPasswordMarginSeconds = 0.5;
std::vector<Redaction> passwordRegions(const EventLog& events, double duration);
// Everything hidden in a recording drawn with `redactions`: the regions, then the password fields
// unless the user shows them.
std::vector<Redaction> hiddenRegions(const Recording& recording, const Redactions& redactions);

namespace RedactionFile {

inline constexpr const char* kFileName = "redactions.json";

Result<std::string> encode(const Redactions& redactions);
Result<Redactions> decode(std::string_view text);

struct Loaded {
    Redactions redactions;        // the default (nothing by hand) when there is none or it is damaged
    std::optional<Error> damage;  // why a file that is there was not read
};
Loaded load(const Recording& recording);
// Writes redactions.json atomically; the default (no regions, password fields hidden) removes it.
Status save(const Recording& recording, const Redactions& redactions);

}  // namespace RedactionFile
}  // namespace travo
