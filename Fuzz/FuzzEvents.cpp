// SPDX-License-Identifier: GPL-3.0-or-later
// events.json: strict decoding, then a round trip through the encoder.
#include <cstdlib>

#include "Bundle/Recording.h"

// Decodes the input as events and aborts if an accepted log holds a cursor width out of bounds or
// does not come back equal after encoding and decoding again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto events = decodeEvents(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!events) return 0;
    // The negated range also catches a NaN width.
    for (const auto& [id, image] : events->cursorImages)
        if (!(image.size.width > 0 && image.size.width <= limits::kMaxCursorPointSide)) std::abort();
    auto text = encodeEvents(*events);
    if (!text) std::abort();
    auto again = decodeEvents(*text);
    if (!again || !(*again == *events)) std::abort();
    return 0;
}
