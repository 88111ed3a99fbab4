// SPDX-License-Identifier: GPL-3.0-or-later
#include "Style.h"

#include <algorithm>
#include <cmath>

#include "Base/Json.h"

namespace travo {

// Works out canvas, GIF and camera proportions from a look, and turns the look into JSON and back.
// The size functions are plain calculations without shared state. encode writes the keys in a
// fixed order; decode starts from a default Style and lets small read helpers overwrite a field
// only when the stored value is acceptable. The two must agree on key names and nesting: a setting
// added to one but not the other is silently lost on a round trip, because decode ignores what it
// does not know.
double CameraStyle::fraction(Size s) {
    switch (s) {
    case Size::small: return 0.19;
    case Size::medium: return 0.25;
    case Size::large: return 0.32;
    }
    // Reached only by a value outside the enum, which gets the medium fraction.
    return 0.25;
}

std::string ExportStyle::fileExtension(Format format) { return storedString(format); }

double ExportStyle::bitRateScale(Quality quality) { return quality == Quality::high ? 1.5 : 1.0; }

Size ExportStyle::gifSize(Size canvas) const {
    // An 800 wide GIF of a 1920 by 1080 canvas becomes 450 high. A canvas without width gives a
    // square instead of a division by zero, and a very flat one still gets a height of 1.
    double height = canvas.width > 0 ? std::round(gifWidth * canvas.height / canvas.width) : gifWidth;
    return {double(gifWidth), std::max(1.0, height)};
}

// For example 1213 is halved to 606.5, rounded to 607 and doubled to 1214. Values below 1 become
// 0, which canvasSize has to guard against when it scales down.
double roundToEven(double value) { return std::round(value / 2) * 2; }

Size Style::canvasSize(Size source, std::optional<double> previewShortSide) const {
    // The short side is used as given and only the computed side is rounded to even, so an odd
    // preview size stays odd.
    double s = previewShortSide ? *previewShortSide : double(shortSide(resolution));
    switch (aspect) {
    case Aspect::wide: return {roundToEven(s * 16 / 9), s};
    case Aspect::square: return {s, s};
    case Aspect::tall: return {s, roundToEven(s * 16 / 9)};
    case Aspect::source: {
        // A height of 1 or less counts as 1, which avoids dividing by zero. A 1600 by 1000 source
        // gives 1.6, hence a canvas of 1728 by 1080 at the hd resolution.
        double r = source.height <= 1 ? source.width : source.width / source.height;
        // Written as a negation so that NaN is caught along with zero and negative ratios; all of
        // them fall back to a square.
        if (!(r > 0) || !std::isfinite(r)) r = 1;
        Size canvas = r >= 1 ? Size{roundToEven(s * r), s} : Size{s, roundToEven(s / r)};
        double longSide = std::max(canvas.width, canvas.height);
        if (longSide > limits::kMaxVideoSide) {
            // One factor scales both sides to keep the proportion. The short side of a very thin
            // canvas could then round to 0, hence the floor of 2, and the last step keeps a side
            // that was rounded up from passing the limit.
            double f = limits::kMaxVideoSide / longSide;
            canvas = {std::max(2.0, roundToEven(canvas.width * f)), std::max(2.0, roundToEven(canvas.height * f))};
            canvas = {std::min(canvas.width, limits::kMaxVideoSide), std::min(canvas.height, limits::kMaxVideoSide)};
        }
        return canvas;
    }
    }
    return {s, s};
}

Result<std::string> Style::encode() const {
    using json::OrderedValue;
    // The background is an object with exactly one key, as readBackground demands:
    // {"wallpaper":{}} or, for index 3, {"gradient":{"_0":3}}.
    OrderedValue bg = OrderedValue::object();
    if (background.isWallpaper()) {
        bg["wallpaper"] = OrderedValue::object();
    } else {
        OrderedValue payload = OrderedValue::object();
        payload["_0"] = background.gradientIndex;
        bg["gradient"] = payload;
    }
    OrderedValue cam = OrderedValue::object();
    cam["visible"] = camera.visible;
    cam["corner"] = storedString(camera.corner);
    cam["size"] = storedString(camera.size);
    cam["shape"] = storedString(camera.shape);
    cam["mirror"] = camera.mirror;
    cam["shrinkWhenZoomed"] = camera.shrinkWhenZoomed;

    // The order of these assignments is the order of the keys in the stored text, so moving a line
    // changes the output for an unchanged look.
    OrderedValue v = OrderedValue::object();
    v["background"] = bg;
    v["aspect"] = storedString(aspect);
    v["zoom"] = storedString(zoom);
    v["tightening"] = storedString(tightening);
    v["resolution"] = storedString(resolution);
    v["padding"] = padding;
    v["cursorScale"] = cursorScale;
    v["cursorSmoothing"] = cursorSmoothing;
    v["showShortcuts"] = showShortcuts;
    v["clickEffect"] = clickEffect;
    v["motionBlur"] = motionBlur;
    // Left out when off, so a look stored before these existed encodes as it did.
    if (enhanceVoice) v["enhanceVoice"] = true;
    if (duckComputerSound) v["duckComputerSound"] = true;
    if (tightenComputerSound) v["tightenComputerSound"] = true;
    v["camera"] = cam;
    OrderedValue out = OrderedValue::object();
    out["format"] = storedString(exportStyle.format);
    out["frameRate"] = exportStyle.frameRate;
    out["quality"] = storedString(exportStyle.quality);
    out["gifFrameRate"] = exportStyle.gifFrameRate;
    out["gifWidth"] = exportStyle.gifWidth;
    v["export"] = out;
    return json::write(v);
}

namespace {

// Each helper leaves `out` untouched when the key is missing, mistyped or unknown.
void readBool(const json::Value& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    // The numbers 0 and 1 and the string "true" are not booleans here and leave the default in
    // place.
    if (it != obj.end() && it->is_boolean()) out = it->get<bool>();
}

// A number outside [lo, hi] counts as mistyped: the look keeps its default for that key.
void readDouble(const json::Value& obj, const char* key, double& out, double lo, double hi) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_number()) {
        double d = it->get<double>();
        // Both bounds are allowed. A value outside is not clamped: a padding of 0.5 leaves 0.075,
        // not 0.45.
        if (std::isfinite(d) && d >= lo && d <= hi) out = d;
    }
}

template <typename E>
void readEnum(const json::Value& obj, const char* key, E& out) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string())
        if (auto e = fromStored<E>(it->get_ref<const std::string&>())) out = *e;
}

// Only the listed values count; anything else keeps the default.
template <size_t N>
void readChoice(const json::Value& obj, const char* key, int& out, const std::array<int, N>& allowed) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return;
    // Compared as a double, so 30.0 matches 30, while 29.5 matches nothing instead of being cut to
    // 29.
    double d = it->get<double>();
    for (int value : allowed)
        if (d == value) out = value;
}

// An empty result makes decode keep the default background. The gradient index is only checked to
// fit an int; the palette's size plays no part and negative values pass.
std::optional<Style::Background> readBackground(const json::Value& v) {
    if (!v.is_object() || v.size() != 1) return std::nullopt;  // "Invalid number of keys found, expected one."
    if (auto it = v.find("wallpaper"); it != v.end()) {
        if (!it->is_object()) return std::nullopt;
        return Style::Background::wallpaper();
    }
    if (auto it = v.find("gradient"); it != v.end()) {
        if (!it->is_object()) return std::nullopt;
        auto idx = it->find("_0");
        if (idx == it->end()) return std::nullopt;
        if (idx->is_number_integer() || idx->is_number_unsigned()) {
            // Large unsigned values are capped before the cast, so 5000000000 becomes 2147483647
            // and cannot wrap to a negative number. The range test below therefore only ever
            // refuses signed values.
            int64_t i = idx->is_number_unsigned() ? int64_t(std::min<uint64_t>(idx->get<uint64_t>(), INT32_MAX))
                                                  : idx->get<int64_t>();
            if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
            return Style::Background::gradient(int(i));
        }
        if (idx->is_number_float()) {
            // A whole number written as a float is accepted, 3.0 as 3, but 3.5 is refused. The
            // size test must come before the cast, because converting a double that does not fit
            // an int is undefined.
            double d = idx->get<double>();
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= INT32_MAX)
                return Style::Background::gradient(int(d));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<Style> Style::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error().prefixed("style");
    const json::Value& v = *parsed;
    if (!v.is_object()) return Error("style: expected a JSON object");

    // Every field holds its default from here on, so a key that is missing or refused needs no
    // handling of its own.
    Style s;
    if (auto it = v.find("background"); it != v.end())
        if (auto bg = readBackground(*it)) s.background = *bg;
    readEnum(v, "aspect", s.aspect);
    readEnum(v, "zoom", s.zoom);
    readEnum(v, "tightening", s.tightening);
    readEnum(v, "resolution", s.resolution);
    // Padding of half the short side or more leaves no room for the picture; the cursor and its
    // smoothing have sliders up to 2.5 and 1, so a hundred times that is hand-edited nonsense.
    readDouble(v, "padding", s.padding, 0, 0.45);
    readDouble(v, "cursorScale", s.cursorScale, 0, 100);
    readDouble(v, "cursorSmoothing", s.cursorSmoothing, 0, 100);
    readBool(v, "showShortcuts", s.showShortcuts);
    readBool(v, "clickEffect", s.clickEffect);
    readBool(v, "motionBlur", s.motionBlur);
    readBool(v, "enhanceVoice", s.enhanceVoice);
    readBool(v, "duckComputerSound", s.duckComputerSound);
    readBool(v, "tightenComputerSound", s.tightenComputerSound);
    // A camera entry that is not an object is skipped whole; inside an object each key is still
    // judged alone, so one bad value costs only itself.
    if (auto it = v.find("camera"); it != v.end() && it->is_object()) {
        readBool(*it, "visible", s.camera.visible);
        readEnum(*it, "corner", s.camera.corner);
        readEnum(*it, "size", s.camera.size);
        readEnum(*it, "shape", s.camera.shape);
        readBool(*it, "mirror", s.camera.mirror);
        readBool(*it, "shrinkWhenZoomed", s.camera.shrinkWhenZoomed);
    }
    if (auto it = v.find("export"); it != v.end() && it->is_object()) {
        ExportStyle& e = s.exportStyle;
        readEnum(*it, "format", e.format);
        // A stored rate of 50 is not in the list and leaves 60.
        readChoice(*it, "frameRate", e.frameRate, ExportStyle::kFrameRates);
        readEnum(*it, "quality", e.quality);
        readChoice(*it, "gifFrameRate", e.gifFrameRate, ExportStyle::kGifFrameRates);
        readChoice(*it, "gifWidth", e.gifWidth, ExportStyle::kGifWidths);
    }
    return s;
}

}  // namespace travo
