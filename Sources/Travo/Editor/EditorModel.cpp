// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/EditorModel.h"
#include "Editor/StatusWording.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include "AppLibrary.h"
#include "DateText.h"
#include "ExportService.h"
#include "OwnSound.h"
#include "Library/Library.h"
#include "Media/SoundActivity.h"
#include "Preferences.h"
#include "Render/RenderCache.h"
#include "Render/SceneRenderer.h"
#include "Worker.h"

namespace travo::app {

EditorModel::EditorModel(Recording recording, Preferences& prefs, ExportService& exports, QObject* parent)
    : EditorModel(std::move(recording), prefs, exports, Options{}, parent) {}

EditorModel::EditorModel(Recording recording, Preferences& prefs, ExportService& exports, Options options, QObject* parent)
    : QObject(parent), recording_(std::move(recording)), prefs_(prefs), exports_(exports), options_(std::move(options)) {
    if (!options_.beep) options_.beep = [] { alertSound(); };
    // A damaged redactions.json hides nothing by hand (check says so); the password fields stay hidden.
    redactions_ = RedactionFile::load(recording_).redactions;
    if (!options_.reveal) options_.reveal = [](const std::filesystem::path& p) { return Library::reveal(p); };
    LookModel::Host looks;
    looks.changed = [this](LookModel::Effect effect) {
        switch (effect) {
        case LookModel::Effect::frames: rebuild(); break;
        case LookModel::Effect::suggestions: segments_->refreshSuggestions(); break;
        case LookModel::Effect::sound: applyVoiceCleanup(); break;
        case LookModel::Effect::none: break;
        }
    };
    looks.failed = [this](const QString& message) { setStatus(Status::failed(message)); };
    look_ = new LookModel(recording_, prefs_, std::move(looks), this);
    connect(look_, &LookModel::changed, this, &EditorModel::zoomLevelChanged);
    // What was said about an export made in another look or format no longer holds; an export
    // under way keeps its progress.
    connect(look_, &LookModel::changed, this, [this] {
        if (statusOfExport_ && status_.kind != Status::Kind::working) setStatus(Status{});
    });
    Size source = recording_.contentRect(0).size;
    canvas_ = style().canvasSize(source, kPreviewShortSide);
    ZoomListModel::Host host;
    host.length = [this] { return length(); };
    host.level = [this] { return style().zoom; };
    host.setLevel = [this](Style::Zoom level) { look_->setZoom(level); };
    host.seek = [this](double t) { seek(t); };
    // A block's drag: each move replaces the one before without an exact seek; letting go ends on
    // the exact frame.
    host.scrub = [this](double seconds) {
        const double t = playerTime(seconds);
        setTime(t);
        player_->scrub(videoTimeOf(t));
    };
    host.endScrub = [this] { player_->endScrub(); };
    host.pause = [this] {
        player_->pause();
        emit playingChanged();
    };
    host.beep = [this] { options_.beep(); };
    host.rebuild = [this] { rebuild(); };
    host.lookChanged = [this] { emit zoomLevelChanged(); };
    host.failed = [this](const QString& message) { setStatus(Status::failed(message)); };
    host.stepAdded = [this](const ZoomListModel::Snapshot& before) { stepAdded(before); };
    host.undo = [this] { undo(); };
    zooms_ = new ZoomListModel(recording_, std::move(host), this);

    SegmentListModel::Host lane;
    lane.length = [this] { return length(); };
    lane.tightening = [this] { return style().tightening; };
    lane.tightenComputerSound = [this] { return style().tightenComputerSound; };
    lane.scrub = [this](double seconds) {
        const double t = playerTime(seconds);
        setTime(t);
        player_->scrub(videoTimeOf(t));
    };
    lane.endScrub = [this] { player_->endScrub(); };
    lane.pause = [this] {
        player_->pause();
        emit playingChanged();
    };
    lane.beep = [this] { options_.beep(); };
    lane.stepAdded = [this](const SegmentListModel::Snapshot& before) { stepAdded(before); };
    lane.changed = [this] { applyTimeMap(); };
    lane.selecting = [this] { zooms_->select(std::nullopt); };
    lane.failed = [this](const QString& message) { setStatus(Status::failed(message)); };
    segments_ = new SegmentListModel(recording_, std::move(lane), this);
    // One selection on the strip: a zoom selected clears the segment lane's.
    connect(zooms_, &ZoomListModel::selectedChanged, this, [this] {
        if (zooms_->selected()) segments_->clearSelection();
    });
    // The clock follows the playhead, the trim and the edits.
    for (auto change : {&EditorModel::timeChanged, &EditorModel::trimmedChanged, &EditorModel::timeMapChanged})
        connect(this, change, this, &EditorModel::clockChanged);
    std::error_code noVideo;
    if (!std::filesystem::exists(recording_.videoURL(), noVideo))
        missing_ = "The screen video (screen.mov) is missing from this recording's folder";
    markers_ = ZoomPlan::markers(recording_);
    trim_ = Library::savedTrim(recording_.folder, recording_.meta.duration);
    trimmed_ = trim_.has_value();

    Player::Options po;
    po.audioOutput = options_.audioOutput;
    player_ = std::make_unique<Player>(po);
    QPointer<EditorModel> guard(this);
    player_->setFrameReadyCallback([guard] { postToGui(guard, [guard] { emit guard->frameReady(); }); });
    applyTimeMap();
}

EditorModel::~EditorModel() { player_.reset(); }

// --- the recording and its playback ---

QString EditorModel::title() const {
    const RecordingMeta& meta = recording_.meta;
    QString name;
    if (meta.appName && !meta.appName->empty()) name = QString::fromStdString(*meta.appName);
    else name = meta.kind == CaptureKind::area ? "Area" : "Screen";
    // The moment it began, as everywhere a recording's time is shown.
    QDateTime created =
        QDateTime::fromSecsSinceEpoch(Library::recordingStart(recording_.folder, meta).time_since_epoch().count());
    QLocale locale;
    QString date = mediumDate(created.date(), locale) + ", " + locale.toString(created.time(), QLocale::ShortFormat);
    return name + " · " + date + " · " + duration(meta.duration);
}

QString EditorModel::duration(double seconds) {
    long whole = std::lround(seconds);  // halves away from zero
    if (whole < 0) whole = 0;
    return QString::asprintf("%ld:%02ld", whole / 60, whole % 60);
}

double EditorModel::length() const { return std::max(recording_.meta.duration, 0.01); }

double EditorModel::finishedTime() const {
    const double start = trim_ ? timeMap_.videoTime(trim_->start) : 0.0;
    return std::clamp(timeMap_.videoTime(time_) - start, 0.0, finishedLength());
}

double EditorModel::finishedLength() const { return Library::finishedLength(timeMap_, trim_); }

QString EditorModel::clockText() const {
    const long now = std::max(0L, long(std::floor(finishedTime() + 1e-6)));
    return QString::asprintf("%ld:%02ld", now / 60, now % 60) + " / " + duration(finishedLength());
}

void EditorModel::makeRenderer(std::function<void(Built)> then) {
    Recording recording = recording_;
    Style style = this->style();
    ZoomPlan plan = zooms_->plan();
    QString hotkey = prefs_.hotkeyLabel();
    double shortSide = renderShortSide_;
    KeyNames keyNames = prefs_.keyNames();
    RenderCache* cache = &exports_.renderCache();
    std::vector<TimeEdit> edits = timeMap_.edits();
    Redactions hidden = redactions_;
    exports_.worker().run(
        [cache, recording, style, plan, hotkey, keyNames, shortSide, edits, hidden] {
            Size canvas = style.canvasSize(recording.contentRect(0).size, shortSide);
            SceneRendererOptions options;
            if (!hotkey.isEmpty()) options.hotkeyLabel = hotkey.toStdString();
            options.keyNames = keyNames;
            options.edits = edits;
            options.redactions = hidden;
            auto scene = std::make_shared<const SceneRenderer>(*cache, recording, style, canvas,
                                                               SceneRenderer::Quality::preview, 60.0, plan, options);
            return Built{std::make_shared<const SceneFrameRenderer>(scene), style};
        },
        [this, then = std::move(then)](Built built) {
            ++rendererBuilds_;
            then(built);
        },
        this);
}

void EditorModel::load() {
    if (!missing_.isEmpty()) {
        // Said as a failed load is: after this call, as the composition's result would be.
        QMetaObject::invokeMethod(
            this,
            [this] {
                setStatus(Status::failed(missing_));
                emit loaded();
            },
            Qt::QueuedConnection);
        return;
    }
    int remembered = generation_;
    QPointer<EditorModel> guard(this);
    makeRenderer([this, guard, remembered](Built built) {
        Recording recording = recording_;
        exports_.worker().run(
            [recording, built]() -> std::pair<Result<TravoComposition>, Tightening::Sound> {
                // The recording's speech and sound, for the lane's suggestions and the voice
                // clean-up's noise sample: found once (sound.json), off the GUI thread.
                return {TravoComposition::make(recording, built.renderer), SoundActivity::forRecording(recording.folder)};
            },
            [guard, built, remembered](std::pair<Result<TravoComposition>, Tightening::Sound> made) {
                EditorModel& m = *guard;
                Result<TravoComposition>& composition = made.first;
                m.speech_ = made.second.speech;
                m.segments_->setSound(std::move(made.second));
                if (!composition) {
                    const FailureText f = failureText(composition.error(), m.recording_.folder, false);
                    m.setStatus(Status::failed(f.line, f.whole));
                    emit m.loaded();
                    return;
                }
                TravoComposition c = std::move(composition.value());
                c.voiceCleanup = m.voiceCleanup();
                m.duration_ = c.asset.duration();
                if (m.timeObserver_) m.player_->removeTimeObserver(*m.timeObserver_);
                m.timeObserver_.reset();
                if (travo::Status s = m.player_->replaceCurrentItem(std::move(c)); !s) {
                    m.hasItem_ = false;
                    const FailureText f = failureText(s.error(), m.recording_.folder, false);
                    m.setStatus(Status::failed(f.line, f.whole));
                    emit m.loaded();
                    return;
                }
                m.hasItem_ = true;
                // Cuts and speed-ups play through the map; the editor's times stay the recording's.
                if (!m.timeMap_.isIdentity()) m.player_->setTimeMap(m.timeMap_);
                if (m.trim_) {
                    // The media may be a little shorter than meta.json says.
                    m.trim_ = Library::clampedTrim(m.trim_->start, m.trim_->end, m.duration_);
                    if (m.trim_) {
                        m.player_->setPlaybackRange(m.videoTimeOf(m.trim_->start), m.videoTimeOf(m.trim_->end));
                        m.player_->seek(m.videoTimeOf(m.trim_->start));
                    }
                }
                m.trimmed_ = m.trim_.has_value();
                emit m.trimmedChanged();
                m.appliedStyle_ = built.style;
                m.setCanvas(m.previewCanvas(built.style));
                QPointer<EditorModel> g = guard;
                m.timeObserver_ = m.player_->addPeriodicTimeObserver(1.0 / 30, [g](double t) {
                    postToGui(g, [g, t] {
                        g->setTime(g->recordingTimeOf(t));
                        emit g->playingChanged();
                    });
                });
                m.player_->play();
                emit m.playingChanged();
                emit m.loaded();
                if (m.generation_ != remembered) m.rebuild();
            },
            this);
    });
}

std::optional<VoiceCleanup> EditorModel::voiceCleanup() const {
    // The preview plays the cleaned voice; the loudness normalisation needs the whole mix
    // measured first and is the export's.
    if (!style().enhanceVoice) return std::nullopt;
    return VoiceCleanup{speech_, style().duckComputerSound, false};
}

void EditorModel::applyVoiceCleanup() {
    if (hasItem_) player_->setVoiceCleanup(voiceCleanup());
}

void EditorModel::setHidesPasswordFields(bool hide) {
    if (redactions_.hidePasswordFields == hide) return;
    Redactions next = redactions_;
    next.hidePasswordFields = hide;
    if (travo::Status saved = RedactionFile::save(recording_, next); !saved) {
        setStatus(Status::failed(QString::fromStdString(saved.error().message)));
        return;
    }
    redactions_ = std::move(next);
    emit redactionsChanged();
    rebuild();
}

void EditorModel::rebuild() {
    ++generation_;
    if (building_) {
        pendingBuild_ = true;
        return;
    }
    if (!hasItem_) return;  // a load under way notices the new generation itself
    building_ = true;
    int remembered = generation_;
    makeRenderer([this, remembered](Built built) {
        building_ = false;
        if (hasItem_) {
            player_->setVideoComposition(TravoComposition::videoComposition(built.renderer));
            appliedStyle_ = built.style;
            setCanvas(previewCanvas(built.style));
            // The player redraws the paused frame with the new look by itself, from the source
            // frame already decoded: no seek, no decode.
        }
        emit rebuilt();
        if (pendingBuild_) {
            pendingBuild_ = false;
            rebuild();
        } else if (generation_ != remembered) {
            pendingBuild_ = false;
            rebuild();
        }
    });
}

void EditorModel::teardown() {
    player_->pause();
    if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
    timeObserver_.reset();
    (void)player_->replaceCurrentItem(std::nullopt);
    hasItem_ = false;
    emit playingChanged();
}

double EditorModel::playerTime(double seconds) const {
    double t = std::clamp(seconds, 0.0, length());
    if (!std::isfinite(t)) t = 0;
    return std::round(t * Player::kSeekTimescale) / Player::kSeekTimescale;
}

double EditorModel::videoTimeOf(double recordingTime) const {
    if (timeMap_.isIdentity()) return recordingTime;
    double v = timeMap_.videoTime(recordingTime);
    return std::round(v * Player::kSeekTimescale) / Player::kSeekTimescale;
}

double EditorModel::recordingTimeOf(double videoTime) const {
    return timeMap_.isIdentity() ? videoTime : timeMap_.recordingTime(videoTime);
}

void EditorModel::seek(double seconds) {
    double t = playerTime(seconds);
    setTime(t);
    player_->seek(videoTimeOf(t));
}

void EditorModel::seekVideo(double videoTime) {
    if (timeMap_.isIdentity()) return seek(videoTime);
    double v = std::round(std::max(videoTime, 0.0) * Player::kSeekTimescale) / Player::kSeekTimescale;
    setTime(recordingTimeOf(v));
    player_->seek(v);
}

void EditorModel::stepFrames(int frames) {
    if (!hasItem_) return;
    player_->pause();
    emit playingChanged();
    // From the frame on display (time t shows frame floor(t × 60)) to its neighbour.
    const double fps = 60;
    // Frames of the video: a cut is stepped over, a sped-up stretch goes by in fewer steps.
    const double videoDuration = timeMap_.isIdentity() ? duration_ : timeMap_.videoDuration();
    double frame = std::floor(player_->currentTime() * fps + 1e-6) + frames;
    seekVideo(std::clamp(frame, 0.0, std::ceil(videoDuration * fps - 1e-6) - 1) / fps);
}

void EditorModel::stepSeconds(double seconds) {
    if (!hasItem_) return;
    player_->pause();
    emit playingChanged();
    const double videoDuration = timeMap_.isIdentity() ? duration_ : timeMap_.videoDuration();
    seekVideo(std::min(player_->currentTime() + seconds, videoDuration));
}

void EditorModel::togglePlay() {
    if (player_->rate() != 0) player_->pause();
    else player_->play();
    emit playingChanged();
}

bool EditorModel::playing() const { return player_->rate() != 0; }

void EditorModel::setTime(double t) {
    if (t == time_) return;
    time_ = t;
    emit timeChanged();
}

Size EditorModel::previewCanvas(const Style& style) const {
    return style.canvasSize(recording_.contentRect(0).size, kPreviewShortSide);
}

void EditorModel::setViewSize(double width, double height) {
    if (!(width > 0 && height > 0) || !(canvas_.width > 0 && canvas_.height > 0)) return;
    // The short side of the picture fitted into the view, in steps of 120 pixels (so that resizing
    // the window rebuilds now and then, not at every pixel), from 360 up to the preview's 1080.
    double fit = std::min(width / canvas_.width, height / canvas_.height) * std::min(canvas_.width, canvas_.height);
    double shortSide = std::clamp(std::ceil(fit / 120) * 120, 360.0, kPreviewShortSide);
    if (shortSide == renderShortSide_) return;
    renderShortSide_ = shortSide;
    rebuild();
}

void EditorModel::setCanvas(Size c) {
    if (c.width == canvas_.width && c.height == canvas_.height) return;
    canvas_ = c;
    emit canvasChanged();
}

void EditorModel::setStatus(Status s) {
    statusOfExport_ = false;
    if (s == status_) return;
    status_ = std::move(s);
    emit statusChanged();
}

void EditorModel::setExportStatus(Status s) {
    setStatus(std::move(s));
    statusOfExport_ = true;
}

// --- trim ---

void EditorModel::trim() {
    if (!hasItem_) return;
    player_->pause();
    emit playingChanged();
    trimming_ = true;
    emit trimmingChanged();
}

void EditorModel::confirmTrim(double start, double end) {
    if (!trimming_) return;
    trimming_ = false;
    emit trimmingChanged();
    if (!hasItem_) return;
    start = std::clamp(start, 0.0, duration_);
    end = std::clamp(end, start, duration_);
    player_->setPlaybackRange(videoTimeOf(start), videoTimeOf(end));
    trim_ = Library::clampedTrim(start, end, duration_);
    trimmed_ = trim_.has_value();
    emit trimmedChanged();
    travo::Status s = Library::saveTrim(recording_.folder, trim_);
    trimUnsaved_ = !s;
    if (!s) setStatus(Status::failed("Trim not saved: " + QString::fromStdString(s.error().message)));
    else retryUnsaved();
    if (time_ < start || time_ > end) seek(start);
}

void EditorModel::cancelTrim() {
    if (!trimming_) return;
    trimming_ = false;
    emit trimmingChanged();
}

std::optional<TimeRange> EditorModel::trimRange() const {
    if (!trim_) return std::nullopt;
    return TimeRange{trim_->start, trim_->duration()};
}

double EditorModel::trimStart() const {
    auto r = trimRange();
    return r ? r->start : 0;
}

double EditorModel::trimEnd() const {
    auto r = trimRange();
    return r ? r->end() : (hasItem_ ? duration_ : length());
}

// --- export ---

Exporter::Job EditorModel::exportJob(std::optional<ExportStyle::Format> format) const {
    // What the editor shows: its look, plan, trim and edits, whether or not the bundle could keep
    // them all.
    Exporter::Job job;
    job.recording = recording_;
    job.style = style();
    if (format) job.style.exportStyle.format = *format;
    job.plan = zooms_->plan();
    job.trim = trim_;
    job.edits = segments_->edits();
    job.redactions = redactions_;
    setPills(job, prefs_);
    return job;
}

QString EditorModel::exportKey(std::optional<ExportStyle::Format> format) const {
    return QString::fromStdString(exportJob(format).key());
}

void EditorModel::exportVideo(const QString& verb, ExportStyle::Format format, ExportService::Then then,
                              std::function<QString(const std::filesystem::path&)> done) {
    // A boundary still being dragged counts as let go; an edit the bundle could not keep is
    // written again.
    segments_->flush();
    if (!missing_.isEmpty()) {
        setExportStatus(Status::failed(missing_));
        return;
    }
    if (finishedLength() < 1.0 / 60) {
        setExportStatus(Status::failed("Nothing to export: the trim and the cuts leave no video"));
        return;
    }
    retryUnsaved();
    Exporter::Job job = exportJob(format);
    const std::filesystem::path url = job.libraryFile();
    auto finished = [done](const std::filesystem::path& file) {
        QString message = done(file), size = Library::sizeText(file);
        return size.isEmpty() ? message : message + QString::fromUtf8(" · ") + size;
    };
    // A request made while another export of this recording runs waits its turn: its progress
    // takes over the status when it starts.
    auto ended = std::make_shared<bool>(false);
    const auto start = exports_.start(
        std::move(job), then, this,
        [this, verb, ended](double p) {
            if (!*ended) setExportStatus(Status::working(verb, std::clamp(p, 0.0, 1.0)));
        },
        [this, url, finished, ended](const travo::Status& result) {
            *ended = true;
            if (!result) {
                const FailureText f = failureText(result.error(), recording_.folder, true);
                setExportStatus(Status::failed(f.line, f.whole));
                return;
            }
            setExportStatus(Status::done(finished(url)));
        });
    if (start == ExportService::Start::reused) setExportStatus(Status::done(finished(url)));
    else if (start == ExportService::Start::started) setExportStatus(Status::working(verb, 0));
}

void EditorModel::save() {
    QPointer<EditorModel> guard(this);
    exportVideo("Saving", style().exportStyle.format, ExportService::Then::keep, [guard](const std::filesystem::path& url) {
        if (guard) {
            guard->lastSaved_ = url;
            // No file manager and nothing to open folders with: say where it is.
            if (!guard->options_.reveal(url)) return "Saved to " + QString::fromStdString(url.string());
        }
        return QString("Saved");
    });
}

void EditorModel::copy() {
    exportVideo("Copying", ExportStyle::Format::mp4, ExportService::Then::clipboard,
                [](const std::filesystem::path&) { return QString("Copied, ready to paste"); });
}

void EditorModel::copyAsGif() {
    exportVideo("Copying", ExportStyle::Format::gif, ExportService::Then::clipboard,
                [](const std::filesystem::path&) { return QString("Copied, ready to paste"); });
}

// --- edits the bundle could not keep ---

bool EditorModel::unsavedEdits() const { return zooms_->unsaved() || segments_->unsaved() || trimUnsaved_; }

void EditorModel::retryUnsaved() {
    if (!unsavedEdits()) return;
    zooms_->saveAgain();
    segments_->saveAgain();
    if (trimUnsaved_) {
        travo::Status s = Library::saveTrim(recording_.folder, trim_);
        trimUnsaved_ = !s;
        if (!s) setStatus(Status::failed("Trim not saved: " + QString::fromStdString(s.error().message)));
    }
    // Saved now: the warning that they were not goes.
    if (!unsavedEdits() && status_.kind == Status::Kind::failed) setStatus(Status{});
    emit statusChanged();
}

bool EditorModel::saveAgain() {
    retryUnsaved();
    return !unsavedEdits();
}

void EditorModel::deleteRecording() {
    player_->pause();
    emit playingChanged();
    (void)Library::moveToBin(recording_.folder);
    if (onDelete) onDelete();
}

void EditorModel::showOriginal() { (void)options_.reveal(recording_.folder); }

// --- the look ---

const Style& EditorModel::style() const { return look_->style(); }

QString EditorModel::zoomLevel() const { return zooms_->edited() ? QString("custom") : look_->zoom(); }

QString EditorModel::statusKind() const {
    switch (status_.kind) {
    case Status::Kind::working: return "working";
    case Status::Kind::done: return "done";
    case Status::Kind::failed: return "failed";
    case Status::Kind::idle: break;
    }
    return "idle";
}

QString EditorModel::statusText() const {
    switch (status_.kind) {
    case Status::Kind::working:
        return status_.verb + "… " + QString::number(int(std::floor(status_.progress * 100))) + "%";
    case Status::Kind::done:
    case Status::Kind::failed: return status_.message;
    case Status::Kind::idle: break;
    }
    return {};
}

QString EditorModel::statusDetail() const {
    return status_.kind == Status::Kind::failed && !status_.whole.isEmpty() ? status_.whole : statusText();
}

QVariantList EditorModel::pauseList() const {
    QVariantList list;
    if (recording_.meta.pauses)
        for (double t : *recording_.meta.pauses) list.append(t);
    return list;
}

QVariantList EditorModel::markerList() const {
    QVariantList list;
    for (double m : markers_) list.append(m);
    return list;
}

// --- cuts, speed-ups and the shared undo ---

void EditorModel::applyTimeMap() {
    TimeMap map(segments_->edits(), length());
    if (map == timeMap_) return;
    timeMap_ = std::move(map);
    // The player skips cuts and plays sped-up pieces fast; it keeps the playhead and the trim on
    // the same moments of the recording. The renderer times the pills through the same map.
    if (hasItem_) player_->setTimeMap(timeMap_);
    emit timeMapChanged();
    rebuild();
}

void EditorModel::stepAdded(Step before) {
    // The lane that made the step has just written its own state; the others' failed writes are
    // tried again.
    retryUnsaved();
    undoSteps_.push_back(std::move(before));
    // A new step drops what could be redone, in either lane.
    redoSteps_.clear();
    emit historyChanged();
}

EditorModel::Step EditorModel::restore(const Step& step) {
    if (const auto* zooms = std::get_if<ZoomListModel::Snapshot>(&step)) {
        Step now = zooms_->snapshot();
        zooms_->restore(*zooms);
        return now;
    }
    Step now = segments_->snapshot();
    segments_->restore(std::get<SegmentListModel::Snapshot>(step));
    return now;
}

void EditorModel::undo() {
    if (undoSteps_.empty()) return;
    Step step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    redoSteps_.push_back(restore(step));
    emit historyChanged();
}

void EditorModel::redo() {
    if (redoSteps_.empty()) return;
    Step step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    undoSteps_.push_back(restore(step));
    emit historyChanged();
}

// --- the zoom strip's scrubbing ---

void EditorModel::scrub(double seconds) {
    if (!trimming_) {  // a trim handle's drag keeps the selection
        zooms_->select(std::nullopt);
        segments_->clearSelection();
    }
    player_->pause();
    emit playingChanged();
    // The player shows a decoded frame near t at once and the exact one when it has it; a newer
    // position replaces this one before it is decoded.
    double t = playerTime(seconds);
    setTime(t);
    player_->scrub(videoTimeOf(t));
}

void EditorModel::endScrub() { player_->endScrub(); }

}  // namespace travo::app
