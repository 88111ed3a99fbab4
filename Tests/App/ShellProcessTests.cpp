// SPDX-License-Identifier: GPL-3.0-or-later
// The `zentrope` program itself: its command line, the permissions report, the snapshot run, one
// instance per session and SIGTERM while recording. Runs the built program under Xvfb with a
// real PulseAudio server.

#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <filesystem>

#include <QSettings>

#include "AppTestMain.h"
#include "Library/Library.h"
#include "Shell/Entry.h"
#include "Shell/SingleInstance.h"

using namespace travo;
using travo::app::EntryDecision;
using Kind = travo::app::EntryDecision::Kind;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(travo::app::EntryDecision)

namespace {

std::string zentrope() { return test::builtProgram("zentrope").string(); }

QStringList lines(const std::string& text) { return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts); }

fs::path abs(const char* p) { return fs::absolute(p).lexically_normal(); }

EntryDecision decision(Kind kind, std::string out = {}, std::optional<std::string> recording = {},
                       std::optional<std::string> library = {}) {
    EntryDecision d;
    d.kind = kind;
    if (!out.empty()) d.out = abs(out.c_str());
    if (recording) d.recording = abs(recording->c_str());
    if (library) d.library = abs(library->c_str());
    return d;
}

}  // namespace

class ShellProcessTests : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestSoundServer> sound_;

private slots:
    void initTestCase() {
        sound_ = test::TestSoundServer::start();
        QVERIFY(sound_);
    }

    // The running app keeps answering on its socket after descriptors ran out (Qt's server then
    // closes and removes its socket) and whatever idle connections other processes hold.
    void theSocketOutlivesFloodsAndDescriptorExhaustion() {
        app::SingleInstance first;
        int activated = 0;
        first.onActivate = [&](const QString&) { ++activated; };
        QCOMPARE(first.claim(), app::SingleInstance::Outcome::first);
        auto activate = [&](int expected) {
            QElapsedTimer waited;
            waited.start();
            while (activated < expected && waited.elapsed() < 10000) {
                QLocalSocket client;
                client.connectToServer(app::SingleInstance::socketPath());
                if (client.waitForConnected(200)) {
                    client.write("activate\n");
                    client.waitForBytesWritten(500);
                    QTest::qWaitFor([&] { return activated >= expected; }, 1000);
                } else {
                    QTest::qWait(100);
                }
            }
            return activated >= expected;
        };
        QVERIFY(activate(1));

        // Idle connections that never speak: a newcomer is still heard.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 40; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(app::SingleInstance::socketPath());
            idle.back()->waitForConnected(500);
        }
        QTest::qWait(100);
        QVERIFY(activate(2));
        idle.clear();

        // Accepting fails when no descriptor is left: lower the limit to what is open now and
        // connect once more.
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(client >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = app::SingleInstance::socketPath().toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        int highest = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(e.path().filename().string()));
        rlimit tight = old;
        tight.rlim_cur = rlim_t(highest + 1);
        // Fill every descriptor below the limit, so accept() has none.
        std::vector<int> fillers;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QTest::qWait(300);  // the server's accept fails here
        for (int fd : fillers) ::close(fd);
        ::close(client);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        QVERIFY(activate(3));
    }

    void entryDecisions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<EntryDecision>("expected");
        QTest::newRow("nothing: the app") << QStringList{"zentrope"} << decision(Kind::normal);
        QTest::newRow("unknown words are ignored")
            << QStringList{"zentrope", "--frobnicate", "x"} << decision(Kind::normal);
        QTest::newRow("--record-now is a normal start")
            << QStringList{"zentrope", "--record-now"} << decision(Kind::normal);
        QTest::newRow("--snapshot last: the app") << QStringList{"zentrope", "--snapshot"} << decision(Kind::normal);
        QTest::newRow("--snapshot last with --permissions: the report")
            << QStringList{"zentrope", "--permissions", "--snapshot"} << decision(Kind::permissions);
        QTest::newRow("snapshot") << QStringList{"zentrope", "--snapshot", "out"} << decision(Kind::snapshot, "out");
        QTest::newRow("snapshot with a recording")
            << QStringList{"zentrope", "--snapshot", "out", "rec"} << decision(Kind::snapshot, "out", "rec");
        QTest::newRow("--library last: no library")
            << QStringList{"zentrope", "--snapshot", "out", "--library"} << decision(Kind::snapshot, "out");
        QTest::newRow("the word after out begins with --: no recording, no report")
            << QStringList{"zentrope", "--snapshot", "out", "--permissions"} << decision(Kind::snapshot, "out");
        QTest::newRow("--snapshot wins wherever it stands")
            << QStringList{"zentrope", "--permissions", "--snapshot", "out"} << decision(Kind::snapshot, "out");
        QTest::newRow("the first --library counts")
            << QStringList{"zentrope", "--library", "lib1", "--snapshot", "out", "rec", "--library", "lib2"}
            << decision(Kind::snapshot, "out", "rec", "lib1");
        QTest::newRow("the word after --library is taken as it is")
            << QStringList{"zentrope", "--snapshot", "out", "--library", "--library"}
            << decision(Kind::snapshot, "out", std::nullopt, "--library");
        QTest::newRow("only the first --snapshot")
            << QStringList{"zentrope", "--snapshot", "a", "--snapshot", "b"} << decision(Kind::snapshot, "a");
        QTest::newRow("exact and case-sensitive")
            << QStringList{"zentrope", "--Snapshot", "out", "--permissions=1"} << decision(Kind::normal);
        QTest::newRow("version") << QStringList{"zentrope", "--version"} << decision(Kind::version);
    }
    void entryDecisions() {
        QFETCH(QStringList, arguments);
        QFETCH(EntryDecision, expected);
        const EntryDecision got = app::decideEntry(arguments);
        QCOMPARE(int(got.kind), int(expected.kind));
        QCOMPARE(got.out, expected.out);
        QCOMPARE(got.recording, expected.recording);
        QCOMPARE(got.library, expected.library);
    }

    // The icon every window carries: the installed theme's, else the one built into the program,
    // so a build run in place has it too.
    void applicationIconIsThereWithoutAnInstalledTheme() {
        qputenv("XDG_DATA_DIRS", QByteArray("/nonexistent"));
        const QIcon icon = app::applicationIcon();
        qunsetenv("XDG_DATA_DIRS");
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QCOMPARE(image.size(), QSize(64, 64));
        // The rounded square's gradient at its middle, not an empty picture.
        QVERIFY(qAlpha(image.pixel(32, 8)) == 255);
    }

    void permissionsReportHasThreeLines() {
        auto r = test::runCommand("'" + zentrope() + "' --permissions");
        QCOMPARE(r.status, 0);
        const QStringList out = lines(r.out);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[0], QString::fromStdString("bundle: " + fs::canonical(zentrope()).string()));
        QCOMPARE(out[1], QStringLiteral("screen recording: true"));
        QVERIFY2(out[2] == "accessibility: true" || out[2] == "accessibility: false", qPrintable(out[2]));
        // Without a display there is nothing to record, and the report still succeeds.
        auto none = test::runCommand("env -u DISPLAY '" + zentrope() + "' --permissions --snapshot");
        QCOMPARE(none.status, 0);
        QCOMPARE(lines(none.out).value(1), QStringLiteral("screen recording: false"));
        QCOMPARE(lines(none.out).size(), 3);
    }

    void snapshotRunWritesIntoNewFolderAndNoReport() {
        test::TempDir dir;
        const fs::path out = dir / "a" / "b";
        auto r = test::runCommand("cd '" + dir.path().string() + "' && '" + zentrope() +
                                  "' --snapshot a/b --permissions 2>/dev/null");
        QCOMPARE(r.status, 0);
        QVERIFY(fs::is_directory(out));
        for (const QString& line : lines(r.out)) {
            QVERIFY2(line.startsWith("Wrote "), qPrintable(line));
            QVERIFY(fs::exists(line.mid(6).toStdString()));
        }
        QVERIFY(!QString::fromStdString(r.out).contains("screen recording"));
        // The empty library the run lists when none is named.
        QVERIFY(fs::is_directory(fs::temp_directory_path() / "travo-snapshot-empty"));
        // An OUT that can't be made is an error, not a silent success.
        test::writeText(dir / "file", "x");
        auto bad = test::runCommand("'" + zentrope() + "' --snapshot '" + (dir / "file" / "sub").string() + "' 2>/dev/null");
        QVERIFY(bad.status != 0);
    }

    void secondInstanceActivatesTheFirstAndEnds() {
        auto first = test::ChildProcess::spawn({zentrope()}, {}, {});
        QVERIFY(QTest::qWaitFor([] { return fs::exists(app::SingleInstance::socketPath().toStdString()); }, 15000));
        auto second = test::ChildProcess::spawn({zentrope()}, {}, {});
        QCOMPARE(second.wait(15), 0);
        QVERIFY(first.running());
        // The first still answers: a third launch ends the same way.
        auto third = test::ChildProcess::spawn({zentrope()}, {}, {});
        QCOMPARE(third.wait(15), 0);
        QVERIFY(first.running());
        first.signal(SIGTERM);
        QCOMPARE(first.wait(15), 0);
    }

    // A later launch hands the activation token the desktop gave it to the running app, which
    // alone can use it (the compositor raises a window only with one); what is no token of the
    // desktop's (any process may set the variable or write to the socket) is none.
    void aLaterLaunchHandsOnItsActivationToken_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("received");
        QTest::newRow("none") << QByteArray() << QString();
        QTest::newRow("desktop's") << QByteArray("gnome-shell/Zentrope/2119-7-host_TIME51")
                                   << "gnome-shell/Zentrope/2119-7-host_TIME51";
        QTest::newRow("with a space") << QByteArray("a b") << QString();
        QTest::newRow("not ascii") << QByteArray("t\xc3\xa9") << QString();
        QTest::newRow("too long") << QByteArray(300, 'x') << QString();
    }
    void aLaterLaunchHandsOnItsActivationToken() {
        QFETCH(QByteArray, token);
        QFETCH(QString, received);
        app::SingleInstance first;
        std::optional<QString> got;
        first.onActivate = [&](const QString& t) { got = t; };
        QCOMPARE(first.claim(), app::SingleInstance::Outcome::first);
        std::map<std::string, std::string> env;
        if (!token.isEmpty()) env["XDG_ACTIVATION_TOKEN"] = token.toStdString();
        auto second = test::ChildProcess::spawn({zentrope()}, env, {});
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
        QCOMPARE(*got, received);
        QCOMPARE(second.wait(15), 0);
    }

    // A settings file that is a pipe (or a device, a folder) does not hang the start: the app
    // comes up with its defaults, as the command line does, and leaves the pipe alone.
    void aSettingsFileThatIsAPipeDoesNotHangTheStart() {
        const fs::path conf = fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "Zentrope" / "Zentrope.conf";
        fs::create_directories(conf.parent_path());
        const fs::path kept = conf.string() + ".kept";
        std::error_code ec;
        fs::rename(conf, kept, ec);
        QCOMPARE(::mkfifo(conf.c_str(), 0600), 0);
        auto app = test::ChildProcess::spawn({zentrope()}, {}, {});
        bool up = QTest::qWaitFor([] { return fs::exists(app::SingleInstance::socketPath().toStdString()); }, 20000);
        // Its event loop runs: a second launch is answered.
        if (up) up = test::ChildProcess::spawn({zentrope()}, {}, {}).wait(15) == 0;
        app.signal(SIGTERM);
        const int status = app.wait(15);
        const bool stillAPipe = fs::is_fifo(conf);
        fs::remove(conf, ec);
        fs::rename(kept, conf, ec);
        QVERIFY2(up, "the app did not come up");
        QCOMPARE(status, 0);
        QVERIFY(stillAPipe);
    }

    // A running instance whose socket takes no connection (its queue of connections full, as
    // when another process floods it) is busy, not gone: a new launch ends by itself and never
    // becomes a second instance.
    void aBusySocketIsNotTakenOver() {
        QLockFile lock(app::SingleInstance::folder() + "/zentrope.lock");
        lock.setStaleLockTime(0);
        QVERIFY(lock.tryLock(0));
        const QByteArray path = app::SingleInstance::socketPath().toLocal8Bit();
        ::unlink(path.constData());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QCOMPARE(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(server, 0), 0);
        // Connections nobody accepts, until the queue takes no more.
        std::vector<int> queued;
        for (int i = 0; i < 16; ++i) {
            const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(c);
                break;
            }
            queued.push_back(c);
        }
        test::TempDir logs;
        auto second = test::ChildProcess::spawn({zentrope()}, {}, logs / "second.log");
        const int status = second.wait(40);
        for (int c : queued) ::close(c);
        ::close(server);
        ::unlink(path.constData());
        lock.unlock();
        const std::string said = test::readText(logs / "second.log");
        QVERIFY2(status != -1, ("the launch went on as a second instance: " + said).c_str());
        QVERIFY2(said.find("too busy to answer") != std::string::npos, said.c_str());
    }

    void sigtermWhileRecordingSavesTheBundleFirst() {
        std::error_code ec;
        fs::remove_all(Library::recordings(), ec);
        auto app = test::ChildProcess::spawn({zentrope(), "--record-now"}, {}, {});
        // Recording has begun once the bundle's event journal exists.
        fs::path folder;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const fs::path& f : Library::folders(Library::recordings()))
                    if (fs::exists(f / "events.journal") || fs::exists(f / "meta.json")) {
                        folder = f;
                        return true;
                    }
                return false;
            },
            20000));
        QTest::qWait(1500);
        app.signal(SIGTERM);
        QCOMPARE(app.wait(30), 0);
        auto saved = Recording::load(folder);
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
        QVERIFY(saved->meta.duration > 1);
        QVERIFY(fs::exists(folder / "events.json"));
    }

    // SIGTERM is an ordinary quit in every state: the program ends with status 0 (never a
    // crash), a recording under way is saved first, one not yet begun leaves nothing behind.
    void sigtermInEveryStateEndsCleanly_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << "idle";
        QTest::newRow("picker") << "picker";
        // While the countdown runs the session is being prepared in its new folder.
        QTest::newRow("countdown") << "countdown";
        QTest::newRow("recording") << "recording";
        QTest::newRow("saving") << "saving";
        QTest::newRow("editor open") << "editor";
    }
    void sigtermInEveryStateEndsCleanly() {
        QFETCH(QString, state);
        std::error_code ec;
        fs::remove_all(Library::recordings(), ec);
        {
            QSettings store("Zentrope", "Zentrope");
            store.clear();
            store.setValue("onboarded", true);
            store.setValue("countdown", true);
            store.setValue("recordMode", state == "picker" ? "window" : "screen");
        }
        auto shown = [](const char* name) {
            return test::runCommand(std::string("xdotool search --onlyvisible --name '") + name + "' >/dev/null 2>&1").status ==
                   0;
        };
        auto toggle = [] { return test::ChildProcess::spawn({zentrope(), "--toggle-recording"}, {}, {}).wait(15); };
        auto recordingFolder = [] {
            for (const fs::path& f : Library::folders(Library::recordings()))
                if (fs::exists(f / "events.journal") || fs::exists(f / "meta.json")) return f;
            return fs::path();
        };
        const bool records = state == "recording" || state == "saving" || state == "editor";
        const fs::path log = fs::temp_directory_path() / ("zentrope-sigterm-" + state.toStdString() + ".log");
        auto app = test::ChildProcess::spawn(records ? std::vector<std::string>{zentrope(), "--record-now"}
                                                     : std::vector<std::string>{zentrope()},
                                             {}, log);
        QVERIFY(QTest::qWaitFor([] { return fs::exists(app::SingleInstance::socketPath().toStdString()); }, 15000));
        fs::path folder;
        if (state == "idle") {
            // Up and running: its home window is there (a socket may be left from the last run).
            QVERIFY(QTest::qWaitFor([&] { return shown("^Zentrope$"); }, 15000));
        } else if (state == "picker") {
            QCOMPARE(toggle(), 0);
            QVERIFY(QTest::qWaitFor([&] { return shown("Zentrope picker"); }, 10000));
        } else if (state == "countdown") {
            // The hotkey's picker, then Return: the display under the pointer, counted down.
            QCOMPARE(toggle(), 0);
            QVERIFY(QTest::qWaitFor([&] { return shown("Zentrope picker"); }, 10000));
            QCOMPARE(test::runCommand("xdotool key Return").status, 0);
            QVERIFY(QTest::qWaitFor([&] { return shown("Zentrope countdown"); }, 10000));
        } else if (records) {
            QVERIFY(QTest::qWaitFor([&] { return !(folder = recordingFolder()).empty(); }, 20000));
            QTest::qWait(1500);
            if (state == "editor") {
                QCOMPARE(toggle(), 0);
                QVERIFY(QTest::qWaitFor([&] { return shown(" · "); }, 30000));
            }
        }
        app.signal(SIGTERM);
        if (state == "saving") app.signal(SIGTERM);  // again while saving: still saves first
        QCOMPARE(app.wait(60), 0);
        // Windows torn down at the quit read nothing that is already gone.
        const std::string output = test::readText(log);
        QVERIFY2(output.find("TypeError") == std::string::npos, output.c_str());
        if (records) {
            auto saved = Recording::load(folder);
            QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
            QVERIFY(saved->meta.duration > 1);
        } else {
            QVERIFY(Library::folders(Library::recordings()).empty());
        }
    }
};

ZENTROPE_APP_TEST_MAIN(ShellProcessTests)
#include "ShellProcessTests.moc"
