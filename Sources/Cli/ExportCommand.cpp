// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli export: writes the finished video (MP4, WebM or GIF) of a recording with the stored
// (or a given) look, the effective zoom plan, the trim kept in the bundle (or a given one) and the
// bundle's cuts and speed-ups, with more for this export only (--cut, --speed, --tighten).

#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "Bundle/Recording.h"
#include "Command.h"
#include "Library/Library.h"
#include "Library/SavedEdits.h"
#include "Media/Exporter.h"
#include "Media/SoundActivity.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/Edits.h"
#include "Timeline/Tightening.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Turns a recording bundle into a finished video, with each choice settled in layers: the look
// first, then the options given on the command line. Small parsers turn option text into ranges,
// edits and formats, and runExport checks them, opens the bundle, changes the loaded look and
// builds one export job from it. Edits for this export only are added to the job, never to the
// bundle's own list. While the exporter runs, its callback feeds a progress bar on standard error.
// At the end the library is told whether the result is the one its own settings would give.
std::string clock(double seconds) {
    int s = int(seconds);
    char text[32];
    // There is no hours field, so minutes run past 59: 3725 seconds give 62:05.
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// A one-line bar on standard error: "[#####.....]  42%  0:07  1.6x".
class ProgressBar {
public:
    // The clock for the speed figure starts at construction, so the bar is built just before the
    // export begins.
    explicit ProgressBar(double mediaSeconds) : media_(mediaSeconds), start_(std::chrono::steady_clock::now()) {}
    // Takes the lock for the whole draw, so calls from several threads can neither mix their text
    // nor disturb the remembered percentage and time.
    void update(double fraction, int64_t reused, int64_t inPart) {
        std::lock_guard<std::mutex> g(lock_);
        int percent = int(fraction * 100);
        auto now = std::chrono::steady_clock::now();
        // A new percentage is drawn at once; an unchanged one waits until 250 ms have passed since
        // the last draw, so the elapsed time keeps moving during slow stretches. Starting from -1
        // makes the first call draw.
        if (percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(250)) return;
        lastPercent_ = percent;
        lastDraw_ = now;
        double elapsed = std::chrono::duration<double>(now - start_).count();
        // Seconds of finished video made per second of waiting: half of a 60 s video after 20 s is
        // 30 / 20, shown as 1.50x.
        double speed = elapsed > 0 ? fraction * media_ / elapsed : 0;
        constexpr int width = 30;
        // Rounds down, so a fraction of 0.42 gives 12 marks and 18 dots. The fraction has to lie
        // between 0 and 1 for both counts to fit the width.
        int filled = int(fraction * width);
        std::string bar(filled, '#');
        bar.append(width - filled, '.');
        // The carriage return puts each draw over the previous one; the newline comes only from
        // end().
        std::fprintf(stderr, "\r[%s] %3d%%  %s  %.2fx real time  %lld frames reused, %lld redrawn in part ",
                     bar.c_str(), percent, clock(elapsed).c_str(), speed, (long long)reused, (long long)inPart);
        std::fflush(stderr);
    }
    void end() { std::fprintf(stderr, "\n"); }

private:
    double media_;
    std::chrono::steady_clock::time_point start_, lastDraw_{};
    int lastPercent_ = -1;
    std::mutex lock_;
};

// "3-5.5": two plain decimals, START < END.
std::optional<std::pair<double, double>> parseRange(const std::string& text) {
    // The first dash is the right place to split because parseSeconds takes no sign: "-3-5" leaves
    // an empty start and is refused, while "3-5.5" gives 3 and 5.5.
    auto dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto start = parseSeconds(text.substr(0, dash));
    auto end = parseSeconds(text.substr(dash + 1));
    if (!start || !end || *end <= *start) return std::nullopt;
    return std::pair{*start, *end};
}

// The edits of --cut START-END and --speed START-END:FACTOR, or the usage error's text.
std::variant<std::vector<travo::TimeEdit>, std::string> parseEdits(const std::vector<std::string>& cuts,
                                                                   const std::vector<std::string>& speeds) {
    // Cuts come first and speed-ups after them, each group in the order typed. Ranges that overlap
    // are passed on as they are; nothing here compares one with another.
    std::vector<travo::TimeEdit> edits;
    for (const std::string& text : cuts) {
        auto range = parseRange(text);
        if (!range) return "--cut expects START-END in seconds with START < END, e.g. 3-5.5, not \"" + text + "\"";
        edits.push_back({range->first, range->second, travo::TimeEdit::Kind::cut, 1});
    }
    for (const std::string& text : speeds) {
        // "10-40:8" splits into the range 10-40 and the factor 8. Without a colon both parts stay
        // empty, so one message covers a missing factor and a malformed one.
        auto colon = text.rfind(':');
        auto range = colon == std::string::npos ? std::nullopt : parseRange(text.substr(0, colon));
        auto factor = colon == std::string::npos ? std::nullopt : parseSeconds(text.substr(colon + 1));
        if (!range || !factor) return "--speed expects START-END:FACTOR in seconds, e.g. 10-40:8, not \"" + text + "\"";
        // Both limits are themselves allowed. The message spells the numbers out while the test
        // uses the constants, so they have to change together.
        if (*factor < travo::TimeEdit::minimumSpeed || *factor > travo::TimeEdit::maximumSpeed)
            return "--speed takes a factor from 1.25 to 16, not " + text.substr(colon + 1);
        edits.push_back({range->first, range->second, travo::TimeEdit::Kind::speed, *factor});
    }
    return edits;
}

template <size_t N>
std::string listed(const std::array<int, N>& values, const char* separator) {
    std::string out;
    // The separator goes before each value except the first, which is recognised by the text still
    // being empty.
    for (int v : values) out += (out.empty() ? "" : separator) + std::to_string(v);
    return out;
}

// Compares in long long, so a huge number typed by the user can't wrap round to an allowed value;
// callers narrow to int only after a match.
template <size_t N>
bool isOneOf(long long value, const std::array<int, N>& values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

// The format a file name's extension names, if any ("clip.GIF" names GIF).
std::optional<travo::Exporter::Format> formatOfName(const fs::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) return std::nullopt;
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The extension still has its dot, which fromStored is not given: ".GIF" becomes "gif". The
    // empty case has to return earlier, as there would be no character to drop.
    return travo::fromStored<travo::Exporter::Format>(std::string_view(ext).substr(1));
}

// Formats, numbers, edit ranges and the trim are parsed before the bundle is opened; checks that
// depend on the look or the recording's length follow. A malformed option ends in a usage error,
// while a well-formed value that doesn't fit this recording's length ends in kExitFailure.
int runExport(const Command& self, const std::vector<std::string>& args) {
    using travo::ExportStyle;
    std::optional<std::string> bundle, output, codecText, trimText, styleFile, formatText, fpsText, widthText, tightenText;
    std::vector<std::string> cutTexts, speedTexts, blurTexts;
    bool enhanceAudio = false, duckComputer = false, computerSound = false;
    if (auto status = parseBundleArguments(self, args, bundle,
                                           {{{"--output", "-o"}, &output},
                                            {{"--format"}, &formatText},
                                            {{"--fps"}, &fpsText},
                                            {{"--width"}, &widthText},
                                            {{"--codec"}, &codecText},
                                            {{"--trim"}, &trimText},
                                            {{"--style"}, &styleFile},
                                            {.names = {"--cut"}, .values = &cutTexts},
                                            {.names = {"--speed"}, .values = &speedTexts},
                                            {.names = {"--blur"}, .values = &blurTexts},
                                            {.names = {"--tighten"}, .value = &tightenText, .optionalValues = {"speed", "cut"}},
                                            {.names = {"--computer-sound"}, .flag = &computerSound},
                                            {.names = {"--enhance-audio"}, .flag = &enhanceAudio},
                                            {.names = {"--duck-computer-sound"}, .flag = &duckComputer}}))
        return *status;
    auto given = parseEdits(cutTexts, speedTexts);
    if (auto* message = std::get_if<std::string>(&given)) return usageError(self, *message);
    // Kept as a list of its own because it is needed twice: its edits join the job, and whether it
    // is empty later decides how the library records the export.
    std::vector<travo::TimeEdit> oneOff = std::get<std::vector<travo::TimeEdit>>(given);

    // The format: --format, else the one the output's extension names, else the look's.
    std::optional<travo::Exporter::Format> format;
    if (formatText) {
        format = travo::fromStored<travo::Exporter::Format>(*formatText);
        if (!format) return usageError(self, "--format must be mp4, webm or gif, not \"" + *formatText + "\"");
    }
    if (output && output->empty()) return usageError(self, "--output takes a file name");
    if (output) {
        // With --format mp4, "clip.webm" is refused, but a bare "clip" passes and gets its
        // extension further down.
        auto named = formatOfName(*output);
        if (format && fs::path(*output).has_extension() && named != format)
            return usageError(self, "--output \"" + *output + "\" doesn't end in ." + ExportStyle::fileExtension(*format) +
                                        ", the extension of --format " + *formatText);
        // An extension that names no known format leaves this empty, so the look decides the
        // format and the file name stays as typed.
        if (!format) format = named;
    }
    std::optional<long long> fps, width;
    // The assignment inside the condition means that, past this point, an empty fps can only mean
    // the option was not given. The width below works the same way.
    if (fpsText && !(fps = parseInteger(*fpsText)))
        return usageError(self, "--fps takes a whole number of frames per second, not \"" + *fpsText + "\"");
    if (widthText && !(width = parseInteger(*widthText)))
        return usageError(self, "--width takes a whole number of pixels, not \"" + *widthText + "\"");

    travo::Exporter::Codec codec = travo::Exporter::Codec::h264;
    if (codecText) {
        auto parsed = travo::Exporter::codecFromString(*codecText);
        if (!parsed) return usageError(self, "--codec must be h264 or hevc, not \"" + *codecText + "\"");
        codec = *parsed;
    }
    std::optional<travo::TimeRange> trim;
    double trimEnd = 0;  // the given end, as typed
    if (trimText) {
        auto dash = trimText->find('-');
        std::optional<double> start, end;
        if (dash != std::string::npos) {
            start = parseSeconds(trimText->substr(0, dash));
            end = parseSeconds(trimText->substr(dash + 1));
        }
        if (!start || !end || *end <= *start)
            return usageError(self, "--trim takes START-END in seconds with START < END, e.g. 2-5.5, not \"" +
                                        *trimText + "\"");
        // The range holds a start and a length, so 2-5.5 becomes 2 and 3.5. The typed end is kept
        // beside it because adding start and length again may be off by a rounding error.
        trim = travo::TimeRange{*start, *end - *start};
        trimEnd = *end;
    }

    auto opened = openBundle(*bundle, styleFile);
    if (!opened) return kExitFailure;
    const fs::path folder(*bundle);
    const travo::Recording* recording = &opened->recording;
    // A reference into the opened bundle: the overrides below change this one look, and all of
    // them must be made before fromBundle reads it.
    travo::Style& style = opened->style;
    ExportStyle& choices = style.exportStyle;
    // The last fallback, possible only now that the look is loaded. From here on the format is
    // set.
    if (!format) format = choices.format;
    if (enhanceAudio) style.enhanceVoice = true;
    // Ducking brings the voice clean-up with it, so this option alone turns on both. Leaving an
    // option out keeps the look's setting and does not switch it off.
    if (duckComputer) style.enhanceVoice = style.duckComputerSound = true;
    if (computerSound && !tightenText) return usageError(self, "--computer-sound is for --tighten");
    if (computerSound) style.tightenComputerSound = true;
    // The look says what it wrote: the export key of the library's file follows the format.
    choices.format = *format;
    const bool gif = *format == travo::Exporter::Format::gif;
    // GIF has its own list of rates and its own field in the look, so the same number can be valid
    // for one format and refused for another.
    if (fps) {
        if (gif && !isOneOf(*fps, ExportStyle::kGifFrameRates))
            return usageError(self, "--fps for a GIF must be " + listed(ExportStyle::kGifFrameRates, ", ") + ", not " +
                                        *fpsText);
        if (!gif && !isOneOf(*fps, ExportStyle::kFrameRates))
            return usageError(self, "--fps for MP4 and WebM must be " + listed(ExportStyle::kFrameRates, " or ") +
                                        ", not " + *fpsText);
        (gif ? choices.gifFrameRate : choices.frameRate) = int(*fps);
    }
    if (width) {
        if (!gif) return usageError(self, "--width is for GIFs; MP4 and WebM take the look's resolution");
        if (!isOneOf(*width, ExportStyle::kGifWidths))
            return usageError(self, "--width must be " + listed(ExportStyle::kGifWidths, ", ") + ", not " + *widthText);
        choices.gifWidth = int(*width);
    }
    if (codecText && *format != travo::Exporter::Format::mp4)
        return usageError(self, "--codec is for MP4; WebM is always VP9 and GIF has none");
    // Only the start is held against the length. For a 10 s recording 8-15 is accepted, but 10-15
    // would hold no picture and is refused.
    if (trim && trim->start >= recording->meta.duration) {
        printError("--trim starts at " + *trimText + " but the recording is only " +
                   std::to_string(recording->meta.duration) + " s long");
        return kExitFailure;
    }
    // Cuts and speed-ups follow the trim's rule: the start must lie inside the recording, while
    // the end may run past it.
    for (const travo::TimeEdit& e : oneOff)
        if (e.start >= recording->meta.duration) {
            printError(std::string(e.kind == travo::TimeEdit::Kind::cut ? "--cut" : "--speed") + " starts at " +
                       std::to_string(e.start) + " s but the recording is only " +
                       std::to_string(recording->meta.duration) + " s long");
            return kExitFailure;
        }
    // What the bundle keeps (its zooms, trim, cuts and speed-ups), and for this export only the
    // given ones and the automatic ones (--tighten: speed up unless told to cut), which take only
    // what the others leave of an idle stretch.
    const travo::SceneRendererOptions pills = storedSceneOptions();
    travo::Exporter::Job job = travo::Exporter::Job::fromBundle(*recording, style, pills.keyNames, pills.hotkeyLabel);
    job.codec = codec;
    // Has to come before the tightening, which is handed job.edits as the stretches already taken.
    job.edits.insert(job.edits.end(), oneOff.begin(), oneOff.end());
    if (tightenText) {
        // Only the word cut selects cutting; "speed" and a bare --tighten both end up as speeding
        // up.
        auto mode = *tightenText == "cut" ? travo::Tightening::Mode::cut : travo::Tightening::Mode::speed;
        // The sound setting passed here may come from the look or from --computer-sound, and a
        // recording that stores no pauses counts as having none.
        auto suggested = travo::Tightening::suggestFor(recording->events, travo::SoundActivity::forRecording(folder),
                                                       recording->meta.duration, mode, job.edits,
                                                       {.systemSound = style.tightenComputerSound,
                                                        .pauses = recording->meta.pauses.value_or(std::vector<double>{})});
        job.edits.insert(job.edits.end(), suggested.begin(), suggested.end());
    }

    // The regions the bundle hides, and those of --blur for this export only.
    if (auto message = addBlurs(blurTexts, *recording, job.redactions)) return usageError(self, *message);

    // Without --trim, the trim the editor kept in the bundle.
    if (trim) job.trim = travo::Library::Trim{trim->start, trimEnd};
    // From here trim means the range in effect, whether typed or kept in the bundle; empty means
    // the whole recording.
    trim = job.timeRange();

    fs::path url;
    std::error_code ec;
    const std::string extension = "." + ExportStyle::fileExtension(*format);
    if (output) {
        url = *output;
        // "clip" exported as GIF becomes "clip.gif". The check that follows needs this completed
        // name, since that is the file that gets written.
        if (!url.has_extension()) url += extension;
        if (!checkOutputFile(url)) return kExitFailure;
    } else {
        url = travo::Library::exportURL(*recording, *format);
        // Tests the error code and not the returned value, which is also false when the folder
        // already exists.
        if (fs::create_directories(url.parent_path(), ec); ec) {
            printError("can't create the library folder " + url.parent_path().string() + ": " + ec.message());
            return kExitFailure;
        }
    }

    // The bar follows the video's length: the trimmed range through the cuts and speed-ups.
    const travo::TimeMap map(job.edits, recording->meta.duration);
    const double barStart = trim ? trim->start : 0;
    // A trim may end past the recording, so the end is held to its length: 8-15 of a 10 s
    // recording runs the bar from 8 to 10.
    const double barEnd = trim ? std::min(trim->end(), recording->meta.duration) : recording->meta.duration;
    // Both ends are in seconds of the recording and are converted before subtracting. For 0 to 40
    // with 10-40 at factor 8, the video lasts 10 + 30 / 8 = 13.75 s.
    double mediaSeconds = map.videoTime(barEnd) - map.videoTime(barStart);
    std::optional<ProgressBar> bar;
    // Without a terminal no bar is made and the callback stays empty, which keeps carriage returns
    // out of redirected output.
    if (isatty(STDERR_FILENO)) bar.emplace(mediaSeconds);
    travo::Exporter::Progress progress;
    // The exporter gets the address of these counters and the callback reads them while it runs,
    // so they must live until exportRecording returns.
    travo::Exporter::Counts counts;
    if (bar)
        progress = [&](double f) { bar->update(f, counts.framesReused.load(), counts.framesRedrawnInPart.load()); };

    travo::Status s = travo::Exporter::exportRecording(travo::RenderCache::shared(), job, url, progress,
                                                       travo::Exporter::defaultTuning(), &counts);
    // Ends the bar's line first, so an error message starts on a line of its own.
    if (bar) bar->end();
    if (!s) {
        printError(s.error().message);
        return kExitFailure;
    }
    // Only the library's own export file, made from what the bundle keeps, is the one the app
    // would reuse; edits for this export only make a video the app would not make.
    if (output || !oneOff.empty() || tightenText || !blurTexts.empty()) travo::Library::markExported(folder);
    else travo::Library::recordExport(folder, job.key(), url);
    std::cout << fs::absolute(url).string() << "\n";
    return kExitOk;
}

// The values follow the order of Command's members: name, usage, summary and the function to run.
const Registration registration{Command{
    "export",
    "export BUNDLE [--output FILE] [--format mp4|webm|gif] [--fps N] [--width W] [--codec h264|hevc] "
    "[--trim START-END] [--cut START-END]... [--speed START-END:FACTOR]... [--tighten [speed|cut]] "
    "[--blur X,Y,W,H[@START-END]]... [--computer-sound] [--enhance-audio] [--duck-computer-sound] "
    "[--style STYLE.json]",
    "write the finished video of a recording as MP4, WebM or GIF (into the library folder unless --output; "
    "the editor's trim unless --trim; the bundle's cuts and speed-ups, with --cut, --speed and the automatic "
    "ones of --tighten added for this export only, the computer's sound counting as activity with --computer-sound; "
    "the regions the bundle hides, with --blur's added; "
    "all times in seconds of the recording; --enhance-audio cleans up the microphone and normalises the sound, "
    "--duck-computer-sound also lowers the computer's sound while you speak)",
    runExport,
}};

}  // namespace
}  // namespace cli
