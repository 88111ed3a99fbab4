// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back what a test wrote with an independent reader: the ffmpeg command-line tools.

#include <filesystem>
#include <vector>

namespace travo::test {

// The presentation times, in seconds, of the decodable frames of the first video track.
std::vector<double> videoFrameTimes(const std::filesystem::path& file);

}  // namespace travo::test
