// SPDX-License-Identifier: GPL-3.0-or-later
#include "LookFile.h"

#include <array>
#include <climits>
#include <cmath>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Recording.h"

namespace travo::LookFile {

namespace {

// A look is a few hundred bytes.
constexpr uint64_t kMaxBytes = 64 * 1024;

// Turns the stored string under `key` into an enum value through fromStored. A string that matches
// no case ends in v.fail, which throws json::DecodeFailure for decode to catch, so `*e` is reached
// only when there is a value.
template <typename E>
E readEnum(const json::Reader& r, const char* key) {
    json::Reader v = r.at(key);
    auto e = fromStored<E>(v.asString());
    if (!e) v.fail("unknown value");
    return *e;
}

// The bounds of Style's tolerant reading: values outside them are hand-edited nonsense.
double readDouble(const json::Reader& r, const char* key, double lo, double hi) {
    json::Reader v = r.at(key);
    double d = v.asDouble();
    // Both ends are allowed: with the padding bounds 0 and 0.45, 0.45 passes and 0.46 fails.
    if (d < lo || d > hi) v.fail("out of range");
    return d;
}

template <size_t N>
int readChoice(const json::Reader& r, const char* key, const std::array<int, N>& allowed) {
    json::Reader v = r.at(key);
    // Kept in 64 bits for the comparison. Narrowed to int first, 4294967326 would wrap to 30 and
    // could match an offered value.
    const int64_t n = v.asInt();
    for (int value : allowed)
        if (n == value) return value;
    // No return follows, so this relies on fail throwing.
    v.fail("not one of the offered values");
}

Style::Background readBackground(const json::Reader& r) {
    r.requireObject();
    // Unlike in the rest of the look, an extra key is refused here, since two keys would leave the
    // case open. A single key with neither name passes this line and fails at the lookup of
    // "gradient" below.
    if (r.raw().size() != 1) r.fail("expected exactly one of \"gradient\" and \"wallpaper\"");
    if (r.has("wallpaper")) {
        r.at("wallpaper").requireObject();
        return Style::Background::wallpaper();
    }
    json::Reader index = r.at("gradient").at("_0");
    const int64_t i = index.asInt();
    // The upper bound keeps the cast to int exact; how many gradients the palette has is not
    // checked here.
    if (i < 0 || i > INT32_MAX) index.fail("expected a palette index");
    return Style::Background::gradient(int(i));
}

}  // namespace

// Style's own encoder supplies the keys, so a field added to its JSON reaches look.json without a
// change here; decode needs its own line for it.
Result<std::string> encode(const Style& look) {
    auto ordered = look.encode();
    if (!ordered) return ordered.error().prefixed(kFileName);
    // Style writes its keys in declaration order (the settings' form); bundle files sort them.
    auto parsed = json::parse(*ordered);
    if (!parsed) return parsed.error().prefixed(kFileName);
    return json::write(*parsed);
}

// The helpers above report a bad value by throwing, and the catch at the end turns that into an
// Error with the file name. The Style is filled locally and returned after the last key is read,
// so a half-read look never gets out.
Result<Style> decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error().prefixed(kFileName);
    try {
        json::Reader r(*parsed);
        r.requireObject();
        Style s;
        s.background = readBackground(r.at("background"));
        s.aspect = readEnum<Style::Aspect>(r, "aspect");
        s.zoom = readEnum<Style::Zoom>(r, "zoom");
        s.tightening = readEnum<Style::Tightening>(r, "tightening");
        s.resolution = readEnum<Style::Resolution>(r, "resolution");
        s.padding = readDouble(r, "padding", 0, 0.45);
        s.cursorScale = readDouble(r, "cursorScale", 0, 100);
        s.cursorSmoothing = readDouble(r, "cursorSmoothing", 0, 100);
        s.showShortcuts = r.at("showShortcuts").asBool();
        s.clickEffect = r.at("clickEffect").asBool();
        s.motionBlur = r.at("motionBlur").asBool();
        // Written only when on, and newer than the file: optional.
        if (r.has("enhanceVoice")) s.enhanceVoice = r.at("enhanceVoice").asBool();
        if (r.has("duckComputerSound")) s.duckComputerSound = r.at("duckComputerSound").asBool();
        if (r.has("tightenComputerSound")) s.tightenComputerSound = r.at("tightenComputerSound").asBool();
        json::Reader c = r.at("camera");
        s.camera.visible = c.at("visible").asBool();
        s.camera.corner = readEnum<CameraStyle::Corner>(c, "corner");
        s.camera.size = readEnum<CameraStyle::Size>(c, "size");
        s.camera.shape = readEnum<CameraStyle::Shape>(c, "shape");
        s.camera.mirror = c.at("mirror").asBool();
        s.camera.shrinkWhenZoomed = c.at("shrinkWhenZoomed").asBool();
        json::Reader e = r.at("export");
        s.exportStyle.format = readEnum<ExportStyle::Format>(e, "format");
        s.exportStyle.frameRate = readChoice(e, "frameRate", ExportStyle::kFrameRates);
        s.exportStyle.quality = readEnum<ExportStyle::Quality>(e, "quality");
        s.exportStyle.gifFrameRate = readChoice(e, "gifFrameRate", ExportStyle::kGifFrameRates);
        s.exportStyle.gifWidth = readChoice(e, "gifWidth", ExportStyle::kGifWidths);
        return s;
    } catch (const json::DecodeFailure& f) {
        return Error(std::string(kFileName) + ": " + f.message);
    }
}

Loaded load(const Recording& recording) {
    auto bytes = readOptionalFile(recording, kFileName, kMaxBytes);
    if (!bytes) return {std::nullopt, bytes.error()};
    // No file: both members stay empty, which is how a caller tells a missing look from a damaged
    // one.
    if (!*bytes) return {};
    auto look = decode(**bytes);
    if (!look) return {std::nullopt, look.error()};
    return {*look, std::nullopt};
}

Status save(const Recording& recording, const Style& look) {
    const auto path = recording.folder / kFileName;
    // Encoded before the file is touched, so a look that can't be encoded leaves the existing
    // look.json as it was.
    auto text = encode(look);
    if (!text) return text.error().prefixed(path.string());
    return writeFileAtomically(path, *text);
}

// Drops the reason for damage: a missing and a damaged file both give `fallback`. The file is read
// again on each call.
Style lookOf(const Recording& recording, const Style& fallback) { return load(recording).look.value_or(fallback); }

}  // namespace travo::LookFile
