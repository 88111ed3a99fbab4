// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The app's one way to turn a recording into a video file in the library: the editor's Save and
// Copy and the library's Copy Video / Copy as GIF all go through it. A request is an
// `Exporter::Job` (recording, look with its export format chosen, zoom plan, trim, edits, the
// pills' key names), filled by the caller from what it shows or keeps; the service writes the
// job's library file (`Job::libraryFile`) and keys it by `Job::key`. An unchanged earlier export
// (the bundle's export record matches the key and the file) is reused without a job; otherwise
// the export runs on the worker, drawn on the `RenderCache` the service was given, written beside
// the destination and renamed over it at the end (the exporter's atomic output).
//
// The exports of one recording run one at a time in the order they were asked for: a request
// while one runs waits its turn (and is reused then if the file it wants was just made), never
// dropped. A copy puts its file on the clipboard when it is ready, unless a copy asked for later
// already put its own there: the last one asked for owns the clipboard. What a request asked for
// (the file, its record, the clipboard) happens even when its receiver has gone meanwhile (an
// editor closed during a Copy); progress and the end reach the receiver on the GUI thread while it
// exists.
//
// Thread-safety: start() on the GUI thread only. The service must outlive its receivers' use of
// it; its destructor cancels the exports still running (each leaves its destination as it was),
// drops the ones still waiting and waits for the running ones.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QPointer>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Media/Exporter.h"
#include "Render/SceneRenderer.h"

namespace travo {
class RenderCache;
}

namespace travo::app {

class Preferences;
class Worker;

// The pills' hotkey label and key names as the user's settings give them.
SceneRendererOptions sceneOptions(const Preferences& prefs);
// A job for `recording` in the look `style` from what its bundle keeps (zooms, trim, edits), with
// the user's pills settings: what the library's Copy Video exports.
Exporter::Job bundleJob(Recording recording, Style style, const Preferences& prefs);
// The same pills settings on a job the caller filled.
void setPills(Exporter::Job& job, const Preferences& prefs);

class ExportService {
public:
    enum class Start { reused, started, queued };
    // What happens with the file once it is ready, besides the record in the bundle.
    enum class Then { keep, clipboard };
    using Progress = std::function<void(double fraction)>;
    using Finished = std::function<void(const Status& result)>;

    ExportService(Worker& worker, RenderCache& cache);
    ~ExportService();
    ExportService(const ExportService&) = delete;
    ExportService& operator=(const ExportService&) = delete;

    Worker& worker() const { return worker_; }
    RenderCache& renderCache() const { return cache_; }

    // While another export of the same recording runs, queues the job (`queued`); it starts when
    // the ones before it have ended, and `finished` is called for it in every case, also when its
    // file is then reused. Otherwise reuses the file when it is current (marks the bundle exported,
    // does `then` and returns `reused`; neither handler is called), else starts the export
    // (`started`). `progress` (0 … 1) and then `finished` once are called on the GUI thread while
    // `receiver` exists; on success the export is recorded and `then` done first.
    Start start(Exporter::Job job, Then then, QObject* receiver, Progress progress, Finished finished);
    // Jobs of `folder` running or waiting.
    int jobsFor(const std::filesystem::path& folder) const;

private:
    struct Request {
        Exporter::Job job;
        Then then = Then::keep;
        QPointer<QObject> receiver;
        bool guarded = false;  // `receiver` was given: nothing reaches a receiver that has gone
        Progress progress;
        Finished finished;
        uint64_t clipboardTicket = 0;  // the order in which copies were asked for
    };
    // GUI thread only; shared with the deliveries, which may come after the service has gone.
    struct Queues {
        // One entry per recording with an export under way: the requests waiting behind it.
        std::map<std::filesystem::path, std::deque<Request>> waiting;
        uint64_t lastTicket = 0;
        uint64_t clipboardOwner = 0;  // the ticket of the copy whose file is on the clipboard
    };
    // Starts the first waiting job of `folder` that needs an export (those before it reused),
    // or forgets the folder when none is left.
    void startNext(const std::filesystem::path& folder);
    // Reuse or export; false when it was reused (and is done).
    bool begin(Request request);
    static void delivered(Queues& queues, const Request& request, const std::filesystem::path& file);
    static std::filesystem::path queueKey(const std::filesystem::path& folder);

    Worker& worker_;
    RenderCache& cache_;
    // The exports given to the worker and not yet ended, so that the destructor can cancel them
    // and wait for them; shared with the jobs.
    struct Running {
        std::mutex lock;
        std::condition_variable ended;
        // Under `lock`:
        std::set<Exporter::Counts*> counts;  // the exports under way
        int jobs = 0;                        // given, queued or under way
        bool closing = false;                // no new export starts
    };
    std::shared_ptr<Running> running_ = std::make_shared<Running>();
    std::shared_ptr<Queues> queues_ = std::make_shared<Queues>();
    // Gone with the service: a delivery that comes later starts nothing more.
    std::unique_ptr<QObject> alive_ = std::make_unique<QObject>();
};

}  // namespace travo::app
