// SPDX-License-Identifier: GPL-3.0-or-later
#include "Preferences.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "Base/Log.h"
#include "LaunchAtLogin.h"
#include "Library/Housekeeping.h"

namespace travo::app {

namespace {

// What an INI store hands back is text for every scalar, so a boolean or an integer is accepted
// as its own type or as the exact text QSettings writes for it.
std::optional<bool> readBool(const QVariant& v) {
    // Both forms occur: a value set in this run comes back as a bool, one reloaded from the INI
    // file as text. The match is exact, so "True", "1" or "yes" yields nothing and the caller's
    // default applies.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == "true") return true;
        if (v.toString() == "false") return false;
    }
    return std::nullopt;
}

// The keep period: an integer in 0...kMaxKeepDays. Any other integer, however large, means the
// user wants originals kept, so it reads as 0 ("never"); text that is no integer counts as missing.
std::optional<int> readKeepDays(const QVariant& v) {
    QString text;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        text = v.toString();  // the whole text, decimal
        break;
    default: return std::nullopt;
    }
    // Longer text counts as missing, so the constructor falls back to 30 rather than to 0.
    if (text.size() > 64) return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    // The pattern alone decides what is an integer, so a failed conversion below can only mean a
    // number too large for 64 bits.
    if (!integer.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    qlonglong value = text.toLongLong(&ok);
    // "-5" fails the range test and "99999999999999999999" fails the conversion; both give 0,
    // while "abc" never gets this far and gives the default. The range test also comes before the
    // narrowing to int.
    if (!ok || value < 0 || value > Housekeeping::kMaxKeepDays) return 0;
    return int(value);
}

// No conversion is tried: a list or a number yields nothing. The limit counts UTF-16 units here,
// but bytes in readBytes.
std::optional<QString> readString(const QVariant& v) {
    if (v.typeId() == QMetaType::QString && v.toString().size() <= Preferences::kMaxTextBytes) return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> readBytes(const QVariant& v, qsizetype maxBytes = Preferences::kMaxTextBytes) {
    if (v.typeId() == QMetaType::QByteArray && v.toByteArray().size() <= maxBytes) return v.toByteArray();
    return std::nullopt;
}

}  // namespace

Preferences::Preferences(QSettings& store, QObject* parent) : QObject(parent), store_(store) {
    // Both steps must succeed, otherwise hotkey_ keeps the value from its member initialiser. The
    // same holds for the pause hotkey and the style.
    if (auto bytes = readBytes(store_.value("hotkey")))
        if (auto combo = KeyCombo::fromJson(*bytes)) hotkey_ = *combo;
    if (auto bytes = readBytes(store_.value("pauseHotkey")))
        if (auto combo = KeyCombo::fromJson(*bytes)) pauseHotkey_ = *combo;
    countdown_ = readBool(store_.value("countdown")).value_or(true);
    systemAudio_ = readBool(store_.value("systemAudio")).value_or(true);
    microphone_ = readString(store_.value("microphone")).value_or(QString());
    camera_ = readString(store_.value("camera")).value_or(QString());
    if (auto bytes = readBytes(store_.value("style"), kMaxStyleBytes))
        if (auto style = Style::decode(std::string_view(bytes->constData(), size_t(bytes->size())))) style_ = *style;
    keepDays_ = readKeepDays(store_.value("keepDays")).value_or(30);
    onboarded_ = readBool(store_.value("onboarded")).value_or(false);
    if (auto mode = readString(store_.value("recordMode")))
        recordMode_ = fromStored<RecordMode>(mode->toStdString()).value_or(RecordMode::screen);
    if (auto names = readString(store_.value("keyNames")))
        keyNames_ = fromStored<KeyNames>(names->toStdString()).value_or(KeyNames::words);
    // Asked of the system rather than the store, since the autostart entry can change outside the
    // app.
    launchAtLogin_ = LaunchAtLogin::isEnabled();
    // Has to follow the reading of hotkey_, because the label is built from it.
    writeHotkeyLabel();
}

// Refreshes the cached label that hotkeyText() reads, so it must run after each change of hotkey_.
// The sync also flushes whatever was set just before, such as setHotkey's "hotkey" value.
void Preferences::writeHotkeyLabel() {
    hotkeyLabel_ = QString::fromStdString(hotkey_.label());
    store_.setValue("hotkeyLabel", hotkeyLabel_);
    store_.sync();
}

template <typename T>
void Preferences::write(T& field, const T& value, const char* key, const QVariant& stored) {
    // The field is set before the signal, so a slot that reads it back sees the new value. Equal
    // values are not filtered out: they are written and announced again.
    field = value;
    store_.setValue(key, stored);
    store_.sync();
    emit changed();
}

// Doesn't go through write(), which would emit changed() while hotkeyLabel_ still held the old
// label.
void Preferences::setHotkey(const KeyCombo& combo) {
    hotkey_ = combo;
    store_.setValue("hotkey", combo.toJson());
    writeHotkeyLabel();
    emit changed();
}

void Preferences::setPauseHotkey(const KeyCombo& combo) { write(pauseHotkey_, combo, "pauseHotkey", combo.toJson()); }

void Preferences::setCountdown(bool on) { write(countdown_, on, "countdown", on); }
void Preferences::setSystemAudio(bool on) { write(systemAudio_, on, "systemAudio", on); }
void Preferences::setMicrophone(const QString& id) { write(microphone_, id, "microphone", id); }
void Preferences::setCamera(const QString& id) { write(camera_, id, "camera", id); }
void Preferences::setKeepDays(int days) { write(keepDays_, days, "keepDays", days); }
void Preferences::setOnboarded(bool done) { write(onboarded_, done, "onboarded", done); }

void Preferences::setRecordMode(RecordMode mode) {
    write(recordMode_, mode, "recordMode", QString::fromStdString(storedString(mode)));
}

void Preferences::setStyle(const Style& style) {
    auto json = style.encode();
    // Encoding comes first, so on failure the field, the store and the signal are all left
    // untouched.
    if (!json) return;  // the stored look stays as it was
    write(style_, style, "style", QByteArray::fromStdString(*json));
}

void Preferences::editStyle(const StyleEdit& edit, StyleEditFrom from) {
    Style style = style_;
    edit(style);
    setStyle(style);
    // Listeners get the edit itself, not the resulting look, and get it after changed(). It is
    // sent even when setStyle() gave up on encoding.
    emit styleEdited(edit, from);
}

void Preferences::setLaunchAtLogin(bool on) {
    if (Status s = LaunchAtLogin::setEnabled(on, QCoreApplication::applicationFilePath()); !s)
        log::error("launch at login: " + s.error().message);
    // Read back instead of taking `on`, so after a failed attempt the signal makes a bound switch
    // show the real state.
    launchAtLogin_ = LaunchAtLogin::isEnabled();
    emit changed();
}

void Preferences::setKeyNames(KeyNames names) {
    write(keyNames_, names, "keyNames", QString::fromStdString(storedString(names)));
}

QString Preferences::hotkeyText() const {
    return QString::fromStdString(keyText(hotkeyLabel_.toStdString(), keyNames_));
}

QString Preferences::pauseHotkeyText() const {
    return QString::fromStdString(keyText(pauseHotkey_.label(), keyNames_));
}

}  // namespace travo::app
