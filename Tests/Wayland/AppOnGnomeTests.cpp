// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop app itself on GNOME's compositor running headless (QT_QPA_PLATFORM=wayland), with
// the desktop portal on a private session bus: the portal's chooser dialog is the picker, answered
// by pointer clicks injected through the compositor's remote-desktop API and found on a picture of
// the monitor. While the dialog waits for the user the app's GUI thread keeps answering (timed
// from outside through the app's single-instance socket); SIGTERM then ends the app at once;
// Cancel in the dialog gives one alert and leaves the app idle; sharing starts the countdown and
// the recording; `zentrope --toggle-recording` stops it, the bundle is saved, the editor opens and
// plays, and Ctrl+C in it exports the MP4; a second recording needs no dialog (the restore token
// is kept in the app's settings).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Bundle/Recording.h"
#include "PortalDialog.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// One round trip through the app's single-instance socket: the app's GUI thread accepts the
// connection, reads a line it does not know and hangs up. Seconds; negative when nobody answered.
double ping(const fs::path& socket) {
    const auto start = std::chrono::steady_clock::now();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    double seconds = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::write(fd, "ping\n", 5) == 5) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 5000) > 0)
            if (::read(fd, &c, 1) <= 0) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                break;
            }
    }
    ::close(fd);
    return seconds;
}

// The slowest of the pings sent one after another for `seconds`; negative when one went unanswered.
double slowestPing(const fs::path& socket, double seconds) {
    double slowest = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const double one = ping(socket);
        if (one < 0) return one;
        slowest = std::max(slowest, one);
        sleepSeconds(0.02);
    }
    return slowest;
}

std::vector<fs::path> bundles(const fs::path& library) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(library / "Recordings", ec))
        if (entry.is_directory()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Waits until `library` holds `count` bundle folders; the newest, or empty.
fs::path waitForBundle(const fs::path& library, size_t count, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        auto all = bundles(library);
        if (all.size() >= count) return all.back();
        sleepSeconds(0.1);
    }
    return {};
}

bool waitForFile(const fs::path& file, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        std::error_code ec;
        if (fs::exists(file, ec)) return true;
        sleepSeconds(0.1);
    }
    return false;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// With ZENTROPE_TEST_PICTURES naming a folder, the monitor's picture at each step goes there as
// <name>.ppm, to look at what the user would have seen.
void keepPicture(const ScreenWatcher& watcher, const std::string& name) {
    const char* folder = std::getenv("ZENTROPE_TEST_PICTURES");
    if (!folder || !*folder) return;
    const ScreenWatcher::Picture p = watcher.latest();
    std::string data = "P6 " + std::to_string(p.width) + " " + std::to_string(p.height) + " 255\n";
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto c = p.rgb(x, y);
            data += char(c[0]);
            data += char(c[1]);
            data += char(c[2]);
        }
    writeText(fs::path(folder) / (name + ".ppm"), data);
}

// With ZENTROPE_TEST_PICTURES set, a copy of `file` goes there as `name`.
void keepFile(const fs::path& file, const std::string& name) {
    const char* folder = std::getenv("ZENTROPE_TEST_PICTURES");
    if (!folder || !*folder) return;
    std::error_code ec;
    fs::copy_file(file, fs::path(folder) / name, fs::copy_options::overwrite_existing, ec);
}

bool dialogRow(const std::array<int, 3>& c) { return near(c, 255, 255, 255, 0); }
bool shareBlue(const std::array<int, 3>& c) { return near(c, 53, 132, 228, 30); }
// The home window's record button (the light appearance's red).
bool recordRed(const std::array<int, 3>& c) { return near(c, 0xd9, 0x28, 0x32, 24); }

// The portal's dialog: its monitor row, a white card in the middle of the screen (not the home
// window's white menu bar along the top, nor its small white controls). Empty when not showing.
Box dialogIn(const ScreenWatcher::Picture& picture) {
    const Box row = largestRegion(picture, dialogRow);
    return row.area >= 15000 && row.minY > 100 && row.height() < 200 ? row : Box{};
}

Box waitForDialog(const ScreenWatcher& watcher) {
    int seen = -1;
    for (int i = 0; i < 300; ++i, sleepSeconds(0.1)) {
        if (watcher.count() == seen) continue;
        seen = watcher.count();
        if (const Box row = dialogIn(watcher.latest()); !row.empty()) return row;
    }
    return {};
}

struct App {
    std::map<std::string, std::string> env;
    fs::path work;
    int toggle() const {
        auto child = ChildProcess::spawn({builtProgram("zentrope").string(), "--toggle-recording"}, env,
                                         work / "toggle.log");
        return child.wait(20);
    }
};

// The editor's playhead: a white line two pixels wide standing on the zoom strip's dark track
// (the editor is always dark). Its x, or -1 when no editor shows one.
int playheadX(const ScreenWatcher::Picture& p) {
    auto white = [&](int x, int y) { return near(p.rgb(x, y), 255, 255, 255, 12); };
    auto dark = [&](int x, int y) {
        const auto c = p.rgb(x, y);
        return c[0] >= 0 && c[0] < 90 && c[1] < 90 && c[2] < 90;
    };
    for (int x = 5; x < p.width - 5; ++x) {
        int run = 0;
        for (int y = 0; y < p.height; ++y) {
            run = white(x, y) && dark(x - 5, y) && dark(x + 5, y) ? run + 1 : 0;
            if (run >= 36) return x;
        }
    }
    return -1;
}

// Every frame of a movie as RGB bytes, and their size.
struct Frames {
    int width = 0, height = 0;
    std::string rgb;
    size_t count() const { return width > 0 && height > 0 ? rgb.size() / (size_t(width) * height * 3) : 0; }
    std::array<int, 3> at(size_t frame, int x, int y) const {
        const size_t i = ((frame * height + y) * width + x) * 3;
        return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    }
};

Frames framesOf(const fs::path& movie) {
    Frames f;
    const std::string size = runCommand(
                                 "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                                 "csv=p=0:s=x '" +
                                 movie.string() + "'")
                                 .out;
    if (std::sscanf(size.c_str(), "%dx%d", &f.width, &f.height) != 2) return {};
    f.rgb = runCommand("ffmpeg -v error -i '" + movie.string() +
                       "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
                .out;
    return f;
}

// How many pixels of frame `frame` are not `rgb` (within `tolerance`), and the first of them.
std::pair<size_t, std::string> offColour(const Frames& f, size_t frame, std::array<int, 3> rgb, int tolerance) {
    size_t off = 0;
    std::string first;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const auto c = f.at(frame, x, y);
            if (near(c, rgb[0], rgb[1], rgb[2], tolerance)) continue;
            if (off++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(c[0]) + " " +
                        std::to_string(c[1]) + " " + std::to_string(c[2]);
        }
    return {off, first};
}

double probeDuration(const fs::path& movie) {
    const CommandResult r = runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie.string() +
                                       "'");
    return r.status == 0 && !r.out.empty() ? std::atof(r.out.c_str()) : -1;
}

std::vector<fs::path> moviesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".mp4") out.push_back(entry.path());
    return out;
}

// The app on a fresh headless GNOME with its portal, the test's own screen cast of the monitor
// (its eyes) and remote-desktop input (its hands); the app's settings and library in `work`.
class AppOnGnome : public ::testing::Test {
protected:
    void SetUp() override {
        gnome = TestGnome::start(width, height, scale, desktop);
        ASSERT_TRUE(gnome);
        ASSERT_TRUE(gnome->startPortal());
        cast = MutterScreenCast::start();
        ASSERT_TRUE(cast);
        watcher = ScreenWatcher::start(cast->nodeID(), width, height);
        ASSERT_TRUE(watcher);
        app.work = work.path();
        app.env = gnome->clientEnvironment();
        app.env["XDG_CURRENT_DESKTOP"] = "GNOME";
        app.env["XDG_SESSION_TYPE"] = "wayland";
        app.env["QT_QPA_PLATFORM"] = "wayland";
        app.env["TRAVO_LIBRARY"] = (work / "library").string();
        app.env["XDG_CONFIG_HOME"] = (work / "config").string();
        app.env["XDG_DATA_HOME"] = (work / "data").string();
        socket = gnome->runtimeDir() / "zentrope.socket";
    }

    // Set up already (the first-run flow done), in `mode`, no sound server to ask; the app is
    // started and its home window shows.
    void startApp(const std::string& mode) {
        writeText(work / "config" / "Zentrope" / "Zentrope.conf",
                  "[General]\nonboarded=true\nsystemAudio=false\nrecordMode=" + mode + "\n");
        zentrope = ChildProcess::spawn({builtProgram("zentrope").string()}, app.env, work / "app.log");
        ASSERT_FALSE(waitForRegion(*watcher, 60, 1500, recordRed).empty()) << readText(work / "app.log");
        sleepSeconds(0.5);
        keepPicture(*watcher, "home-" + mode);
    }

    // A client window of one colour on this desktop; its place on the monitor, once it shows.
    Box showFlatWindow(int width, int height, const std::string& hex, std::array<int, 3> rgb) {
        flatWindow = gnome->launch({ZENTROPE_FLAT_WINDOW, std::to_string(width) + "x" + std::to_string(height), hex, "Flat"},
                                   {{"QT_QPA_PLATFORM", "wayland"}});
        // Within the frames' own tolerance: after an earlier desktop in the same run the
        // compositor's output came out a few levels off (#8841a7 for #9141ac), all over alike.
        const Box shown = waitForRegion(*watcher, 60, width * height / 2, [rgb](const std::array<int, 3>& c) {
            return near(c, rgb[0], rgb[1], rgb[2], 12);
        });
        if (shown.empty()) keepPicture(*watcher, "flat-window-missing");
        return shown;
    }

    std::string log() const { return readText(work / "app.log"); }

    // Ends the app and starts it again in `mode`, keeping the rest of its settings (the restore
    // tokens among them).
    void restartApp(const std::string& mode) {
        zentrope.stop();
        const fs::path conf = work / "config" / "Zentrope" / "Zentrope.conf";
        std::string text = readText(conf);
        const size_t at = text.find("recordMode=");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, text.find('\n', at) - at, "recordMode=" + mode);
        writeText(conf, text);
        zentrope = ChildProcess::spawn({builtProgram("zentrope").string()}, app.env, work / ("app-" + mode + ".log"));
        ASSERT_FALSE(waitForRegion(*watcher, 60, 1500, recordRed).empty()) << readText(work / ("app-" + mode + ".log"));
        sleepSeconds(0.5);
    }

    // One recording: toggled on, answered in the portal's dialog when `answer`, four seconds
    // long, toggled off; its meta once saved.
    std::optional<RecordingMeta> recordOnce(size_t number, bool answer, const fs::path& appLog) {
        EXPECT_EQ(app.toggle(), 0);
        if (answer) {
            EXPECT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n" << readText(appLog);
            answerTheDialog(*watcher, *cast, appLog);
            if (HasFatalFailure()) return std::nullopt;
        }
        const fs::path bundle = waitForBundle(work / "library", number, 30);
        if (bundle.empty() || bundles(work / "library").size() < number) {
            ADD_FAILURE() << "recording " << number << " never started"
                          << (answer ? "" : " (it waited for an answer in the dialog)") << "\n"
                          << readText(appLog);
            keepPicture(*watcher, "t-waiting-" + std::to_string(number));
            return std::nullopt;
        }
        sleepSeconds(4);
        EXPECT_EQ(app.toggle(), 0);
        if (!waitForFile(bundle / "meta.json", 60)) {
            ADD_FAILURE() << "recording " << number << " was not saved\n" << readText(appLog);
            return std::nullopt;
        }
        auto meta = Recording::loadMeta(bundle);
        if (!meta) return std::nullopt;
        sleepSeconds(2);  // the editor opens on it
        return *meta;
    }

    TestGnome::Desktop desktop = TestGnome::Desktop::compositor;
    // The monitor's pixels and pixels per point; the test's eyes and hands work in its pixels.
    int width = kWidth, height = kHeight;
    double scale = 1;
    std::unique_ptr<TestGnome> gnome;
    std::unique_ptr<MutterScreenCast> cast;
    std::unique_ptr<ScreenWatcher> watcher;
    TempDir work;
    App app;
    fs::path socket;
    ChildProcess flatWindow;
    ChildProcess zentrope;
};

// The same on the whole GNOME Shell, whose window list the portal's window chooser shows.
class AppOnGnomeShell : public AppOnGnome {
protected:
    AppOnGnomeShell() { desktop = TestGnome::Desktop::shell; }
};

// A HiDPI monitor: 2560 x 1440 pixels at 2 pixels per point.
class AppOnGnomeAtScale2 : public AppOnGnome {
protected:
    AppOnGnomeAtScale2() {
        width = 2 * kWidth;
        height = 2 * kHeight;
        scale = 2;
    }
};

}  // namespace

TEST_F(AppOnGnome, ThePortalIsThePickerAndTheGuiNeverWaits) {
    startApp("screen");
    if (HasFatalFailure()) return;
    const std::string program = builtProgram("zentrope").string();

    // 1. Cancel in the dialog: one alert that says so, back to idle, no second dialog.
    {
        ASSERT_EQ(app.toggle(), 0);
        const Box row = waitForDialog(*watcher);
        ASSERT_FALSE(row.empty()) << "the portal's dialog never showed\n" << readText(work / "app.log");
        // Cancel sits at the left end of the dialog's header bar, level with Share (which turns
        // blue once a row is chosen).
        Box share;
        for (int attempt = 0; attempt < 4 && share.empty(); ++attempt) {
            sleepSeconds(0.5);
            ASSERT_TRUE(cast->click(row.centerX(), row.centerY()));
            share = waitForRegion(*watcher, 4, 1500, shareBlue);
        }
        keepPicture(*watcher, "2-chosen");
        ASSERT_FALSE(share.empty()) << "Share never became clickable";
        ASSERT_TRUE(cast->click(row.minX + 30, share.centerY()));
        for (int i = 0; i < 100 && count(readText(work / "app.log"), "Screen sharing was not allowed.") == 0; ++i)
            sleepSeconds(0.1);
        sleepSeconds(3);  // time enough for a second dialog to show, if one came
        const std::string log = readText(work / "app.log");
        keepPicture(*watcher, "3-cancelled");
        EXPECT_EQ(count(log, "Zentrope alert:"), 1u) << log;
        EXPECT_EQ(count(log, "Screen sharing was not allowed."), 1u) << log;
        EXPECT_TRUE(dialogIn(watcher->latest()).empty()) << "a second dialog showed";
        EXPECT_TRUE(bundles(work / "library").empty());
    }

    // 2. Share the monitor: countdown, recording; --toggle-recording stops; the bundle is saved.
    fs::path first;
    {
        ASSERT_EQ(app.toggle(), 0);
        ASSERT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n"
                                                      << readText(work / "app.log");
        answerTheDialog(*watcher, *cast, work / "app.log");
        if (HasFatalFailure()) return;
        first = waitForBundle(work / "library", 1, 30);
        ASSERT_FALSE(first.empty()) << "no recording started\n" << readText(work / "app.log");
        sleepSeconds(1);
        keepPicture(*watcher, "4-countdown");
        sleepSeconds(5);  // the countdown (2.1 s), then four seconds of recording
        keepPicture(*watcher, "5-recording");
        ASSERT_EQ(app.toggle(), 0);
        ASSERT_TRUE(waitForFile(first / "meta.json", 30)) << "the recording was not saved\n"
                                                          << readText(work / "app.log");
        auto meta = Recording::loadMeta(first);
        ASSERT_TRUE(meta) << meta.error().message;
        EXPECT_EQ(meta->kind, CaptureKind::display);
        EXPECT_EQ(meta->videoSize, Size(kWidth, kHeight));
        EXPECT_GT(meta->duration, 1.5);
        EXPECT_LT(meta->duration, 5);
        EXPECT_NE(readText(work / "config" / "Zentrope" / "Zentrope.conf").find("screenCastRestoreToken="),
                  std::string::npos);

        // The editor opens on it and plays: its playhead moves along the zoom strip.
        int startX = -1;
        for (int i = 0; i < 100 && startX < 0; ++i, sleepSeconds(0.1)) startX = playheadX(watcher->latest());
        keepPicture(*watcher, "6-editor");
        ASSERT_GE(startX, 0) << "no editor showed a playhead\n" << log();
        int laterX = startX;
        for (int i = 0; i < 30 && laterX <= startX; ++i, sleepSeconds(0.1)) laterX = playheadX(watcher->latest());
        keepPicture(*watcher, "7-playing");
        EXPECT_GT(laterX, startX) << "the editor did not play";

        // Ctrl+C in the editor (the window in front) exports the MP4 into the library.
        ASSERT_TRUE(cast->chord({KEY_LEFTCTRL, KEY_C}));
        std::vector<fs::path> movies;
        for (int i = 0; i < 1200 && movies.empty(); ++i, sleepSeconds(0.1)) movies = moviesIn(work / "library");
        ASSERT_EQ(movies.size(), 1u) << "Ctrl+C exported nothing\n" << log();
        // It is moved in once whole: ffprobe reads it, and its length is the recording's.
        EXPECT_NEAR(probeDuration(movies.front()), meta->duration, 0.25) << movies.front();
    }

    // 3. Again: the kept token stands for the user's answer; no dialog, nobody clicks.
    {
        sleepSeconds(2);  // the editor opened on the first recording
        ASSERT_EQ(app.toggle(), 0);
        const fs::path second = waitForBundle(work / "library", 2, 30);
        ASSERT_FALSE(second.empty()) << "the second recording waited for an answer\n" << readText(work / "app.log");
        EXPECT_NE(second, first);
        sleepSeconds(4);
        ASSERT_EQ(app.toggle(), 0);
        ASSERT_TRUE(waitForFile(second / "meta.json", 30)) << readText(work / "app.log");
        auto meta = Recording::loadMeta(second);
        ASSERT_TRUE(meta) << meta.error().message;
        EXPECT_EQ(meta->videoSize, Size(kWidth, kHeight));
    }
    zentrope.stop();

    // 4. On fresh settings (no token) the home window's record button brings the portal's dialog;
    //    while it waits for the user the GUI thread answers at once; SIGTERM then ends the app
    //    within 2 s.
    {
        auto env = app.env;
        env["XDG_CONFIG_HOME"] = (work / "fresh-config").string();
        writeText(work / "fresh-config" / "Zentrope" / "Zentrope.conf",
                  "[General]\nonboarded=true\nsystemAudio=false\nrecordMode=screen\n");
        const size_t before = bundles(work / "library").size();
        ChildProcess first = ChildProcess::spawn({program}, env, work / "first.log");
        const Box button = waitForRegion(*watcher, 60, 1500, recordRed);
        keepPicture(*watcher, "0-home");
        ASSERT_FALSE(button.empty()) << "the home window never showed\n" << readText(work / "first.log");
        sleepSeconds(1);  // settled
        ASSERT_TRUE(cast->click(button.centerX(), button.centerY()));
        const Box row = waitForDialog(*watcher);
        keepPicture(*watcher, "1-dialog");
        ASSERT_FALSE(row.empty()) << "the portal's dialog never showed\n" << readText(work / "first.log");
        const double slowest = slowestPing(socket, 3);
        EXPECT_GE(slowest, 0) << "the app stopped answering while the dialog was open";
        // A GUI that waits on the dialog does not answer for the whole 3 s; one that never waits
        // answers within a scheduling slice or two (about 20 ms on a quiet machine, up to ~150 ms
        // with every core busy, as under the test suite).
        std::printf("slowest answer while the dialog was open: %.3f s\n", slowest);
        EXPECT_LT(slowest, 0.5) << "the GUI thread waited " << slowest << " s";
        const auto sent = std::chrono::steady_clock::now();
        first.signal(SIGTERM);
        EXPECT_EQ(first.wait(10), 0) << readText(work / "first.log");
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 2.0);
        // The dialog went with it.
        sleepSeconds(1);
        EXPECT_TRUE(dialogIn(watcher->latest()).empty()) << "the dialog stayed";
        EXPECT_EQ(bundles(work / "library").size(), before);
    }
}

// Window mode: the portal's chooser lists the desktop's windows (the shell's list), and the movie
// is the chosen window's own pixels at the window's size, not the larger picture the compositor
// sends it in.
TEST_F(AppOnGnomeShell, WindowModeRecordsTheChosenClientWindow) {
    constexpr std::array<int, 3> green{0x20, 0xb0, 0x70};
    const Box shown = showFlatWindow(360, 240, "#20b070", green);
    ASSERT_FALSE(shown.empty()) << "the client window never showed";
    startApp("window");
    if (HasFatalFailure()) return;

    ASSERT_EQ(app.toggle(), 0);
    sleepSeconds(2);
    keepPicture(*watcher, "w1-dialog");
    answerTheDialog(*watcher, *cast, work / "app.log");
    if (HasFatalFailure()) return;
    const fs::path bundle = waitForBundle(work / "library", 1, 30);
    ASSERT_FALSE(bundle.empty()) << "no recording started\n" << log();
    sleepSeconds(5);
    keepPicture(*watcher, "w2-recording");
    ASSERT_EQ(app.toggle(), 0);
    const bool saved = waitForFile(bundle / "meta.json", 60);
    keepFile(work / "app.log", "window-app.log");
    ASSERT_TRUE(saved) << "the recording was not saved\n" << log();
    auto meta = Recording::loadMeta(bundle);
    ASSERT_TRUE(meta) << meta.error().message;
    keepFile(bundle / "screen.mov", "window.mov");
    keepFile(work / "app.log", "window-app.log");
    EXPECT_EQ(meta->kind, CaptureKind::window);
    EXPECT_EQ(meta->videoSize, Size(360, 240));

    const Frames frames = framesOf(bundle / "screen.mov");
    ASSERT_GT(frames.count(), 0u);
    EXPECT_EQ(frames.width, 360);
    EXPECT_EQ(frames.height, 240);
    for (size_t i = 0; i < frames.count(); ++i) {
        const auto [off, first] = offColour(frames, i, green, 12);
        EXPECT_EQ(off, 0u) << "frame " << i << " of " << frames.count() << ": " << first;
    }
}

// Area mode: the portal shares the monitor, our layer picks the area; the movie's frames, frame 0
// first, are only what lies inside the area (here one flat colour): never the outline around it,
// never the countdown that ran over it.
TEST_F(AppOnGnome, AnAreaIsRecordedWithoutTheOutlineOrTheCountdown) {
    constexpr std::array<int, 3> purple{0x91, 0x41, 0xac};
    const Box flat = showFlatWindow(900, 560, "#9141ac", purple);
    ASSERT_FALSE(flat.empty()) << "the client window never showed";
    startApp("area");
    if (HasFatalFailure()) return;

    ASSERT_EQ(app.toggle(), 0);
    ASSERT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n" << log();
    answerTheDialog(*watcher, *cast, work / "app.log");
    if (HasFatalFailure()) return;
    sleepSeconds(2);  // our area layer over the monitor
    keepPicture(*watcher, "a1-picker");
    const int left = flat.minX + 150, top = flat.minY + 100, right = flat.maxX - 149, bottom = flat.maxY - 99;
    ASSERT_TRUE(cast->drag(left, top, right, bottom));
    const fs::path bundle = waitForBundle(work / "library", 1, 30);
    ASSERT_FALSE(bundle.empty()) << "no recording started\n" << log();
    for (int i = 0; i < 10; ++i, sleepSeconds(0.5)) keepPicture(*watcher, "a2-" + std::to_string(i));
    keepPicture(*watcher, "a3-recording");
    ASSERT_EQ(app.toggle(), 0);
    ASSERT_TRUE(waitForFile(bundle / "meta.json", 30)) << "the recording was not saved\n" << log();
    auto meta = Recording::loadMeta(bundle);
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_EQ(meta->kind, CaptureKind::area);
    EXPECT_NEAR(meta->videoSize.width, right - left, 4);
    EXPECT_NEAR(meta->videoSize.height, bottom - top, 4);

    keepFile(bundle / "screen.mov", "area.mov");
    keepFile(bundle / "meta.json", "area-meta.json");
    keepFile(work / "app.log", "area-app.log");
    const Frames frames = framesOf(bundle / "screen.mov");
    ASSERT_GT(frames.count(), 0u);
    for (size_t i = 0; i < frames.count(); ++i) {
        const auto [off, first] = offColour(frames, i, purple, 12);
        EXPECT_EQ(off, 0u) << "frame " << i << " of " << frames.count() << ": " << first;
    }
}

// GNOME's "Stop sharing" ends the compositor's screen cast behind the portal: the recording stops
// and is saved as the toggle would, and the editor opens on it.
TEST_F(AppOnGnome, TheDesktopEndingTheShareStopsAndSavesTheRecording) {
    startApp("screen");
    if (HasFatalFailure()) return;
    ASSERT_EQ(app.toggle(), 0);
    ASSERT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n" << log();
    answerTheDialog(*watcher, *cast, work / "app.log");
    if (HasFatalFailure()) return;
    const fs::path bundle = waitForBundle(work / "library", 1, 30);
    ASSERT_FALSE(bundle.empty()) << "no recording started\n" << log();
    sleepSeconds(5);

    // What GNOME's "Stop sharing" comes to: the desktop's side of the portal closes the session
    // and the compositor's screen cast behind it ends. (The compositor's own Stop answers only the
    // portal, and the test is not the shell.)
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS='" + app.env.at("DBUS_SESSION_BUS_ADDRESS") + "' ";
    const std::string sessions = "/org/freedesktop/portal/desktop/session";
    const std::string nodes =
        "gdbus introspect --session --dest org.freedesktop.impl.portal.desktop.gnome "
        "--object-path \"$1\" | sed -n \"s/^ *node \\([^/ ][^ ]*\\) .*/\\1/p\"";
    const CommandResult stopped = runCommand(bus + "sh -c 'nodes() { " + nodes + "; }; for a in $(nodes " + sessions +
                                             "); do for b in $(nodes " + sessions + "/$a); do p=" + sessions +
                                             "/$a/$b; echo $p; gdbus call --session --dest "
                                             "org.freedesktop.impl.portal.desktop.gnome --object-path $p --method "
                                             "org.freedesktop.impl.portal.Session.Close || exit 1; done; done' 2>&1");
    ASSERT_EQ(stopped.status, 0) << stopped.out;
    ASSERT_NE(stopped.out.find(sessions), std::string::npos) << "no screen-sharing session to end";

    ASSERT_TRUE(waitForFile(bundle / "meta.json", 30)) << "the recording was not saved\n" << log();
    auto meta = Recording::loadMeta(bundle);
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_GT(meta->duration, 0);
    EXPECT_EQ(meta->videoSize, Size(kWidth, kHeight));
    // The bundle is whole: its movie reads to the end.
    EXPECT_NEAR(probeDuration(bundle / "screen.mov"), meta->duration, 0.25);
    int playhead = -1;
    for (int i = 0; i < 100 && playhead < 0; ++i, sleepSeconds(0.1)) playhead = playheadX(watcher->latest());
    keepPicture(*watcher, "s1-editor");
    EXPECT_GE(playhead, 0) << "no editor opened\n" << log();
    EXPECT_EQ(count(log(), "Zentrope alert:"), 0u) << log();
}

// Area mode on a monitor of 2 pixels per point: the area dragged out is the area recorded, in
// points in meta.json and in pixels in the movie (all of it inside the flat window, never the
// countdown); the countdown stands at the middle of the area.
TEST_F(AppOnGnomeAtScale2, AnAreaIsRecordedWhereItWasDraggedAtScale2) {
    constexpr std::array<int, 3> purple{0x91, 0x41, 0xac};
    const Box flat = showFlatWindow(900, 560, "#9141ac", purple);
    ASSERT_FALSE(flat.empty()) << "the client window never showed";
    keepPicture(*watcher, "hidpi0-flat");
    startApp("area");
    if (HasFatalFailure()) return;

    ASSERT_EQ(app.toggle(), 0);
    ASSERT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n" << log();
    answerTheDialog(*watcher, *cast, work / "app.log");
    if (HasFatalFailure()) return;
    sleepSeconds(2);  // our area layer over the monitor
    keepPicture(*watcher, "hidpi1-picker");
    // Pixels of the monitor, even, so that points are whole.
    const int left = (flat.minX + 300) & ~1, top = (flat.minY + 200) & ~1;
    const int right = (flat.maxX - 299) & ~1, bottom = (flat.maxY - 199) & ~1;
    ASSERT_TRUE(cast->drag(left, top, right, bottom));
    // The countdown: its dark disc stands over the middle of the area, not elsewhere.
    Box disc;
    auto dark = [](const std::array<int, 3>& c) { return c[0] < 70 && c[1] < 70 && c[2] < 70; };
    for (int i = 0; i < 100 && disc.empty(); ++i, sleepSeconds(0.05)) {
        // Only a dark region inside the flat window: the desktop's background is dark too.
        const ScreenWatcher::Picture p = watcher->latest();
        const Box found = largestRegion(p, [&](const std::array<int, 3>& c) { return dark(c); });
        if (found.area > 4000 && found.minX > flat.minX && found.maxX < flat.maxX && found.minY > flat.minY &&
            found.maxY < flat.maxY)
            disc = found;
    }
    keepPicture(*watcher, "hidpi2-countdown");
    ASSERT_FALSE(disc.empty()) << "no countdown showed over the flat window\n" << log();
    EXPECT_NEAR(disc.centerX(), (left + right) / 2, 20 * scale);
    EXPECT_NEAR(disc.centerY(), (top + bottom) / 2, 20 * scale);
    const fs::path bundle = waitForBundle(work / "library", 1, 30);
    ASSERT_FALSE(bundle.empty()) << "no recording started\n" << log();
    sleepSeconds(5);
    keepPicture(*watcher, "hidpi3-recording");
    ASSERT_EQ(app.toggle(), 0);
    ASSERT_TRUE(waitForFile(bundle / "meta.json", 30)) << "the recording was not saved\n" << log();
    auto meta = Recording::loadMeta(bundle);
    ASSERT_TRUE(meta) << meta.error().message;
    keepFile(bundle / "screen.mov", "hidpi-area.mov");
    keepFile(bundle / "meta.json", "hidpi-area-meta.json");
    keepFile(work / "app.log", "hidpi-area-app.log");
    EXPECT_EQ(meta->kind, CaptureKind::area);
    EXPECT_DOUBLE_EQ(meta->scale, 2);
    // Within the few points the injected drag can lose at its ends on a busy machine; points and
    // pixels mixed up put it hundreds of points off, or at half or twice the size.
    EXPECT_NEAR(meta->captureRect.minX(), left / scale, 20);
    EXPECT_NEAR(meta->captureRect.minY(), top / scale, 20);
    EXPECT_NEAR(meta->captureRect.width(), (right - left) / scale, 40);
    EXPECT_NEAR(meta->captureRect.height(), (bottom - top) / scale, 40);
    EXPECT_EQ(meta->videoSize, Size(meta->captureRect.width() * 2, meta->captureRect.height() * 2));

    const Frames frames = framesOf(bundle / "screen.mov");
    ASSERT_GT(frames.count(), 0u);
    for (size_t i = 0; i < frames.count(); ++i) {
        const auto [off, first] = offColour(frames, i, purple, 12);
        EXPECT_EQ(off, 0u) << "frame " << i << " of " << frames.count() << ": " << first;
        if (off) break;
    }
}

// The screen cast's PipeWire node destroyed under the app (the compositor's stream gone without
// the portal saying so): the recording stops and is saved, and the app says why.
TEST_F(AppOnGnome, AStreamThatEndsByItselfStopsAndSavesTheRecording) {
    startApp("screen");
    if (HasFatalFailure()) return;
    ASSERT_EQ(app.toggle(), 0);
    ASSERT_FALSE(waitForDialog(*watcher).empty()) << "the portal's dialog never showed\n" << log();
    answerTheDialog(*watcher, *cast, work / "app.log");
    if (HasFatalFailure()) return;
    const fs::path bundle = waitForBundle(work / "library", 1, 30);
    ASSERT_FALSE(bundle.empty()) << "no recording started\n" << log();
    sleepSeconds(7);  // the countdown, and a busy desktop's first frames

    // Every video stream the compositor sends (its nodes are output streams) but the test's own
    // eyes.
    const std::string pw = "PIPEWIRE_RUNTIME_DIR='" + gnome->runtimeDir().string() + "' ";
    const CommandResult nodes = runCommand(pw +
                                           "pw-cli ls Node 2>&1 | awk '/^[[:space:]]*id [0-9]+,/{id=$2; sub(\",\", \"\", id)} "
                                           "/media.class = \"(Stream\\/Output\\/Video|Video\\/Source)\"/{print id}'");
    std::vector<std::string> destroyed;
    for (size_t at = 0; at < nodes.out.size();) {
        const size_t end = nodes.out.find('\n', at);
        const std::string id = nodes.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? nodes.out.size() : end + 1;
        if (id.empty() || id == std::to_string(cast->nodeID())) continue;
        const CommandResult gone = runCommand(pw + "pw-cli destroy " + id + " 2>&1");
        EXPECT_EQ(gone.status, 0) << gone.out;
        destroyed.push_back(id);
    }
    ASSERT_FALSE(destroyed.empty()) << "no screen-cast node to destroy\n" << runCommand(pw + "pw-cli ls Node 2>&1").out;

    ASSERT_TRUE(waitForFile(bundle / "meta.json", 30)) << "the recording was not saved\n" << log();
    auto meta = Recording::loadMeta(bundle);
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_GT(meta->duration, 1);
    EXPECT_NEAR(probeDuration(bundle / "screen.mov"), meta->duration, 0.25);
    // The reason is told.
    for (int i = 0; i < 50 && log().find("no longer shared") == std::string::npos; ++i) sleepSeconds(0.1);
    EXPECT_NE(log().find("no longer shared"), std::string::npos) << log();
}

// The portal remembers a monitor and a window apart: after a Window recording (its own dialog),
// Screen records again with no dialog, on the token its first share left.
TEST_F(AppOnGnomeShell, AWindowShareLeavesTheScreensRememberedAnswer) {
    constexpr std::array<int, 3> green{0x20, 0xb0, 0x70};
    ASSERT_FALSE(showFlatWindow(360, 240, "#20b070", green).empty()) << "the client window never showed";
    startApp("screen");
    if (HasFatalFailure()) return;
    auto screen = recordOnce(1, true, work / "app.log");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->kind, CaptureKind::display);

    restartApp("window");
    if (HasFatalFailure()) return;
    auto window = recordOnce(2, true, work / "app-window.log");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->kind, CaptureKind::window);
    const std::string conf = readText(work / "config" / "Zentrope" / "Zentrope.conf");
    EXPECT_NE(conf.find("screenCastRestoreToken="), std::string::npos) << conf;
    EXPECT_NE(conf.find("screenCastWindowRestoreToken="), std::string::npos) << conf;

    restartApp("screen");
    if (HasFatalFailure()) return;
    auto again = recordOnce(3, false, work / "app-screen.log");
    keepPicture(*watcher, "t3-screen-again");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, CaptureKind::display);
    EXPECT_EQ(again->videoSize, Size(kWidth, kHeight));
}
