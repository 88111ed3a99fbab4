// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundActivity.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "AudioReader.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Base/Log.h"

namespace travo::SoundActivity {

namespace fs = std::filesystem;
using Tightening::Span;

namespace {

// Turns a recording's two sound files into lists of busy time stretches and keeps the results
// between runs. forRecording drives it: it stamps each file, accepts the kept stretches while the
// stamp still matches and otherwise runs the detector. Both detectors take 10 ms mono frames from
// eachFrame, make one yes-or-no decision per frame and hand the decisions to stretchesOf, which
// turns frame indices into seconds. A detector must therefore push exactly one decision per frame,
// from the start of the file, or the later times shift.
constexpr int kFrame = AudioReader::kSampleRate / 100;  // 10 ms

// Per-frame decisions to stretches: pauses under kJoinGap joined, stretches under `shortest` dropped.
std::vector<Span> stretchesOf(const std::vector<bool>& frames, double shortest) {
    std::vector<Span> raw;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i]) continue;
        const double t = double(i) * kFrameSeconds;
        // The gap runs from the end of the last stretch to the start of this frame. With frames 0
        // and 20 set, the gap is 0.20 - 0.01 = 0.19 s, under kJoinGap, so they become one stretch
        // from 0 to 0.21.
        if (!raw.empty() && t - raw.back().end < kJoinGap) raw.back().end = t + kFrameSeconds;
        else raw.push_back({t, t + kFrameSeconds});
    }
    // Dropping comes after joining, so short blips close together can survive as one stretch where
    // each alone would be too short.
    std::erase_if(raw, [&](const Span& s) { return s.end - s.start < shortest; });
    return raw;
}

// Calls `frame(mono, kFrame)` for every whole 10 ms of the file (of its first `seconds`), the
// channels averaged.
template <typename F>
Status eachFrame(const fs::path& file, F&& frame, double seconds = 1e12) {
    auto reader = AudioReader::open(file);
    if (!reader) return reader.error();
    std::vector<float> l(kFrame * 50), r(kFrame * 50), mono(kFrame);
    std::vector<float> pending;
    int64_t read = 0;
    const double limit = seconds * AudioReader::kSampleRate;
    // The limit is checked only between reads of up to half a second, so a limited pass may run
    // past `seconds` by part of a block.
    while (double(read) < limit) {
        auto got = (*reader)->read(l.data(), r.data(), int(l.size()));
        if (!got) return got.error();
        if (*got == 0) break;
        for (int i = 0; i < *got; ++i) pending.push_back(0.5f * (l[size_t(i)] + r[size_t(i)]));
        read += *got;
        size_t at = 0;
        for (; at + kFrame <= pending.size(); at += kFrame) frame(pending.data() + at);
        // Samples short of a whole frame wait for the next read, which keeps the 10 ms grid steady
        // whatever sizes the reader returns. What is left at the end of the file is never passed
        // on.
        pending.erase(pending.begin(), pending.begin() + long(at));
    }
    return {};
}

struct Stamp {
    int64_t size = 0;
    std::string modified;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stampOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char text[48];
    // Kept as text because seconds with nanoseconds need about 19 digits, more than a JSON number
    // read as a double holds exactly.
    std::snprintf(text, sizeof text, "%lld.%09ld", (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    return Stamp{int64_t(st.st_size), text};
}

// The stretches kept for `key` when they were found in the file as it is now.
std::optional<std::vector<Span>> kept(const json::Value& doc, const char* key, const Stamp& now) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    try {
        json::Reader r(*it, key);
        const Stamp was{r.at("file").at("size").asInt(), r.at("file").at("modified").asString()};
        if (!(was == now)) return std::nullopt;
        json::Reader list = r.at("stretches");
        std::vector<Span> out;
        for (size_t i = 0; i < list.arraySize(); ++i) {
            Span s{list.at(i).at(size_t(0)).asDouble(), list.at(i).at(size_t(1)).asDouble()};
            // Written as a negation so that a NaN bound fails too. One bad pair discards the whole
            // list, and the caller detects again.
            if (!(s.end >= s.start)) return std::nullopt;
            out.push_back(s);
        }
        return out;
    } catch (const json::DecodeFailure&) {
        // A missing key or a wrong type counts as nothing kept, so a damaged entry costs a new
        // detection and not an error.
        return std::nullopt;
    }
}

// The shape must stay in step with what kept() reads: file.size, file.modified and stretches as
// [start, end] pairs.
json::Value entry(const Stamp& stamp, const std::vector<Span>& spans) {
    json::Value list = json::Value::array();
    for (const Span& s : spans) list.push_back(json::Value::array({json::number(s.start), json::number(s.end)}));
    return json::Value{{"file", json::Value{{"modified", stamp.modified}, {"size", stamp.size}}}, {"stretches", list}};
}

}  // namespace

Result<std::vector<Span>> detectSpeech(const fs::path& mic) {
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return Error("can't start the voice activity detector");
    // Belongs to apm, as does the noise suppressor below, and is valid only while apm lives.
    webrtc::VoiceDetection* vad = apm->voice_detection();
    // The detector judges the sound after WebRTC's own noise suppression, which learns the
    // steady noise (a fan's rumble looks like speech to the detector's bands otherwise); a frame
    // is speech when the detector says so and the suppressor's speech probability agrees. The
    // lowest likelihood: only when the model is sure; the stretches are joined and widened
    // afterwards, so no syllable is lost.
    webrtc::NoiseSuppression* ns = apm->noise_suppression();
    if (ns->Enable(true) != 0 || ns->set_level(webrtc::NoiseSuppression::kHigh) != 0 || vad->Enable(true) != 0 ||
        vad->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood) != 0 || vad->set_frame_size_ms(10) != 0)
        return Error("can't start the voice activity detector");
    const webrtc::StreamConfig config(AudioReader::kSampleRate, 1, false);
    std::vector<bool> frames;
    std::vector<float> buffer(kFrame);
    bool failed = false;
    // The suppressor needs a moment to learn the noise; until then it takes the room's tone for
    // speech. It hears the first kWarmUpSeconds once before the decisions count.
    Status warmed = eachFrame(
        mic,
        [&](const float* mono) {
            // ProcessStream writes its result over its input here, and the frame from eachFrame is
            // const, so it works on a copy.
            std::copy(mono, mono + kFrame, buffer.begin());
            float* channels[1] = {buffer.data()};
            if (apm->ProcessStream(channels, config, config, channels) != 0) failed = true;
        },
        kWarmUpSeconds);
    if (!warmed) return warmed.error();
    // Reads the file again from the start with the same apm: what the suppressor learned carries
    // over, while frame 0 still means time 0.
    Status read = eachFrame(mic, [&](const float* mono) {
        std::copy(mono, mono + kFrame, buffer.begin());
        float* channels[1] = {buffer.data()};
        if (apm->ProcessStream(channels, config, config, channels) != 0) failed = true;
        frames.push_back(!failed && vad->stream_has_voice() && ns->speech_probability() >= kSpeechProbability);
    });
    if (!read) return read.error();
    // `failed` stays set once any frame fails, in the warm-up too, so no partial result is
    // returned.
    if (failed) return Error("the voice activity detector failed on " + mic.string());
    return stretchesOf(frames, kShortestSpeech);
}

Result<std::vector<Span>> detectSound(const fs::path& system) {
    // Decibels to linear amplitude: -50 gives 10^-2.5, about 0.0032 of full scale, compared with
    // each frame's RMS.
    const double threshold = std::pow(10.0, kComputerSoundLevel / 20);
    std::vector<bool> frames;
    Status read = eachFrame(system, [&](const float* mono) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i) sum += double(mono[i]) * mono[i];
        frames.push_back(std::sqrt(sum / kFrame) > threshold);
    });
    if (!read) return read.error();
    return stretchesOf(frames, kFrameSeconds);
}

Tightening::Sound forRecording(const fs::path& bundle) {
    json::Value doc = json::Value::object();
    {
        std::error_code ec;
        if (fs::exists(bundle / kFile, ec))
            if (auto bytes = readFile(bundle / kFile, {.maxBytes = 64 << 20, .within = bundle}))
                if (auto parsed = json::parse(*bytes); parsed && parsed->is_object()) doc = *parsed;
    }
    Tightening::Sound sound;
    bool changed = false;
    // Built afresh, so a rewrite holds only the entries accepted or found in this call.
    json::Value next = json::Value::object();
    const struct {
        const char* key;
        const char* file;
        std::vector<Span> Tightening::Sound::*into;
        Result<std::vector<Span>> (*detect)(const fs::path&);
    } kinds[] = {{"speech", "mic.caf", &Tightening::Sound::speech, detectSpeech},
                 {"computer", "system.caf", &Tightening::Sound::computer, detectSound}};
    for (const auto& k : kinds) {
        const fs::path file = bundle / k.file;
        // Taken before detection: if the file grows meanwhile, the entry carries the older stamp
        // and the next call detects again.
        auto now = stampOf(file);
        if (!now) {
            // An entry whose sound file is gone forces a rewrite, which leaves it out.
            changed |= doc.contains(k.key);
            continue;
        }
        if (auto spans = kept(doc, k.key, *now)) {
            sound.*k.into = *spans;
            next[k.key] = doc[k.key];
            continue;
        }
        auto found = k.detect(file);
        if (!found) {
            log::debug("no sound activity for " + file.string() + ": " + found.error().message);
            // A failure is not recorded, so the next call tries this file again.
            continue;
        }
        sound.*k.into = *found;
        next[k.key] = entry(*now, *found);
        changed = true;
    }
    if (changed) {
        if (auto text = json::write(next)) (void)writeFileAtomically(bundle / kFile, *text);
    }
    return sound;
}

}  // namespace travo::SoundActivity
