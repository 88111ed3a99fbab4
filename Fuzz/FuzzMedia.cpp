// SPDX-License-Identifier: GPL-3.0-or-later
// A bundle's movie and sound files, opened the way every command opens them: the first byte
// picks the file (screen.mov, camera.mov, or system.caf with its packet log after a "PAKT"
// separator, repaired as recover does), the rest is its contents. A few frames are decoded and
// one seek is made; nothing may block, crash or grow without bound.
#include <vector>

#include "FuzzSupport.h"
#include "Media/AudioReader.h"
#include "Media/CafWriter.h"
#include "Media/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    if (size < 1) return 0;
    const int pick = data[0] % 3;
    if (pick < 2) {
        auto file = fuzz::writeScratch(pick == 0 ? "screen.mov" : "camera.mov",
                                       std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        auto decoder = VideoDecoder::open(file);
        if (!decoder) return 0;
        for (int i = 0; i < 8; ++i) {
            auto frame = (*decoder)->next();
            if (!frame || !*frame) break;
        }
        (void)(*decoder)->frameAt(0.5);
        return 0;
    }
    auto [caf, packets] = fuzz::split(data + 1, size - 1, "PAKT");
    auto file = fuzz::writeScratch("system.caf", caf);
    auto log = CafWriter::packetLogPath(file);
    if (!packets.empty()) fuzz::writeScratch(log.filename().string(), packets);
    else std::filesystem::remove(log);
    (void)CafWriter::repair(file);
    auto reader = AudioReader::open(file);
    if (!reader) return 0;
    std::vector<float> left(4096), right(4096);
    for (int i = 0; i < 16; ++i) {
        auto n = (*reader)->read(left.data(), right.data(), 4096);
        if (!n || *n == 0) break;
    }
    (void)(*reader)->seek(0.5);
    return 0;
}
