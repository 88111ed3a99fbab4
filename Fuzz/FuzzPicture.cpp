// SPDX-License-Identifier: GPL-3.0-or-later
// The picture decoders behind cursor pictures and the wallpaper: the first byte picks the
// limits (a cursor's or the wallpaper's), the rest is the file.
#include "FuzzSupport.h"
#include "Image/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    if (size < 1) return 0;
    ImageLimits limits;
    if (data[0] & 1) {
        limits.maxSide = 512;
        limits.maxPixels = 512 * 512;
    }
    auto file = fuzz::writeScratch("picture", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    auto bitmap = readImageFile(file, limits);
    if (bitmap && ((*bitmap)->width > limits.maxSide || (*bitmap)->height > limits.maxSide)) __builtin_trap();
    return 0;
}
