// SPDX-License-Identifier: GPL-3.0-or-later
// meta.json: strict decoding; whatever decodes must be within the bounds that size things, and
// must encode and decode to the same value.
#include <cstdlib>

#include "Bundle/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto meta = decodeMeta(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!meta) return 0;
    if (!(meta->videoSize.width >= 1 && meta->videoSize.width <= limits::kMaxVideoSide)) std::abort();
    if (!(meta->videoSize.height >= 1 && meta->videoSize.height <= limits::kMaxVideoSide)) std::abort();
    if (!(meta->scale > 0 && meta->scale <= limits::kMaxScale)) std::abort();
    auto text = encodeMeta(*meta);
    if (!text) std::abort();
    auto again = decodeMeta(*text);
    if (!again || !(*again == *meta)) std::abort();
    return 0;
}
