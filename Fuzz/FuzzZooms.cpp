// SPDX-License-Identifier: GPL-3.0-or-later
// zooms.json: strict decoding, then normalising against a recording's length.
#include "Motion/ZoomPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto plan = ZoomPlan::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!plan) return 0;
    (void)plan->normalised(30);
    (void)plan->encode();
    return 0;
}
