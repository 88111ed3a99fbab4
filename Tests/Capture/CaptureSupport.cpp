// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureSupport.h"

#include <cmath>
#include <cstring>

#include "TempDir.h"

namespace travo::test {

// Reads finished files back through the ffmpeg and ffprobe commands and reduces them to values a
// test can compare. Decoded sound is split into one vector per channel, which onset() and rms()
// then measure one at a time.
std::vector<std::vector<float>> decodeAudio(const std::filesystem::path& file, int channels) {
    auto r = runCommand("ffmpeg -v error -i " + shellQuoted(file) + " -f f32le -c:a pcm_f32le -");
    std::vector<std::vector<float>> out{size_t(channels)};
    // Four bytes per sample and channel: 20 bytes of stereo give 2 frames, and the incomplete
    // third is dropped.
    size_t frames = r.out.size() / (4 * size_t(channels));
    for (auto& ch : out) ch.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            std::memcpy(&out[size_t(c)][i], r.out.data() + (i * size_t(channels) + size_t(c)) * 4, 4);
    return out;
}

std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& field) {
    auto r = runCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + field +
                        " -of default=nw=1:nk=1 " + shellQuoted(file));
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

long onset(const std::vector<float>& samples, float threshold) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) >= threshold) return long(i);
    return -1;
}

double rms(const std::vector<float>& samples, size_t from, size_t to) {
    // Lets the default SIZE_MAX mean the end of the samples.
    to = std::min(to, samples.size());
    // An empty range counts as silence and avoids dividing by zero.
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace travo::test
