// SPDX-License-Identifier: GPL-3.0-or-later
// A stored look: tolerant decoding key by key; whatever comes out gives a bounded canvas.
#include <cstdlib>

#include "Bundle/Layout.h"
#include "Bundle/Style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto style = Style::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!style) return 0;
    for (Size source : {Size{1920, 1080}, Size{16384, 1}, Size{1, 16384}}) {
        Size canvas = style->canvasSize(source);
        if (!(canvas.width >= 1 && canvas.width <= limits::kMaxVideoSide)) std::abort();
        if (!(canvas.height >= 1 && canvas.height <= limits::kMaxVideoSide)) std::abort();
        Layout layout(canvas, Rect({0, 0}, source), style->padding);
        if (!(layout.scale > 0)) std::abort();
    }
    (void)style->encode();
    return 0;
}
