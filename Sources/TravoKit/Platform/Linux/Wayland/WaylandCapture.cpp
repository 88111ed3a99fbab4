// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandCapture.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "Base/Log.h"
#include "Capture/InputRecorder.h"
#include "Library/SettingsFile.h"
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Wayland/EvdevInput.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"

namespace travo::platform {

// Assembles what a recording needs on this desktop: the capture path, a screen source and a
// factory for the input logger. On the portal path, PortalScreenSource opens one portal session,
// presents its streams as displays, and later opens a PipeWire stream for the chosen one, handing
// it the shared StreamCursor. The input logger reads that same cursor for moves, shapes and the
// starting position, and adds the kernel's input devices when they open. capturableContent has to
// succeed before openStream can, because it creates the session.
PortalScreenSource::PortalScreenSource(ScreenCastPortal::Sources sources, TokenStore tokens)
    : sources_(sources), tokens_(std::move(tokens)) {}

// The lock is held for as long as the portal takes, so a second caller waits and then gets the
// stored snapshot. Only a success is stored; after a failure the next call asks the portal again,
// unless cancel was called. cancel takes no lock, which is what lets it interrupt a wait in here.
Result<CapturableContent> PortalScreenSource::capturableContent() {
    std::lock_guard<std::mutex> lock(lock_);
    if (content_) return *content_;
    if (cancelled_->load()) return Error(ScreenCastPortal::cancelledMessage(), "Portal");
    ScreenCastPortal::Request request;
    request.sources = sources_;
    request.cancelled = cancelled_;
    if (tokens_.load) request.restoreToken = tokens_.load();
    auto session = ScreenCastPortal::open(request);
    if (!session) return session.error();
    // Saved before the streams are looked at, so an error further down doesn't lose the token the
    // user's answer produced.
    if ((*session)->restoreToken() && tokens_.save) tokens_.save(*(*session)->restoreToken());

    CapturableContent content;
    double nextX = 0;  // streams without a position are laid side by side
    for (size_t i = 0; i < (*session)->streams().size(); ++i) {
        const PortalStream& s = (*session)->streams()[i];
        if (!s.size) return Error("The screen-sharing portal didn't say the size of what it shares.", "Portal");
        CapturableDisplay d;
        // The id is the stream's index plus one; openStream subtracts the one again and rejects 0.
        d.id = uint32_t(i + 1);
        Point at = s.position.value_or(Point{nextX, 0});
        d.frame = Rect(at.x, at.y, s.size->width, s.size->height);
        // Two streams without positions, 1920 and 1280 points wide, land at x = 0 and x = 1920. A
        // stream with a position also pushes nextX to its right edge if that lies further out.
        nextX = std::max(nextX, d.frame.maxX());
        // The portal gives the size in points; on a scaled monitor the stream has more pixels.
        d.scale = 1;
        const auto pixels = probePipeWireVideoSize({(*session)->pipewireFd(), s.nodeID});
        // Rounding to thousandths absorbs the portal's whole-point sizes: 2560 pixels over 1707
        // points is 1.4997, which becomes 1.5.
        if (pixels && s.size->width > 0) d.scale = std::round(pixels->width / s.size->width * 1000) / 1000;
        else if (!pixels) log::warning("portal: " + pixels.error().message + " Recording at one pixel per point.");
        // A window's stream is as large as the window may grow; the window's own size comes with
        // its pictures.
        if (s.isWindow) {
            // If the first probe failed, the scale is still 1 and the size in points serves as the
            // stream's pixel size.
            const Size streamPixels = pixels ? *pixels : Size{s.size->width * d.scale, s.size->height * d.scale};
            if (auto shown = probePipeWireContentSize({(*session)->pipewireFd(), s.nodeID}, streamPixels))
                d.frame.size = Size{std::round(shown->width / d.scale), std::round(shown->height / d.scale)};
            else log::warning("portal: " + shown.error().message + " Recording the window's whole stream.");
        }
        d.isWindow = s.isWindow;
        d.name = (s.isWindow ? "window " : "monitor ") + std::to_string(i + 1);
        d.main = i == 0;
        content.displays.push_back(d);
    }
    // Stored only after each stream has passed, so a failed attempt leaves no session behind: the
    // local one is destroyed on return, which closes it.
    session_ = std::move(*session);
    content_ = content;
    return content;
}

void PortalScreenSource::cancel() { cancelled_->store(true); }

// False until the snapshot has succeeded; waits if capturableContent is still busy with the
// portal.
bool PortalScreenSource::cursorAsMetadata() const {
    std::lock_guard<std::mutex> lock(lock_);
    return session_ && session_->cursorAsMetadata();
}

Result<std::unique_ptr<ScreenStream>> PortalScreenSource::openStream(const CaptureFilter& filter,
                                                                     const StreamConfiguration& config,
                                                                     ScreenStreamCallbacks callbacks) {
    std::lock_guard<std::mutex> lock(lock_);
    // With two streams, ids 1 and 2 pass while 0 and 3 give targetGone. A picked window is a
    // display here as well, so a filter of another kind is refused.
    if (!session_ || filter.kind != CaptureFilter::Kind::display || filter.display.id == 0 ||
        filter.display.id > session_->streams().size())
        return Error(ErrorKind::targetGone);
    // The session owns the descriptor, and destroying it ends its streams, so this source has to
    // stay alive while the stream records.
    PipeWireRemote remote{session_->pipewireFd(), session_->streams()[filter.display.id - 1].nodeID};
    return openPipeWireScreenStream(remote, filter, config, std::move(callbacks), cursor_);
}

const char* restoreTokenKey(ScreenCastPortal::Sources sources) {
    // monitorOrWindow shares the key of monitor; only a pure window request has its own.
    return sources == ScreenCastPortal::Sources::window ? "screenCastWindowRestoreToken" : "screenCastRestoreToken";
}

PortalScreenSource::TokenStore settingsTokenStore(ScreenCastPortal::Sources sources) {
    PortalScreenSource::TokenStore store;
    const std::string key = restoreTokenKey(sources);
    store.load = [key]() -> std::optional<std::string> {
        auto file = SettingsFile::read(SettingsFile::defaultPath());
        // An unreadable settings file counts as having no token: the portal is then asked without
        // one.
        if (!file) return std::nullopt;
        return file->text(key);
    };
    store.save = [key](const std::string& token) {
        Status st = SettingsFile::storeText(SettingsFile::defaultPath(), key, token);
        // A token that can't be stored is only logged, since the session at hand doesn't depend on
        // it.
        if (!st) log::warning("portal: the restore token wasn't kept: " + st.error().message);
    };
    return store;
}

std::shared_ptr<PortalScreenSource> makePortalScreenSource(ScreenCastPortal::Sources sources) {
    return std::make_shared<PortalScreenSource>(sources, settingsTokenStore(sources));
}

namespace {

// The input recorder, and what it could not log: the session writes `notes` to events.log.
class WaylandInputLogger final : public InputLogger {
public:
    WaylandInputLogger(std::unique_ptr<InputRecorder> recorder, std::shared_ptr<StreamCursor> cursor, std::string inputNote)
        : recorder_(std::move(recorder)), cursor_(std::move(cursor)), inputNote_(std::move(inputNote)) {}
    void start(double hostZero, std::optional<uint32_t> windowID) override { recorder_->start(hostZero, windowID); }
    void record(const EventLog::Content& content) override { recorder_->record(content); }
    void recordScreenChange(double t) override { recorder_->recordScreenChange(t); }
    EventLog stop() override { return recorder_->stop(); }
    bool tracksKeys() const override { return recorder_->tracksKeys(); }
    void journalTo(std::shared_ptr<EventJournal> journal) override { recorder_->journalTo(std::move(journal)); }
    void followClock(std::shared_ptr<const RecordingClock> clock) override { recorder_->followClock(std::move(clock)); }
    std::vector<std::string> notes() const override {
        std::vector<std::string> lines;
        // Asked at the time of the call, so metadata that arrived late in the recording still
        // suppresses this note.
        if (!cursor_->hasMetadata()) lines.push_back(std::string(kNoCursorMetadataNote));
        if (!inputNote_.empty()) lines.push_back(inputNote_);
        return lines;
    }
    // The cursor's metadata may follow the first pictures, so only the devices are known at start.
    std::vector<std::string> notesAtStart() const override {
        if (inputNote_.empty()) return {};
        return {inputNote_};
    }

private:
    const std::unique_ptr<InputRecorder> recorder_;
    const std::shared_ptr<StreamCursor> cursor_;
    const std::string inputNote_;
};

}  // namespace

// The order of the cases decides the text. With one readable and two denied devices and nothing
// opened, the note blames the opening and not the user's rights; the advice about the group
// appears only when no device was readable.
std::string inputDevicesNote(const InputDeviceScan& scan, bool opened, bool keyboard) {
    if (opened) return keyboard ? std::string() : "No keys were recorded: no keyboard could be read.";
    if (!scan.readable.empty())
        return "No clicks, scrolls or keys were recorded: the input devices couldn't be opened.";
    if (!scan.denied.empty())
        return "No clicks, scrolls or keys were recorded: this user may not read the input devices. Add yourself to "
               "the \"input\" group (sudo usermod -aG input $USER), then log in again.";
    return "No clicks, scrolls or keys were recorded: no keyboard or mouse was found among the input devices.";
}

InputLoggerFactory waylandInputRecorderFactory(std::shared_ptr<StreamCursor> cursor) {
    return [cursor](const std::filesystem::path& cursorsFolder) -> std::unique_ptr<InputLogger> {
        InputSources s;
        // Kernel input events carry no desktop position, so the devices are given the stream
        // cursor's latest location to ask for.
        auto location = [cursor] { return cursor->location(); };
        std::vector<std::unique_ptr<InputEventSource>> events;
        events.push_back(StreamCursor::moveSource(cursor));
        // Scanned on each call of the factory, so devices are looked up afresh for each logger.
        InputDeviceScan scan = findInputDevices();
        bool opened = false, keyboard = false;
        if (auto devices = EvdevInputSource::openDevices(scan, location)) {
            opened = true;
            // Has to be read before the next line moves devices away.
            keyboard = devices->deliversKeys();
            events.push_back(std::move(devices));
        } else {
            log::warning("input: " + scan.advice);
        }
        s.events = std::make_unique<MergedInputSource>(std::move(events));
        s.currentKeyLayout = defaultKeyLayout;
        s.cursor = StreamCursor::cursorSource(cursor);
        // The stream's first cursor metadata comes with or just after its first picture, which
        // may be a moment after time 0; a stream that has none by then has no starting position
        // (not a made-up one at the corner).
        s.pointerLocation = [cursor] {
            // Waits at most 25 times 10 ms, a quarter of a second, and ends as soon as metadata
            // has come. The location can still be empty then, when the metadata held no position.
            for (int i = 0; i < 25 && !cursor->hasMetadata(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return cursor->location();
        };
        s.startsAtOriginWhenUnknown = false;
        auto recorder = std::make_unique<InputRecorder>(cursorsFolder, std::move(s));
        return std::make_unique<WaylandInputLogger>(std::move(recorder), cursor, inputDevicesNote(scan, opened, keyboard));
    };
}

Result<DesktopCapture> makeDesktopCapture(ScreenCastPortal::Sources portalSources) {
    auto path = chooseCapturePath();
    if (!path) return path.error();
    DesktopCapture capture;
    capture.path = *path;
    if (path->path == CapturePath::portal) {
        capture.portal = makePortalScreenSource(portalSources);
        capture.screen = capture.portal;
        // This must be the portal source's own cursor, the one openStream passes to the PipeWire
        // stream; a different StreamCursor would get no updates.
        capture.inputLogger = waylandInputRecorderFactory(capture.portal->cursor());
    } else {
        capture.screen = makeX11ScreenSource();
        capture.inputLogger = inputRecorderFactory();
    }
    return capture;
}

}  // namespace travo::platform
