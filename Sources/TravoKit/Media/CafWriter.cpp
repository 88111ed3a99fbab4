// SPDX-License-Identifier: GPL-3.0-or-later
#include "CafWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/AtomicFile.h"
#include "Base/RegularFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace travo {

namespace {

std::string avText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
// Variable-length integer of the packet table and of MPEG-4 descriptor lengths: 7 bits per byte,
// most significant first, the top bit set on every byte but the last.
void putVarint(std::vector<uint8_t>& b, uint64_t v) {
    uint8_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = uint8_t(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n--) b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
}
void putDescriptor(std::vector<uint8_t>& b, uint8_t tag, const std::vector<uint8_t>& body) {
    b.push_back(tag);
    putVarint(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
}

uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr char kPacketLogMagic[4] = {'Z', 'C', 'P', 'L'};

// The packet table chunk for `sizes`: every packet holds `perPacket` frames, the first `priming`
// of which are encoder delay.
std::vector<uint8_t> packetTableChunk(const std::vector<uint32_t>& sizes, int64_t validFrames, int64_t perPacket,
                                      int64_t priming) {
    const int64_t packets = int64_t(sizes.size());
    std::vector<uint8_t> table;
    put64(table, uint64_t(packets));
    put64(table, uint64_t(validFrames));
    put32(table, uint32_t(priming));
    int64_t remainder = packets * perPacket - priming - validFrames;
    put32(table, uint32_t(std::max<int64_t>(remainder, 0)));
    for (uint32_t size : sizes) putVarint(table, size);
    std::vector<uint8_t> b;
    putTag(b, "pakt");
    put64(b, table.size());
    b.insert(b.end(), table.begin(), table.end());
    return b;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

struct CafWriter::State {
    std::filesystem::path path;
    std::unique_ptr<FILE, FileCloser> file;
    std::filesystem::path packetLogPath;
    std::unique_ptr<FILE, FileCloser> packetLog;
    AVCodecContext* codec = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    int bitRate = 0;
    int64_t framesIn = 0;
    int64_t pts = 0;
    long dataSizeOffset = 0;  // where the data chunk's size field sits
    uint64_t dataBytes = 4;   // the edit count comes first
    std::vector<uint32_t> packetSizes;
    bool finished = false;
    // A write to the file failed (a full disk): nothing more is written, and finish() makes the
    // file whole from its packet log, as after a crash.
    bool broken = false;

    ~State() {
        avcodec_free_context(&codec);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    Error fileError(const std::string& what) const {
        return Error(path.filename().string() + ": " + what + ": " + std::strerror(errno), "CafWriter", errno);
    }
    // The error of a failed write to the file, after which it is written no more.
    Error writeError() {
        broken = true;
        return fileError("write failed");
    }

    Status writeBytes(const std::vector<uint8_t>& b) {
        if (!b.empty() && std::fwrite(b.data(), 1, b.size(), file.get()) != b.size()) return writeError();
        return {};
    }

    Status drainPackets() {
        const size_t before = packetSizes.size();
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return logPackets(before);
            if (rc < 0) return Error("AAC encoder: " + avText(rc), "FFmpeg", rc);
            size_t n = size_t(packet->size);
            bool ok = std::fwrite(packet->data, 1, n, file.get()) == n;
            packetSizes.push_back(uint32_t(n));
            dataBytes += n;
            av_packet_unref(packet);
            if (!ok) return writeError();
        }
    }

    // Hands the new packets to the kernel, then their sizes to the packet log, so that after a
    // crash the log never names a packet the file lacks. Without the log a cut file cannot be
    // read (the packet table comes last); losing it costs only that.
    Status logPackets(size_t from) {
        if (from == packetSizes.size()) return {};
        if (std::fflush(file.get()) != 0) return writeError();
        if (!packetLog) return {};
        std::vector<uint8_t> b;
        for (size_t i = from; i < packetSizes.size(); ++i) put32(b, packetSizes[i]);
        if (std::fwrite(b.data(), 1, b.size(), packetLog.get()) != b.size() || std::fflush(packetLog.get()) != 0)
            packetLog.reset();
        return {};
    }

    Status encode(int frames) {
        AVFrame* f = nullptr;
        if (frames > 0) {
            av_frame_unref(frame);
            frame->nb_samples = frames;
            frame->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&frame->ch_layout, channels);
            frame->sample_rate = kSampleRate;
            int rc = av_frame_get_buffer(frame, 0);
            if (rc < 0) return Error("AAC frame: " + avText(rc), "FFmpeg", rc);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frames) != frames)
                return Error("AAC frame: short read", "FFmpeg");
            frame->pts = pts;
            pts += frames;
            f = frame;
        }
        int rc = avcodec_send_frame(codec, f);
        if (rc < 0 && rc != AVERROR_EOF) return Error("AAC encoder: " + avText(rc), "FFmpeg", rc);
        return drainPackets();
    }
};

CafWriter::CafWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}

CafWriter::~CafWriter() {
    if (s_ && !s_->finished) (void)finish();
}

int CafWriter::channels() const { return s_->channels; }
int64_t CafWriter::framesWritten() const { return s_->framesIn; }

Result<std::unique_ptr<CafWriter>> CafWriter::create(const std::filesystem::path& path, int channels, int bitRate) {
    if (channels < 1 || channels > 2) return Error("CAF writer: 1 or 2 channels, not " + std::to_string(channels));
    auto s = std::make_unique<State>();
    s->path = path;
    s->channels = channels;
    s->bitRate = bitRate;

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return Error("no AAC encoder in this FFmpeg build", "FFmpeg");
    s->codec = avcodec_alloc_context3(aac);
    s->codec->sample_rate = kSampleRate;
    s->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&s->codec->ch_layout, channels);
    s->codec->bit_rate = bitRate;
    s->codec->time_base = {1, kSampleRate};
    // The decoder configuration goes into the 'kuki' chunk rather than into every packet.
    s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(s->codec, aac, nullptr);
    if (rc < 0) return Error("AAC encoder: " + avText(rc), "FFmpeg", rc);
    s->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, s->codec->frame_size * 4);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->fifo || !s->frame || !s->packet) return Error("out of memory", "FFmpeg");

    s->file.reset(std::fopen(path.c_str(), "wb"));
    if (!s->file) return s->fileError("can't create");
    s->packetLogPath = packetLogPath(path);
    s->packetLog.reset(std::fopen(s->packetLogPath.c_str(), "wb"));
    if (s->packetLog) {
        std::vector<uint8_t> header(kPacketLogMagic, kPacketLogMagic + 4);
        put32(header, uint32_t(s->codec->frame_size));
        put32(header, uint32_t(s->codec->initial_padding));
        if (std::fwrite(header.data(), 1, header.size(), s->packetLog.get()) != header.size() ||
            std::fflush(s->packetLog.get()) != 0)
            s->packetLog.reset();
    }

    std::vector<uint8_t> b;
    putTag(b, "caff");
    put16(b, 1);
    put16(b, 0);

    putTag(b, "desc");
    put64(b, 32);
    double rate = kSampleRate;
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    put64(b, rateBits);
    putTag(b, "aac ");
    put32(b, 2);  // MPEG-4 object type AAC LC
    put32(b, 0);  // bytes per packet: variable
    put32(b, uint32_t(s->codec->frame_size));
    put32(b, uint32_t(channels));
    put32(b, 0);

    // The magic cookie is an MPEG-4 elementary stream descriptor, preceded by the version and
    // flags word of an esds box (FFmpeg's reader expects it).
    std::vector<uint8_t> specific(s->codec->extradata, s->codec->extradata + s->codec->extradata_size);
    std::vector<uint8_t> config;
    config.push_back(0x40);                     // object type: MPEG-4 audio
    config.push_back(0x15);                     // stream type: audio
    config.insert(config.end(), {0, 0x18, 0});  // buffer size
    put32(config, uint32_t(bitRate));
    put32(config, uint32_t(bitRate));
    putDescriptor(config, 0x05, specific);
    std::vector<uint8_t> es;
    put16(es, 0);     // ES id
    es.push_back(0);  // flags
    putDescriptor(es, 0x04, config);
    putDescriptor(es, 0x06, {0x02});
    std::vector<uint8_t> cookie;
    put32(cookie, 0);
    putDescriptor(cookie, 0x03, es);
    putTag(b, "kuki");
    put64(b, cookie.size());
    b.insert(b.end(), cookie.begin(), cookie.end());

    putTag(b, "data");
    s->dataSizeOffset = long(b.size());
    put64(b, ~0ull);  // unknown until finish()
    put32(b, 0);      // edit count
    if (Status st = s->writeBytes(b); !st) return st.error();
    // The header reaches the file at once, as every packet does after it (logPackets).
    if (std::fflush(s->file.get()) != 0) return s->fileError("write failed");
    return std::unique_ptr<CafWriter>(new CafWriter(std::move(s)));
}

Status CafWriter::write(const float* const* planes, int64_t frames) {
    if (s_->finished) return Error("CAF writer: already finished");
    if (s_->broken) return Error(s_->path.filename().string() + ": an earlier write failed", "CafWriter");
    const int size = s_->codec->frame_size;
    for (int64_t offset = 0; offset < frames;) {
        int chunk = int(std::min<int64_t>(frames - offset, 1 << 16));
        void* data[2] = {const_cast<float*>(planes[0] + offset),
                         s_->channels > 1 ? const_cast<float*>(planes[1] + offset) : nullptr};
        if (av_audio_fifo_write(s_->fifo, data, chunk) != chunk) return Error("out of memory", "FFmpeg");
        s_->framesIn += chunk;
        offset += chunk;
        while (av_audio_fifo_size(s_->fifo) >= size)
            if (Status st = s_->encode(size); !st) return st;
    }
    return {};
}

Status CafWriter::finish() {
    if (s_->finished) return {};
    s_->finished = true;
    if (s_->broken) {
        // What the file holds past its last logged packet may be torn: the packet log says which
        // packets are whole, and the repair keeps those (it needs only a few bytes of room).
        s_->file.reset();
        s_->packetLog.reset();
        auto repaired = repair(s_->path);
        if (!repaired) return repaired.error();
        return {};
    }
    Status result;
    int left = av_audio_fifo_size(s_->fifo);
    if (left > 0) result = s_->encode(left);
    if (result) result = s_->encode(0);  // flush

    auto b = packetTableChunk(s_->packetSizes, s_->framesIn, s_->codec->frame_size, s_->codec->initial_padding);
    if (result) result = s_->writeBytes(b);

    if (result) {
        std::vector<uint8_t> size;
        put64(size, s_->dataBytes);
        if (std::fseek(s_->file.get(), s_->dataSizeOffset, SEEK_SET) != 0) result = s_->fileError("seek failed");
        else result = s_->writeBytes(size);
    }
    FILE* f = s_->file.release();
    if (std::fclose(f) != 0 && result) result = s_->fileError("close failed");
    s_->packetLog.reset();
    if (result) {
        std::error_code ec;
        std::filesystem::remove(s_->packetLogPath, ec);
    }
    return result;
}

std::filesystem::path CafWriter::packetLogPath(const std::filesystem::path& file) {
    auto log = file;
    log += ".packets";
    return log;
}

Result<CafWriter::Repair> CafWriter::repair(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const std::string name = path.filename().string();
    // Only a regular file of the bundle itself is rewritten: a link in its place could name any
    // file of the user's, and a pipe would block.
    auto opened = openRegularFile(path, FileAccess::readWrite);
    if (!opened) return Error(opened.error().message, "CafWriter");
    std::unique_ptr<FILE, FileCloser> file(::fdopen(opened->get(), "r+b"));
    if (!file) return Error(name + ": " + std::strerror(errno), "CafWriter", errno);
    opened->release();

    // Walk the chunks up to the data chunk.
    uint8_t head[12];
    if (std::fread(head, 1, 8, file.get()) != 8 || std::memcmp(head, "caff", 4) != 0)
        return Error(name + ": not a CAF file", "CafWriter");
    int64_t dataStart = -1;  // first packet byte
    uint64_t dataSize = 0;
    bool hasTable = false;
    for (;;) {
        long at = std::ftell(file.get());
        if (std::fread(head, 1, 12, file.get()) != 12) break;
        uint64_t size = get64(head + 4);
        if (std::memcmp(head, "data", 4) == 0) {
            dataStart = at + 12 + 4;  // the edit count comes first
            dataSize = size;
            if (size == ~0ull) break;  // open-ended: the chunk runs to the end of the file
        }
        if (std::memcmp(head, "pakt", 4) == 0) hasTable = true;
        if (size > uint64_t(INT64_MAX) || std::fseek(file.get(), long(size), SEEK_CUR) != 0) break;
    }
    if (dataStart < 0) return Error(name + ": no sound data", "CafWriter");
    if (dataSize != ~0ull && hasTable) return Repair{false, 0};

    struct stat st {};
    if (::fstat(fileno(file.get()), &st) != 0) return Error(name + ": " + std::strerror(errno), "CafWriter");
    const int64_t fileSize = int64_t(st.st_size);
    const int64_t available = fileSize - dataStart;
    // The log holds a header and 4 bytes per packet, and no packet is shorter than a byte: a
    // larger log cannot describe this file, and reading it on would only cost memory.
    const uint64_t maxLogBytes = 12 + 4 * uint64_t(std::max<int64_t>(available, 0));
    auto logText = [&]() -> std::string {
        auto read = readFile(packetLogPath(path), {.maxBytes = maxLogBytes, .within = {}, .followLinks = false});
        return read ? std::move(*read) : std::string();
    }();
    if (logText.size() < 12 || std::memcmp(logText.data(), kPacketLogMagic, 4) != 0)
        return Error(name + ": cut short, and its packet log is missing", "CafWriter");
    const auto* bytes = reinterpret_cast<const uint8_t*>(logText.data());
    const int64_t perPacket = get32(bytes + 4);
    const int64_t priming = get32(bytes + 8);

    std::vector<uint32_t> sizes;
    int64_t used = 0;
    for (size_t i = 12; i + 4 <= logText.size(); i += 4) {
        uint32_t size = get32(bytes + i);
        if (size == 0 || used + size > available) break;
        sizes.push_back(size);
        used += size;
    }
    if (sizes.empty()) return Error(name + ": no whole sound packet", "CafWriter");

    // Cut what follows the last whole packet, add the table, then fix the data size: a crash
    // during the repair leaves a file that the next repair reads the same way.
    const int64_t frames = std::max<int64_t>(int64_t(sizes.size()) * perPacket - priming, 0);
    auto table = packetTableChunk(sizes, frames, perPacket, priming);
    std::fflush(file.get());
    if (::ftruncate(fileno(file.get()), dataStart + used) != 0)
        return Error(name + ": " + std::strerror(errno), "CafWriter");
    std::vector<uint8_t> dataField;
    put64(dataField, uint64_t(used + 4));
    bool ok = std::fseek(file.get(), 0, SEEK_END) == 0 &&
              std::fwrite(table.data(), 1, table.size(), file.get()) == table.size() &&
              std::fseek(file.get(), long(dataStart - 4 - 8), SEEK_SET) == 0 &&
              std::fwrite(dataField.data(), 1, 8, file.get()) == 8 && std::fflush(file.get()) == 0 &&
              ::fsync(fileno(file.get())) == 0;
    if (!ok) return Error(name + ": can't repair: " + std::strerror(errno), "CafWriter");
    file.reset();
    std::error_code ec;
    fs::remove(packetLogPath(path), ec);
    return Repair{true, double(frames) / kSampleRate};
}

}  // namespace travo
