#pragma once
// Everything the editor window shows and does for one recording: the player on the live
// composition (scene renderer at preview quality, at the size the player has on screen, at most
// a 1080-pixel short side), the look and the zoom
// plan with their coalescing rebuilds, the playback time, the trim points, export (save, copy)
// with reuse of an unchanged export, delete to the trash, and one status value. The zoom
// editing (level, add, drag, depth, remove) is its `ZoomListModel`, the cuts and speed-ups (and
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
#include "Editor/SegmentListModel.h"
#include "Editor/ZoomListModel.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/TimeMap.h"

namespace travo::app {

class Preferences;

class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY statusChanged)
    Q_PROPERTY(QSizeF canvas READ canvasSize NOTIFY canvasChanged)
    Q_PROPERTY(bool trimmed READ trimmed NOTIFY trimmedChanged)
    Q_PROPERTY(bool trimming READ trimming NOTIFY trimmingChanged)
    Q_PROPERTY(travo::app::ZoomListModel* zooms READ zoomsObject CONSTANT)
    Q_PROPERTY(travo::app::SegmentListModel* segments READ segmentsObject CONSTANT)
    Q_PROPERTY(QString tightening READ tightening NOTIFY styleChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    Q_PROPERTY(double videoLength READ videoLength NOTIFY timeMapChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(double length READ length CONSTANT)
    Q_PROPERTY(QVariantList markers READ markerList CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int backgroundIndex READ backgroundIndex NOTIFY styleChanged)
    Q_PROPERTY(QString aspect READ aspect NOTIFY styleChanged)
    Q_PROPERTY(QString resolution READ resolution NOTIFY styleChanged)
    Q_PROPERTY(QString zoomLevel READ zoomLevel NOTIFY styleChanged)
    Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)
    Q_PROPERTY(bool cameraVisible READ cameraVisible NOTIFY styleChanged)
    Q_PROPERTY(QString cameraCorner READ cameraCorner NOTIFY styleChanged)
    Q_PROPERTY(QString cameraSize READ cameraSize NOTIFY styleChanged)
    Q_PROPERTY(QString cameraShape READ cameraShape NOTIFY styleChanged)
    Q_PROPERTY(bool cameraMirror READ cameraMirror NOTIFY styleChanged)
    Q_PROPERTY(bool cameraShrink READ cameraShrink NOTIFY styleChanged)
    Q_PROPERTY(double trimStart READ trimStart NOTIFY trimmedChanged)
    Q_PROPERTY(double trimEnd READ trimEnd NOTIFY trimmedChanged)
    Q_PROPERTY(QString exportFormat READ exportFormat NOTIFY styleChanged)
    Q_PROPERTY(int exportFrameRate READ exportFrameRate NOTIFY styleChanged)
    Q_PROPERTY(QVariantList exportFrameRates READ exportFrameRates NOTIFY styleChanged)
    Q_PROPERTY(QString exportQuality READ exportQuality NOTIFY styleChanged)
    Q_PROPERTY(int gifWidth READ gifWidth NOTIFY styleChanged)
    Q_PROPERTY(QVariantList gifWidths READ gifWidths CONSTANT)
    Q_PROPERTY(bool unsavedEdits READ unsavedEdits NOTIFY statusChanged)

public:
    struct Status {
        enum class Kind { working, done, failed, idle };
        Kind kind = Kind::idle;
        QString verb;       // working
        double progress = 0;  // working, 0 … 1
        QString message;    // done, failed
        static Status working(QString verb, double p) { return {Kind::working, std::move(verb), p, {}}; }
        static Status done(QString m) { return {Kind::done, {}, 0, std::move(m)}; }
        static Status failed(QString m) { return {Kind::failed, {}, 0, std::move(m)}; }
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

    // --- the look ---
    const Style& style() const { return style_; }
    // A style edit: stored as the default look and rebuilt, unless nothing changed.
    void editStyle(const Style& style);
    Q_INVOKABLE void setBackground(int paletteIndex);  // -1: the desktop picture
    Q_INVOKABLE void setAspect(const QString& stored);
    Q_INVOKABLE void setResolution(const QString& stored);
    Q_INVOKABLE void setCameraVisible(bool on);
    Q_INVOKABLE void setCameraCorner(const QString& stored);
    Q_INVOKABLE void setCameraSize(const QString& stored);
    Q_INVOKABLE void setCameraShape(const QString& stored);
    Q_INVOKABLE void setCameraMirror(bool on);
    Q_INVOKABLE void setCameraShrink(bool on);
    // The export choices of the look, kept with it; they change no frame of the preview. The
    // frame rate is the chosen format's: 30 or 60 for MP4 and WebM, 10, 15, 24 or 30 for a GIF.
    Q_INVOKABLE void setExportFormat(const QString& stored);
    Q_INVOKABLE void setExportFrameRate(int framesPerSecond);
    Q_INVOKABLE void setExportQuality(const QString& stored);
    Q_INVOKABLE void setGifWidth(int pixels);
    // The background palettes' names, in index order (the swatches' tooltips).
    Q_INVOKABLE QStringList paletteNames() const;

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
    // The look's tightening ("off", "speed", "cut"): which suggestions the lane shows. It changes
    // no frame and no export by itself.
    Q_INVOKABLE void setTightening(const QString& stored);
    QString tightening() const;
    // The map of the edits in effect, remade whenever they change.
    const TimeMap& timeMap() const { return timeMap_; }
    double videoLength() const { return timeMap_.videoDuration(); }
    // The player's time line is the video's (cuts left out, sped-up pieces shorter); the editor's
    // is the recording's.
    double videoTimeOf(double recordingTime) const;  // on the player's seek grid
    double recordingTimeOf(double videoTime) const;


    // --- undo and redo of the strip: zoom and segment edits in the order they were made ---
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    bool canUndo() const { return !undoLanes_.empty(); }
    bool canRedo() const { return !redoLanes_.empty(); }

    // --- state for the views and tests ---
    const Status& status() const { return status_; }
    QString statusKind() const;
    QString statusText() const;
    double statusProgress() const { return status_.progress; }
    QSizeF canvasSize() const { return {canvas_.width, canvas_.height}; }
    bool trimmed() const { return trimmed_; }
    bool trimming() const { return trimming_; }
    double time() const { return time_; }
    double length() const;  // D: the recording's duration, at least 0.01 s
    QVariantList markerList() const;
    bool playing() const;
    int backgroundIndex() const;
    QString aspect() const;
    QString resolution() const;
    QString zoomLevel() const;  // "custom" while edited
    bool hasCamera() const;
    bool cameraVisible() const { return style_.camera.visible; }
    QString cameraCorner() const;
    QString cameraSize() const;
    QString cameraShape() const;
    bool cameraMirror() const { return style_.camera.mirror; }
    bool cameraShrink() const { return style_.camera.shrinkWhenZoomed; }
    double trimStart() const;
    double trimEnd() const;
    QString exportFormat() const;
    int exportFrameRate() const;
    QVariantList exportFrameRates() const;
    QString exportQuality() const;
    int gifWidth() const { return style_.exportStyle.gifWidth; }
    QVariantList gifWidths() const;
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
    void statusChanged();
    void canvasChanged();
    void trimmedChanged();
    void trimmingChanged();
    void timeChanged();
    void styleChanged();
    void playingChanged();
    void frameReady();  // the player has a new frame on display
    void loaded();      // load() finished (with an item or a failure in the status)
    void rebuilt();     // a rebuild's renderer is in use
    void timeMapChanged();
    void historyChanged();

private:
    struct Built {
        std::shared_ptr<const SceneFrameRenderer> renderer;
        Style style;
    };
    void makeRenderer(std::function<void(Built)> then);
    void setStatus(Status s);
    void setTime(double t);
    double playerTime(double seconds) const;  // clamped to the length, on the player's seek grid
    void seekVideo(double videoTime);
    void setCanvas(Size c);
    Size previewCanvas(const Style& style) const;
    Exporter::Job exportJob(std::optional<ExportStyle::Format> format) const;
    void exportVideo(const QString& verb, ExportStyle::Format format, ExportService::Then then,
                     std::function<QString(const std::filesystem::path&)> done);
    void editExportStyle(const ExportStyle& choices);
    // An edit of any lane came: the others' unsaved edits are written again.
    void retryUnsaved();
    // The one place the edits in effect become the map the preview plays.
    void applyTimeMap();
    enum class Lane { zooms, segments };
    void stepAdded(Lane lane);

    Recording recording_;
    Preferences& prefs_;
    ExportService& exports_;
    Options options_;
    Style style_;
    Status status_;
    Size canvas_;
    bool trimmed_ = false;
    bool trimming_ = false;
    std::optional<Library::Trim> trim_;
    bool trimUnsaved_ = false;  // trim.json does not hold trim_
    double time_ = 0;
    std::vector<double> markers_;
    bool hasItem_ = false;
    double duration_ = 0;
    int generation_ = 0;
    bool building_ = false;
    bool pendingBuild_ = false;
    std::optional<std::filesystem::path> lastSaved_;
    std::optional<Player::ObserverToken> timeObserver_;
    ZoomListModel* zooms_ = nullptr;  // a child: goes with the model
    SegmentListModel* segments_ = nullptr;  // a child: goes with the model
    TimeMap timeMap_;
    std::vector<Lane> undoLanes_;
    std::vector<Lane> redoLanes_;
    int rendererBuilds_ = 0;
    std::optional<Style> appliedStyle_;
    bool wasPlaying_ = false;
    double renderShortSide_ = kPreviewShortSide;
    std::unique_ptr<Player> player_;  // last: its threads stop first
};

}  // namespace travo::app
