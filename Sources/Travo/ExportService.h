// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The app's one way to turn a recording into a video file in the library: the editor's Save and
// Copy and the library's Copy Video / Copy as GIF all go through it. A request names the
// recording, the look (its export format chosen), the zoom plan, the trim and the pills' key
// names; the service derives the file (`Library::exportURL`) and the key that identifies what it
// was made from (`Library::exportKey`). An unchanged earlier export (the bundle's export record
// matches the key and the file) is reused without a job; otherwise the export runs on the worker,
// drawn on the `RenderCache` the service was given, written beside the destination and renamed
// over it at the end (the exporter's atomic output). Progress and the end come back on the GUI
// thread while the receiver exists; a finished export is recorded in the bundle even when its
// receiver has gone.
//
// Thread-safety: start() on the GUI thread only. The service must outlive its receivers' use of
// it; its destructor cancels the exports still running (each leaves its destination as it was)
// and waits for them.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Library/SavedEdits.h"
#include "Motion/ZoomPlan.h"
#include "Render/SceneRenderer.h"

namespace travo {
class RenderCache;
}

namespace travo::Exporter {
struct Counts;
}

namespace travo::app {

class Preferences;
class Worker;

// The pills' hotkey label and key names as the user's settings give them.
SceneRendererOptions sceneOptions(const Preferences& prefs);

struct ExportRequest {
    Recording recording;
    Style style;  // its exportStyle.format is the file's format
    ZoomPlan plan;
    std::optional<Library::Trim> trim;
    SceneRendererOptions scene;  // the hotkey label and key names of the pills

    // What the file is made from, as the bundle's export record keeps it.
    std::string key() const;
    // The file in the library's root: one per recording and format.
    std::filesystem::path destination() const;
};

class ExportService {
public:
    enum class Start { reused, started };
    using Progress = std::function<void(double fraction)>;
    using Finished = std::function<void(const Status& result)>;

    ExportService(Worker& worker, RenderCache& cache);
    ~ExportService();
    ExportService(const ExportService&) = delete;
    ExportService& operator=(const ExportService&) = delete;

    Worker& worker() const { return worker_; }
    RenderCache& renderCache() const { return cache_; }

    // Reuses the file when it is current (marks the bundle exported and returns `reused`; neither
    // handler is called), else starts the export: `progress` (0 … 1) and then `finished` once are
    // called on the GUI thread while `receiver` exists; on success the export is recorded first.
    Start start(ExportRequest request, QObject* receiver, Progress progress, Finished finished);

private:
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
};

}  // namespace travo::app
