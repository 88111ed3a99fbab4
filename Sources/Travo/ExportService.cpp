// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportService.h"

#include <system_error>

#include "AppLibrary.h"
#include "Library/Library.h"
#include "Preferences.h"
#include "Media/Exporter.h"
#include "Render/RenderCache.h"
#include "Worker.h"

namespace travo::app {

namespace fs = std::filesystem;

// Decides whether a requested video can be reused, must wait or has to be rendered, and carries it
// through to its record and clipboard. A request enters through start(), which queues it if its
// folder has an entry in the waiting map and otherwise hands it to begin(). An export runs on the
// worker, and its delivery records the file, reports the result and calls startNext() for the same
// folder. The queues belong to the GUI thread, while the running state is shared with worker jobs
// under its lock.
SceneRendererOptions sceneOptions(const Preferences& prefs) {
    SceneRendererOptions options;
    options.hotkeyLabel = prefs.hotkeyLabel().toStdString();
    options.keyNames = prefs.keyNames();
    return options;
}

void setPills(Exporter::Job& job, const Preferences& prefs) {
    // Goes through sceneOptions so that exports and the library's thumbnails take their pill
    // settings from one place.
    const SceneRendererOptions options = sceneOptions(prefs);
    job.keyNames = options.keyNames;
    job.hotkeyLabel = options.hotkeyLabel;
}

Exporter::Job bundleJob(Recording recording, Style style, const Preferences& prefs) {
    Exporter::Job job = Exporter::Job::fromBundle(std::move(recording), std::move(style));
    setPills(job, prefs);
    return job;
}

ExportService::ExportService(Worker& worker, RenderCache& cache) : worker_(worker), cache_(cache) {}

ExportService::~ExportService() {
    // Reset first: a delivery arriving later finds its QPointer null and does not call startNext
    // on a destroyed service.
    alive_.reset();
    queues_->waiting.clear();
    std::unique_lock<std::mutex> hold(running_->lock);
    // Set under the lock a job takes before registering its counts, so a job either sees closing
    // or is already in the set and gets cancelled here.
    running_->closing = true;
    for (Exporter::Counts* counts : running_->counts) counts->cancelRequested = true;
    // The wait releases the lock so that jobs can sign off. It also covers jobs the worker has not
    // begun, so the worker must still be able to run them.
    running_->ended.wait(hold, [&] { return running_->jobs == 0; });
}

fs::path ExportService::queueKey(const fs::path& folder) {
    // One recording however its folder is written ("a/b", "a/./b/").
    fs::path key = folder.lexically_normal();
    // Normalising keeps a trailing slash: "a/./b/" becomes "a/b/", whose filename is empty, and
    // the parent path then gives "a/b".
    if (!key.has_filename()) key = key.parent_path();
    return key;
}

int ExportService::jobsFor(const fs::path& folder) const {
    auto it = queues_->waiting.find(queueKey(folder));
    // The entry itself stands for the running export and its deque holds only those behind it, so
    // two waiting requests give 3.
    return it == queues_->waiting.end() ? 0 : 1 + int(it->second.size());
}

void ExportService::delivered(Queues& queues, const Request& request, const fs::path& file) {
    if (request.then != Then::clipboard) return;
    // A copy asked for later whose file is already there keeps the clipboard.
    if (request.clipboardTicket < queues.clipboardOwner) return;
    // Tickets start at 1 and the owner at 0, so the first copy passes. If ticket 2 finishes before
    // ticket 1, the owner is 2 and ticket 1 is turned away above.
    queues.clipboardOwner = request.clipboardTicket;
    Library::putOnClipboard(file);
}

ExportService::Start ExportService::start(Exporter::Job job, Then then, QObject* receiver, Progress progress,
                                          Finished finished) {
    // Whether a receiver was given is stored separately, because a QPointer whose object has gone
    // looks the same as one that was never set.
    Request request{std::move(job), then, receiver, receiver != nullptr, std::move(progress), std::move(finished)};
    if (then == Then::clipboard) request.clipboardTicket = ++queues_->lastTicket;
    const fs::path folder = queueKey(request.job.recording.folder);
    if (auto it = queues_->waiting.find(folder); it != queues_->waiting.end()) {
        it->second.push_back(std::move(request));
        return Start::queued;
    }
    return begin(std::move(request)) ? Start::started : Start::reused;
}

void ExportService::startNext(const fs::path& folder) {
    for (;;) {
        // The folder's entry stays while its queue is worked through, so that a request made
        // meanwhile (from a `finished` below) waits behind the rest.
        auto it = queues_->waiting.find(folder);
        if (it == queues_->waiting.end()) return;
        if (it->second.empty()) {
            queues_->waiting.erase(it);
            return;
        }
        Request next = std::move(it->second.front());
        it->second.pop_front();
        // This and the handler are taken before the request is moved into begin(), which leaves
        // nothing dependable to read afterwards.
        const bool reaches = !next.guarded || next.receiver;
        Finished finished = next.finished;
        if (begin(std::move(next))) return;
        // Reused: said to its receiver as the end of its export.
        if (reaches && finished) finished(Status::success());
    }
}

bool ExportService::begin(Request request) {
    const std::string key = request.job.key();
    const fs::path destination = request.job.libraryFile();
    const fs::path folder = request.job.recording.folder;
    const fs::path queue = queueKey(folder);
    // The record beside the bundle's export marker outlives any window and notices a file
    // written over by another export: a video exported before, unchanged since, is reused.
    if (Library::isExportCurrent(folder, key, destination)) {
        Library::markExported(folder);
        delivered(*queues_, request, destination);
        return false;
    }
    // When called from startNext the entry already exists; emplace then changes nothing and the
    // requests still waiting are kept.
    queues_->waiting.emplace(queue, std::deque<Request>());
    {
        std::lock_guard<std::mutex> hold(running_->lock);
        // Counted before the worker gets the job, so the destructor also waits for one that has
        // not begun.
        ++running_->jobs;
    }
    // The lambdas hold their own shared pointers, so the lock and the queues outlive the service
    // if a delivery comes late.
    auto running = running_;
    auto queues = queues_;
    RenderCache* cache = &cache_;
    QPointer<QObject> alive(alive_.get());
    QPointer<QObject> guard = request.receiver;
    Progress progress = request.progress;
    auto shared = std::make_shared<Request>(std::move(request));
    worker_.run(
        [running, cache, shared, destination, guard, progress]() {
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
                        *cache, shared->job, destination,
                        [guard, progress](double p) {
                            if (progress) postToGui(guard, [progress, p] { progress(p); });
                        },
                        Exporter::defaultTuning(), &counts);
                }
            }
            std::lock_guard<std::mutex> hold(running->lock);
            // The counts live on this job's stack, so their pointer must leave the set before the
            // lambda returns. Erasing does nothing if closing kept it from being inserted.
            running->counts.erase(&counts);
            --running->jobs;
            running->ended.notify_all();
            return result;
        },
        // No receiver: the record and the clipboard are written even when the window that asked
        // has gone.
        [this, alive, queues, shared, folder, queue, key, destination](Status result) {
            if (result) {
                Library::recordExport(folder, key, destination);
                delivered(*queues, *shared, destination);
            }
            if ((!shared->guarded || shared->receiver) && shared->finished) shared->finished(result);
            // Runs after the finished handler, while the folder's entry still exists, so a request
            // made in that handler queues behind the earlier ones.
            if (alive) startNext(queue);
        },
        nullptr);
    return true;
}

}  // namespace travo::app
