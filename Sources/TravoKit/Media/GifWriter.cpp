// SPDX-License-Identifier: GPL-3.0-or-later
#include "GifWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "FFmpeg.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace travo {

namespace {

using Graph = ff::FilterGraph;

// Drops the result of fclose, so `finish` takes the file out of its pointer and closes it itself
// to see late write errors.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Frame times inside the filters: one tick per 1/100 s, the GIF's own unit.
constexpr AVRational kTimeBase{1, 100};
constexpr int kMaxDelay = 65535;  // hundredths of a second in one frame's delay field

// The graph owns the three contexts. Moving a Filters keeps them valid; assigning an empty one
// frees them with the graph.
struct Filters {
    Graph graph;
    AVFilterContext* frames = nullptr;   // the BGRA frames go in here
    AVFilterContext* palette = nullptr;  // pass 2: the palette goes in here
    AVFilterContext* sink = nullptr;
};

// Describes a buffer source's input: 640 x 360 gives
// "video_size=640x360:pix_fmt=bgra:time_base=1/100:pixel_aspect=1/1". The time base must agree
// with tickOf, whose ticks become the frames' pts.
std::string bufferArgs(int width, int height) {
    return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":pix_fmt=" + av_get_pix_fmt_name(AV_PIX_FMT_BGRA) + ":time_base=1/100:pixel_aspect=1/1";
}

// A graph from the named buffer sources to one sink, the middle given as filter text.
Result<Filters> makeFilters(const std::string& description, int width, int height, bool withPalette) {
    Filters f;
    f.graph.reset(avfilter_graph_alloc());
    if (!f.graph) return Error("out of memory making the GIF's palette");
    f.graph->nb_threads = 1;
    auto fail = [](const char* what, int rc) { return ff::error(std::string("can't make the GIF's ") + what, rc); };
    int rc = avfilter_graph_create_filter(&f.frames, avfilter_get_by_name("buffer"), "in",
                                          bufferArgs(width, height).c_str(), nullptr, f.graph.get());
    if (rc < 0) return fail("frame input", rc);
    // A palette travels as a 16 x 16 picture, one pixel for each of its 256 entries.
    if (withPalette) {
        rc = avfilter_graph_create_filter(&f.palette, avfilter_get_by_name("buffer"), "pal", bufferArgs(16, 16).c_str(),
                                          nullptr, f.graph.get());
        if (rc < 0) return fail("palette input", rc);
    }
    rc = avfilter_graph_create_filter(&f.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, f.graph.get());
    if (rc < 0) return fail("output", rc);

    // The names are seen from the existing filters: `outputs` lists the open outputs of the buffer
    // sources, which feed the text's inputs, and `inputs` is the sink's open input, fed by the
    // text's output.
    AVFilterInOut* outputs = nullptr;
    auto addOutput = [&](const char* name, AVFilterContext* ctx) {
        AVFilterInOut* io = avfilter_inout_alloc();
        // The name must come from FFmpeg's allocator, because avfilter_inout_free frees it.
        io->name = av_strdup(name);
        io->filter_ctx = ctx;
        io->pad_idx = 0;
        io->next = outputs;
        outputs = io;
    };
    if (withPalette) addOutput("pal", f.palette);
    addOutput("in", f.frames);
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = f.sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    // Links are matched by label, not list order. An unlabelled first input counts as "in" and an
    // unlabelled last output as "out", so pass 1's text needs no labels.
    rc = avfilter_graph_parse_ptr(f.graph.get(), description.c_str(), &inputs, &outputs, nullptr);
    // The parser updates both lists to what it left unlinked, so they are freed whether it
    // succeeded or not.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) return fail("filters", rc);
    // Checks the links and settles the formats; it must succeed before a frame goes in.
    rc = avfilter_graph_config(f.graph.get(), nullptr);
    if (rc < 0) return fail("filters", rc);
    return f;
}

// A copy of a BGRA frame for the filters: they keep references to the frames they are given
// (the palette filters hold the previous frame), which must not pin the reader's pooled buffers.
Result<ff::Frame> copyFrame(const SourceFrame& s, int64_t pts) {
    ff::Frame f = ff::makeFrame();
    f->format = AV_PIX_FMT_BGRA;
    f->width = s.width;
    f->height = s.height;
    // Needs the format and size set above. FFmpeg picks the stride, which may differ from the
    // source's, so the rows are copied one by one.
    int rc = av_frame_get_buffer(f.get(), 0);
    if (rc < 0) return ff::error("can't copy a frame for the GIF", rc);
    for (int y = 0; y < s.height; ++y)
        std::memcpy(f->data[0] + size_t(y) * f->linesize[0], s.planes[0] + size_t(y) * s.strides[0], size_t(s.width) * 4);
    f->pts = pts;
    return f;
}

// Compares buffer identity, not content: equal pixels in two buffers count as different. Callers
// hold on to the earlier frame, which keeps its keeper alive while its address is being compared.
bool samePixels(const SourceFrame& a, const SourceFrame& b) {
    return a.isValid() && b.isValid() && a.planes[0] == b.planes[0] && a.keeper == b.keeper;
}

// GIF's variant of LZW: codes of 9 to 12 bits, least significant bit first, in sub-blocks of at
// most 255 bytes. The dictionary is a hash of (prefix code, next index) with a generation stamp
// per slot, so clearing it costs nothing.
class LzwEncoder {
public:
    // Extends the current phrase while the dictionary knows it, then emits its code and adds the
    // phrase plus one pixel. For the pixels 5, 5, 5 the clear code is followed by 5, which adds
    // (5, 5) as 258, and then by 258 for the remaining two.
    void encode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
        out_ = &out;
        bitBuffer_ = 0;
        bitCount_ = 0;
        block_.clear();
        out.push_back(kMinCodeSize);
        reset();
        emit(kClear);
        int32_t current = -1;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t value = pixels[i];
            if (current < 0) {
                current = value;
                continue;
            }
            // Unique for each pair: a prefix of at most 12 bits above an 8-bit index, 20 bits in
            // all.
            const uint32_t key = (uint32_t(current) << 8) | value;
            if (int32_t code = find(key); code >= 0) {
                current = code;
                continue;
            }
            emit(uint32_t(current));
            insert(key, ++maxCode_);
            // The decoder's table runs one entry behind, so the width grows once the code just
            // assigned no longer fits: codes up to 511 leave it at 9 bits, and assigning 512 makes
            // the next code 10 bits wide.
            if (maxCode_ >= (1u << codeSize_)) ++codeSize_;
            // 4095 is the last code that fits in 12 bits. The clear code goes out at the old width
            // first, as the decoder returns to 9 bits only after reading it.
            if (maxCode_ == 4095) {
                emit(kClear);
                reset();
            }
            // The pixel that broke the phrase starts the next one, also after a clear, so it isn't
            // lost.
            current = value;
        }
        if (current >= 0) emit(uint32_t(current));
        emit(kClear);
        codeSize_ = kMinCodeSize + 1;
        emit(kClear + 1);  // end of information
        // Up to 7 bits can be left over; they go out as a last byte, with zeros above them.
        if (bitCount_ > 0) block_.push_back(uint8_t(bitBuffer_ & 0xff));
        flushBlock();
        out.push_back(0);  // block terminator
    }

private:
    static constexpr uint32_t kMinCodeSize = 8;
    static constexpr uint32_t kClear = 256;
    static constexpr size_t kSlots = 1 << 14;  // load at most a quarter: short probes

    // Raising the generation makes all slots stale at once. It must run before the first find: the
    // slots start with generation 0, the same as the encoder, and would all look taken.
    void reset() {
        ++generation_;
        codeSize_ = kMinCodeSize + 1;
        maxCode_ = kClear + 1;
    }
    // Multiplicative hashing: the product wraps at 32 bits and its top 14 bits are the slot. The
    // 14 goes with the size of kSlots, so change both together.
    static size_t slotOf(uint32_t key) { return (key * 2654435761u) >> (32 - 14); }
    // Linear probing, wrapping at the end of the table. A stale slot ends the search, which works
    // because entries are not removed singly and there are always free slots: at most 3838 codes,
    // 258 to 4095, in 16384 slots.
    int32_t find(uint32_t key) const {
        for (size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
            const Slot& slot = slots_[s];
            if (slot.generation != generation_) return -1;
            if (slot.key == key) return slot.code;
        }
    }
    // Expects a key that `find` has just missed; it doesn't look for duplicates.
    void insert(uint32_t key, uint32_t code) {
        size_t s = slotOf(key);
        while (slots_[s].generation == generation_) s = (s + 1) & (kSlots - 1);
        slots_[s] = {key, int32_t(code), generation_};
    }
    // New bits go above those waiting. At 9 bits, the clear code 256 yields the byte 0x00 and
    // leaves a 1; the code 5 then makes 1 + (5 << 1) = 11, so the next byte is 0x0b and two bits
    // remain. At most 7 + 12 bits wait at a time.
    void emit(uint32_t code) {
        bitBuffer_ |= uint64_t(code) << bitCount_;
        bitCount_ += codeSize_;
        while (bitCount_ >= 8) {
            block_.push_back(uint8_t(bitBuffer_ & 0xff));
            bitBuffer_ >>= 8;
            bitCount_ -= 8;
            if (block_.size() == 255) flushBlock();
        }
    }
    void flushBlock() {
        // A sub-block of length 0 would read as the terminator and end the image early.
        if (block_.empty()) return;
        out_->push_back(uint8_t(block_.size()));
        out_->insert(out_->end(), block_.begin(), block_.end());
        block_.clear();
    }

    struct Slot {
        uint32_t key = 0;
        int32_t code = 0;
        uint32_t generation = 0;
    };
    // Allocated once for the encoder's life and reused for each image.
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    uint32_t generation_ = 0;
    uint32_t codeSize_ = kMinCodeSize + 1;
    uint32_t maxCode_ = kClear + 1;
    uint64_t bitBuffer_ = 0;
    uint32_t bitCount_ = 0;
    std::vector<uint8_t> block_;
    std::vector<uint8_t>* out_ = nullptr;
};

// GIF stores its 16-bit numbers low byte first: 300 becomes 0x2c, 0x01.
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

}  // namespace

// State of both passes. addToPalette feeds the first graph and may keep the frames; `start` ends
// that graph, hands its palette to the second and creates the file; append, called directly or by
// replayKept, maps each frame and leaves it pending; `finish` writes the last one out. The palette
// has to see its frames before any can be mapped, hence two passes.
struct GifWriter::Impl {
    std::filesystem::path path;
    Settings settings;
    // The first failure sticks: addToPalette, start, append and finish return it at once from then
    // on.
    std::optional<Error> failure;
    bool started = false;
    bool done = false;  // finished or cancelled

    // Pass 1.
    Filters paletteFilters;
    SourceFrame lastPaletteFrame;
    int64_t paletteFrames = 0;
    ff::Frame palette;  // 16 x 16 BGRA, one entry per pixel

    // Pass 1's frames, kept for pass 2: each the rectangle that changed from the one before (none
    // for a repeat), over `keptCanvas`, the latest frame whole.
    struct Kept {
        double time = 0;
        bool repeat = false;
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> pixels;  // w x h BGRA, rows packed
    };
    bool keeping = true;
    std::vector<Kept> kept;
    std::vector<uint8_t> keptCanvas;
    size_t keptBytes = 0;

    // Final: nothing turns `keeping` on again, so keptAll stays false and the frames of pass 2
    // have to come through append instead.
    void stopKeeping() {
        keeping = false;
        kept = {};
        keptCanvas = {};
        keptBytes = 0;
    }

    // Keeps `frame` (BGRA of the GIF's size) as what changed from the frame kept before.
    void keep(const SourceFrame& frame, bool repeat) {
        if (!keeping) return;
        Kept k;
        k.time = frame.time;
        const int width = settings.width, height = settings.height;
        const size_t row = size_t(width) * 4;
        // The first frame has nothing to differ from, so its rectangle is the whole picture.
        if (keptCanvas.empty()) {
            keptCanvas.resize(row * height);
            keptBytes += keptCanvas.size();
            k.w = width, k.h = height;
        } else if (repeat) {
            k.repeat = true;
        } else {
            int top = 0, bottom = height - 1;
            // The canvas is packed while the frame has its own stride, so rows are compared one at
            // a time.
            auto rowSame = [&](int y) {
                return std::memcmp(keptCanvas.data() + size_t(y) * row, frame.planes[0] + size_t(y) * frame.strides[0],
                                   row) == 0;
            };
            while (top < height && rowSame(top)) ++top;
            if (top == height) {
                k.repeat = true;  // drawn again, the same pixels
            } else {
                while (rowSame(bottom)) --bottom;
                // Each row can only widen the range, so it is searched just outside what was
                // found. In a picture 8 wide, a row differing at 3 to 5 gives left 3, right 5; a
                // next row differing at 1 to 2 moves left to 1 and keeps right at 5, so w is 5.
                int left = width, right = -1;
                for (int y = top; y <= bottom; ++y) {
                    const auto* a = reinterpret_cast<const uint32_t*>(keptCanvas.data() + size_t(y) * row);
                    const auto* b = reinterpret_cast<const uint32_t*>(frame.planes[0] + size_t(y) * frame.strides[0]);
                    int l = 0;
                    while (l < left && a[l] == b[l]) ++l;
                    left = std::min(left, l);
                    int r = width - 1;
                    while (r > right && a[r] == b[r]) --r;
                    right = std::max(right, r);
                }
                k.x = left, k.y = top, k.w = right - left + 1, k.h = bottom - top + 1;
            }
        }
        // The changed pixels go both to the record and to the canvas, which must hold this frame
        // whole when the next one is compared with it.
        if (!k.repeat) {
            k.pixels.resize(size_t(k.w) * k.h * 4);
            for (int y = 0; y < k.h; ++y) {
                const uint8_t* from = frame.planes[0] + size_t(k.y + y) * frame.strides[0] + size_t(k.x) * 4;
                std::memcpy(k.pixels.data() + size_t(y) * k.w * 4, from, size_t(k.w) * 4);
                std::memcpy(keptCanvas.data() + size_t(k.y + y) * row + size_t(k.x) * 4, from, size_t(k.w) * 4);
            }
        }
        keptBytes += k.pixels.size() + sizeof(Kept);
        kept.push_back(std::move(k));
        // Tested after the frame is added, and counts the canvas and the records as well as the
        // pixels. One frame too many gives up all of them, since each builds on those before it.
        if (keptBytes > settings.keepBytes) stopKeeping();
    }

    // Pass 2.
    Filters mapFilters;
    std::unique_ptr<std::FILE, FileCloser> file;
    double sourceStart = 0;
    SourceFrame lastFrame;         // the previous frame given, to spot repeats
    // Starts below 0 so that a first frame at tick 0 passes the check for increasing times.
    int64_t lastTick = -1;         // its time, 1/100 s from the start
    int transparent = -1;          // the palette's transparent entry, if it has one
    std::vector<uint8_t> shown;    // the indices the file shows after the frames written so far
    std::vector<uint8_t> current;  // the latest mapped frame
    bool headerWritten = false;

    // The frame waiting for its delay: its rectangle, encoded, and its start in 1/100 s.
    bool pending = false;
    int64_t pendingTick = 0;
    bool pendingTransparent = false;
    int pendingX = 0, pendingY = 0, pendingW = 0, pendingH = 0;
    std::vector<uint8_t> pendingData;
    int64_t stored = 0;

    LzwEncoder lzw;
    std::vector<uint8_t> bytes;  // staging for one write
    std::vector<uint8_t> rect;

    // Returns the first error recorded, even when a later one is passed in.
    Status fail(Error e) {
        if (!failure) failure = std::move(e);
        return *failure;
    }

    // Each time is rounded from the start, not added up from delays, so rounding errors don't pile
    // up. At 30 frames a second the ticks are 0, 3, 7, 10, giving delays of 3, 4 and 3.
    int64_t tickOf(double time) const { return std::llround((time - sourceStart) * 100); }

    // fwrite may only fill the stream's buffer, so a full disk can show up as late as the flush or
    // close in `finish`.
    Status writeBytes() {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            return fail(Error("can't write " + path.string() + ": " + std::strerror(errno), "POSIX", errno));
        bytes.clear();
        return {};
    }

    // Written once, from the first mapped frame's palette, as the images carry no tables of their
    // own. `transparent` must be settled before.
    Status writeHeader(const uint32_t* entries) {
        const uint8_t magic[] = {'G', 'I', 'F', '8', '9', 'a'};
        bytes.insert(bytes.end(), magic, magic + 6);
        put16(bytes, settings.width);
        put16(bytes, settings.height);
        bytes.push_back(0xf7);                               // a global colour table of 256 entries, 8 bits per primary
        bytes.push_back(uint8_t(std::max(transparent, 0)));  // background: shows only where nothing was drawn
        bytes.push_back(0);
        for (int i = 0; i < 256; ++i) {
            // FFmpeg's palette entries are 32-bit numbers in native byte order, alpha on top, then
            // red, green and blue, so shifting works on any machine.
            uint32_t c = entries[i];
            bytes.push_back(uint8_t(c >> 16));
            bytes.push_back(uint8_t(c >> 8));
            bytes.push_back(uint8_t(c));
        }
        const char app[] = "NETSCAPE2.0";
        bytes.insert(bytes.end(), {0x21, 0xff, 0x0b});
        // 11 bytes, as the size byte 0x0b before them says; the string's closing zero stays out.
        bytes.insert(bytes.end(), app, app + 11);
        bytes.insert(bytes.end(), {0x03, 0x01});
        // A loop count of 0 means repeating for ever.
        put16(bytes, settings.loopCount);
        bytes.push_back(0);
        headerWritten = true;
        return writeBytes();
    }

    // One image: control extension (delay, leave in place, transparency), descriptor, LZW data.
    Status writeImage(int delay, bool withTransparency, int x, int y, int w, int h, const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), {0x21, 0xf9, 0x04});
        // 1 << 2 is the disposal "leave in place", which the differencing rests on: a later image
        // carries only a rectangle and shows the earlier ones through it. Bit 0 turns the
        // transparent index on.
        bytes.push_back(uint8_t((1 << 2) | (withTransparency ? 1 : 0)));
        put16(bytes, delay);
        bytes.push_back(uint8_t(withTransparency ? transparent : 0));
        bytes.push_back(0);
        bytes.push_back(0x2c);
        put16(bytes, x);
        put16(bytes, y);
        put16(bytes, w);
        put16(bytes, h);
        // No colour table for this image and no interlacing.
        bytes.push_back(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        ++stored;
        return writeBytes();
    }

    // Writes the waiting frame, shown until `untilTick`. A delay longer than the field holds goes
    // on as transparent one-pixel frames.
    Status flushPending(int64_t untilTick) {
        if (!pending) return {};
        pending = false;
        // At least one tick, even if the next frame or the end falls on the same tick.
        int64_t delay = std::max<int64_t>(untilTick - pendingTick, 1);
        int first = int(std::min<int64_t>(delay, kMaxDelay));
        if (Status s = writeImage(first, pendingTransparent, pendingX, pendingY, pendingW, pendingH, pendingData); !s)
            return s;
        delay -= first;
        // A delay of 150000 ticks goes out as 65535 with the image, then 65535 and 18930 with
        // one-pixel images. Each of these changes nothing on screen: it is transparent or, without
        // such an entry, repeats the index already shown at the top left.
        while (delay > 0) {
            int part = int(std::min<int64_t>(delay, kMaxDelay));
            std::vector<uint8_t> pixel{uint8_t(transparent >= 0 ? transparent : shown[0])};
            std::vector<uint8_t> encoded;
            lzw.encode(pixel.data(), 1, encoded);
            if (Status s = writeImage(part, transparent >= 0, 0, 0, 1, 1, encoded); !s) return s;
            delay -= part;
        }
        return {};
    }

    // Takes the mapped frames out of the filters and turns each into a waiting image.
    Status drainMapped(int64_t tick) {
        for (;;) {
            ff::Frame out = ff::makeFrame();
            int rc = av_buffersink_get_frame(mapFilters.sink, out.get());
            // Neither is a failure: EAGAIN means the filters want another frame first, EOF that
            // they have given their last.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return fail(ff::error("can't map the frames of " + path.string() + " to the palette", rc));
            // The filters may hand out a frame later than the call that put it in, so its own pts
            // decides; `tick` serves only when it has none.
            if (Status s = takeMapped(*out, out->pts != AV_NOPTS_VALUE ? out->pts : tick); !s) return s;
        }
    }

    Status takeMapped(const AVFrame& frame, int64_t tick) {
        const int w = settings.width, h = settings.height;
        // For a paletted frame, data[0] holds one index per pixel and data[1] the 256 colours.
        const auto* entries = reinterpret_cast<const uint32_t*>(frame.data[1]);
        if (!headerWritten) {
            // The first entry with alpha below one half serves as the transparent one. Without one
            // it stays -1 and changed rectangles are written opaque.
            for (int i = 0; i < 256 && transparent < 0; ++i)
                if ((entries[i] >> 24) < 0x80) transparent = i;
            if (Status s = writeHeader(entries); !s) return s;
        }
        current.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(&current[size_t(y) * w], frame.data[0] + size_t(y) * frame.linesize[0], w);

        int x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
        // Nothing is shown before the first image, so it covers the whole canvas and uses no
        // transparency.
        bool whole = shown.empty();
        if (!whole) {
            // Starts inside out, so that the first differing row sets all four bounds; x1 remains
            // -1 if no row differs.
            x0 = w, y0 = h, x1 = -1, y1 = -1;
            for (int y = 0; y < h; ++y) {
                const uint8_t* a = &current[size_t(y) * w];
                const uint8_t* b = &shown[size_t(y) * w];
                // Skipping equal rows also ensures that the two scans below meet a difference
                // before they leave the row.
                if (std::memcmp(a, b, w) == 0) continue;
                int left = 0, right = w - 1;
                while (a[left] == b[left]) ++left;
                while (a[right] == b[right]) --right;
                x0 = std::min(x0, left);
                x1 = std::max(x1, right);
                y0 = std::min(y0, y);
                y1 = y;
            }
            if (x1 < 0) return {};  // nothing new: the waiting frame lasts longer
        }
        // Must come before the pending fields are overwritten, and before `shown` is swapped,
        // because a filler image may read shown[0].
        if (Status s = flushPending(tick); !s) return s;

        const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
        rect.resize(size_t(rw) * rh);
        const bool useTransparency = !whole && transparent >= 0;
        for (int y = 0; y < rh; ++y) {
            const uint8_t* src = &current[size_t(y0 + y) * w + x0];
            uint8_t* dst = &rect[size_t(y) * rw];
            // Unchanged pixels inside the rectangle become the transparent index, which makes
            // longer runs for the LZW. With transparent 255, a row that was 4 7 9 3 and is now 5 7
            // 9 6 is stored as 5 255 255 6.
            if (useTransparency) {
                const uint8_t* before = &shown[size_t(y0 + y) * w + x0];
                for (int x = 0; x < rw; ++x) dst[x] = src[x] == before[x] ? uint8_t(transparent) : src[x];
            } else {
                std::memcpy(dst, src, rw);
            }
        }
        pendingData.clear();
        lzw.encode(rect.data(), rect.size(), pendingData);
        pending = true;
        pendingTick = tick;
        pendingTransparent = useTransparency;
        pendingX = x0, pendingY = y0, pendingW = rw, pendingH = rh;
        // `shown` now describes the screen with the waiting image on it. `current` gets the old
        // buffer, which the next frame overwrites in full.
        shown.swap(current);
        return {};
    }
};

GifWriter::GifWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A writer dropped before `finish` succeeded counts as cancelled.
GifWriter::~GifWriter() {
    if (!impl_->done) cancel();
}

// Sets up pass 1 only; no file exists until `start`. Sizes stop at 65535 because the format stores
// them in 16 bits.
Result<std::unique_ptr<GifWriter>> GifWriter::create(const std::filesystem::path& path, const Settings& settings) {
    ff::routeLogging();
    if (settings.width <= 0 || settings.height <= 0 || settings.width > 65535 || settings.height > 65535)
        return Error("can't write " + path.string() + ": a GIF can't be " + std::to_string(settings.width) + " x " +
                     std::to_string(settings.height) + " pixels");
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->settings = settings;
    // 255 colours and one transparent entry, which the frame differencing draws with.
    auto filters = makeFilters("palettegen=max_colors=256:reserve_transparent=1:stats_mode=" + settings.statsMode,
                               settings.width, settings.height, false);
    if (!filters) return filters.error().prefixed(path.string());
    impl->paletteFilters = std::move(*filters);
    return std::unique_ptr<GifWriter>(new GifWriter(std::move(impl)));
}

Status GifWriter::addToPalette(const SourceFrame& frame) {
    Impl& w = *impl_;
    if (w.failure) return *w.failure;
    // Calls out of order return a plain error without going through `fail`, so a writer already at
    // work can go on.
    if (w.started) return Error("can't add colours to " + w.path.string() + " after it started");
    if (frame.format != PixelFormat::bgra || frame.width != w.settings.width || frame.height != w.settings.height)
        return w.fail(Error("can't write " + w.path.string() + ": frames must be BGRA of the GIF's size"));
    const bool repeat = samePixels(frame, w.lastPaletteFrame);
    // Comes before the early return below, so that repeats are kept too: the replay needs their
    // times.
    w.keep(frame, repeat);
    // In "diff" mode a repeated frame adds nothing: no pixel differs from the one before.
    if (w.settings.statsMode == "diff" && repeat) return {};
    w.lastPaletteFrame = frame;
    // A running count serves as pts, since the palette depends on the pixels and not on when they
    // are shown.
    auto copy = copyFrame(frame, w.paletteFrames++);
    if (!copy) return w.fail(copy.error());
    int rc = av_buffersrc_add_frame(w.paletteFilters.frames, copy->get());
    if (rc < 0) return w.fail(ff::error("can't gather the colours of " + w.path.string(), rc));
    return {};
}

// Turns the gathered colours into the palette and opens pass 2. `sourceTime` becomes tick 0, so
// append refuses frames that round to before it.
Status GifWriter::start(double sourceTime) {
    Impl& w = *impl_;
    if (w.failure) return *w.failure;
    if (w.started) return Error("can't start writing " + w.path.string() + " twice");
    w.lastPaletteFrame = {};
    if (w.paletteFrames == 0) return w.fail(Error("can't write " + w.path.string() + ": no frames"));
    // A null frame marks the end of the stream; palettegen gives out its palette only then.
    int rc = av_buffersrc_add_frame(w.paletteFilters.frames, nullptr);
    if (rc < 0) return w.fail(ff::error("can't make the palette of " + w.path.string(), rc));
    w.palette = ff::makeFrame();
    rc = av_buffersink_get_frame(w.paletteFilters.sink, w.palette.get());
    if (rc < 0) return w.fail(ff::error("can't make the palette of " + w.path.string(), rc));
    // The first graph is no longer needed. `palette` holds its own reference to its pixels and
    // outlives it.
    w.paletteFilters = {};

    auto filters = makeFilters("[in][pal]paletteuse=diff_mode=rectangle:dither=" + w.settings.dither, w.settings.width,
                               w.settings.height, true);
    if (!filters) return w.fail(filters.error().prefixed(w.path.string()));
    w.mapFilters = std::move(*filters);
    w.palette->pts = 0;
    // KEEP_REF leaves `palette` usable; without the flag the call would take its reference and
    // reset it. Ending the input right after makes this one palette serve all the frames.
    rc = av_buffersrc_add_frame_flags(w.mapFilters.palette, w.palette.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc >= 0) rc = av_buffersrc_add_frame(w.mapFilters.palette, nullptr);
    if (rc < 0) return w.fail(ff::error("can't map the frames of " + w.path.string() + " to the palette", rc));

    // "x" makes fopen fail if the path exists, so an existing file isn't overwritten, and `cancel`
    // removes only a file this writer created. Opening it last means a filter failure leaves none
    // behind.
    std::FILE* f = std::fopen(w.path.c_str(), "wbx");
    if (!f) return w.fail(Error("can't create " + w.path.string() + ": " + std::strerror(errno), "POSIX", errno));
    w.file.reset(f);
    w.sourceStart = sourceTime;
    w.started = true;
    return {};
}

// Takes one frame, maps it and usually leaves it pending. Its image reaches the file when a later
// frame differs or when `finish` runs.
Status GifWriter::append(const SourceFrame& frame) {
    Impl& w = *impl_;
    if (w.failure) return *w.failure;
    if (!w.started || w.done) return Error("can't append to " + w.path.string() + ": not writing");
    if (frame.format != PixelFormat::bgra || frame.width != w.settings.width || frame.height != w.settings.height)
        return w.fail(Error("can't write " + w.path.string() + ": frames must be BGRA of the GIF's size"));
    int64_t tick = w.tickOf(frame.time);
    if (tick < 0) return w.fail(Error("can't append to " + w.path.string() + ": frame before the start"));
    // Compares rounded ticks, not the times: frames at 0.010 and 0.014 s both fall on tick 1, and
    // the second is refused.
    if (tick <= w.lastTick) return w.fail(Error("can't append to " + w.path.string() + ": frame times must increase"));
    const bool repeat = samePixels(frame, w.lastFrame);
    // Updated for repeats as well, so a frame after a repeat must still be later than it.
    w.lastTick = tick;
    w.lastFrame = frame;
    if (repeat) return {};  // the same pixels map to the same indices: the waiting frame lasts longer
    auto copy = copyFrame(frame, tick);
    if (!copy) return w.fail(copy.error());
    int rc = av_buffersrc_add_frame(w.mapFilters.frames, copy->get());
    if (rc < 0) return w.fail(ff::error("can't map the frames of " + w.path.string() + " to the palette", rc));
    return w.drainMapped(tick);
}

// False before the first frame, after the limit was passed, and once a replay has taken the
// frames.
bool GifWriter::keptAll() const { return impl_->keeping && !impl_->kept.empty(); }

// Rebuilds each kept frame and passes it to append, so `start` must have come first. Works once:
// the frames are moved out before the first append, and an error on the way doesn't bring them
// back.
Status GifWriter::replayKept(const std::function<Status(double time)>& each) {
    Impl& w = *impl_;
    if (!keptAll()) return Error("can't replay the frames of " + w.path.string() + ": they weren't kept");
    // Two pictures in turn: a frame that changed comes in the other buffer than the one before
    // (so `append` sees new pixels); a repeat comes in the same one.
    const size_t bytes = size_t(w.settings.width) * w.settings.height * 4;
    std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
    // One keeper for both pictures, so samePixels tells them apart by their address alone.
    const auto keepers = std::make_shared<int>(0);
    // The first kept frame is whole and goes to pictures[0], after which `at` is 0; the next
    // change goes to pictures[1], and so on.
    int at = 1;
    const std::vector<Impl::Kept> kept = std::move(w.kept);
    w.stopKeeping();
    for (const Impl::Kept& k : kept) {
        if (!k.repeat) {
            std::vector<uint8_t>& next = pictures[1 - at];
            // The other buffer is older than the latest picture, so that is copied whole before
            // the changed rectangle is laid over it.
            next = pictures[at];
            const size_t row = size_t(w.settings.width) * 4;
            for (int y = 0; y < k.h; ++y)
                std::memcpy(next.data() + size_t(k.y + y) * row + size_t(k.x) * 4,
                            k.pixels.data() + size_t(y) * k.w * 4, size_t(k.w) * 4);
            at = 1 - at;
        }
        SourceFrame f;
        f.format = PixelFormat::bgra;
        f.width = w.settings.width;
        f.height = w.settings.height;
        f.planes = {pictures[at].data(), nullptr, nullptr};
        f.strides = {w.settings.width * 4, 0, 0};
        f.time = k.time;
        f.keeper = keepers;
        if (Status s = append(f); !s) return s;
        // Called after the frame was taken, repeats included. An error from it stops the replay
        // but isn't recorded as the writer's failure.
        if (each)
            if (Status s = each(k.time); !s) return s;
    }
    return {};
}

// Ends the mapping, gives the last image its delay and closes the file. `endTime` is on the same
// clock as the frames' times.
Status GifWriter::finish(double endTime) {
    Impl& w = *impl_;
    if (w.failure) return *w.failure;
    if (!w.started || w.done) return Error("can't finish " + w.path.string() + ": not writing");
    w.lastFrame = {};
    // Ends the frame input, so that the filters give out whatever they still hold; the drain below
    // takes it.
    int rc = av_buffersrc_add_frame(w.mapFilters.frames, nullptr);
    if (rc < 0) return w.fail(ff::error("can't map the frames of " + w.path.string() + " to the palette", rc));
    if (Status s = w.drainMapped(w.lastTick); !s) return s;
    if (!w.headerWritten) return w.fail(Error("can't write " + w.path.string() + ": no frames"));
    // An `endTime` at or before the last image's start still shows that image for one tick.
    int64_t end = std::max(w.tickOf(endTime), w.pendingTick + 1);
    if (Status s = w.flushPending(end); !s) return s;
    // The trailer byte that ends a GIF; it must follow the last image.
    w.bytes.push_back(0x3b);
    if (Status s = w.writeBytes(); !s) return s;
    std::FILE* f = w.file.release();
    if (std::fflush(f) != 0) {
        // Saved first, as fclose may change errno.
        int code = errno;
        std::fclose(f);
        return w.fail(Error("can't finish " + w.path.string() + ": " + std::strerror(code), "POSIX", code));
    }
    if (std::fclose(f) != 0)
        return w.fail(Error("can't finish " + w.path.string() + ": " + std::strerror(errno), "POSIX", errno));
    w.done = true;
    w.mapFilters = {};
    return {};
}

// Does nothing after a successful `finish` or an earlier cancel, so the destructor can call it
// too.
void GifWriter::cancel() {
    Impl& w = *impl_;
    if (w.done) return;
    w.done = true;
    w.lastFrame = {};
    w.lastPaletteFrame = {};
    // Noted before the reset, which closes the file and clears the pointer; the file is closed
    // before it is removed.
    bool created = bool(w.file);
    w.file.reset();
    if (created) {
        // A failed removal is ignored, as the function has no way to report it.
        std::error_code ignored;
        std::filesystem::remove(w.path, ignored);
    }
}

// Counts images written, including one-pixel fillers but not the waiting one, so it is complete
// only after `finish`.
int64_t GifWriter::framesStored() const { return impl_->stored; }

}  // namespace travo
