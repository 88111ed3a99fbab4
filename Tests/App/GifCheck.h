// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a copied GIF must be: a GIF89a of the width asked for, set to loop forever (the NETSCAPE2.0
// block with a loop count of 0), with more than one frame as FFmpeg reads it back.

#include <cstdint>
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace travo::test {

// Empty when `file` is such a GIF, else what is wrong with it.
inline std::string loopingGifProblem(const std::filesystem::path& file, int widthPixels) {
    const std::string bytes = readText(file);
    if (bytes.size() < 13 || bytes.compare(0, 6, "GIF89a") != 0) return "not a GIF89a file";
    const int width = uint8_t(bytes[6]) | (uint8_t(bytes[7]) << 8);
    if (width != widthPixels) return "width " + std::to_string(width) + ", not " + std::to_string(widthPixels);
    const std::string loop = std::string("NETSCAPE2.0\x03\x01\x00\x00", 15);
    if (bytes.find(loop) == std::string::npos) return "doesn't loop forever";
    auto frames = runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of csv=p=0 '" +
        file.string() + "'");
    if (frames.status != 0 || frames.out.rfind("gif,", 0) != 0 || std::atoi(frames.out.c_str() + 4) < 2)
        return "FFmpeg reads it as \"" + frames.out + "\"";
    return {};
}

}  // namespace travo::test
