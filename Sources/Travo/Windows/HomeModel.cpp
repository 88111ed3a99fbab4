// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/HomeModel.h"

#include "Preferences.h"
#include "AppActions.h"
#include "Windows/DesktopServices.h"
#include "Windows/DeviceList.h"
#include "Windows/LibraryCards.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"

namespace travo::app {

HomeModel::HomeModel(Preferences& prefs, PermissionState& permissions, DeviceList& devices, LibraryCards& library,
                     OnboardingModel& onboarding, AppActions* actions, bool wayland, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      permissions_(permissions),
      devices_(devices),
      library_(library),
      onboarding_(onboarding),
      actions_(actions),
      wayland_(wayland) {
    // One signal stands for all the preference-backed properties, so any preference change makes
    // QML read each of them again.
    connect(&prefs_, &Preferences::changed, this, &HomeModel::prefsChanged);
}

// These four are defined here because the header only forward-declares the classes, and the
// conversion to QObject* needs their full definitions.
QObject* HomeModel::permissionsObject() const { return &permissions_; }
QObject* HomeModel::devicesObject() const { return &devices_; }
QObject* HomeModel::libraryObject() const { return &library_; }
QObject* HomeModel::onboardingObject() const { return &onboarding_; }

QString HomeModel::recordMode() const { return QString::fromStdString(storedString(prefs_.recordMode())); }
void HomeModel::setRecordMode(const QString& mode) {
    // A string that names no mode is ignored and the stored mode stays.
    if (auto m = fromStored<RecordMode>(mode.toStdString())) prefs_.setRecordMode(*m);
}
QString HomeModel::camera() const { return prefs_.camera(); }
// Stored as given, without checking that the device exists; deviceLabel() copes with an id that is
// gone.
void HomeModel::setCamera(const QString& id) { prefs_.setCamera(id); }
QString HomeModel::microphone() const { return prefs_.microphone(); }
void HomeModel::setMicrophone(const QString& id) { prefs_.setMicrophone(id); }
bool HomeModel::systemAudio() const { return prefs_.systemAudio(); }
void HomeModel::setSystemAudio(bool on) { prefs_.setSystemAudio(on); }
void HomeModel::setHotkeyTaken(bool taken) {
    if (taken == hotkeyTaken_) return;
    hotkeyTaken_ = taken;
    emit hotkeyTakenChanged();
}

QStringList HomeModel::hotkeyCaps() const { return keyCaps(prefs_.hotkeyLabel(), prefs_.keyNames()); }

// Only asks the app controller. recording_ changes when setRecording() is called, not here.
void HomeModel::record() {
    if (!actions_) return;
    if (recording_) actions_->stopFromHome();
    else actions_->recordFromHome();
}

void HomeModel::togglePause() {
    if (actions_ && recording_) actions_->togglePauseFromHome();
}

void HomeModel::setRecording(bool recording, const QString& elapsed, bool paused) {
    if (recording == recording_ && elapsed == elapsed_ && paused == paused_) return;
    recording_ = recording;
    elapsed_ = elapsed;
    // Paused has no meaning without a recording, so it is forced to false when none runs.
    paused_ = recording && paused;
    emit recordingChanged();
}

QString HomeModel::elapsedText(double seconds) {
    // Negative values and NaN both fail the comparison and count as 0. Minutes aren't split into
    // hours: 3725.9 seconds gives "62:05".
    const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

void HomeModel::open(int row) {
    // A row without an item opens nothing.
    auto item = library_.item(row);
    if (item && actions_) actions_->open(item->folder);
}

void HomeModel::openSettings() {
    if (actions_) actions_->openSettings();
}

void HomeModel::relaunch() {
    if (actions_) actions_->relaunch();
}

void HomeModel::openPrivacyPane(const QString& pane) { DesktopServices::openPrivacyPane(pane); }

void HomeModel::askForAccessibility() {
    // The settings page is only the fallback for when the switch didn't take effect. The refresh
    // afterwards runs either way, so the permission state picks up a successful switch.
    if (!DesktopServices::enableAccessibility()) DesktopServices::openPrivacyPane("Privacy_Accessibility");
    permissions_.refresh();
}

QStringList HomeModel::keyCaps(const QString& label, KeyNames names) {
    QStringList caps;
    // The qualification is needed: inside this class plain keyCaps means this member, which hides
    // the free function.
    for (const std::string& cap : travo::keyCaps(label.toStdString(), names)) caps << QString::fromStdString(cap);
    return caps;
}

HomeModel::Bar HomeModel::bar(int i, int count, double level, bool active) {
    // Written as a negated "greater than" so that a NaN level also leaves the bar off. With 20
    // bars and level 0.5 the product is 10, which lights bars 0 to 9.
    if (!active || count <= 0 || !(level * count > i)) return Bar::off;
    // The colour follows the bar's place, not the level, so a bar keeps its colour whenever it is
    // lit. Of 20 bars, 14 (0.70) is green, 15 (0.75) yellow, 17 (0.85) still yellow and 18 (0.90)
    // red.
    const double at = double(i) / count;
    if (at > 0.88) return Bar::red;
    if (at > 0.72) return Bar::yellow;
    return Bar::green;
}

QString HomeModel::barState(int i, int count, double level, bool active) const {
    switch (bar(i, count, level, active)) {
    case Bar::green: return "green";
    case Bar::yellow: return "yellow";
    case Bar::red: return "red";
    case Bar::off: break;
    }
    return {};
}

QVariantList HomeModel::deviceChoices(const QString& offLabel, const QVariantList& devices, const QString& defaultName) {
    QVariantList out;
    out << QVariantMap{{"label", offLabel}, {"value", QString()}, {"divider", false}};
    // The divider carries the same empty value as the off choice, so only its "divider" flag tells
    // the two apart.
    out << QVariantMap{{"label", QString()}, {"value", QString()}, {"divider", true}};
    if (!defaultName.isEmpty())
        out << QVariantMap{{"label", QString("Default (%1)").arg(defaultName)}, {"value", "default"}, {"divider", false}};
    for (const auto& d : devices) {
        const auto m = d.toMap();
        // The keys read here are the ones DeviceList puts in its lists.
        out << QVariantMap{{"label", m["name"]}, {"value", m["id"]}, {"divider", false}};
    }
    return out;
}

QString HomeModel::deviceLabel(const QString& selection, const QString& offLabel, const QVariantList& devices,
                               const QString& defaultName) {
    // The two reserved values are settled before the search, so a device can't take them over with
    // an id of its own.
    if (selection.isEmpty()) return offLabel;
    // Gives the bare device name, where the menu entry reads "Default (name)"; without a known
    // default it falls back to the plain word.
    if (selection == "default") return defaultName.isEmpty() ? QString("Default") : defaultName;
    for (const auto& d : devices)
        if (d.toMap()["id"].toString() == selection) return d.toMap()["name"].toString();
    // Reached when the stored id matches no listed device, for example after it was unplugged. The
    // selection itself is left as it is.
    return "Default";
}

}  // namespace travo::app
