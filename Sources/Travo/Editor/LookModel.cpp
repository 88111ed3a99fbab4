// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/LookModel.h"

#include <algorithm>
#include <span>

#include "Bundle/Enums.h"
#include "Bundle/LookFile.h"
#include "Preferences.h"
#include "Render/Backgrounds.h"

namespace travo::app {

namespace {

// Text form of an enum, as the toolbar's controls exchange it with the setters below; `parse` is
// the way back.
template <typename E>
QString stored(E value) {
    return QString::fromStdString(storedString(value));
}

// Gives nothing for text that names no value of E, so the setters that use it leave the look as it
// is instead of falling back to some default.
template <typename E>
std::optional<E> parse(const QString& text) {
    return fromStored<E>(text.toStdString());
}

}  // namespace

// The look is settled before the connection is made, so a settings change finds a complete
// `style_` to work on.
LookModel::LookModel(const Recording& recording, Preferences& prefs, Host host, QObject* parent)
    : QObject(parent), recording_(recording), prefs_(prefs), host_(std::move(host)) {
    // A damaged look.json counts as none; `check` tells why.
    if (auto own = LookFile::load(recording_).look) {
        style_ = *own;
    } else {
        // The default look becomes the recording's own, so that a later change of the default
        // (in another editor) leaves this recording as it was shown. Not being able to keep it
        // is said at the first change.
        style_ = prefs_.style();
        (void)LookFile::save(recording_, style_);
    }
    connect(&prefs_, &Preferences::styleEdited, this, &LookModel::storedLookEdited);
}

// Takes the new look first and saves it second: when the write fails, the look still holds in
// memory and is shown, and the host hears why. `host_.failed` is called unchecked and must be set,
// while `host_.changed` may be empty. Both the signal and the host come last, so whoever they
// reach reads the new values.
void LookModel::apply(Style next, Effect effect) {
    style_ = std::move(next);
    if (Status s = LookFile::save(recording_, style_); !s)
        host_.failed("Look not saved: " + QString::fromStdString(s.error().message));
    emit changed();
    if (host_.changed) host_.changed(effect);
}

// Tries the change on a copy and compares. An equal result ends here: nothing is written or
// signalled, and the stored default stays as it is, even where it differs from this recording's
// value. `change` runs here and is handed on to the preferences as well, so it should do no more
// than set its field, the same way each time.
void LookModel::edit(const std::function<void(Style&)>& change, Effect effect) {
    Style next = style_;
    change(next);
    if (next == style_) return;
    apply(std::move(next), effect);
    // Only this field becomes the default: the rest of the stored look may have changed since
    // this editor opened (the settings window, another editor).
    prefs_.editStyle(change, StyleEditFrom::editor);
}

// Takes over changes from the settings window alone, so an edit made here is not applied twice and
// other editors' edits stay out. It goes to `apply` and not to `edit`, since the stored default
// already has the change and must not be edited again.
void LookModel::storedLookEdited(const std::function<void(Style&)>& change, StyleEditFrom from) {
    if (from != StyleEditFrom::settings) return;
    Style next = style_;
    change(next);
    if (next == style_) return;
    apply(std::move(next), Effect::frames);
}

// Any negative index means the wallpaper; `backgroundIndex` reports that as -1. For example, 2
// stores gradient 2 and reads back as 2.
void LookModel::setBackground(int paletteIndex) {
    const Style::Background b = paletteIndex < 0 ? Style::Background::wallpaper()
                                                 : Style::Background::gradient(paletteIndex);
    edit([b](Style& s) { s.background = b; }, Effect::frames);
}

// The pattern of the text setters: unknown text is ignored, and the lambda holds its own copy of
// the parsed value, not a reference to the local optional.
void LookModel::setAspect(const QString& text) {
    if (auto v = parse<Style::Aspect>(text)) edit([v = *v](Style& s) { s.aspect = v; }, Effect::frames);
}

void LookModel::setResolution(const QString& text) {
    if (auto v = parse<Style::Resolution>(text)) edit([v = *v](Style& s) { s.resolution = v; }, Effect::frames);
}

void LookModel::setZoom(Style::Zoom level) {
    edit([level](Style& s) { s.zoom = level; }, Effect::none);
}

// No frame changes, so the host is asked for new suggestions and not for a new renderer.
void LookModel::setTightening(const QString& text) {
    if (auto v = parse<Style::Tightening>(text)) edit([v = *v](Style& s) { s.tightening = v; }, Effect::suggestions);
}

void LookModel::setTightenComputerSound(bool on) {
    edit([on](Style& s) { s.tightenComputerSound = on; }, Effect::suggestions);
}

void LookModel::setEnhanceVoice(bool on) {
    edit([on](Style& s) { s.enhanceVoice = on; }, Effect::sound);
}

void LookModel::setDuckComputerSound(bool on) {
    edit([on](Style& s) { s.duckComputerSound = on; }, Effect::sound);
}

// Looks for the microphone's sound file in the bundle. With the error code passed in, a failed
// lookup counts as no microphone instead of throwing.
bool LookModel::hasMicrophone() const {
    std::error_code ec;
    return std::filesystem::exists(recording_.folder / "mic.caf", ec);
}

void LookModel::setCameraVisible(bool on) {
    edit([on](Style& s) { s.camera.visible = on; }, Effect::frames);
}

void LookModel::setCameraCorner(const QString& text) {
    if (auto v = parse<CameraStyle::Corner>(text)) edit([v = *v](Style& s) { s.camera.corner = v; }, Effect::frames);
}

void LookModel::setCameraSize(const QString& text) {
    if (auto v = parse<CameraStyle::Size>(text)) edit([v = *v](Style& s) { s.camera.size = v; }, Effect::frames);
}

void LookModel::setCameraShape(const QString& text) {
    if (auto v = parse<CameraStyle::Shape>(text)) edit([v = *v](Style& s) { s.camera.shape = v; }, Effect::frames);
}

void LookModel::setCameraMirror(bool on) {
    edit([on](Style& s) { s.camera.mirror = on; }, Effect::frames);
}

void LookModel::setCameraShrink(bool on) {
    edit([on](Style& s) { s.camera.shrinkWhenZoomed = on; }, Effect::frames);
}

void LookModel::setExportFormat(const QString& text) {
    if (auto v = parse<ExportStyle::Format>(text)) edit([v = *v](Style& s) { s.exportStyle.format = v; }, Effect::none);
}

// The rate is checked against the list of the format chosen now: 15 is taken for a GIF and ignored
// for MP4. A rate in both lists, such as 30, goes to the field of the current format, so the
// format has to be set before the rate.
void LookModel::setExportFrameRate(int framesPerSecond) {
    const bool gif = style_.exportStyle.format == ExportStyle::Format::gif;
    std::span<const int> allowed(ExportStyle::kFrameRates);
    if (gif) allowed = ExportStyle::kGifFrameRates;
    if (std::find(allowed.begin(), allowed.end(), framesPerSecond) == allowed.end()) return;
    // The rate of the format shown; the other format's rate is left as it is stored.
    if (gif) edit([framesPerSecond](Style& s) { s.exportStyle.gifFrameRate = framesPerSecond; }, Effect::none);
    else edit([framesPerSecond](Style& s) { s.exportStyle.frameRate = framesPerSecond; }, Effect::none);
}

void LookModel::setExportQuality(const QString& text) {
    if (auto v = parse<ExportStyle::Quality>(text))
        edit([v = *v](Style& s) { s.exportStyle.quality = v; }, Effect::none);
}

// Widths outside the offered list are ignored. The current format is not looked at, so the width
// can be set before GIF is chosen.
void LookModel::setGifWidth(int pixels) {
    const auto& allowed = ExportStyle::kGifWidths;
    if (std::find(allowed.begin(), allowed.end(), pixels) == allowed.end()) return;
    edit([pixels](Style& s) { s.exportStyle.gifWidth = pixels; }, Effect::none);
}

int LookModel::backgroundIndex() const {
    return style_.background.isWallpaper() ? -1 : style_.background.gradientIndex;
}

QStringList LookModel::paletteNames() const {
    QStringList names;
    for (const auto& p : Backgrounds::palettes()) names << QString::fromStdString(p.name);
    return names;
}

QString LookModel::aspect() const { return stored(style_.aspect); }
QString LookModel::resolution() const { return stored(style_.resolution); }
QString LookModel::zoom() const { return stored(style_.zoom); }
QString LookModel::tightening() const { return stored(style_.tightening); }
// A recording whose metadata does not say counts as having no camera.
bool LookModel::hasCamera() const { return recording_.meta.hasCamera.value_or(false); }
QString LookModel::cameraCorner() const { return stored(style_.camera.corner); }
QString LookModel::cameraSize() const { return stored(style_.camera.size); }
QString LookModel::cameraShape() const { return stored(style_.camera.shape); }
QString LookModel::exportFormat() const { return stored(style_.exportStyle.format); }

// Depends on the format as well as on the rate. A format change signals `changed`, which makes QML
// read this and `exportFrameRates` again, so the value and the choices switch together.
int LookModel::exportFrameRate() const {
    const ExportStyle& e = style_.exportStyle;
    return e.format == ExportStyle::Format::gif ? e.gifFrameRate : e.frameRate;
}

QVariantList LookModel::exportFrameRates() const {
    QVariantList list;
    if (style_.exportStyle.format == ExportStyle::Format::gif)
        for (int r : ExportStyle::kGifFrameRates) list.append(r);
    else
        for (int r : ExportStyle::kFrameRates) list.append(r);
    return list;
}

QString LookModel::exportQuality() const { return stored(style_.exportStyle.quality); }

QVariantList LookModel::gifWidths() const {
    QVariantList list;
    for (int w : ExportStyle::kGifWidths) list.append(w);
    return list;
}

}  // namespace travo::app
