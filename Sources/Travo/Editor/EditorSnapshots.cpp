// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include "Bundle/LookFile.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ZoomWalk.h"
#include "ExportService.h"
#include "Preferences.h"
#include "SnapshotPictures.h"

namespace travo::app {

namespace {

// Runs the event loop until `done` or `seconds` pass.
template <typename F>
bool spinUntil(F done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Seeks and waits until the frame for that time is on display.
void showFrameAt(EditorModel& model, double t) {
    bool shown = false;
    model.seek(t);
    model.player().seek(model.videoTimeOf(model.time()), [&shown](bool) { shown = true; });
    spinUntil([&] { return shown; }, 15);
    QCoreApplication::processEvents();
}

bool grab(QQuickWindow* window, const std::filesystem::path& file) {
    QImage image = window->grabWindow();
    return !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
}

// A private copy of the bundle for the run, which saves and removes zooms.json as it walks the
// zoom editing. The movies and sound files, never written by the editor, are hard links where
// the file system allows; everything else is copied.
std::optional<std::filesystem::path> copyBundle(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return std::nullopt;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path target = to / fs::relative(it->path(), from);
        std::error_code step;
        if (it->is_directory(step)) {
            fs::create_directories(target, step);
        } else if (it->is_regular_file(step)) {
            std::string ext = it->path().extension().string();
            bool linked = false;
            if (ext == ".mov" || ext == ".caf") {
                fs::create_hard_link(it->path(), target, step);
                linked = !step;
                step.clear();
            }
            if (!linked) fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, step);
        }
        if (step) return std::nullopt;
    }
    if (ec) return std::nullopt;
    return to;
}

}  // namespace

SnapshotFiles editorSnapshots(ExportService& exports, const std::filesystem::path& out,
                              const std::filesystem::path& recordingFolder) {
    SnapshotFiles files;
    QTemporaryDir copyDir;
    auto copy = copyDir.isValid() ? copyBundle(recordingFolder, std::filesystem::path(copyDir.path().toStdString()) /
                                                                    recordingFolder.filename())
                                  : std::nullopt;
    if (!copy) {
        std::fprintf(stderr, "Couldn't copy that recording for the snapshot run\n");
        return files;
    }
    auto recording = Recording::load(*copy);
    if (!recording) {
        std::fprintf(stderr, "Couldn't open that recording: %s\n", recording.error().message.c_str());
        return files;
    }
    // The snapshot run never changes the user's settings: the walk's level changes go to a
    // throw-away store.
    QTemporaryDir settingsDir;
    QSettings store(settingsDir.filePath("settings.conf"), QSettings::IniFormat);
    Preferences prefs(store);

    EditorModel::Options options;
    options.beep = [] {};
    options.reveal = [](const std::filesystem::path&) { return true; };
    // A fixed size: a 1180-point player at the canvas' aspect ratio plus the toolbar and strip.
    const Style look = LookFile::lookOf(*recording, prefs.style());
    Size canvas = look.canvasSize(recording->contentRect(0).size, EditorModel::kPreviewShortSide);
    QSize size(1212, int(std::lround(canvas.height * 1180 / std::max(1.0, canvas.width) + 218)));
    EditorWindowController controller(recording.value(), prefs, exports, options, size);
    QQuickWindow* window = controller.window();
    if (!window) return files;

    EditorModel& model = controller.model();
    bool loaded = false;
    QObject::connect(&model, &EditorModel::loaded, &model, [&loaded] { loaded = true; });
    model.load();
    spinUntil([&] { return loaded; }, 30);
    model.player().pause();
    spinUntil([&] { return !model.building() && !model.pendingBuild(); }, 30);

    const ZoomPlan& plan = model.zooms().plan();
    double at = plan.blocks.empty() ? model.length() / 3 : (plan.blocks[0].start + plan.blocks[0].end) / 2;
    showFrameAt(model, at);
    std::filesystem::create_directories(out);
    if (grab(window, out / "preview.png")) files.push_back(out / "preview.png");

    zoomEditingWalk(model, [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    spinUntil([&] { return !model.building() && !model.pendingBuild(); }, 30);

    if (!model.zooms().plan().blocks.empty()) model.zooms().select(model.zooms().plan().blocks[0].id);
    showFrameAt(model, at);
    if (grab(window, out / "preview-selected.png")) files.push_back(out / "preview-selected.png");

    // The segment lane: a cut, a sped-up piece and, where the recording has idle stretches, the
    // suggestions to speed them up.
    {
        model.zooms().select(std::nullopt);
        model.look().setTightening("speed");
        SegmentListModel& lane = model.segments();
        const double d = model.length();
        // Early on, where a recording's first action usually keeps it from being idle.
        for (double t : {0.06 * d, 0.14 * d, 0.2 * d, 0.34 * d}) lane.split(t);
        lane.select(lane.pieceAt(0.1 * d));
        lane.setSpeed(0);
        lane.select(lane.pieceAt(0.27 * d));
        lane.setSpeed(8);
        showFrameAt(model, 0.27 * d);
        if (grab(window, out / "preview-segments.png")) files.push_back(out / "preview-segments.png");
        for (const TimeEdit& s : lane.allSuggestions())
            if (lane.isShown(s)) {
                lane.selectSuggestion(int(&s - lane.allSuggestions().data()));
                break;
            }
        QCoreApplication::processEvents();
        if (grab(window, out / "preview-suggestion.png")) files.push_back(out / "preview-suggestion.png");
        lane.clearSelection();
    }

    // The export menu below its button, "GIF" under the pointer.
    QObject* menu = window->findChild<QObject*>("exportMenu");
    auto* button = window->findChild<QQuickItem*>("exportButton");
    if (menu && button) {
        menu->setProperty("y", button->height() + 4);
        QMetaObject::invokeMethod(menu, "open");
        menu->setProperty("currentIndex", 3);
        spinUntil([&] { return menu->property("opened").toBool(); }, 5);
        QCoreApplication::processEvents();
        if (grab(window, out / "preview-export-menu.png")) files.push_back(out / "preview-export-menu.png");
        // A GIF's choices: its frame rates and widths.
        model.look().setExportFormat("gif");
        QCoreApplication::processEvents();
        if (grab(window, out / "preview-export-menu-gif.png")) files.push_back(out / "preview-export-menu-gif.png");
        QMetaObject::invokeMethod(menu, "close");
    }
    model.teardown();
    return files;
}

}  // namespace travo::app
