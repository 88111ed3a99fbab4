// SPDX-License-Identifier: GPL-3.0-or-later
// The sound reader on .caf files (what the recorder writes and the exporter reads back): open,
// read everything, seek.
#include <vector>

#include "FuzzSupport.h"
#include "Media/AudioReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto file = fuzz::writeScratch("sound.caf", std::string_view(reinterpret_cast<const char*>(data), size));
    auto reader = AudioReader::open(file);
    if (!reader) return 0;
    std::vector<float> left(4096), right(4096);
    // A damaged header can claim hours; a few seconds show whether decoding holds.
    for (int i = 0; i < 64; ++i) {
        auto n = (*reader)->read(left.data(), right.data(), 4096);
        if (!n || *n == 0) break;
    }
    (void)(*reader)->seek(0.5);
    (void)(*reader)->read(left.data(), right.data(), 4096);
    return 0;
}
