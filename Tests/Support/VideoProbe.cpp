// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoProbe.h"

#include <sstream>
#include <string>

#include "TempDir.h"

namespace travo::test {

// Has ffprobe print one CSV line per frame of the first video stream and parses each as seconds,
// skipping blank and "N/A" lines, so frames without a timestamp add no entry.
std::vector<double> videoFrameTimes(const std::filesystem::path& file) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                        shellQuoted(file));
    std::vector<double> times;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
    return times;
}

}  // namespace travo::test
