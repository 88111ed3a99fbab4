// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/DeviceList.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>

#include "Capture/TestPatternCamera.h"
#include "Preferences.h"
#include "Worker.h"

namespace travo::app {

namespace {

// The engine's view of the two settings.
class PreferenceSettings final : public DeviceSettings {
public:
    explicit PreferenceSettings(Preferences& prefs) : prefs_(prefs) {}
    // Reads and writes go straight to the preferences with nothing cached here, so the engine sees
    // a new choice on its next read.
    std::string camera() const override { return prefs_.camera().toStdString(); }
    std::string microphone() const override { return prefs_.microphone().toStdString(); }
    void setCamera(const std::string& v) override { prefs_.setCamera(QString::fromStdString(v)); }
    void setMicrophone(const std::string& v) override { prefs_.setMicrophone(QString::fromStdString(v)); }

private:
    // The engine shares ownership of this adapter and may outlive the DeviceList, so the
    // preferences must outlive the engine too.
    Preferences& prefs_;
};

// HomeModel::deviceChoices and deviceLabel look entries up by these "id" and "name" keys, so
// renaming one here breaks the menus there.
QVariantList toList(const std::vector<Devices::Device>& devices) {
    QVariantList list;
    for (const auto& d : devices)
        list.push_back(QVariantMap{{"id", QString::fromStdString(d.id)}, {"name", QString::fromStdString(d.name)}});
    return list;
}

// Colour conversion overshoots the byte range: video-range luma 255 gives (255 - 16) * 1.164384,
// about 278, which would wrap to 22 without the clamp.
uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

DeviceList::DeviceList(Preferences& prefs, Devices::Services services, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      audio_(services.audio),
      cameraSetting_(prefs.camera()),
      microphoneSetting_(prefs.microphone()) {
    // Replaces any executor the caller set, because engineChanged() touches GUI-thread state
    // without a lock. It has to happen before `services` is moved into the engine.
    services.mainExecutor = guiExecutor();
    devices_ = Devices::make(std::make_shared<PreferenceSettings>(prefs_), true, std::move(services));
    follow();
}

DeviceList::DeviceList(Preferences& prefs, std::shared_ptr<Devices> engine, std::shared_ptr<AudioSource> audio,
                       QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      audio_(std::move(audio)),
      cameraSetting_(prefs.camera()),
      microphoneSetting_(prefs.microphone()),
      devices_(std::move(engine)) {
    follow();
}

// Needs devices_ to be set, so both constructors call it last.
void DeviceList::follow() {
    // The engine calls back on this thread; the model outlives neither.
    QPointer<DeviceList> self(this);
    // onChange holds a single handler, so this displaces whatever the engine's maker had
    // installed.
    devices_->onChange = [self] {
        if (self) self->engineChanged();
    };
    // Takes in what the engine already knows; a shared engine may have found its devices before
    // this list existed.
    engineChanged();
    // A new choice in either menu opens (or closes) the device at once.
    connect(&prefs_, &Preferences::changed, this, [this] {
        // The signal doesn't say which preference changed, so the last seen values tell a device
        // choice from an unrelated setting that needs no refresh.
        if (prefs_.camera() == cameraSetting_ && prefs_.microphone() == microphoneSetting_) return;
        cameraSetting_ = prefs_.camera();
        microphoneSetting_ = prefs_.microphone();
        refresh();
    });
}

DeviceList::~DeviceList() {
    // The engine is shared and can live on, so both the handler and the frame viewer are detached
    // here rather than left to its destructor.
    devices_->onChange = nullptr;
    if (viewed_) viewed_->removeViewer(viewer_);
}

QVariantList DeviceList::cameras() const { return toList(cameras_); }
QVariantList DeviceList::microphones() const { return toList(microphones_); }

void DeviceList::setShowing(bool on) {
    if (devices_->showing == on) return;
    devices_->showing = on;
    devices_->refresh();
}

void DeviceList::refresh() { devices_->refresh(); }
void DeviceList::requestCamera() { devices_->requestCamera(); }
void DeviceList::requestMicrophone() { devices_->requestMicrophone(); }

bool DeviceList::cameraFound() const {
    // The test pattern is listed like a camera, so a non-empty list alone doesn't prove that a
    // real one is there.
    return std::any_of(cameras_.begin(), cameras_.end(),
                       [](const Devices::Device& d) { return d.id != kTestPatternCameraID; });
}

QString DeviceList::cameraMissing() const { return cameraFound() ? QString() : QStringLiteral("No camera found"); }
QString DeviceList::microphoneMissing() const {
    return microphones_.empty() ? QStringLiteral("No microphone found") : QString();
}

void DeviceList::useTestPattern() {
    prefs_.setCamera(QString::fromLatin1(kTestPatternCameraID));
    // Refreshes even when the test pattern was already chosen, a case in which the handler in
    // follow() sees no difference and returns early.
    devices_->refresh();
}

// The engine has one callback for everything, so each group is compared with the copy kept from
// last time and only the signals whose values moved are emitted. A level change thus doesn't
// rebuild the menus.
void DeviceList::engineChanged() {
    if (devices_->cameras() != cameras_ || devices_->microphones() != microphones_) {
        cameras_ = devices_->cameras();
        microphones_ = devices_->microphones();
        // The camera source lists the system's default first; the sound server names its own.
        // The test pattern comes last and is never the default.
        defaultCamera_.clear();
        if (!cameras_.empty() && cameras_.front().id != kTestPatternCameraID)
            defaultCamera_ = QString::fromStdString(cameras_.front().name);
        // Cleared first, so with no sound source, no list or no default the name stays empty and
        // HomeModel::deviceChoices leaves out its "Default" entry.
        defaultMicrophone_.clear();
        if (audio_)
            if (auto list = audio_->microphones())
                for (const auto& m : *list)
                    if (m.isDefault) defaultMicrophone_ = QString::fromStdString(m.name);
        emit listsChanged();
    }
    if (devices_->cameraAllowed() != cameraAllowed_ || devices_->microphoneAllowed() != microphoneAllowed_) {
        cameraAllowed_ = devices_->cameraAllowed();
        microphoneAllowed_ = devices_->microphoneAllowed();
        emit accessChanged();
    }
    if (devices_->level() != level_) {
        level_ = devices_->level();
        emit levelChanged();
    }
    followCamera();
    if (devices_->meterRunning() != meterRunning_) {
        meterRunning_ = devices_->meterRunning();
        emit runningChanged();
    }
}

void DeviceList::followCamera() {
    const auto& camera = devices_->camera();
    if (camera == viewed_) return;
    // The viewer number belongs to the old camera, so it is handed back before viewed_ and viewer_
    // are overwritten.
    if (viewed_) viewed_->removeViewer(viewer_);
    viewed_ = camera;
    viewer_ = 0;
    // Drops the last picture, so a stopped camera leaves no frozen image and a new one doesn't
    // start with the old one's.
    if (!preview_.isNull()) {
        preview_ = QImage();
        emit previewChanged();
    }
    if (viewed_) {
        QPointer<DeviceList> self(this);
        // The camera holds this callback, so a strong pointer in it would be a cycle that keeps
        // the camera alive.
        std::weak_ptr<CameraRecorder> source = viewed_;
        auto inFlight = inFlight_;
        viewer_ = viewed_->addViewer([self, source, inFlight](const SourceFrame& frame) {
            // exchange() returns the earlier value: true means a picture is still on its way, so
            // this frame is dropped before any conversion work is spent on it.
            if (inFlight->exchange(true)) return;
            QImage picture = previewImage(frame, kPreviewSide);
            postToGui([self, source, inFlight, picture = std::move(picture)] {
                // Reopened before the check below, since the flag is shared by successive cameras:
                // a discarded picture that left it set would block every later frame.
                inFlight->store(false);
                // A frame of a camera that was replaced meanwhile is not shown.
                if (!self || self->viewed_ != source.lock()) return;
                self->preview_ = picture;
                emit self->previewChanged();
            });
        });
    }
    emit runningChanged();
}

QImage DeviceList::previewImage(const SourceFrame& frame, int side) {
    if (!frame.isValid()) return {};
    // Capped at 1, so small frames are never enlarged. A 1920x1080 frame with side 480 gives 0.25
    // and a 480x270 picture.
    const double scale = std::min(1.0, double(side) / std::max(frame.width, frame.height));
    // A very thin frame would otherwise round down to nothing: 4000x3 at 0.12 gives a height of
    // 0.36, kept as 1.
    const int w = std::max(1, int(frame.width * scale));
    const int h = std::max(1, int(frame.height * scale));
    QImage out(w, h, QImage::Format_RGB32);
    const bool video = frame.format == PixelFormat::yuv420VideoRange;
    for (int y = 0; y < h; ++y) {
        // Takes the one source row under the output row's centre, without averaging: at scale
        // 0.25, row 0 reads source row 2. The limit matters for thin frames, where 0.5 / 0.12
        // gives row 4 of a 3-row frame.
        const int sy = std::min(frame.height - 1, int((y + 0.5) / scale));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(frame.width - 1, int((x + 0.5) / scale));
            if (frame.format == PixelFormat::bgra) {
                // Rows are found by stride, which may exceed width * 4. The bytes lie blue, green,
                // red, hence the reversed order in qRgb.
                const uint8_t* p = frame.planes[0] + sy * frame.strides[0] + sx * 4;
                line[x] = qRgb(p[2], p[1], p[0]);
                continue;
            }
            int Y = frame.planes[0][sy * frame.strides[0] + sx];
            int cb, cr;
            if (frame.nv12) {
                // Chroma has half the resolution both ways, with Cb and Cr side by side. The
                // halving comes before the doubling so that an odd column still starts on Cb:
                // column 7 reads bytes 6 and 7.
                const uint8_t* c = frame.planes[1] + (sy / 2) * frame.strides[1] + (sx / 2) * 2;
                cb = c[0];
                cr = c[1];
            } else {
                cb = frame.planes[1][(sy / 2) * frame.strides[1] + sx / 2];
                cr = frame.planes[2][(sy / 2) * frame.strides[2] + sx / 2];
            }
            // BT.709.
            double yy = video ? (Y - 16) * 1.164384 : Y;
            double u = (cb - 128) * (video ? 1.138393 : 1.0);
            double v = (cr - 128) * (video ? 1.138393 : 1.0);
            line[x] = qRgb(clamp8(int(yy + 1.5748 * v + 0.5)), clamp8(int(yy - 0.1873 * u - 0.4681 * v + 0.5)),
                           clamp8(int(yy + 1.8556 * u + 0.5)));
        }
    }
    return out;
}

}  // namespace travo::app
