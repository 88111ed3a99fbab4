// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportService.h"

#include <system_error>

#include "Library/Library.h"
#include "Preferences.h"
#include "Media/Exporter.h"
#include "Render/RenderCache.h"
#include "Timeline/Edits.h"
#include "Worker.h"

namespace travo::app {

namespace fs = std::filesystem;

std::string ExportRequest::key() const {
    // The cuts and the hidden regions as the export reads them: from the bundle's edits.json and
    // redactions.json (none when damaged), unless given.
    const Redactions hidden = scene.redactions ? *scene.redactions : RedactionFile::load(recording).redactions;
    return Library::exportKey(style, plan, trim, scene.keyNames, scene.hotkeyLabel, Edits::load(recording).edits,
                              hidden);
}

SceneRendererOptions sceneOptions(const Preferences& prefs) {
    SceneRendererOptions options;
    options.hotkeyLabel = prefs.hotkeyLabel().toStdString();
    options.keyNames = prefs.keyNames();
    return options;
}

fs::path ExportRequest::destination() const { return Library::exportURL(recording.meta, style.exportStyle.format); }

ExportService::ExportService(Worker& worker, RenderCache& cache) : worker_(worker), cache_(cache) {}

ExportService::~ExportService() {
    std::unique_lock<std::mutex> hold(running_->lock);
    running_->closing = true;
    for (Exporter::Counts* counts : running_->counts) counts->cancelRequested = true;
    running_->ended.wait(hold, [&] { return running_->jobs == 0; });
}

ExportService::Start ExportService::start(ExportRequest request, QObject* receiver, Progress progress,
                                          Finished finished) {
    const std::string key = request.key();
    const fs::path destination = request.destination();
    // The record beside the bundle's export marker outlives any window and notices a file
    // written over by another export: a video exported before, unchanged since, is reused.
    if (Library::isExportCurrent(request.recording.folder, key, destination)) {
        Library::markExported(request.recording.folder);
        return Start::reused;
    }
    {
        std::lock_guard<std::mutex> hold(running_->lock);
        ++running_->jobs;
    }
    QPointer<QObject> guard(receiver);
    auto running = running_;
    RenderCache* cache = &cache_;
    const fs::path folder = request.recording.folder;
    worker_.run(
        [running, cache, request = std::move(request), destination, guard, progress = std::move(progress)]() {
            Exporter::Counts counts;
            Status result;
            {
                std::lock_guard<std::mutex> hold(running->lock);
                if (running->closing) result = Error(ErrorKind::cancelled);
                else running->counts.insert(&counts);
            }
            if (result.ok()) {
                std::error_code ec;
                fs::create_directories(destination.parent_path(), ec);
                if (ec) {
                    result = Error(ec.message());
                } else {
                    result = Exporter::exportRecording(
                        *cache, request.recording, request.style, request.plan,
                        request.trim ? std::optional(TimeRange{request.trim->start, request.trim->duration()})
                                     : std::nullopt,
                        Exporter::Output(request.style.exportStyle.format), destination,
                        [guard, progress](double p) {
                            if (progress) postToGui(guard, [progress, p] { progress(p); });
                        },
                        Exporter::defaultTuning(), request.scene, &counts);
                }
            }
            std::lock_guard<std::mutex> hold(running->lock);
            running->counts.erase(&counts);
            --running->jobs;
            running->ended.notify_all();
            return result;
        },
        // No receiver: the record is written even when the window that asked has gone.
        [folder, key, destination, guard, finished = std::move(finished)](Status result) {
            if (result) Library::recordExport(folder, key, destination);
            if (guard && finished) finished(result);
        },
        nullptr);
    return Start::started;
}

}  // namespace travo::app
