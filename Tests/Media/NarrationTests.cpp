// SPDX-License-Identifier: GPL-3.0-or-later
// The narration: speech on the microphone (a generated voice, espeak-ng, over pink noise about
// 20 dB under it) is found by the voice activity detector and never tightened; "Enhance voice"
// takes the noise out of the pauses and brings the export to -16 LUFS with true peaks at or
// under -1 dBTP; a recording without a microphone exports as it always did.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "Bundle/LookFile.h"
#include "Bundle/Style.h"
#include "Media/AudioReader.h"
#include "Media/SoundActivity.h"
#include "Media/TravoComposition.h"
#include "MediaFixtures.h"
#include "TempDir.h"
#include "Timeline/Edits.h"
#include "Timeline/Tightening.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

struct Phrase {
    double at;  // seconds
    const char* text;
};

// Seconds of a sound file, as ffprobe reads it.
double soundSeconds(const fs::path& file) { return std::stod(probe(file, "a:0", "format=duration")); }

// A mono 48 kHz microphone file of `seconds`: the phrases spoken by espeak-ng at their times over
// pink noise of `noise` amplitude (0.045: about 20 dB under the voice). Gives each phrase's
// [start, end] (its spoken length as espeak made it, trailing silence included).
std::vector<Tightening::Span> writeNarration(const fs::path& file, double seconds, const std::vector<Phrase>& phrases,
                                             double noise = 0.045, const char* color = "pink") {
    std::vector<Tightening::Span> spans;
    std::ostringstream inputs, graph;
    inputs << "-f lavfi -i anoisesrc=color=" << color << ":amplitude=" << noise
           << ":sample_rate=48000:seed=7:duration=" << seconds << " ";
    for (size_t i = 0; i < phrases.size(); ++i) {
        const fs::path voice = file.parent_path() / ("phrase" + std::to_string(i) + ".wav");
        auto r = runCommand("espeak-ng -w '" + voice.string() + "' '" + phrases[i].text + "' 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        spans.push_back({phrases[i].at, phrases[i].at + soundSeconds(voice)});
        inputs << "-i '" << voice.string() << "' ";
        graph << "[" << i + 1 << "]aresample=48000,adelay=" << std::lround(phrases[i].at * 1000) << "[v" << i << "];";
    }
    graph << "[0]";
    for (size_t i = 0; i < phrases.size(); ++i) graph << "[v" << i << "]";
    graph << "amix=inputs=" << phrases.size() + 1 << ":normalize=0:duration=first";
    ffmpeg(inputs.str() + "-filter_complex '" + graph.str() + "' -ac 1 -ar 48000 -c:a pcm_f32le '" + file.string() + "'");
    return spans;
}

// A still 320 × 240 screen of `seconds` with the given sound files, as a bundle whose screen
// changes (the only activity it logs) run every half second until `changesUntil`.
Recording makeSpokenBundle(const fs::path& folder, double seconds, double changesUntil) {
    Recording r = makeBundle(folder, 320, 240, seconds);
    writeLevelMovie(folder / "screen.mov", 320, 240, {0, seconds / 2}, seconds);
    for (double t = 0.5; t <= changesUntil + 1e-9; t += 0.5) r.events.screenChanges.push_back(t);
    r.events.screenChanges.push_back(changesUntil);
    Status saved = r.save();
    EXPECT_TRUE(saved);
    return r;
}

bool overlaps(const TimeEdit& e, const Tightening::Span& s) { return e.start < s.end && s.start < e.end; }

// What ffmpeg's own meters say of a file's sound: integrated loudness, true peak, and the RMS
// level (dBFS) of the given stretches.
struct Figures {
    double integrated = 0, truePeak = 0;
};
Figures loudness(const fs::path& file) {
    auto r = runCommand("ffmpeg -nostdin -hide_banner -i '" + file.string() + "' -vn -af ebur128=peak=true -f null - 2>&1");
    Figures f;
    std::smatch m;
    const std::string& out = r.out;
    std::regex integrated(R"(I:\s+(-?[0-9.]+) LUFS)"), peak(R"(Peak:\s+(-?[0-9.inf]+) dBFS)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), integrated); it != std::sregex_iterator(); ++it)
        f.integrated = std::stod((*it)[1]);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), peak); it != std::sregex_iterator(); ++it)
        f.truePeak = std::stod((*it)[1]);
    return f;
}
double rmsLevel(const fs::path& file, double from, double to) {
    char trim[96];
    std::snprintf(trim, sizeof trim, "atrim=%.3f:%.3f,", from, to);
    auto r = runCommand("ffmpeg -nostdin -hide_banner -i '" + file.string() + "' -vn -af '" + trim +
                        "pan=mono|c0=c0,astats=measure_overall=RMS_level:measure_perchannel=none' -f null - 2>&1");
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"(RMS level dB:\s+(-?[0-9.inf]+))"))) return std::stod(m[1]);
    ADD_FAILURE() << r.out;
    return 0;
}

const std::vector<Phrase> kPhrases = {
    {2.0, "Here is the settings window, where the recording mode is chosen."},
    {12.0, "Then press the red button and the countdown begins."},
};

TEST(SoundActivity, SpeechIsFoundAndSteadyNoiseIsNot) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<Phrase> phrases;
        double noise;
        const char* color;
    } cases[] = {
        {"speech over pink noise 20 dB under it", kPhrases, 0.045, "pink"},
        {"a loud fan (brown noise) and nobody speaking", {}, 0.2, "brown"},
        {"room tone (pink noise) and nobody speaking", {}, 0.05, "pink"},
        {"hiss (white noise) and nobody speaking", {}, 0.03, "white"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mic = dir / (std::string(c.color) + std::to_string(c.phrases.size()) + ".caf");
        const auto spoken = writeNarration(mic, 20, c.phrases, c.noise, c.color);
        auto found = SoundActivity::detectSpeech(mic);
        ASSERT_TRUE(found) << found.error().message;
        for (const auto& s : *found) std::printf("  speech %.2f-%.2f\n", s.start, s.end);
        if (spoken.empty()) {
            double total = 0;
            for (const auto& s : *found) total += s.end - s.start;
            EXPECT_LT(total, 0.5) << "noise taken for speech";
            continue;
        }
        // Every phrase is covered (its last 0.4 s may be espeak's trailing silence), and nothing
        // far from a phrase is speech.
        for (const auto& p : spoken) {
            double covered = 0;
            for (const auto& s : *found)
                covered += std::max(0.0, std::min(s.end, p.end - 0.4) - std::max(s.start, p.start));
            EXPECT_GT(covered, 0.8 * (p.end - 0.4 - p.start)) << p.start;
        }
        for (const auto& s : *found) {
            bool near = false;
            for (const auto& p : spoken) near |= s.start < p.end + 0.5 && p.start - 0.5 < s.end;
            EXPECT_TRUE(near) << s.start << "-" << s.end;
        }
    }
}

// Nothing done, the screen still after 4 s, the computer playing a tone from 5 to 7 s and the
// user speaking from 16 s on: tightening keeps the speech (and its margins) and still suggests
// the silent stretches before and after it; the computer's sound counts only when asked.
TEST(TightenCommand, SpeechOnTheMicrophoneIsNeverTightened) {
    TempDir dir;
    const fs::path bundle = dir / "spoken";
    makeSpokenBundle(bundle, 30, 4);
    const auto spoken = writeNarration(bundle / "mic.caf", 30,
                                       {{16.0, "This is the part where I explain what the new window does and why."},
                                        {21.5, "It keeps every setting of the last recording, so nothing is lost."}});
    ffmpeg(
        "-f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=2' -af 'adelay=5000,apad=whole_dur=30' "
        "-ac 2 -c:a pcm_f32le '" +
        (bundle / "system.caf").string() + "'");

    auto printed = runCommand(cli() + " tighten " + q(bundle) + " 2>&1");
    ASSERT_EQ(printed.status, 0) << printed.out;
    auto edits = Edits::decode(printed.out);
    ASSERT_TRUE(edits) << printed.out;
    std::printf("%s", printed.out.c_str());
    ASSERT_FALSE(edits->edits.empty()) << printed.out;
    for (const TimeEdit& e : edits->edits)
        for (const auto& s : spoken)
            EXPECT_FALSE(overlaps(e, {s.start - Tightening::kSoundMargin, s.end - 0.4 + Tightening::kSoundMargin}))
                << e.start << "-" << e.end;
    // The silent stretches between the screen's last change and the speech, and after it, stay
    // suggested.
    ASSERT_EQ(edits->edits.size(), 2u) << printed.out;
    const TimeEdit& before = edits->edits.front();
    EXPECT_DOUBLE_EQ(before.start, 4 + Tightening::kMargin);
    EXPECT_GT(before.end, 15.0);
    EXPECT_LE(before.end, 16.0 - Tightening::kSoundMargin - Tightening::kMargin + 0.1);
    EXPECT_GT(edits->edits.back().start, spoken.back().end - 0.6);
    EXPECT_DOUBLE_EQ(edits->edits.back().end, 30 - Tightening::kMargin);
    EXPECT_TRUE(fs::exists(bundle / SoundActivity::kFile));

    // The computer's tone is a pause's background unless asked for; with --computer-sound no
    // suggestion takes it in. The stretches come from sound.json the second time, the same.
    auto plainAgain = runCommand(cli() + " tighten " + q(bundle) + " 2>&1");
    EXPECT_EQ(plainAgain.out, printed.out);
    auto withComputer = runCommand(cli() + " tighten " + q(bundle) + " --computer-sound 2>&1");
    ASSERT_EQ(withComputer.status, 0) << withComputer.out;
    auto computerEdits = Edits::decode(withComputer.out);
    ASSERT_TRUE(computerEdits) << withComputer.out;
    EXPECT_NE(withComputer.out, printed.out);
    for (const TimeEdit& e : computerEdits->edits) EXPECT_FALSE(overlaps(e, {5.0, 7.0})) << e.start << "-" << e.end;
    EXPECT_TRUE(overlaps(before, {5.0, 7.0}));  // without it, the tone's stretch is tightened
}

// "Enhance voice" on the fixture: noise in the pauses at least 10 dB further under the speech
// than in the plain export, -16 LUFS within 1 LU, true peaks at or under -1 dBTP.
TEST(EnhanceVoice, CleansThePausesAndLevelsTheExport) {
    TempDir dir;
    const fs::path bundle = dir / "narrated";
    makeSpokenBundle(bundle, 20, 20);
    const auto spoken = writeNarration(bundle / "mic.caf", 20, kPhrases);
    const fs::path plain = dir / "plain.mp4", enhanced = dir / "enhanced.mp4";
    auto r = runCommand(cli() + " export " + q(bundle) + " --output " + q(plain) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    r = runCommand(cli() + " export " + q(bundle) + " --enhance-audio --output " + q(enhanced) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;

    // Speech: inside the first phrase; pause: between the phrases, away from both.
    const double speechFrom = spoken[0].start + 0.3, speechTo = spoken[0].end - 0.6;
    const double pauseFrom = spoken[0].end + 0.8, pauseTo = spoken[1].start - 0.8;
    ASSERT_GT(pauseTo - pauseFrom, 1.0);
    const double plainRatio = rmsLevel(plain, speechFrom, speechTo) - rmsLevel(plain, pauseFrom, pauseTo);
    const double enhancedRatio = rmsLevel(enhanced, speechFrom, speechTo) - rmsLevel(enhanced, pauseFrom, pauseTo);
    const Figures before = loudness(plain), after = loudness(enhanced);
    std::printf("speech over pause: plain %.1f dB, enhanced %.1f dB; loudness %.1f -> %.1f LUFS, true peak %.1f -> %.1f dBTP\n",
                plainRatio, enhancedRatio, before.integrated, after.integrated, before.truePeak, after.truePeak);
    EXPECT_GE(enhancedRatio - plainRatio, 10);
    EXPECT_NEAR(after.integrated, -16, 1);
    EXPECT_LE(after.truePeak, -1);
    // The video is the same length with its sound to the end.
    EXPECT_NEAR(std::stod(probe(enhanced, "a:0", "stream=duration")), std::stod(probe(plain, "a:0", "stream=duration")),
                0.05);
}

// The preview's mix (what the player reads, from any point it seeks to): the cleaned voice, with
// exactly the samples of the range asked for, and the pauses far under the speech.
TEST(EnhanceVoice, ThePreviewMixIsCleanFromWhereverItStarts) {
    TempDir dir;
    const fs::path bundle = dir / "preview";
    Recording r = makeSpokenBundle(bundle, 20, 20);
    const auto spoken = writeNarration(bundle / "mic.caf", 20, kPhrases);
    auto made = TravoComposition::make(r, std::make_shared<StretchRenderer>(Size{64, 48}));
    ASSERT_TRUE(made) << made.error().message;
    auto found = SoundActivity::detectSpeech(bundle / "mic.caf");
    ASSERT_TRUE(found);
    // RMS (dB) of the left channel of `from` … `to` in a mix read from `start`.
    auto level = [&](const std::optional<VoiceCleanup>& cleanup, double start, double from, double to) {
        TravoComposition c = *made;
        c.voiceCleanup = cleanup;
        auto mixer = c.openAudioMix(start, 20);
        EXPECT_TRUE(mixer);
        std::vector<float> l(4096), rr(4096);
        int64_t at = std::llround(start * 48000), total = 0;
        double sum = 0;
        int64_t n = 0;
        for (;;) {
            auto got = (*mixer)->read(l.data(), rr.data(), 4096);
            EXPECT_TRUE(got);
            if (!got || *got == 0) break;
            for (int i = 0; i < *got; ++i, ++at)
                if (at >= from * 48000 && at < to * 48000) {
                    sum += double(l[size_t(i)]) * l[size_t(i)];
                    ++n;
                }
            total += *got;
        }
        EXPECT_EQ(total, std::llround((20 - start) * 48000));
        return 10 * std::log10(std::max(sum / std::max<int64_t>(n, 1), 1e-12));
    };
    const VoiceCleanup cleanup{*found, false, false};
    const double speechFrom = spoken[1].start + 0.3, speechTo = spoken[1].end - 0.6;
    const double pauseFrom = spoken[1].end + 0.5, pauseTo = 19.5;
    for (double start : {0.0, 11.0}) {
        SCOPED_TRACE(start);
        const double plain = level(std::nullopt, start, speechFrom, speechTo) -
                             level(std::nullopt, start, pauseFrom, pauseTo);
        const double clean = level(cleanup, start, speechFrom, speechTo) - level(cleanup, start, pauseFrom, pauseTo);
        std::printf("from %.0f s: speech over pause %.1f dB plain, %.1f dB cleaned\n", start, plain, clean);
        EXPECT_GE(clean - plain, 10);
    }
}

// Without a microphone there is no voice to enhance: the file is the plain one, byte for byte.
TEST(EnhanceVoice, ARecordingWithoutAMicrophoneExportsAsBefore) {
    TempDir dir;
    const fs::path bundle = dir / "computer-only";
    makeSpokenBundle(bundle, 6, 6);
    ffmpeg("-f lavfi -i 'sine=frequency=330:sample_rate=48000:duration=6' -ac 2 -c:a pcm_f32le '" +
           (bundle / "system.caf").string() + "'");
    const fs::path plain = dir / "plain.mp4", enhanced = dir / "enhanced.mp4";
    auto r = runCommand(cli() + " export " + q(bundle) + " --output " + q(plain) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    r = runCommand(cli() + " export " + q(bundle) + " --enhance-audio --duck-computer-sound --output " + q(enhanced) +
                   " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_FALSE(bytes(plain).empty());
    EXPECT_TRUE(bytes(plain) == bytes(enhanced));
}

TEST(EnhanceVoice, TheLookKeepsItsChoices) {
    Style look;
    auto plainText = look.encode();
    ASSERT_TRUE(plainText);
    // Off, the look reads and writes as before they existed.
    EXPECT_EQ(plainText->find("Voice"), std::string::npos);
    EXPECT_EQ(plainText->find("ComputerSound"), std::string::npos);
    look.enhanceVoice = true;
    look.duckComputerSound = true;
    look.tightenComputerSound = true;
    auto text = look.encode();
    ASSERT_TRUE(text);
    auto back = Style::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->enhanceVoice);
    EXPECT_TRUE(back->duckComputerSound);
    EXPECT_TRUE(back->tightenComputerSound);
    EXPECT_EQ(*back, look);
    // And the recording's own look.json, whose reading is strict, keeps them too.
    auto file = LookFile::encode(look);
    ASSERT_TRUE(file);
    auto fromFile = LookFile::decode(*file);
    ASSERT_TRUE(fromFile) << fromFile.error().message;
    EXPECT_EQ(*fromFile, look);
    auto plainFile = LookFile::decode(*LookFile::encode(Style{}));
    ASSERT_TRUE(plainFile);
    EXPECT_FALSE(plainFile->enhanceVoice || plainFile->duckComputerSound || plainFile->tightenComputerSound);
    auto mistyped = Style::decode(R"({"enhanceVoice":"yes","duckComputerSound":1})");
    ASSERT_TRUE(mistyped);
    EXPECT_FALSE(mistyped->enhanceVoice);
    EXPECT_FALSE(mistyped->duckComputerSound);
}

}  // namespace
