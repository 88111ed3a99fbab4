// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/Entry.h"

#include <cerrno>
#include <iostream>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include "Base/Log.h"
#include "Base/RegularFile.h"
#include "Library/SettingsFile.h"
#include "Platform/DesktopPlatform.h"
#include "Shell/AppController.h"
#include "Shell/Snapshot.h"
#include "ExportService.h"
#include "Image/ImageRenderer.h"
#include "Render/RenderCache.h"
#include "Worker.h"

namespace travo::app {

namespace fs = std::filesystem;

namespace {

// Why the settings file can't be opened as a file, or nothing: QSettings opens it with a plain
// blocking open, which waits forever on a pipe (and reads a device without end).
std::optional<std::string> unusableSettingsFile(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;  // none yet (or a dangling link): a new one is made
    if (S_ISREG(st.st_mode)) return std::nullopt;
    return file.string() + " " + describeFileType(st.st_mode);
}

fs::path absolutePath(const QString& text) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(text.toStdString()), ec);
    return ec ? fs::path(text.toStdString()) : p.lexically_normal();
}

}  // namespace

EntryDecision decideEntry(const QStringList& arguments) {
    EntryDecision d;
    const qsizetype snapshot = arguments.indexOf("--snapshot");
    if (snapshot >= 0 && snapshot + 1 < arguments.size()) {
        d.kind = EntryDecision::Kind::snapshot;
        d.out = absolutePath(arguments[snapshot + 1]);
        if (snapshot + 2 < arguments.size() && !arguments[snapshot + 2].startsWith("--"))
            d.recording = absolutePath(arguments[snapshot + 2]);
        const qsizetype library = arguments.indexOf("--library");
        if (library >= 0 && library + 1 < arguments.size()) d.library = absolutePath(arguments[library + 1]);
        return d;
    }
    if (arguments.contains("--permissions")) d.kind = EntryDecision::Kind::permissions;
    else if (arguments.contains("--version")) d.kind = EntryDecision::Kind::version;
    return d;
}

fs::path executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

bool screenCaptureAvailable(DesktopPlatform& platform) { return bool(platform.screenAccess()); }

QIcon applicationIcon() {
    return QIcon::fromTheme(QStringLiteral("app.zentrope.Zentrope"),
                            QIcon(QStringLiteral(":/icons/app.zentrope.Zentrope.svg")));
}

std::vector<std::string> permissionsReport(DesktopPlatform& platform) {
    auto word = [](bool b) { return std::string(b ? "true" : "false"); };
    return {"bundle: " + executablePath().string(), "screen recording: " + word(screenCaptureAvailable(platform)),
            "accessibility: " + word(platform.accessibilityBusReachable())};
}

namespace {

// The desktop of this session, chosen once; X11 when ZENTROPE_CAPTURE names nothing we know.
std::shared_ptr<DesktopPlatform> chooseDesktopPlatform() {
    auto platform = makeDesktopPlatform();
    if (!platform) {
        std::cerr << "zentrope: " << platform.error().message << "\n";
        return makeX11DesktopPlatform();
    }
    return *platform;
}

}  // namespace

int runEntry(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const EntryDecision decision = decideEntry(arguments);
    const std::shared_ptr<DesktopPlatform> platform = chooseDesktopPlatform();
    installDesktopPlatform(platform);

    switch (decision.kind) {
    case EntryDecision::Kind::permissions:
        for (const std::string& line : permissionsReport(*platform)) std::cout << line << "\n";
        std::cout.flush();
        return 0;
    case EntryDecision::Kind::version: std::cout << "zentrope " << ZENTROPE_VERSION << std::endl; return 0;
    case EntryDecision::Kind::snapshot: {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Zentrope");
        QCoreApplication::setApplicationName("Zentrope");
        QCoreApplication::setApplicationVersion(ZENTROPE_VERSION);
        QGuiApplication::setWindowIcon(applicationIcon());
        Worker worker;
        ExportService exports(worker, RenderCache::shared());
        int status = 0;
        QTimer::singleShot(0, &app, [&] {
            status = Snapshot::run(platform, exports, decision.out, decision.recording, decision.library);
            QCoreApplication::exit(status);
        });
        app.exec();
        return status;
    }
    case EntryDecision::Kind::normal: break;
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Zentrope");
    QCoreApplication::setApplicationName("Zentrope");
    QCoreApplication::setApplicationVersion(ZENTROPE_VERSION);
    QGuiApplication::setDesktopFileName("app.zentrope.Zentrope");
    QGuiApplication::setWindowIcon(applicationIcon());
    // A settings file that is not a file leaves the settings of this run in a folder of its own:
    // the app starts with the defaults rather than hang, and the thing in the file's place is
    // left alone.
    std::optional<QTemporaryDir> settingsAside;
    if (auto why = unusableSettingsFile(SettingsFile::defaultPath())) {
        log::warning(*why + ": the settings are not read, and what changes is not kept after this run");
        settingsAside.emplace();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsAside->path());
    }
    QSettings store;
    // Every job that leaves the GUI thread runs on the worker, and every export on the service,
    // drawn on the process's render cache (and its image renderer on every core). Made after the
    // application object and gone after the controller: the service cancels the exports still
    // running, the worker waits for its jobs.
    Worker worker;
    ExportService exports(worker, RenderCache::shared());
    AppController controller(arguments, store, platform, exports);
    if (!controller.launch()) return 0;
    return app.exec();
}

}  // namespace travo::app
