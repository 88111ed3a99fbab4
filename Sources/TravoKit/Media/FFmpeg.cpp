#include "FFmpeg.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "Base/Log.h"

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

void routeLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback([](void* object, int level, const char* format, va_list args) {
            if (level > AV_LOG_ERROR) return;
            char line[1024];
            int prefix = 1;
            av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (!text.empty()) log::warning("FFmpeg: " + text);
        });
    });
}

double seconds(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return std::nan("");
    return double(ts) * av_q2d(tb);
}

}  // namespace travo::ff
