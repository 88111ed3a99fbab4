// SPDX-License-Identifier: GPL-3.0-or-later
#include "FFmpeg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Log.h"
#include "Base/RegularFile.h"

namespace travo::ff {

// Opens recorded media files for FFmpeg through a descriptor the program holds itself, and turns
// FFmpeg's error codes, log lines and timestamps into the program's own forms. openInput chains a
// FileSource, an AVIOContext and an AVFormatContext; FFmpeg then calls readSource and seekSource
// whenever it needs bytes. The three are released together by FormatInputDeleter once the open has
// succeeded, and by hand on the failure paths before that.
std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

Error error(const std::string& what, int code) { return Error(what + ": " + describe(code), "FFmpeg", code); }

namespace {

// The file behind an input opened by openInput; owned by its AVIOContext's opaque pointer.
struct FileSource {
    FileHandle file;
};

// May return fewer bytes than asked for. A read interrupted by a signal is retried, and end of
// file has to become AVERROR_EOF because FFmpeg does not take 0 as the end.
int readSource(void* opaque, uint8_t* buffer, int size) {
    int fd = static_cast<FileSource*>(opaque)->file.get();
    for (;;) {
        ssize_t n = ::read(fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        return int(n);
    }
}

int64_t seekSource(void* opaque, int64_t offset, int whence) {
    int fd = static_cast<FileSource*>(opaque)->file.get();
    // A size query rather than a seek: it answers from fstat and leaves the read position where it
    // was.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek would reject, so only the plain whence is
    // passed on.
    off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

void freeCustomIO(AVIOContext* pb) {
    if (!pb) return;
    delete static_cast<FileSource*>(pb->opaque);
    // Freed through the context because FFmpeg may have replaced the buffer first given to it;
    // avio_context_free does not free it.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

}  // namespace

void FormatInputDeleter::operator()(AVFormatContext* c) const {
    // Read before closing, which frees the context and nulls the pointer. With the custom flag
    // set, closing leaves the I/O context to us.
    AVIOContext* pb = c && (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
    avformat_close_input(&c);
    freeCustomIO(pb);
}

Result<FormatInput> openInput(const std::string& path) {
    auto opened = openRegularFile(path);
    if (!opened) return Error("can't open " + path + ": " + opened.error().message, "FFmpeg");
    // FFmpeg's own buffer size for files.
    constexpr int kBufferBytes = 32768;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (!buffer) return Error("can't open " + path + ": out of memory", "FFmpeg");
    auto* source = new FileSource{std::move(*opened)};
    AVIOContext* pb = avio_alloc_context(buffer, kBufferBytes, 0, source, readSource, nullptr, seekSource);
    if (!pb) {
        // No context took ownership, so buffer and source are freed separately.
        av_free(buffer);
        delete source;
        return Error("can't open " + path + ": out of memory", "FFmpeg");
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        freeCustomIO(pb);
        return Error("can't open " + path + ": out of memory", "FFmpeg");
    }
    raw->pb = pb;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Belt and braces: a demuxer that asks to open another file gets nothing but plain files,
    // and none of the formats allowed below asks.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kInputFormats, 0);
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // A failed open frees the context but never an I/O context the caller supplied.
        freeCustomIO(pb);
        // A format outside the whitelist is reported as EINVAL.
        if (rc == AVERROR(EINVAL))
            return Error("can't open " + path + ": not a movie or sound file of ours", "FFmpeg", rc);
        return error("can't open " + path, rc);
    }
    // From here the deleter releases everything, including on the error return below.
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
            // Longer messages are cut to 1023 characters.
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
    // For example, 1500 in a time base of 1/600 gives 2.5 seconds.
    return double(ts) * av_q2d(tb);
}

}  // namespace travo::ff
