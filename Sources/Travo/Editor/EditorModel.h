// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the editor window shows and does for one recording: the player on the live
// composition (scene renderer at preview quality, at the size the player has on screen, at most
// a 1080-pixel short side), rebuilt (coalescing bursts) when the look or the zoom plan changes,
// the playback time, the trim points, export (save, copy) with reuse of an unchanged export,
// delete to the trash, and one status value. The recording's look is its `LookModel`, the zoom
// editing (level, add, drag, depth, remove) its `ZoomListModel`, the cuts and speed-ups (and
// the suggested tightening) its `SegmentListModel`; both lanes of the strip share one undo and
// redo history, kept here. The edits in effect make the `TimeMap` (applyTimeMap).
//
// Lives on the GUI thread: every field is read and written there. Renderer construction and
// export run on the worker on copies of the recording, look and plan and post their results
// back; a result that arrives after the model is gone is dropped. The player's own threads
// reach the model only through queued calls.

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "ExportService.h"
#include "Library/SavedEdits.h"
#include "Media/Exporter.h"
#include "Media/Player.h"
#include "Media/TravoComposition.h"
#include "Editor/LookModel.h"
#include "Editor/SegmentListModel.h"
#include "Editor/ZoomListModel.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/TimeMap.h"

namespace travo::app {

class Preferences;
class ExportService;

class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusChanged)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY statusChanged)
    Q_PROPERTY(QSizeF canvas READ canvasSize NOTIFY canvasChanged)
    Q_PROPERTY(bool trimmed READ trimmed NOTIFY trimmedChanged)
    Q_PROPERTY(bool trimming READ trimming NOTIFY trimmingChanged)
    Q_PROPERTY(travo::app::ZoomListModel* zooms READ zoomsObject CONSTANT)
    Q_PROPERTY(travo::app::SegmentListModel* segments READ segmentsObject CONSTANT)
    Q_PROPERTY(travo::app::LookModel* look READ lookObject CONSTANT)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    Q_PROPERTY(double videoLength READ videoLength NOTIFY timeMapChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(double length READ length CONSTANT)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(QString missing READ missing CONSTANT)
    Q_PROPERTY(QVariantList markers READ markerList CONSTANT)
    // Recording times where the recording was paused and went on (meta.json's `pauses`).
    Q_PROPERTY(QVariantList pauses READ pauseList CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(QString zoomLevel READ zoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(double trimStart READ trimStart NOTIFY trimmedChanged)
    Q_PROPERTY(double trimEnd READ trimEnd NOTIFY trimmedChanged)
    // Whether the recording logged password fields, and whether they are hidden (the default).
    Q_PROPERTY(bool hasPasswordFields READ hasPasswordFields CONSTANT)
    Q_PROPERTY(bool hidesPasswordFields READ hidesPasswordFields NOTIFY redactionsChanged)
    Q_PROPERTY(bool unsavedEdits READ unsavedEdits NOTIFY statusChanged)

public:
    struct Status {
        enum class Kind { working, done, failed, idle };
        Kind kind = Kind::idle;
        QString verb;         // working
        double progress = 0;  // working, 0 … 1
        QString message;      // done, failed
        QString whole;        // failed: the whole message when `message` words it shorter
        static Status working(QString verb, double p) { return {Kind::working, std::move(verb), p, {}, {}}; }
        static Status done(QString m) { return {Kind::done, {}, 0, std::move(m), {}}; }
        static Status failed(QString m, QString whole = {}) {
            return {Kind::failed, {}, 0, std::move(m), std::move(whole)};
        }
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Options {
        // The player's sound output; none plays silently.
        std::function<Result<std::unique_ptr<PlayerAudioOutput>>()> audioOutput;
        // Reveals a saved file in the file manager (the desktop's by default); false when
        // nothing could show it.
        std::function<bool(const std::filesystem::path&)> reveal;
        // The system alert sound (QApplication::beep by default).
        std::function<void()> beep;
    };

    static constexpr double kPreviewShortSide = 1080;

    // `exports` writes Save's and Copy's files; its worker builds the renderers and the
    // composition, on its render cache. It outlives the model.
    EditorModel(Recording recording, Preferences& prefs, ExportService& exports, QObject* parent = nullptr);
    EditorModel(Recording recording, Preferences& prefs, ExportService& exports, Options options,
                QObject* parent = nullptr);
    ~EditorModel() override;

    // --- the recording and its playback ---
    const Recording& recording() const { return recording_; }
    QString title() const;
    // "%d:%02d" of a length, rounded to whole seconds (halves away from zero).
    static QString duration(double seconds);

    // Builds the renderer and the composition and starts playback (asynchronous).
    Q_INVOKABLE void load();
    bool hasPasswordFields() const { return !recording_.events.passwordFields.empty(); }
    bool hidesPasswordFields() const { return redactions_.hidePasswordFields; }
    // Shows or hides the logged password fields in the preview and every export; kept in the
    // bundle's redactions.json.
    Q_INVOKABLE void setHidesPasswordFields(bool hide);
    const Redactions& redactions() const { return redactions_; }
    // Asks for a new renderer after a change of the look or the zooms.
    void rebuild();
    // Stops playback and releases the item.
    void teardown();
    // Moves playback; clamped to 0 … max(duration, 0.01).
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void togglePlay();
    // The player's size on screen, in device pixels: frames are rendered at the short side the
    // picture has there (in steps, at most the preview's 1080), not larger. The canvas (the
    // picture's shape) does not change.
    Q_INVOKABLE void setViewSize(double width, double height);
    double renderShortSide() const { return renderShortSide_; }
    // Pause and move by whole frames (the arrow keys) or by seconds (with Shift), within the
    // recording.
    Q_INVOKABLE void stepFrames(int frames);
    Q_INVOKABLE void stepSeconds(double seconds);
    Player& player() { return *player_; }

    // What the recording lacks to be played and exported ("" when nothing): its screen video.
    // The editor says so over the player; Save and Copy say so in the status line and do nothing.
    QString missing() const { return missing_; }

    // --- trim ---
    // Pauses and opens the trimming handles (when there is an item).
    Q_INVOKABLE void trim();
    // The handles' confirm: the trim points in seconds; cancel leaves everything as it was.
    Q_INVOKABLE void confirmTrim(double start, double end);
    Q_INVOKABLE void cancelTrim();
    // The trim in effect: nothing unless it starts after 0 or ends before the duration. It is
    // kept in the bundle (trim.json), so it holds from construction on, before the player has
    // an item, and in the next editor on this recording.
    std::optional<TimeRange> trimRange() const;

    // --- export ---
    // Save writes the look's export format (MP4, WebM or GIF) and reveals the file; Copy puts an
    // MP4 on the clipboard, Copy as GIF a GIF. Each format has its own file in the library and
    // its own reuse of an unchanged export. The status says the file's size when done.
    Q_INVOKABLE void save();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void copyAsGif();
    Q_INVOKABLE void deleteRecording();
    Q_INVOKABLE void showOriginal();
    // The text that identifies what an export in `format` was made from (look, zooms, trim, the
    // format's own choices); without a format, the look's.
    QString exportKey(std::optional<ExportStyle::Format> format = std::nullopt) const;
    std::optional<std::filesystem::path> lastSaved() const { return lastSaved_; }

    // --- edits the bundle could not keep ---
    // A zoom plan, cuts or a trim whose last write failed (a full disk): the editor still shows
    // and exports them, writes them again with the next edit of any kind and before an export,
    // and asks before its window closes.
    bool unsavedEdits() const;
    // Writes every unsaved edit again; true when none is left unsaved. A status that said an
    // edit was not saved goes once they all are.
    Q_INVOKABLE bool saveAgain();

    // --- the look: the recording's own, with the toolbar's controls ---
    LookModel& look() const { return *look_; }
    LookModel* lookObject() const { return look_; }
    const Style& style() const;

    // --- zoom editing: the strip's list model ---
    ZoomListModel& zooms() const { return *zooms_; }
    ZoomListModel* zoomsObject() const { return zooms_; }
    // Strip scrubbing (and a trim handle's drag): clears the selection (not while trimming),
    // pauses, shows the frame at hand nearest to the time at once and the exact one when
    // decoded; releasing (endScrub) ends on the exact frame.
    Q_INVOKABLE void scrub(double seconds);
    Q_INVOKABLE void endScrub();

    // --- cuts and speed-ups: the strip's segment lane ---
    SegmentListModel& segments() const { return *segments_; }
    SegmentListModel* segmentsObject() const { return segments_; }
    // The map of the edits in effect, remade whenever they change.
    const TimeMap& timeMap() const { return timeMap_; }
    double videoLength() const { return timeMap_.videoDuration(); }
    // The player's time line is the video's (cuts left out, sped-up pieces shorter); the editor's
    // is the recording's.
    double videoTimeOf(double recordingTime) const;  // on the player's seek grid
    double recordingTimeOf(double videoTime) const;
    // The clock counts the finished video: its time at the playhead and its length, both after
    // the trim, the cuts and the speed-ups ("0:03 / 0:11"; the playhead's whole seconds, the
    // length rounded).
    double finishedTime() const;
    double finishedLength() const;
    QString clockText() const;

    // --- undo and redo of the strip: zoom and segment edits in the order they were made ---
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    bool canUndo() const { return !undoSteps_.empty(); }
    bool canRedo() const { return !redoSteps_.empty(); }
    // Steps that can be undone, zoom and segment edits together.
    size_t undoSteps() const { return undoSteps_.size(); }

    // --- state for the views and tests ---
    const Status& status() const { return status_; }
    QString statusKind() const;
    QString statusText() const;
    // The status line's tooltip: the whole text, with the whole message behind a short failure.
    QString statusDetail() const;
    double statusProgress() const { return status_.progress; }
    QSizeF canvasSize() const { return {canvas_.width, canvas_.height}; }
    bool trimmed() const { return trimmed_; }
    bool trimming() const { return trimming_; }
    double time() const { return time_; }
    double length() const;  // D: the recording's duration, at least 0.01 s
    QVariantList markerList() const;
    QVariantList pauseList() const;
    bool playing() const;
    QString zoomLevel() const;  // "custom" while edited
    double trimStart() const;
    double trimEnd() const;
    bool hasItem() const { return hasItem_; }
    bool building() const { return building_; }
    bool pendingBuild() const { return pendingBuild_; }
    int generation() const { return generation_; }
    // Renderers built so far (load and rebuilds), and the look of the one in use.
    int rendererBuilds() const { return rendererBuilds_; }
    std::optional<Style> appliedStyle() const { return appliedStyle_; }

    // Called after the recording was moved to the trash.
    std::function<void()> onDelete;

signals:
    void redactionsChanged();
    void statusChanged();
    void canvasChanged();
    void trimmedChanged();
    void trimmingChanged();
    void timeChanged();
    void zoomLevelChanged();
    void playingChanged();
    void frameReady();  // the player has a new frame on display
    void loaded();      // load() finished (with an item or a failure in the status)
    void rebuilt();     // a rebuild's renderer is in use
    void timeMapChanged();
    void historyChanged();
    void clockChanged();

private:
    struct Built {
        std::shared_ptr<const SceneFrameRenderer> renderer;
        Style style;
    };
    void makeRenderer(std::function<void(Built)> then);
    void setStatus(Status s);
    void setExportStatus(Status s);  // a status about an export
    void setTime(double t);
    double playerTime(double seconds) const;  // clamped to the length, on the player's seek grid
    void seekVideo(double videoTime);
    void setCanvas(Size c);
    Size previewCanvas(const Style& style) const;
    Exporter::Job exportJob(std::optional<ExportStyle::Format> format) const;
    void exportVideo(const QString& verb, ExportStyle::Format format, ExportService::Then then,
                     std::function<QString(const std::filesystem::path&)> done);
    // An edit of any lane came: the others' unsaved edits are written again.
    void retryUnsaved();
    // The one place the edits in effect become the map the preview plays.
    void applyTimeMap();
    // One step of the strip's history: the state of the lane it changed, from before the change
    // (to undo) or after it (to redo).
    using Step = std::variant<ZoomListModel::Snapshot, SegmentListModel::Snapshot>;
    void stepAdded(Step before);
    // Restores `step`'s lane and gives that lane's state as it was just before.
    Step restore(const Step& step);

    Recording recording_;
    Preferences& prefs_;
    ExportService& exports_;
    Options options_;
    Status status_;
    QString missing_;
    bool statusOfExport_ = false;  // status_ tells how an export went (or goes)
    Size canvas_;
    bool trimmed_ = false;
    bool trimming_ = false;
    std::optional<Library::Trim> trim_;
    bool trimUnsaved_ = false;  // trim.json does not hold trim_
    double time_ = 0;
    std::vector<double> markers_;
    bool hasItem_ = false;
    double duration_ = 0;
    std::vector<Tightening::Span> speech_;  // of the microphone, for the voice clean-up
    // The look's voice clean-up for the preview (nothing: the plain mix), and handing it to the player.
    std::optional<VoiceCleanup> voiceCleanup() const;
    void applyVoiceCleanup();
    int generation_ = 0;
    bool building_ = false;
    bool pendingBuild_ = false;
    std::optional<std::filesystem::path> lastSaved_;
    std::optional<Player::ObserverToken> timeObserver_;
    ZoomListModel* zooms_ = nullptr;        // a child: goes with the model
    SegmentListModel* segments_ = nullptr;  // a child: goes with the model
    LookModel* look_ = nullptr;             // a child: goes with the model
    TimeMap timeMap_;
    Redactions redactions_;  // as redactions.json keeps them
    std::vector<Step> undoSteps_;
    std::vector<Step> redoSteps_;
    int rendererBuilds_ = 0;
    std::optional<Style> appliedStyle_;
    bool wasPlaying_ = false;
    double renderShortSide_ = kPreviewShortSide;
    std::unique_ptr<Player> player_;  // last: its threads stop first
};

}  // namespace travo::app
