// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the capture tests: decoding sound files and probing movies with the ffmpeg
// command-line tools, so that what we wrote is read back by an independent reader.

#include <filesystem>
#include <string>
#include <vector>

#include "VideoProbe.h"

namespace travo::test {

// Decodes every channel of `file` as 32-bit float at the file's own rate; one vector per channel.
// The leading encoder delay of AAC is still in the result.
std::vector<std::vector<float>> decodeAudio(const std::filesystem::path& file, int channels);
// A stream field as ffprobe prints it (e.g. "codec_name", "sample_rate"); empty when absent.
std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& field);
// Index of the first sample whose magnitude reaches `threshold`, or -1.
long onset(const std::vector<float>& samples, float threshold);
double rms(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace travo::test
