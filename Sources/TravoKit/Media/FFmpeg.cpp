#include "FFmpeg.h"

#include <cmath>

namespace travo::ff {

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

Error error(const std::string& what, int code) { return Error(what + ": " + describe(code), "FFmpeg", code); }

Result<FormatInput> openInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return error("can't open " + path, rc);
    FormatInput input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) return error("can't read " + path, rc);
    return input;
}

double seconds(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return std::nan("");
    return double(ts) * av_q2d(tb);
}

}  // namespace travo::ff
