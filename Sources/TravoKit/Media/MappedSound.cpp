// SPDX-License-Identifier: GPL-3.0-or-later
#include "MappedSound.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FFmpeg.h"

namespace travo {

namespace {

// Turns sound read in recording time into sound in video time, one piece of the time map after
// another. make() cuts the requested range into pieces whose source and output lengths are fixed
// in whole samples. read() hands out finished samples and, when none are left, calls step(), which
// reads a chunk of the current piece, shapes it by kind and passes it through place() for the
// fades. The source can't be rewound, so pieces run strictly in order, and even those that are
// left out or silent have their source read to its end. A Stretcher lives for one sped-up piece.
constexpr int kChunk = 4096;

// Rounds a time to the nearest sample. Lengths are taken as differences of such rounded positions,
// never by rounding a duration, so rounding errors don't add up from piece to piece.
int64_t sampleAt(double seconds) { return std::llround(seconds * MappedSound::kSampleRate); }

// Plays planar stereo float at 48 kHz `speed` times faster, pitch kept.
class Stretcher {
public:
    // Builds the graph abuffer -> atempo stages -> aformat -> abuffersink. The closing aformat
    // pins the output to planar stereo float at the input rate, which push() relies on when it
    // reads two float planes.
    static Result<std::unique_ptr<Stretcher>> make(double speed) {
        ff::routeLogging();
        std::unique_ptr<Stretcher> s(new Stretcher());
        s->graph_.reset(avfilter_graph_alloc());
        if (!s->graph_) return Error("Couldn't make the sound's filter graph.", "FFmpeg");
        char args[160];
        // With a time base of one sample, a frame's pts is simply the count of samples sent before
        // it.
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=fltp:channel_layout=stereo",
                      MappedSound::kSampleRate, MappedSound::kSampleRate);
        int rc = avfilter_graph_create_filter(&s->source_, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                              s->graph_.get());
        if (rc < 0) return ff::error("can't make the sound's time stretcher", rc);
        rc = avfilter_graph_create_filter(&s->sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                          s->graph_.get());
        if (rc < 0) return ff::error("can't make the sound's time stretcher", rc);

        ff::FilterInOut outputs(avfilter_inout_alloc());
        ff::FilterInOut inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) return Error("Couldn't make the sound's filter graph.", "FFmpeg");
        // The names are seen from the parsed chain: its open input is fed by our source's output,
        // so the source goes into `outputs` as "in", and the sink into `inputs` as "out".
        outputs->name = av_strdup("in");
        outputs->filter_ctx = s->source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = s->sink_;
        // The parser takes the lists and changes the pointers, so ownership is let go before the
        // call and whatever is left is taken back after it, on failure too.
        AVFilterInOut* rawInputs = inputs.release();
        AVFilterInOut* rawOutputs = outputs.release();
        const std::string description = MappedSound::atempoChain(speed) + ",aformat=sample_fmts=fltp:sample_rates=" +
                                        std::to_string(MappedSound::kSampleRate) + ":channel_layouts=stereo";
        rc = avfilter_graph_parse_ptr(s->graph_.get(), description.c_str(), &rawInputs, &rawOutputs, nullptr);
        inputs.reset(rawInputs);
        outputs.reset(rawOutputs);
        if (rc < 0) return ff::error("can't make the sound's time stretcher", rc);
        rc = avfilter_graph_config(s->graph_.get(), nullptr);
        if (rc < 0) return ff::error("can't make the sound's time stretcher", rc);
        return s;
    }

    // Sends `count` samples (none: the end) and appends what comes out to `left` and `right`.
    Status push(const float* left, const float* right, int count, std::vector<float>& outL, std::vector<float>& outR) {
        int rc = 0;
        if (count > 0) {
            ff::Frame frame = ff::makeFrame();
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = MappedSound::kSampleRate;
            av_channel_layout_default(&frame->ch_layout, 2);
            frame->nb_samples = count;
            frame->pts = pts_;
            pts_ += count;
            if ((rc = av_frame_get_buffer(frame.get(), 0)) < 0) return ff::error("can't stretch the sound", rc);
            std::copy(left, left + count, reinterpret_cast<float*>(frame->data[0]));
            std::copy(right, right + count, reinterpret_cast<float*>(frame->data[1]));
            // The graph takes its own reference, and `frame` still releases ours.
            rc = av_buffersrc_add_frame_flags(source_, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        } else {
            // A null frame marks the end of the stream and makes the filters give up what they
            // hold.
            rc = av_buffersrc_add_frame_flags(source_, nullptr, 0);
        }
        if (rc < 0) return ff::error("can't stretch the sound", rc);
        for (;;) {
            ff::Frame out = ff::makeFrame();
            rc = av_buffersink_get_frame(sink_, out.get());
            // EAGAIN means the graph wants more input, EOF that it is drained; both end this push
            // normally.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return ff::error("can't stretch the sound", rc);
            const float* l = reinterpret_cast<const float*>(out->data[0]);
            const float* r = reinterpret_cast<const float*>(out->data[1]);
            outL.insert(outL.end(), l, l + out->nb_samples);
            outR.insert(outR.end(), r, r + out->nb_samples);
        }
        return {};
    }

private:
    Stretcher() = default;
    ff::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;  // owned by the graph
    AVFilterContext* sink_ = nullptr;
    int64_t pts_ = 0;
};

}  // namespace

// Working state for the piece at `index`. Source and output progress are counted apart, since a
// piece ends only when both `sourceRead` and `made` have reached their lengths.
struct MappedSound::Impl {
    enum class Kind { keep, stretch, mute, cut };
    // One segment's share of the range. A cut has length 0 but still has source to read past.
    struct Piece {
        Kind kind = Kind::keep;
        double speed = 1;
        int64_t sourceLength = 0;  // samples of recording time
        int64_t length = 0;        // samples of video time
    };

    Source source;
    std::vector<Piece> pieces;
    int64_t videoStart = 0;  // sample index of the first output sample on the video's time line
    int64_t total = 0;
    int64_t emitted = 0;

    size_t index = 0;  // the piece being made
    bool begun = false;
    int64_t sourceRead = 0;             // of the piece
    int64_t made = 0;                   // of the piece's output
    std::vector<float> headL, headR;    // source samples read ahead, given out first
    std::vector<float> carryL, carryR;  // the recording's sound going on, faded out at the piece's start
    std::unique_ptr<Stretcher> stretcher;
    std::vector<float> stretchedL, stretchedR;  // stretcher output not yet placed

    std::vector<float> readyL, readyR;  // finished samples not yet read
    size_t readyOffset = 0;
    std::vector<float> scratchL, scratchR;

    // Reads up to n samples of the piece's source (the head first); silence past the source's end.
    Result<int> readSource(float* l, float* r, int n) {
        n = int(std::min<int64_t>(n, pieces[index].sourceLength - sourceRead));
        int got = 0;
        if (!headL.empty()) {
            got = std::min<int>(n, int(headL.size()));
            std::copy(headL.begin(), headL.begin() + got, l);
            std::copy(headR.begin(), headR.begin() + got, r);
            headL.erase(headL.begin(), headL.begin() + got);
            headR.erase(headR.begin(), headR.begin() + got);
        }
        while (got < n) {
            auto more = source(l + got, r + got, n - got);
            if (!more) return more.error();
            // The source has ended: the rest of the request becomes silence.
            if (more.value() <= 0) {
                std::fill(l + got, l + n, 0.f);
                std::fill(r + got, r + n, 0.f);
                got = n;
                break;
            }
            got += more.value();
        }
        sourceRead += n;
        return n;
    }

    // Appends sample `made` of the piece, faded at the boundaries.
    void place(float l, float r) {
        const Piece& p = pieces[index];
        if (index > 0 && made < kFadeSamples) {
            // The half-sample offset keeps the ramp symmetric: with 480 fade samples, sample 0
            // gets 0.5/480, about 0.001, and sample 479 gets 479.5/480, about 0.999. The carried
            // sound gets the remainder, so the two weights add up to 1.
            const float in = (float(made) + 0.5f) / kFadeSamples;
            const size_t j = size_t(made);
            // The carried sound may be shorter than the fade, when the piece it was read from was;
            // what is missing counts as silence.
            const float cl = j < carryL.size() ? carryL[j] : 0.f, cr = j < carryR.size() ? carryR[j] : 0.f;
            l = l * in + cl * (1 - in);
            r = r * in + cr * (1 - in);
        }
        // For a length of 1000 the fade starts at sample 520 with 479.5/480 and ends at sample 999
        // with 0.5/480. In a piece shorter than the fade it covers all samples, on top of the
        // fade-in.
        if (p.kind == Kind::stretch && made >= p.length - kFadeSamples) {
            const float out = std::clamp((float(p.length - made) - 0.5f) / kFadeSamples, 0.f, 1.f);
            l *= out;
            r *= out;
        }
        readyL.push_back(l);
        readyR.push_back(r);
        ++made;
    }

    // Resets the progress and settles what fades out at the piece's start. After a cut the carried
    // sound is left alone: it was read when the cut began and belongs under the piece that follows
    // the cut.
    Status begin() {
        const Piece& p = pieces[index];
        const Kind before = index > 0 ? pieces[index - 1].kind : Kind::keep;
        sourceRead = made = 0;
        headL.clear();
        headR.clear();
        if (index > 0 && before == Kind::keep) {
            // What the recording went on to play after the kept stretch: faded out under what follows.
            const int n = int(std::min<int64_t>(kFadeSamples, p.sourceLength));
            carryL.assign(n, 0.f);
            carryR.assign(n, 0.f);
            if (auto got = readSource(carryL.data(), carryR.data(), n); !got) return got.error();
            // These samples are still the piece's own, so they go back as its head and are counted
            // again when read. If the piece is itself a kept one, the crossfade mixes equal
            // samples and changes nothing.
            sourceRead = 0;
            headL = carryL;
            headR = carryR;
        } else if (index > 0 && before != Kind::cut) {
            // After a stretched or muted piece there is no recording sound to carry on, so the
            // next piece fades in from silence.
            carryL.clear();
            carryR.clear();
        }
        stretcher.reset();
        stretchedL.clear();
        stretchedR.clear();
        if (p.kind == Kind::stretch) {
            auto s = Stretcher::make(p.speed);
            if (!s) return s.error();
            stretcher = std::move(s.value());
        }
        begun = true;
        return {};
    }

    // Makes some more output; false once every piece is done.
    Result<bool> step() {
        if (index >= pieces.size()) return false;
        if (!begun)
            if (Status s = begin(); !s) return s.error();
        const Piece& p = pieces[index];
        scratchL.resize(kChunk);
        scratchR.resize(kChunk);
        bool sourceDone = sourceRead >= p.sourceLength;
        switch (p.kind) {
        case Kind::keep:
            if (!sourceDone) {
                auto n = readSource(scratchL.data(), scratchR.data(), kChunk);
                if (!n) return n.error();
                // Source and video lengths are rounded separately and can differ slightly, so
                // surplus samples are dropped here and a shortfall is filled with silence below.
                for (int i = 0; i < n.value() && made < p.length; ++i) place(scratchL[i], scratchR[i]);
                sourceDone = sourceRead >= p.sourceLength;
            }
            if (sourceDone)
                while (made < p.length) place(0, 0);
            break;
        case Kind::mute:
            // A chunk of silence a step, however long the stretch.
            for (int i = 0; i < kChunk && made < p.length; ++i) place(0, 0);
            // Silence and source advance side by side at their own pace. With 96000 source samples
            // and 24000 of output, the silence is done after 6 steps and the source after 24.
            [[fallthrough]];
        case Kind::cut:
            // Read through: the source goes on in order.
            if (!sourceDone) {
                auto n = readSource(scratchL.data(), scratchR.data(), kChunk);
                if (!n) return n.error();
                sourceDone = sourceRead >= p.sourceLength;
            }
            break;
        case Kind::stretch:
            if (!sourceDone) {
                auto n = readSource(scratchL.data(), scratchR.data(), kChunk);
                if (!n) return n.error();
                sourceDone = sourceRead >= p.sourceLength;
                if (Status s = stretcher->push(scratchL.data(), scratchR.data(), n.value(), stretchedL, stretchedR); !s)
                    return s.error();
                // The end is sent in the same step as the last samples, so it goes out once per
                // stretcher.
                if (sourceDone)
                    if (Status s = stretcher->push(nullptr, nullptr, 0, stretchedL, stretchedR); !s) return s.error();
            }
            // Samples beyond the exact length are thrown away, but the source is still read to its
            // end so the next piece starts at the right place.
            for (size_t i = 0; i < stretchedL.size() && made < p.length; ++i) place(stretchedL[i], stretchedR[i]);
            stretchedL.clear();
            stretchedR.clear();
            if (sourceDone)
                while (made < p.length) place(0, 0);
            break;
        }
        if (sourceDone && made >= p.length) {
            ++index;
            begun = false;
        }
        return true;
    }
};

MappedSound::MappedSound(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
MappedSound::~MappedSound() = default;

// Clamps the range to the recording, with `end` no earlier than `start`; an empty range gives no
// pieces, and read() then returns 0.
std::unique_ptr<MappedSound> MappedSound::make(Source source, const TimeMap& map, double start, double end) {
    auto impl = std::make_unique<Impl>();
    impl->source = std::move(source);
    start = std::clamp(start, 0.0, map.recordingDuration());
    end = std::clamp(end, start, map.recordingDuration());
    const int64_t sourceStart = sampleAt(start);
    impl->videoStart = sampleAt(map.videoTime(start));
    impl->total = sampleAt(map.videoTime(end)) - impl->videoStart;
    for (const TimeMap::Segment& s : map.segments()) {
        const double a = std::max(s.start, start), b = std::min(s.end, end);
        if (b <= a) continue;
        Impl::Piece p;
        p.speed = s.speed;
        p.kind = s.isCut()                     ? Impl::Kind::cut
                 : s.speed == 1                ? Impl::Kind::keep
                 : s.speed <= kMaxAudibleSpeed ? Impl::Kind::stretch
                                               : Impl::Kind::mute;
        // Segments that share a boundary round it to the same sample: 1.00001 s is 48000.48
        // samples, so one ends and the next begins at 48000, with no gap or overlap.
        p.sourceLength = (sampleAt(b) - sourceStart) - (sampleAt(a) - sourceStart);
        p.length = p.kind == Impl::Kind::cut ? 0 : sampleAt(map.videoTime(b)) - sampleAt(map.videoTime(a));
        // Pieces too short to hold a sample on either side are dropped; a cut stays as long as it
        // has source to skip.
        if (p.sourceLength > 0 || p.length > 0) impl->pieces.push_back(p);
    }
    return std::unique_ptr<MappedSound>(new MappedSound(std::move(impl)));
}

// Loops until `count` samples are given or the pieces run out, so a short count means the end.
Result<int> MappedSound::read(float* left, float* right, int count) {
    Impl& m = *impl_;
    int given = 0;
    while (given < count) {
        if (m.readyOffset >= m.readyL.size()) {
            m.readyL.clear();
            m.readyR.clear();
            m.readyOffset = 0;
            auto more = m.step();
            if (!more) return more.error();
            if (!more.value()) break;
            // The step may have made nothing, so the ready samples are checked again.
            continue;
        }
        const int n = int(std::min<size_t>(count - given, m.readyL.size() - m.readyOffset));
        std::copy_n(m.readyL.begin() + m.readyOffset, n, left + given);
        std::copy_n(m.readyR.begin() + m.readyOffset, n, right + given);
        m.readyOffset += n;
        given += n;
    }
    m.emitted += given;
    return given;
}

double MappedSound::position() const { return double(impl_->videoStart + impl_->emitted) / kSampleRate; }

int64_t MappedSound::length() const { return impl_->total; }

// Each stage takes a factor of at most 2: 5 gives "atempo=2,atempo=2,atempo=1.25". Speeds below 1
// count as 1, and the loop body runs at least once, so 1 gives "atempo=1" and the chain is never
// empty.
std::string MappedSound::atempoChain(double speed) {
    std::string out;
    double rest = std::max(speed, 1.0);
    do {
        const double stage = std::min(rest, 2.0);
        char text[32];
        std::snprintf(text, sizeof text, "atempo=%.6g", stage);
        out += (out.empty() ? "" : ",") + std::string(text);
        rest /= stage;
    } while (rest > 1 + 1e-9);
    return out;
}

}  // namespace travo
