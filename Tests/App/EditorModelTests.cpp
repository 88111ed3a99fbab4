// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's model on real recordings: loading into the player, coalescing rebuilds, seeks,
// trims, look edits stored as the default, the zoom editing operations with their undo
// steps and zooms.json, and the segment lane (split, speed, cut, drag, suggestions, undo and redo
// shared with the zooms) with edits.json.

#include <filesystem>

#include <QSignalSpy>

#include "AppTestMain.h"
#include "Bundle/LookFile.h"
#include "DateText.h"
#include "Editor/EditorModel.h"
#include "Editor/StatusWording.h"
#include "Editor/ZoomWalk.h"
#include "EditorFixtures.h"
#include "Library/Library.h"
#include "Preferences.h"
#include "LibraryModel.h"
#include "Shell/TrayIcon.h"
#include "Timeline/Edits.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsModel.h"

using namespace travo;
using travo::app::EditorModel;
using travo::app::Preferences;
namespace fs = std::filesystem;

namespace {

// Drives EditorModel on recordings generated on disk and checks what the model reports, what lands
// in the bundle's files and what the preferences store. A case typically makes a bundle, builds a
// model on it and, where the player or the renderer matters, calls waitLoaded and then waitIdle
// before it looks at frames or build counts, since loading and rebuilding run asynchronously.
// Cases about plans, segments or keys can do without the load. The preferences start afresh for
// every case, but the temporary folder lasts for the whole run, so a bundle name used again meets
// files written earlier.
bool waitLoaded(EditorModel& m) {
    QSignalSpy spy(&m, &EditorModel::loaded);
    m.load();
    return spy.wait(20000);
}

// Waits until no rebuild runs or is due.
bool waitIdle(EditorModel& m) {
    // Both flags are needed: a change made while a build runs is held as pending, so a model whose
    // build has just ended may still have work to do. After 20 s the wait gives up and returns
    // false, which the caller's QVERIFY reports.
    return QTest::qWaitFor([&] { return !m.building() && !m.pendingBuild(); }, 20000);
}

// The lane's pieces as "start-end:speed" joined by spaces, e.g. "0-4:1 4-6:0 6-10:1".
QString piecesText(const app::SegmentListModel& lane) {
    QStringList out;
    // A cut piece has speed 0 and an untouched one speed 1. QString::number writes up to six
    // significant digits without trailing zeros, so a boundary at 4.05 reads "4.05", one at 4.0
    // reads "4", and tiny rounding errors do not show.
    for (const auto& p : lane.pieces())
        out << QString::number(p.start) + "-" + QString::number(p.end) + ":" + QString::number(p.speed);
    return out.join(' ');
}

// What edits.json holds ("" when there is none).
QString savedEdits(const Recording& r) {
    // The file is decoded and encoded again, so the text compared is in the encoder's own form
    // whatever the file's layout. Its existence is tested separately to tell a missing file from
    // one that holds no edits; a failed encoding gives "" as well.
    auto text = Edits::encode(Edits::load(r).edits);
    return fs::exists(r.folder / Edits::kFileName) && text ? QString::fromStdString(*text) : QString();
}

// Reduces a plan to its start and end pairs, so that a comparison leaves out the blocks' ids and
// depths and two plans made separately count as equal when their times match.
std::vector<std::pair<double, double>> spans(const ZoomPlan& p) {
    std::vector<std::pair<double, double>> out;
    for (const auto& b : p.blocks) out.emplace_back(b.start, b.end);
    return out;
}

}  // namespace

class EditorModelTests : public QObject {
    Q_OBJECT

    test::TempDir dir_;
    std::unique_ptr<QSettings> store_;
    // Built on *store_ and declared after it: members are destroyed in reverse order, so the
    // preferences go before the settings they use, and the folder with the settings file goes
    // last.
    std::unique_ptr<Preferences> prefs_;
    // Counts the beeps a model asks for through options(). It is set back to 0 before each case,
    // so a case can compare it with its own number of refused steps.
    int beeps_ = 0;

    // Replaces effects a test should not have: a beep becomes a count, and revealing a file
    // reports success without opening anything. The beep captures this, so a model made with these
    // options must not outlive the test object.
    EditorModel::Options options() {
        EditorModel::Options o;
        o.beep = [this] { ++beeps_; };
        o.reveal = [](const fs::path&) { return true; };
        return o;
    }

    // The name becomes a folder under dir_. A name used twice gets a new video, metadata and
    // events, but the folder is not emptied, so files such as zooms.json or edits.json stay from
    // the earlier use. Cases that would be upset by them put the row's name or value into the
    // folder's name.
    Recording bundle(const char* name, test::EditorBundle b = {}) {
        return test::makeEditorBundle(dir_.path() / name, b);
    }

    // A model whose plan is exactly these blocks, as a hand edit.
    std::unique_ptr<EditorModel> modelWith(const Recording& r, std::vector<ZoomBlock> blocks) {
        auto m = std::make_unique<EditorModel>(r, *prefs_, test::exports(), options());
        // The snapshot is taken before commit runs and serves as the state to go back to. The
        // model therefore starts with one undo step and a written zooms.json, which is why cases
        // read undoSteps() first and compare with that count instead of with 0.
        m->zooms().commit(ZoomPlan(std::move(blocks)), m->zooms().snapshot());
        return m;
    }

private slots:
    // Qt Test calls this slot before every test function and again before each data row. Clearing
    // the INI file keeps a look stored by an earlier case from becoming the default here, and the
    // file lies in the temporary folder, away from the user's settings.
    void init() {
        store_ = std::make_unique<QSettings>(QString::fromStdString((dir_.path() / "settings.conf").string()),
                                             QSettings::IniFormat);
        store_->clear();
        prefs_ = std::make_unique<Preferences>(*store_);
        beeps_ = 0;
    }

    void durationText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("just under a half") << 4.49 << "0:04";
        // Seconds are rounded to the nearest whole one before they are split: 4.49 stays at 4,
        // while 59.5 becomes 60 and carries over into the minute.
        QTest::newRow("half rounds up") << 59.5 << "1:00";
        QTest::newRow("minutes") << 125.0 << "2:05";
        // Minutes are not carried into hours, so 3600 s read as 60 minutes.
        QTest::newRow("an hour") << 3600.0 << "60:00";
    }
    void durationText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(EditorModel::duration(seconds), text);
    }

    void titleOfAnUnnamedAreaRecording() {
        test::EditorBundle b;
        b.durationSeconds = 2;
        b.kind = CaptureKind::area;
        b.clicks = false;
        Recording r = bundle("area", b);
        EditorModel m(r, *prefs_, test::exports(), options());
        // Without an app name the kind gives the title its first part. The parts are joined by " ·
        // " and the length comes last, here 2 s as "0:02".
        QVERIFY(m.title().startsWith("Area · "));
        QVERIFY(m.title().endsWith(" · 0:02"));
        // The export's file name begins with the same word, followed by a plain space instead of
        // the title's dot.
        QVERIFY(QString::fromStdString(Library::exportName(r)).startsWith("Area "));

        test::EditorBundle named = b;
        // Everything else stays as in the first bundle, kind included, so the check shows that an
        // app name takes precedence over "Area".
        named.appName = "Text Editor";
        EditorModel n(bundle("named", named), *prefs_, test::exports(), options());
        QVERIFY(n.title().startsWith("Text Editor · "));
    }

    // A zoom edit that could not be saved ("Zoom changes not saved", as on a full disk) is written
    // once the disk takes it again: with the next edit, of either lane, or the next export.
    void anUnsavedZoomEditIsSavedWithTheNextEditOrExport_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("a zoom edit") << "zoom";
        QTest::newRow("a cut") << "cut";
        QTest::newRow("an export") << "export";
    }
    void anUnsavedZoomEditIsSavedWithTheNextEditOrExport() {
        QFETCH(QString, next);
        test::EditorBundle b;
        b.durationSeconds = 6;
        b.clicks = false;  // no automatic zooms: room for new ones anywhere
        Recording r = bundle(qPrintable("unsaved-" + next), b);
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        // A folder with something in it stands where the file belongs, so writing zooms.json fails
        // without the disk having to be full.
        const fs::path blocker = r.folder / "zooms.json" / "in-the-way";
        fs::create_directories(blocker);
        m.zooms().addBlock(0.2);
        QVERIFY(m.statusText().startsWith("Zoom changes not saved: "));
        QVERIFY(m.unsavedEdits());
        // The plan on display when the save failed. A cut or an export changes no zoom, so for
        // these two rows the file written later must hold these very times.
        const ZoomPlan shown = m.zooms().plan();
        fs::remove_all(r.folder / "zooms.json");  // space again
        if (next == "zoom") m.zooms().addBlock(4.5);
        else if (next == "cut") m.segments().split(3);
        else m.copy();
        // Checked straight after the call, without a wait: the plan held back must be written
        // before the call returns, also for copy(), whose export goes on in the background.
        QVERIFY(!m.unsavedEdits());
        auto saved = ZoomPlan::saved(r);
        QVERIFY(saved);
        QCOMPARE(spans(*saved), spans(m.zooms().plan()));
        if (next != "zoom") QCOMPARE(spans(*saved), spans(shown));
        // The export still uses the model, so it has to leave "working" before teardown. Its
        // outcome does not matter here, as the case is about zooms.json.
        if (next == "export") QVERIFY(QTest::qWaitFor([&] { return m.statusKind() != "working"; }, 60000));
        else QCOMPARE(m.statusKind(), "idle");
        m.teardown();
    }

    // One recording, one time: the editor's title, the card, the tray's recent list and the export
    // file all show when it began (meta.json's "started"), not when it was saved ("created"); an
    // older bundle without "started" is dated by its folder's name.
    void oneRecordingShowsItsStartEverywhere() {
        const QDateTime start(QDate(2026, 3, 7), QTime(9, 15, 0));
        // Seventeen minutes after the start: a place that showed the time of saving would say 9:32
        // instead of 9:15 and fail.
        const QDateTime saved = start.addSecs(17 * 60);
        const QString startText = QLocale().toString(start.time(), QLocale::ShortFormat);
        const QString startMinute = "9:15";  // the tray's time leaves the seconds out
        for (const bool older : {false, true}) {
            test::EditorBundle b;
            b.durationSeconds = 2;
            b.clicks = false;
            // The two passes keep the start in different places. The older bundle has it in its
            // folder's name alone; the other's name holds no date, so 9:15 can come from nowhere
            // but meta.started.
            const std::string name = older ? "2026-03-07 09.15.00" : "started-kept";
            Recording r = bundle(name.c_str(), b);
            r.meta.created = Date(std::chrono::seconds(saved.toSecsSinceEpoch()));
            if (!older) r.meta.started = Date(std::chrono::seconds(start.toSecsSinceEpoch()));
            // The fixture has already written the metadata with the current time. The tray's title
            // is made from the folder's path, so the changed times must be on disk before anything
            // is compared.
            QVERIFY(r.save());
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY2(m.title().contains(", " + startText + " · "), qPrintable(m.title()));
            QVERIFY2(app::TrayIcon::recentTitle(r.folder).contains(startMinute),
                     qPrintable(app::TrayIcon::recentTitle(r.folder)));
            QVERIFY2(Library::exportName(r).ends_with("2026-03-07 at 09.15.00"), Library::exportName(r).c_str());
            app::LibraryModel library(dir_.path(), *prefs_, test::exports());
            // The library is opened on the folder that all cases share and may list their bundles
            // too, so the item is found by its folder and not by its position.
            auto item = std::find_if(library.items().begin(), library.items().end(),
                                     [&](const auto& i) { return i.folder == r.folder; });
            QVERIFY(item != library.items().end());
            QCOMPARE(item->created, start);
        }
    }

    // The title's date is the locale's medium style: abbreviated month, no weekday.
    void titleDateFollowsTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::newRow("US") << "en_US"
                            << "Mar 7, 2026";
        QTest::newRow("Britain") << "en_GB"
                                 << "7 Mar 2026";
        QTest::newRow("France") << "fr_FR"
                                << "7 mars 2026";
        QTest::newRow("Japan") << "ja_JP"
                               << "2026年3月7日";
    }
    void titleDateFollowsTheLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        const QLocale was;
        // The model takes its date format from the default locale, so this is set before the model
        // is built. It is put back before the first check, because a failing QCOMPARE returns from
        // the function at once and would leave later cases in a foreign locale.
        QLocale::setDefault(QLocale(locale));
        const QString made = app::mediumDate(QDate(2026, 3, 7));
        test::EditorBundle b;
        b.durationSeconds = 2;
        b.clicks = false;
        EditorModel m(bundle(qPrintable("dated-" + locale), b), *prefs_, test::exports(), options());
        const QString title = m.title();
        QLocale::setDefault(was);
        QCOMPARE(made, date);
        // The fixture stamps the bundle with the current time, so the title is compared with
        // today's date; the fixed day in March checks the format alone. The locale is passed
        // explicitly, since the default has been restored by now.
        const QDate created = QDateTime::currentDateTime().date();
        QVERIFY2(title.contains(" · " + app::mediumDate(created, QLocale(locale)) + ", "), qPrintable(title));
    }

    // The strip marks where the recording was paused; a recording never paused has no mark.
    void thePausesOfTheRecordingAreOnTheStrip() {
        Recording r = bundle("paused");
        {
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY(m.property("pauses").toList().isEmpty());
        }
        // Both values are exact in binary, so they can go through the file and still be compared
        // for equality.
        r.meta.pauses = std::vector<double>{2.5, 6.25};
        QVERIFY(r.save());
        // Loaded from the folder again instead of using r, so the case also covers writing the
        // pauses to the metadata and reading them back.
        auto loaded = Recording::load(r.folder);
        QVERIFY(loaded);
        EditorModel m(*loaded, *prefs_, test::exports(), options());
        QCOMPARE(m.property("pauses").toList(), (QVariantList{2.5, 6.25}));
    }

    void startsWithTheSavedPlanElseTheAutomaticOne() {
        Recording r = bundle("plans");
        {
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY(!m.zooms().edited());
            // With no zooms.json the model plans for itself. The same planner call with the stored
            // zoom level must give the same times, and the next check makes sure that two empty
            // plans are not what matched.
            QCOMPARE(spans(m.zooms().plan()), spans(ZoomPlan::automatic(r, prefs_->style().zoom)));
            QVERIFY(!m.zooms().plan().blocks.empty());
        }
        ZoomPlan hand({ZoomBlock(2, 9.5, 2), ZoomBlock(0.5, 2.5, 9)});  // overlapping, too deep, unsorted
        QVERIFY(hand.save(r));
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(m.zooms().edited());
        // The file keeps the plan as it was handed to save, and the model shows it normalised to
        // the 10 s length. The two blocks share the time from 2 to 2.5 s and are stored in the
        // wrong order, so a plan taken over unchanged would fail.
        QVERIFY(m.zooms().plan() == hand.normalised(10));
    }

    void loadPlaysTheCompositionAtPreviewSize() {
        Recording r = bundle("load");
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        QVERIFY(m.hasItem());
        QCOMPARE(m.statusKind(), "idle");
        // The canvas is the composed picture and does not follow the source's size: a 640 x 360
        // video still gives 1920 x 1080.
        QCOMPARE(m.canvasSize(), QSizeF(1920, 1080));
        QVERIFY(m.playing());
        // Loading starts playback by itself. The time has to move on and a frame has to appear
        // without a call to play.
        QVERIFY(QTest::qWaitFor([&] { return m.time() > 0 && m.player().currentFrame(); }, 10000));
        QCOMPARE(m.player().currentFrame()->width, 1920);
        m.teardown();
        // After teardown the player has no item left, and a model without an item must not claim
        // to be playing.
        QVERIFY(!m.hasItem());
        QVERIFY(!m.playing());
    }

    void loadFailureShowsTheMessage() {
        Recording r = bundle("broken");
        fs::remove(r.videoURL());
        EditorModel m(r, *prefs_, test::exports(), options());
        // loaded is emitted for a failed load too, so the wait succeeds here and the failure is
        // read from the status.
        QVERIFY(waitLoaded(m));
        QVERIFY(!m.hasItem());
        QCOMPARE(m.statusKind(), "failed");
        QVERIFY(!m.statusText().isEmpty());
    }

    // Without screen.mov the editor says what is missing, and Save and Copy start nothing.
    void aRecordingWithoutItsScreenVideoSaysWhatIsMissing() {
        Recording r = bundle("no video");
        fs::remove(r.videoURL());
        EditorModel m(r, *prefs_, test::exports(), options());
        // Known as soon as the model is constructed, before any load has tried to open the video.
        QVERIFY(m.missing().contains("screen.mov"));
        QVERIFY(waitLoaded(m));
        QCOMPARE(m.statusText(), m.missing());
        m.save();
        QCOMPARE(m.statusKind(), "failed");
        QCOMPARE(m.statusText(), m.missing());
        // An earlier case's export of a recording of the same name may be there: none is made now.
        const fs::path exported = Library::root() / (Library::exportName(r) + ".mp4");
        fs::remove(exported);
        m.copy();
        QCOMPARE(m.statusKind(), "failed");
        QVERIFY(!fs::exists(exported));
        // A complete recording gives an empty text, which shows that the message above comes from
        // the absent file and not from the model's state before loading.
        EditorModel whole(bundle("with video"), *prefs_, test::exports(), options());
        QCOMPARE(whole.missing(), "");
    }

    void threeQuickStyleChangesGiveOneFurtherRebuildWithTheLastStyle() {
        EditorModel m(bundle("coalesce"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        QVERIFY(waitIdle(m));
        // The one build so far belongs to the load. Waiting for idle first makes this a firm base
        // for the count below.
        QCOMPARE(m.rendererBuilds(), 1);
        m.look().setBackground(1);  // starts a build
        QVERIFY(m.building());
        m.look().setBackground(2);
        m.look().setBackground(3);
        m.look().setAspect("square");
        QVERIFY(m.pendingBuild());
        QVERIFY(waitIdle(m));
        // The load made one build, background 1 started the second, and the changes that came
        // while that one ran share the third: backgrounds 2 and 3 and the square aspect. Only the
        // last background of a burst is rendered, so index 3 must be the applied one.
        QCOMPARE(m.rendererBuilds(), 3);
        QVERIFY(m.appliedStyle());
        QCOMPARE(m.appliedStyle()->background.gradientIndex, 3);
        QVERIFY(m.appliedStyle()->aspect == Style::Aspect::square);
        QCOMPARE(m.canvasSize(), QSizeF(1080, 1080));
        // The canvas size changes with the model, but the player needs a moment to show a frame
        // from the new renderer. A square canvas is 1080 wide where the earlier one was 1920.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                return f && f->width == 1080;
            },
            5000));
    }

    void aStyleChangeDuringLoadIsPickedUpByLoad() {
        EditorModel m(bundle("during-load"), *prefs_, test::exports(), options());
        // The spy exists before load() so that the signal cannot be missed. waitLoaded would not
        // do here, as it returns only after loading and leaves no chance to change the style in
        // between.
        QSignalSpy loaded(&m, &EditorModel::loaded);
        m.load();
        m.look().setBackground(4);
        QVERIFY(!m.building());  // no item yet: the load takes care of it
        QVERIFY(loaded.wait(20000));
        QVERIFY(waitIdle(m));
        // Two builds and no more: one for the style the load began with and one for background 4,
        // chosen before there was an item.
        QCOMPARE(m.rendererBuilds(), 2);
        QCOMPARE(m.appliedStyle()->background.gradientIndex, 4);
    }

    void styleEditIsStoredAsTheDefaultLookAndAnEqualOneDoesNothing() {
        EditorModel m(bundle("style"), *prefs_, test::exports(), options());
        // The generation goes up by one for each change that needs a new picture, so comparing it
        // shows whether a setter did anything, without waiting for a build.
        int generation = m.generation();
        m.look().setBackground(m.look().backgroundIndex());
        QCOMPARE(m.generation(), generation);
        m.look().setResolution("uhd");
        QCOMPARE(m.generation(), generation + 1);
        QVERIFY(prefs_->style().resolution == Style::Resolution::uhd);
        // A second QSettings on the same file looks at what is stored under "style", the way a
        // later start would read it, instead of asking the preferences object that made the
        // change.
        QSettings reread(store_->fileName(), QSettings::IniFormat);
        auto stored = Style::decode(reread.value("style").toByteArray().toStdString());
        QVERIFY(stored);
        QVERIFY(stored->resolution == Style::Resolution::uhd);
        m.look().setResolution("8k");  // no such case: nothing
        QCOMPARE(m.generation(), generation + 1);
    }

    // "Enhance voice", its ducking and the computer's sound for tightening are look choices: kept
    // in the recording's look.json and the stored default look, and read back by the next editor.
    // They change the sound, never the frames.
    void theVoiceChoicesAreKeptWithTheLook() {
        Recording r = bundle("voice");
        {
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY(waitLoaded(m));
            // These choices concern the sound alone. A generation that stayed the same means that
            // none of the three asked for a new picture.
            const int generation = m.generation();
            m.look().setEnhanceVoice(true);
            m.look().setDuckComputerSound(true);
            m.look().setTightenComputerSound(true);
            QCOMPARE(m.generation(), generation);
            QVERIFY(prefs_->style().enhanceVoice && prefs_->style().duckComputerSound);
            QVERIFY(prefs_->style().tightenComputerSound);
            m.teardown();
        }
        prefs_->setStyle(Style{});  // the default look without them: the recording keeps its own
        EditorModel again(r, *prefs_, test::exports(), options());
        // The default look has the three switched off by now, so they can be true only if the
        // model took them from the recording's own look.
        QVERIFY(again.look().enhanceVoice() && again.look().duckComputerSound() && again.look().tightenComputerSound());
        again.look().setEnhanceVoice(false);
        QVERIFY(!again.style().enhanceVoice);
    }

    // The logged password fields are hidden until the user shows them: the choice rebuilds the
    // preview, is kept in redactions.json for the next opening and changes the export's key.
    void passwordFieldsAreHiddenUntilShown() {
        Recording r = bundle("secret");
        // The fixture logs no password fields, so one is added here and saved; hasPasswordFields
        // would otherwise be false, as for the plain bundle at the end.
        r.events.passwordFields = {{0.5, Rect(10, 10, 200, 24)}};
        QVERIFY(r.save().ok());
        {
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY(m.hasPasswordFields());
            QVERIFY(m.hidesPasswordFields());
            QVERIFY(waitLoaded(m));
            QVERIFY(waitIdle(m));
            const QString hiddenKey = m.exportKey();
            // Read once the load's build has settled, so that a higher count later on can come
            // from nothing but the changed choice.
            const int builds = m.rendererBuilds();
            QSignalSpy changed(&m, &EditorModel::redactionsChanged);
            m.setHidesPasswordFields(false);
            QCOMPARE(changed.count(), 1);
            QVERIFY(!m.hidesPasswordFields());
            QVERIFY(waitIdle(m));
            QVERIFY(m.rendererBuilds() > builds);
            QVERIFY(m.exportKey() != hiddenKey);
            // Read from the folder and not from the model: the choice has to be on disk before the
            // editor closes.
            QVERIFY(!RedactionFile::load(r).redactions.hidePasswordFields);
            m.teardown();
        }
        EditorModel again(r, *prefs_, test::exports(), options());
        QVERIFY(!again.hidesPasswordFields());
        again.setHidesPasswordFields(true);
        QVERIFY2(!fs::exists(r.folder / RedactionFile::kFileName), "back to the default: no file");
        // A recording without any offers nothing to show.
        EditorModel plain(bundle("plain"), *prefs_, test::exports(), options());
        QVERIFY(!plain.hasPasswordFields());
    }

    // The settings window and an open editor change the same stored look, each only its field:
    // the editor's background keeps the cursor size, motion blur and pills set in the settings
    // while it was open, and the editor's preview and its recording's look take those at once.
    void settingsChangesReachAnOpenEditorAndAreNeverUndoneByIt() {
        EditorModel m(bundle("settings"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        QVERIFY(waitIdle(m));
        const auto yes = [] { return true; };
        // Every permission check answers yes, so the outcome does not depend on the machine the
        // tests run on.
        app::PermissionState permissions(app::PermissionState::Checks{yes, yes, yes, yes}, test::worker());
        app::SettingsModel settings(*prefs_, permissions, test::worker(), false);
        const int builds = m.rendererBuilds();
        settings.setCursorScale(2.5);
        settings.setMotionBlur(false);
        settings.setShowShortcuts(false);
        // No wait comes before these two checks. style() follows the settings at once, whereas
        // appliedStyle() belongs to the last finished build and is looked at after waitIdle.
        QCOMPARE(m.style().cursorScale, 2.5);
        QVERIFY(!m.style().motionBlur && !m.style().showShortcuts);
        QVERIFY(waitIdle(m));
        QVERIFY(m.rendererBuilds() > builds);
        QCOMPARE(m.appliedStyle()->cursorScale, 2.5);
        QVERIFY(!m.appliedStyle()->showShortcuts);

        // The editor writes its own change after the settings have written theirs. If it stored
        // the whole look it had when it opened, the cursor scale of 2.5 and the two switches would
        // be lost here.
        m.look().setBackground(5);
        QVERIFY(waitIdle(m));
        QSettings reread(store_->fileName(), QSettings::IniFormat);
        auto stored = Style::decode(reread.value("style").toByteArray().toStdString());
        QVERIFY(stored);
        QCOMPARE(stored->background.gradientIndex, 5);
        QCOMPARE(stored->cursorScale, 2.5);
        QVERIFY(!stored->motionBlur && !stored->showShortcuts);
        QCOMPARE(settings.cursorScale(), 2.5);
        QVERIFY(!settings.motionBlur() && !settings.showShortcuts());
        const Style shown = *m.appliedStyle();
        QCOMPARE(shown.background.gradientIndex, 5);
        QCOMPARE(shown.cursorScale, 2.5);
        QVERIFY(!shown.motionBlur && !shown.showShortcuts);
        // The recording's look.json must match the whole applied style and not just the
        // background, since the settings' changes belong to this recording's look as well.
        const auto own = LookFile::load(m.recording()).look;
        QVERIFY(own);
        QVERIFY(*own == shown);
    }

    // A recording without a look of its own (an older bundle, or a new one) takes the default look
    // as its own when its editor opens: a later default (another editor's change) leaves it as it
    // was shown, in the next editor and in every export.
    void aRecordingKeepsTheDefaultLookItWasFirstOpenedWith() {
        Recording r = bundle("first look");
        QVERIFY(!fs::exists(r.folder / LookFile::kFileName));
        Style sky;
        sky.background = Style::Background::gradient(5);
        // Becomes the default before the editor below opens for the first time. Constructing that
        // editor is enough to give the recording this look for good; it is neither loaded nor
        // edited.
        prefs_->setStyle(sky);
        { EditorModel m(r, *prefs_, test::exports(), options()); }
        prefs_->editStyle([](Style& s) { s.background = Style::Background::gradient(2); }, app::StyleEditFrom::editor);
        EditorModel again(r, *prefs_, test::exports(), options());
        QCOMPARE(again.look().backgroundIndex(), 5);
        // The second argument is the default to fall back on, by now with gradient 2. A recording
        // that has a look of its own must ignore it and still give 5.
        QCOMPARE(LookFile::lookOf(r, prefs_->style()).background.gradientIndex, 5);
    }

    void seekClampsToTheRecording_data() {
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("time");
        QTest::newRow("negative") << -4.0 << 0.0;
        // The grid's step is about 1.7 ms: 2.0001 x 600 is 1200.06, which goes to step 1200,
        // exactly 2.0 s.
        QTest::newRow("inside, on the 1/600 grid") << 2.0001 << 2.0;
        QTest::newRow("beyond the end") << 99.0 << 10.0;
    }
    void seekClampsToTheRecording() {
        QFETCH(double, to);
        QFETCH(double, time);
        EditorModel m(bundle("seek"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        // Loading has started playback, and a running clock would leave the target before it could
        // be compared.
        m.player().pause();
        m.seek(to);
        QCOMPARE(m.time(), time);
        // The model reports the new time at once, while the player carries out the seek on its own
        // and needs a wait.
        QVERIFY(QTest::qWaitFor([&] { return std::abs(m.player().currentTime() - time) < 1e-9; }, 5000));
    }

    void arrowKeysStepAFrameAndShiftASecond_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("time");
        // Steps follow the preview's 60 frames a second and not the recording's 30: 2.0 s is frame
        // 120, its neighbours are 121 and 119.
        QTest::newRow("right: the next frame") << 2.0 << 1 << 0.0 << 121.0 / 60;
        QTest::newRow("left: the frame before") << 2.0 << -1 << 0.0 << 119.0 / 60;
        QTest::newRow("left at the start stays") << 0.0 << -1 << 0.0 << 0.0;
        // Ten seconds hold 600 frames, numbered 0 to 599, so the last one begins at 599/60 s, a
        // little before the end.
        QTest::newRow("right at the last frame stays") << 599.0 / 60 << 1 << 0.0 << 599.0 / 60;
        QTest::newRow("shift-right: a second on") << 2.0 << 0 << 1.0 << 3.0;
        QTest::newRow("shift-left near the start: the start") << 0.5 << 0 << -1.0 << 0.0;
        // A shift by seconds is clamped to the recording, 10.5 to 10.0, and so reaches the end
        // itself, where a frame step stops at the last frame.
        QTest::newRow("shift-right near the end: the end") << 9.5 << 0 << 1.0 << 10.0;
    }
    void arrowKeysStepAFrameAndShiftASecond() {
        QFETCH(double, from);
        QFETCH(int, frames);
        QFETCH(double, seconds);
        QFETCH(double, time);
        EditorModel m(bundle("step"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        m.player().pause();
        m.seek(from);
        QVERIFY(QTest::qWaitFor([&] { return std::abs(m.player().currentTime() - from) < 1e-9; }, 5000));
        // A row with frames at 0 is one that shifts by seconds.
        if (frames != 0) m.stepFrames(frames);
        else m.stepSeconds(seconds);
        QVERIFY(!m.playing());
        QVERIFY(std::abs(m.time() - time) < 1e-9);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                // No frame begins at 10.0 s, so the last one, at 599/60 s, is expected on display
                // there. For the other rows min leaves the time as it is.
                return f && std::abs(f->time - std::min(time, 599.0 / 60)) < 1e-9;
            },
            5000));
    }

    // A drag along the strip follows the pointer with the time at once, and letting go leaves
    // the exact frame for the last position on display.
    void aStripDragEndsOnTheExactFrame() {
        EditorModel m(bundle("scrub"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        // The drag goes forward, then back to 4.5, so that the place where it ends differs from
        // the farthest one it reached.
        for (double t : {1.0, 3.3, 6.05, 4.5}) {
            m.scrub(t);
            QVERIFY(!m.playing());
            QVERIFY(std::abs(m.time() - t) < 1e-9);
        }
        m.endScrub();
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                // At 60 frames a second 4.5 s is frame 270, and the frame's own time is compared,
                // not just the player's clock.
                return f && std::abs(f->time - 270.0 / 60) < 1e-9;
            },
            5000));
        QVERIFY(std::abs(m.player().currentTime() - 4.5) < 1e-9);
    }

    // Frames are rendered at the size the player shows them, never above the preview's 1080
    // lines; the picture's shape does not change.
    void framesAreRenderedAtTheSizeShownOnScreen() {
        EditorModel m(bundle("view-size"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        QVERIFY(waitIdle(m));
        m.setViewSize(700, 500);  // the 16:9 picture fits 700 x 394: drawn 480 lines high
        QVERIFY(waitIdle(m));
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                // 480 lines at 16:9 would be 853.3 wide; the frame has 854, the next even number.
                return f && f->width == 854 && f->height == 480;
            },
            5000));
        QCOMPARE(m.canvasSize(), QSizeF(1920, 1080));
        const int builds = m.rendererBuilds();
        // The picture now fits 690 x 388, which is still drawn 480 lines high. No wait is needed,
        // because a rebuild, if there were one, would show in building() at once.
        m.setViewSize(690, 490);  // the same step: nothing to rebuild
        QCOMPARE(m.rendererBuilds(), builds);
        QVERIFY(!m.building());
        // Far more room than the preview uses: the frames go back up to 1920 wide and no further.
        m.setViewSize(4000, 3000);
        QVERIFY(waitIdle(m));
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                return f && f->width == 1920;
            },
            5000));
    }

    // A look change while paused redraws the frame on display from its decoded source frame.
    void aLookChangeWhilePausedRedrawsWithoutDecoding() {
        test::EditorBundle still;
        still.clicks = false;  // no zooms: the background shows around the picture
        EditorModel m(bundle("paused-look", still), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        QVERIFY(waitIdle(m));
        m.player().pause();
        m.seek(2.0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m.player().currentFrame();
                return f && std::abs(f->time - 2.0) < 1e-9;
            },
            5000));
        // Takes the first four bytes of the frame's first plane, its top left corner, where the
        // background shows and not the recording. They change with the background, whatever the
        // video shows.
        auto corner = [&] {
            auto f = m.player().currentFrame();
            return std::vector<uint8_t>(f->planes[0], f->planes[0] + 4);
        };
        const auto before = corner();
        // Read after the frame for 2.0 s has arrived, so the decoding for that seek is already in
        // the count and a later rise would be due to the look change.
        const int64_t decoded = m.player().statistics().framesDecoded;
        QSignalSpy rebuilt(&m, &EditorModel::rebuilt);
        // Picks an index that differs from the present one in either case. Setting the same index
        // again does nothing, and the wait for rebuilt would run out.
        m.look().setBackground(m.look().backgroundIndex() == 2 ? 3 : 2);
        QVERIFY(rebuilt.wait(20000));
        QVERIFY(QTest::qWaitFor([&] { return corner() != before; }, 5000));
        QCOMPARE(m.player().currentFrame()->time, 2.0);
        QCOMPARE(m.player().statistics().framesDecoded, decoded);
    }

    void trimToTheFullLengthIsNoTrim() {
        EditorModel m(bundle("trim"), *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        // Opening the trim controls also stops the playback that loading began.
        m.trim();
        QVERIFY(m.trimming());
        QVERIFY(!m.playing());
        m.confirmTrim(1, 8);
        QVERIFY(m.trimmed());
        QCOMPARE(m.trimRange()->start, 1.0);
        QCOMPARE(m.trimRange()->end(), 8.0);
        m.trim();
        // Cancelling keeps the trim confirmed before, 1 to 8 s, and does not fall back to the full
        // length.
        m.cancelTrim();
        QVERIFY(m.trimmed());
        m.trim();
        // A range over the whole 10 s is turned into no trim at all: trimRange() is then empty
        // instead of holding 0 to 10.
        m.confirmTrim(0, 10);
        QVERIFY(!m.trimmed());
        QVERIFY(!m.trimRange());
    }

    // The clock counts the finished video, not the recording: 1 … 9 kept, 3 … 5 cut and 7 … 9 at
    // 2x leave 2 + 2 + 1 = 5 s; a cut is a moment, a sped-up stretch goes by in half the time.
    // The status line says the cause in words, and an export is the video, not the recording; the
    // whole message stays for the tooltip.
    void failuresSayTheCauseInWords_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<QString>("line");
        // Ends in a slash so that a file name can follow. The expected line has lost this part and
        // names just "screen.mov", while the whole message keeps the path.
        const QString bundle = "/home/u/Videos/Zentrope/Recordings/2025-03-01 09.00.00/";
        // The cause in brackets moves to the end of the line, and the writer's own "couldn't
        // append video" gives way to the plainer wording.
        QTest::newRow("disk full while writing")
            << int(ErrorKind::writerFailed) << "couldn't append video (No space left on device)" << true
            << "Couldn't write the video: No space left on device";
        QTest::newRow("another write failure") << int(ErrorKind::writerFailed) << "couldn't append video (Invalid argument)"
                                               << true << "Couldn't write the video: Invalid argument";
        QTest::newRow("the screen video can't be read")
            << int(ErrorKind::readFailed) << "can't open " + bundle + "screen.mov: No such file or directory" << false
            << "Couldn't read the recording: can't open screen.mov: No such file or directory";
        // This kind has fixed words, the same as for a write that failed for lack of space; its
        // detail "no room is left" does not appear in the line.
        QTest::newRow("named disk full") << int(ErrorKind::diskFull) << "no room is left" << true
                                         << "Couldn't write the video: No space left on device";
        // An error of no special kind keeps its detail as the line, with a capital letter at the
        // front.
        QTest::newRow("anything else") << int(ErrorKind::other) << "the codec is missing" << true << "The codec is missing";
    }

    void failuresSayTheCauseInWords() {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(bool, exporting);
        QFETCH(QString, line);
        const fs::path bundle = "/home/u/Videos/Zentrope/Recordings/2025-03-01 09.00.00";
        // The kind goes through the data table as an int. An error of kind other is made from the
        // text alone, as code without a particular kind would make it.
        const Error error = ErrorKind(kind) == ErrorKind::other ? Error(detail.toStdString())
                                                                : Error(ErrorKind(kind), detail.toStdString());
        const app::FailureText text = app::failureText(error, bundle, exporting);
        QCOMPARE(text.line, line);
        QCOMPARE(text.whole, QString::fromStdString(error.message));
    }

    // Nothing left to export after the trim and the cuts is said before any file is touched.
    void anExportOfNothingSaysSo() {
        Recording r = bundle("nothing left");
        QVERIFY(Library::saveTrim(r.folder, Library::Trim{2, 4}));
        // The trim keeps 2 to 4 s and the cut takes 1 to 5 s, so no moment of the trimmed stretch
        // is left. Both are written before the model is built, which reads them from the folder.
        QVERIFY(Edits::save(r, {TimeEdit{1, 5, TimeEdit::Kind::cut, 1}}));
        EditorModel m(r, *prefs_, test::exports(), options());
        // The refusal comes before any background work, so the status can be read straight after
        // the call.
        m.copy();
        QCOMPARE(m.status().kind, EditorModel::Status::Kind::failed);
        QCOMPARE(m.statusText(), "Nothing to export: the trim and the cuts leave no video");
        // A new look leaves the old export's word behind.
        m.look().setAspect("square");
        QCOMPARE(m.status().kind, EditorModel::Status::Kind::idle);
    }

    void theClockCountsTheFinishedVideo_data() {
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("clock");
        // Anything before the trim's start counts as the start of the finished video.
        QTest::newRow("before the trim's start") << 0.5 << "0:00 / 0:05";
        QTest::newRow("kept") << 2.5 << "0:01 / 0:05";
        // By the cut the video has run from 1 to 3 s, so every moment inside the cut reads 2 s.
        QTest::newRow("inside the cut") << 4.0 << "0:02 / 0:05";
        // Two seconds before the cut and 1.5 after it make 3.5, shown as 3: unlike a duration, the
        // clock's position is rounded down.
        QTest::newRow("after the cut") << 6.5 << "0:03 / 0:05";
        // 2 s before the cut, 2 s from 5 to 7, and 1.6 s at double speed, which last 0.8 s: 4.8 in
        // all, shown as 4.
        QTest::newRow("sped up") << 8.6 << "0:04 / 0:05";
        QTest::newRow("after the trim's end") << 9.5 << "0:05 / 0:05";
    }

    void theClockCountsTheFinishedVideo() {
        QFETCH(double, at);
        QFETCH(QString, clock);
        // The time in the name gives each row a folder of its own. Nothing is loaded in this case:
        // the clock must work from the trim and the edits before the player has an item.
        Recording r = bundle(qPrintable("clock " + QString::number(at)));
        QVERIFY(Library::saveTrim(r.folder, Library::Trim{1, 9}));
        QVERIFY(Edits::save(r, {TimeEdit{3, 5, TimeEdit::Kind::cut, 1}, TimeEdit{7, 9, TimeEdit::Kind::speed, 2}}));
        EditorModel m(r, *prefs_, test::exports(), options());
        QCOMPARE(m.finishedLength(), 5.0);
        m.seek(at);
        QCOMPARE(m.clockText(), clock);
    }

    void theClockFollowsTheTrimAndTheEdits() {
        EditorModel m(bundle("clock live"), *prefs_, test::exports(), options());
        QCOMPARE(m.clockText(), "0:00 / 0:10");
        QVERIFY(waitLoaded(m));
        QSignalSpy changed(&m, &EditorModel::clockChanged);
        m.trim();
        m.confirmTrim(2, 10);
        QVERIFY(!changed.isEmpty());
        // Only the length after the slash is compared, because the position before it depends on
        // where the playhead is. From 2 to 10 s are 8 s.
        QCOMPARE(m.clockText().section(" / ", 1), "0:08");
        changed.clear();
        auto& lane = m.segments();
        QVERIFY(lane.split(4));
        // The lane now has the pieces 0-4, 4-6 and 6-10, so index 1 is the one to cut, and the
        // length falls from 8 to 6 s.
        QVERIFY(lane.split(6));
        lane.select(1);
        lane.deleteSelected();  // cuts 4 … 6
        QVERIFY(!changed.isEmpty());
        QCOMPARE(m.clockText().section(" / ", 1), "0:06");
        m.teardown();
    }

    void theTrimIsKeptInTheBundleForTheNextEditor() {
        Recording r = bundle("kept trim");
        {
            EditorModel m(r, *prefs_, test::exports(), options());
            QVERIFY(!m.trimmed());
            QVERIFY(waitLoaded(m));
            m.trim();
            m.confirmTrim(2, 6.5);
            QVERIFY(m.trimmed());
        }
        // Loads the recording from its folder, as the next editor would, so that the trim can come
        // only from the bundle.
        auto reloaded = Recording::load(r.folder);
        QVERIFY(reloaded);
        EditorModel m(*reloaded, *prefs_, test::exports(), options());
        // Before the player has an item: an export started at once must not lose it.
        QVERIFY(m.trimmed());
        QVERIFY(m.trimRange());
        QCOMPARE(m.trimRange()->start, 2.0);
        QCOMPARE(m.trimRange()->end(), 6.5);
        // The trim is part of the key, so an export made with another trim has another key.
        QVERIFY(m.exportKey().contains("|2-6.5|"));
        QVERIFY(waitLoaded(m));
        QVERIFY(m.trimmed());
        QCOMPARE(m.trimStart(), 2.0);
        QCOMPARE(m.trimEnd(), 6.5);
        // The trim also has to reach the player, which must stop at 6.5 s and not at the end of
        // the recording.
        QCOMPARE(m.player().forwardPlaybackEndTime().value_or(0), 6.5);
        m.trim();
        m.confirmTrim(0, 10);
        QVERIFY(!m.trimmed());
        // Going back to the full length removes the file instead of storing 0 to 10.
        QVERIFY(!fs::exists(r.folder / "trim.json"));
    }

    // --- zoom editing ---

    void gripsAreAThirdOfANarrowBlockAndTenPointsOtherwise_data() {
        // Block 1…3 s of a 10 s recording; a 24-point block on a 120-point strip, a 60-point one on 300.
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("pressX");
        QTest::addColumn<QString>("mode");
        // At 120 points a second is 12 points wide, so the block covers 12 to 36 and a third of
        // its 24 points is 8. Point 20 is the last of the left grip, and 28 is the first of the
        // right one.
        QTest::newRow("24 pt: 8 in from the left") << 120.0 << 20.0 << "start";
        QTest::newRow("24 pt: 9 in from the left") << 120.0 << 21.0 << "move";
        QTest::newRow("24 pt: 8 in from the right") << 120.0 << 28.0 << "end";
        QTest::newRow("24 pt: 9 in from the right") << 120.0 << 27.0 << "move";
        // Here the block covers 30 to 90. A third of it would be 20 points, but a grip is at most
        // 10 wide, so 40 still takes the start and 41 moves the whole block.
        QTest::newRow("60 pt: 10 in from the left") << 300.0 << 40.0 << "start";
        QTest::newRow("60 pt: 11 in from the left") << 300.0 << 41.0 << "move";
        QTest::newRow("60 pt: 10 in from the right") << 300.0 << 80.0 << "end";
        QTest::newRow("60 pt: 11 in from the right") << 300.0 << 79.0 << "move";
    }
    void gripsAreAThirdOfANarrowBlockAndTenPointsOtherwise() {
        QFETCH(double, width);
        QFETCH(double, pressX);
        QFETCH(QString, mode);
        auto m = modelWith(bundle("grips"), {ZoomBlock(1, 3, 2), ZoomBlock(5, 6, 2)});
        Uuid id = m->zooms().plan().blocks[0].id;
        // The arguments are the block, the point of the press, the pointer's present place and the
        // strip's width. The distance stands for 0.2 s at either width, for instance 2.4 points of
        // 120.
        m->zooms().drag(id, pressX, pressX + width * 0.2 / 10, width);  // 0.2 s to the right
        const ZoomBlock& b = m->zooms().plan().blocks[0];
        // The mode is worked out from which ends moved. The limit of 0.1 s is half the distance
        // dragged, so rounding cannot tip the result; a move has to be tested first, as it shifts
        // both ends.
        QString got = b.start > 1.1 && b.end > 3.1 ? "move" : b.start > 1.1 ? "start" : b.end > 3.1 ? "end" : "none";
        QCOMPARE(got, mode);
        QCOMPARE(m->zooms().selected(), std::optional<Uuid>(id));
    }

    void movingStopsFlushAgainstTheNeighbourAndKeepsTheLength() {
        auto m = modelWith(bundle("move"), {ZoomBlock(1, 3, 2), ZoomBlock(5, 6, 2)});
        Uuid id = m->zooms().plan().blocks[1].id;
        size_t undo = m->undoSteps();
        // A press on the middle of the second block, which covers 500 to 600, with no distance
        // yet.
        m->zooms().drag(id, 550, 550, 1000);
        // The drag of 450 points would put the start at 0.5 s. It stops at 3, where the first
        // block ends, and the end goes along to 4, so the block stays 1 s long.
        m->zooms().drag(id, 550, 100, 1000);  // 4.5 s left: past the first block
        QCOMPARE(spans(m->zooms().plan()), (std::vector<std::pair<double, double>>{{1, 3}, {3, 4}}));
        QCOMPARE(m->undoSteps(), undo);  // nothing committed during the drag
        // While the drag lasts, the file must still hold the old start, if there is a file at all.
        QVERIFY(!fs::exists(ZoomPlan::file(m->recording())) || ZoomPlan::saved(m->recording())->blocks[1].start == 5);
        m->zooms().endDrag();
        // Letting go turns all the moves into one step, so a single undo below brings back 5 to 6
        // s.
        QCOMPARE(m->undoSteps(), undo + 1);
        QCOMPARE(ZoomPlan::saved(m->recording())->blocks[1].start, 3.0);
        m->zooms().undo();
        QCOMPARE(spans(m->zooms().plan()), (std::vector<std::pair<double, double>>{{1, 3}, {5, 6}}));
    }

    // A block's drag moves the playhead with its start (scrubbing, as the strip does) and letting
    // go leaves the exact frame for where the start ended.
    void aBlockDragEndsOnTheExactFrameOfItsStart() {
        auto m = modelWith(bundle("drag-frame"), {ZoomBlock(1, 3, 2), ZoomBlock(5, 6, 2)});
        QVERIFY(waitLoaded(*m));
        Uuid id = m->zooms().plan().blocks[0].id;
        for (double x : {200.0, 230.0, 260.0, 250.0}) {  // 1000 points for 10 s: 0.5 s right at the end
            m->zooms().drag(id, 200, x, 1000);
            QVERIFY(!m->playing());
            // The playhead is tied to the block's start and not to the pointer: with the pointer
            // at 260, 60 points from the press, the start and the playhead are at 1.6 s.
            QVERIFY(std::abs(m->time() - m->zooms().plan().blocks[0].start) < 1e-9);
        }
        m->zooms().endDrag();
        QVERIFY(std::abs(m->zooms().plan().blocks[0].start - 1.5) < 1e-9);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto f = m->player().currentFrame();
                // The start ended at 1.5 s, which is frame 90 at 60 frames a second.
                return f && std::abs(f->time - 90.0 / 60) < 1e-9;
            },
            5000));
        QVERIFY(std::abs(m->player().currentTime() - 1.5) < 1e-9);
    }

    void draggingAnEndInwardStopsAtTheShortestLength() {
        auto m = modelWith(bundle("resize"), {ZoomBlock(1, 3, 2), ZoomBlock(5, 6, 2)});
        Uuid id = m->zooms().plan().blocks[0].id;
        // The block ends at point 300, so 298 lies in its right grip. Dragged to 0, the end stops
        // 0.6 s after the start, at 1.6.
        m->zooms().drag(id, 298, 0, 1000);  // the end grip, far left
        m->zooms().endDrag();
        QCOMPARE(m->zooms().plan().blocks[0].start, 1.0);
        QVERIFY(std::abs(m->zooms().plan().blocks[0].end - 1.6) < 1e-9);
        // The block now covers 100 to 160, and 102 is in its left grip. It already has the
        // shortest length, so the start has no room to move.
        m->zooms().drag(id, 102, 900, 1000);  // the start grip, far right
        m->zooms().endDrag();
        QVERIFY(std::abs(m->zooms().plan().blocks[0].start - 1.0) < 1e-9);  // 0.6 before the end
    }

    void pressWithoutMovementOnlySelects() {
        auto m = modelWith(bundle("press"), {ZoomBlock(1, 3, 2)});
        size_t undo = m->undoSteps();
        Uuid id = m->zooms().plan().blocks[0].id;
        // Press and pointer are the same point. The block becomes selected, but letting go finds
        // nothing changed and adds no undo step.
        m->zooms().drag(id, 200, 200, 1000);
        m->zooms().endDrag();
        QCOMPARE(m->undoSteps(), undo);
        QCOMPARE(m->zooms().selected(), std::optional<Uuid>(id));
        m->zooms().endDrag();                         // without a drag: nothing
        m->zooms().drag(Uuid::random(), 1, 2, 1000);  // an unknown block: nothing
        QCOMPARE(m->undoSteps(), undo);
    }

    void addingWithoutRoomBeepsAndChangesNothing() {
        auto m = modelWith(bundle("add"), {ZoomBlock(1, 3, 2), ZoomBlock(5, 6, 2)});
        ZoomPlan before = m->zooms().plan();
        // A zoom lasts at least 0.6 s, and from 4.7 s there is just 0.3 s up to the block at 5.
        m->zooms().addBlock(4.7);  // 0.3 s before the next zoom
        QCOMPARE(beeps_, 1);
        QVERIFY(m->zooms().plan() == before);
        m->zooms().addBlock(2);  // inside the first: starts where it ends, stops at the next one
        QCOMPARE(beeps_, 1);
        QCOMPARE(spans(m->zooms().plan()), (std::vector<std::pair<double, double>>{{1, 3}, {3, 5}, {5, 6}}));
        QCOMPARE(m->zooms().selected(), std::optional<Uuid>(m->zooms().plan().blocks[1].id));
        // The playhead goes to the start of the new block, 3.0 s, and not to the 2 s asked for.
        QCOMPARE(m->time(), 3.0);
        // Adding has selected the new block, so this deletes just that one and leaves the
        // selection empty.
        m->zooms().deleteSelected();
        QVERIFY(m->zooms().plan() == before);
        QVERIFY(!m->zooms().selected());
    }

    void levelChangesAddUndoStepsOnlyWhenSomethingChanges() {
        Recording r = bundle("level");
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(!m.zooms().edited());
        // The level is already this one and there are no hand edits to discard, so nothing is
        // recorded.
        m.zooms().setLevel(m.style().zoom);
        QCOMPARE(m.undoSteps(), size_t(0));
        m.zooms().commit(ZoomPlan({ZoomBlock(1, 3, 2)}), m.zooms().snapshot());
        QVERIFY(m.zooms().edited());
        QVERIFY(fs::exists(ZoomPlan::file(r)));
        QCOMPARE(m.zoomLevel(), "custom");
        size_t undo = m.undoSteps();
        m.zooms().setLevel(m.style().zoom);  // the same level discards the edits
        QCOMPARE(m.undoSteps(), undo + 1);
        QVERIFY(!m.zooms().edited());
        QVERIFY(!fs::exists(ZoomPlan::file(r)));
        m.zooms().setLevel(Style::Zoom::subtle);
        QVERIFY(prefs_->style().zoom == Style::Zoom::subtle);
        // Three steps lie in the history: the hand edit, the return to automatic and the change to
        // subtle. The undos take them back in reverse: first the normal level returns, then the
        // hand edit with its file, then the automatic plan. A fourth undo finds nothing.
        m.zooms().undo();
        QVERIFY(m.style().zoom == Style::Zoom::normal);
        m.zooms().undo();
        QVERIFY(m.zooms().edited());
        QVERIFY(fs::exists(ZoomPlan::file(r)));
        m.zooms().undo();
        m.zooms().undo();  // empty: nothing
        QVERIFY(!m.zooms().edited());
    }

    void aDepthDragIsOneUndoStepAndOneSave() {
        auto m = modelWith(bundle("depth"), {ZoomBlock(1, 3, 2)});
        // setDepth works on the selected block, so the selection has to come first.
        m->zooms().select(m->zooms().plan().blocks[0].id);
        size_t undo = m->undoSteps();
        auto file = ZoomPlan::file(m->recording());
        auto written = fs::last_write_time(file);
        // Between this call and depthEditing(false), setDepth changes the plan on display but
        // neither the history nor the file. The end of the drag makes one step and one save from
        // it, and undo goes straight from 3.1 to 2.0, not through 2.6.
        m->zooms().depthEditing(true);
        for (double d : {2.2, 2.6, 3.1}) m->zooms().setDepth(d);
        QCOMPARE(m->zooms().selectedDepth(), 3.1);
        QCOMPARE(fs::last_write_time(file), written);
        QCOMPARE(ZoomPlan::saved(m->recording())->blocks[0].depth, 2.0);
        m->zooms().depthEditing(false);
        QCOMPARE(m->undoSteps(), undo + 1);
        QCOMPARE(ZoomPlan::saved(m->recording())->blocks[0].depth, 3.1);
        m->zooms().undo();
        QCOMPARE(m->zooms().plan().blocks[0].depth, 2.0);
    }

    void segmentEditing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("beeps");
        // Steps: "split T", "select I", "speed S", "delete", "drag B T" (moved and let go),
        // "undo", "redo", "zoom" (a zoom added at 1 s, in the same history).
        QTest::newRow("split twice, cut the middle") << "split 4; split 6; select 1; delete"
                                                     << "0-4:1 4-6:0 6-10:1"
                                                     << R"({"edits":[{"cut":true,"end":6,"start":4}],"version":1})" << 0;
        // There is no "select" step: a split leaves the piece after it selected, so the speed goes
        // to 2-10.
        QTest::newRow("speed up the rest") << "split 2; speed 8"
                                           << "0-2:1 2-10:8"
                                           << R"({"edits":[{"end":10,"speed":8,"start":2}],"version":1})" << 0;
        // Splits live in the lane alone. A piece at speed 1 is no edit, and without edits there is
        // no file.
        QTest::newRow("a split kept at speed 1 writes nothing") << "split 5"
                                                                << "0-5:1 5-10:1"
                                                                << "" << 0;
        // The boundary at 4 is 0.02 s from the second split, and the start is 0.01 s from the
        // third. Both are refused with a beep, and the pieces stay as they were.
        QTest::newRow("a split too near a boundary beeps") << "split 4; split 4.02; split 0.01"
                                                           << "0-4:1 4-10:1"
                                                           << "" << 2;
        // Speed 1 turns the cut piece back into a kept one, which takes away the sole edit and
        // with it the file.
        QTest::newRow("a cut kept again is no edit") << "split 4; delete; speed 1"
                                                     << "0-4:1 4-10:1"
                                                     << "" << 0;
        // Boundary 2 is the one at 6, the start of piece 2. Dragged to 1 s, it stops 0.05 s after
        // the boundary at 4, so the cut piece keeps a minimal length.
        QTest::newRow("a boundary drag stays inside its neighbours")
            << "split 4; split 6; select 1; delete; drag 2 1"
            << "0-4:1 4-4.05:0 4.05-10:1"
            << R"({"edits":[{"cut":true,"end":4.05,"start":4}],"version":1})" << 0;
        // Boundary 1 moves from 4 to 3: the first piece gets shorter by what the second gains, and
        // both keep their speeds.
        QTest::newRow("a boundary drag moves both pieces")
            << "split 4; split 6; select 1; speed 4; drag 1 3"
            << "0-3:1 3-6:4 6-10:1"
            << R"({"edits":[{"end":6,"speed":4,"start":3}],"version":1})" << 0;
        // The undo takes back the cut but not the split, which is a step of its own.
        QTest::newRow("undo a cut removes the file") << "split 4; delete; undo"
                                                     << "0-4:1 4-10:1"
                                                     << "" << 0;
        // The two undos take back the cut and then the split, and the two redos bring both back in
        // their first order, the file included.
        QTest::newRow("redo brings it back") << "split 4; delete; undo; undo; redo; redo"
                                             << "0-4:1 4-10:0"
                                             << R"({"edits":[{"cut":true,"end":10,"start":4}],"version":1})" << 0;
        // The split at 2 comes after an undo, so the cut that was undone can no longer be redone
        // and the last step does nothing.
        QTest::newRow("a new step drops the redo") << "split 4; delete; undo; split 2; redo"
                                                   << "0-2:1 2-4:1 4-10:1"
                                                   << "" << 0;
        // The two undos take back the cut and then the zoom, in the reverse order of the steps,
        // and the split stays. The count of zooms compared at the end catches a zoom that is left
        // over.
        QTest::newRow("undo walks zoom and segment steps in order") << "split 4; zoom; select 1; delete; undo; undo"
                                                                    << "0-4:1 4-10:1"
                                                                    << "" << 0;
        // The speed asked for, 40, becomes 16 in the lane and in the file alike.
        QTest::newRow("speeds are clamped to the lane's range")
            << "split 5; speed 40"
            << "0-5:1 5-10:16"
            << R"({"edits":[{"end":10,"speed":16,"start":5}],"version":1})" << 0;
    }

    void segmentEditing() {
        QFETCH(QString, script);
        QFETCH(QString, pieces);
        QFETCH(QString, saved);
        QFETCH(int, beeps);
        test::EditorBundle b;
        b.clicks = false;
        // A hash of the script gives each row its own folder. In a shared one the model would
        // start with the edits.json of the row before.
        Recording r = bundle(qPrintable("segments-" + QString::number(qHash(script))), b);
        EditorModel m(r, *prefs_, test::exports(), options());
        auto& lane = m.segments();
        size_t zoomsBefore = m.zooms().plan().blocks.size();
        for (const QString& step : script.split(';')) {
            const QStringList w = step.trimmed().split(' ');
            if (w[0] == "split") lane.split(w[1].toDouble());
            else if (w[0] == "select") lane.select(w[1].toInt());
            else if (w[0] == "speed") lane.setSpeed(w[1].toDouble());
            else if (w[0] == "delete") lane.deleteSelected();
            else if (w[0] == "drag") {
                // A drag comes as several moves, the first of them half a second short of the
                // target. The history gets its step in endDrag, not from the moves.
                lane.dragBoundary(w[1].toInt(), w[2].toDouble() - 0.5);
                lane.dragBoundary(w[1].toInt(), w[2].toDouble());
                lane.endDrag();
            } else if (w[0] == "undo") m.undo();
            else if (w[0] == "redo") m.redo();
            else if (w[0] == "zoom") m.zooms().addBlock(1);
            else QFAIL(qPrintable("unknown step " + step));
        }
        QCOMPARE(piecesText(lane), pieces);
        QCOMPARE(savedEdits(r), saved);
        QCOMPARE(beeps_, beeps);
        QCOMPARE(m.zooms().plan().blocks.size(), zoomsBefore);
        // The map the preview plays is the one of the saved edits.
        QCOMPARE(m.timeMap(), TimeMap(Edits::load(r).edits, m.length()));
    }

    void aDragIsOneUndoStepAndTheExportSavesOneUnderWay() {
        test::EditorBundle b;
        b.clicks = false;
        b.durationSeconds = 3;
        Recording r = bundle("drag-export", b);
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        auto& lane = m.segments();
        lane.split(1);
        lane.setSpeed(2);
        const QString keyBefore = m.exportKey();
        // The key contains the edits as text, so a change of speed or of a boundary gives another
        // key.
        QVERIFY(keyBefore.contains(R"("speed":2)"));
        size_t steps = m.undoSteps();
        // Moves the boundary between the two pieces without letting go: the step count and the
        // file must stay as they were until save() ends the drag.
        for (double t : {0.8, 0.6, 0.5}) lane.dragBoundary(1, t);
        QCOMPARE(m.undoSteps(), steps);
        QCOMPARE(savedEdits(r), R"({"edits":[{"end":3,"speed":2,"start":1}],"version":1})");
        m.save();  // lets go of the boundary: the export is made of what the lane shows
        QCOMPARE(savedEdits(r), R"({"edits":[{"end":3,"speed":2,"start":0.5}],"version":1})");
        QCOMPARE(m.undoSteps(), steps + 1);
        // The export runs in the background. Its end is awaited before the undo, and "done" shows
        // that it went through.
        QVERIFY(QTest::qWaitFor([&] { return m.status().kind != EditorModel::Status::Kind::working; }, 60000));
        QCOMPARE(m.statusKind(), "done");
        QVERIFY(m.exportKey() != keyBefore);
        m.undo();
        // The undo takes back the drag alone: the boundary returns to 1 s, and the speed set
        // before it stays.
        QCOMPARE(piecesText(lane), "0-1:1 1-3:2");
        m.teardown();
    }

    // The strip and the playhead stay in recording time; the player plays the video, with the cut
    // left out: a seek lands on the mapped moment, and playing across the cut never shows its inside.
    void playbackGoesThroughTheCuts() {
        test::EditorBundle b;
        b.clicks = false;
        b.durationSeconds = 4;
        Recording r = bundle("play-cuts", b);
        EditorModel m(r, *prefs_, test::exports(), options());
        QVERIFY(waitLoaded(m));
        // Loading has started playback, so this toggle pauses it.
        m.togglePlay();
        QVERIFY(!m.playing());
        auto& lane = m.segments();
        QVERIFY(lane.split(1));
        QVERIFY(lane.split(2.5));
        lane.select(1);
        lane.deleteSelected();  // 1 … 2.5 cut: 2.5 s of video
        QCOMPARE(m.timeMap().videoDuration(), 2.5);
        // The time map changes at once, but the player learns the new length from a rebuild, so
        // this check has to wait.
        QTRY_COMPARE(m.player().duration(), 2.5);
        m.seek(3);
        QCOMPARE(m.time(), 3.0);
        // Video time leaves out the cut: 1 s before it and 0.5 s from 2.5 to 3 make 1.5 s, while
        // the model's own time stays at 3.
        QTRY_VERIFY(std::abs(m.player().currentTime() - 1.5) < 1e-3);
        m.seek(0.5);
        QTRY_VERIFY(std::abs(m.player().currentTime() - 0.5) < 1e-3);
        std::vector<double> seen;
        // Collects every time the playhead reports from here on. Playback starts at 0.5 s, before
        // the cut, and so has to cross it.
        QObject::connect(&m, &EditorModel::timeChanged, &m, [&] { seen.push_back(m.time()); });
        m.togglePlay();
        // Playback ends by itself after the remaining 2 s of video.
        QTRY_VERIFY_WITH_TIMEOUT(!m.playing(), 15000);
        QVERIFY(!seen.empty());
        QVERIFY(seen.back() > 3.5);
        // Each time has to lie before the cut or after it. The margin allows for rounding at the
        // two edges, which may themselves be shown.
        for (double t : seen) QVERIFY2(t <= 1.0 + 1e-6 || t >= 2.5 - 1e-6, qPrintable(QString::number(t)));
        m.teardown();
    }

    void idleStretchesAreSuggestedAndAcceptedOneByOne() {
        test::EditorBundle b;
        // Clicks at 1, 4.5, 8, 14 and 20 s, the pointer still between them: idle from 8.1 to 13.5,
        // 14.1 to 19.5 and 20.1 to the end.
        b.durationSeconds = 24;
        Recording r = bundle("idle", b);
        EditorModel m(r, *prefs_, test::exports(), options());
        auto& lane = m.segments();
        QVERIFY(lane.allSuggestions().empty());  // the look's default: off
        QSignalSpy changed(&lane, &app::SegmentListModel::segmentsChanged);
        m.look().setTightening("speed");
        QCOMPARE(prefs_->style().tightening, Style::Tightening::speed);
        QVERIFY(changed.count() > 0);
        const std::vector<TimeEdit> suggested = lane.allSuggestions();
        // The lane suggests anew around each hand edit: a suggestion's index is where it is now.
        const auto indexOf = [&](const TimeEdit& s) {
            // Times are compared with a small margin, because suggestions are worked out anew. The
            // result is -1 when the stretch is no longer suggested.
            const auto& now = lane.allSuggestions();
            for (size_t i = 0; i < now.size(); ++i)
                if (std::abs(now[i].start - s.start) < 1e-9 && std::abs(now[i].end - s.end) < 1e-9) return int(i);
            return -1;
        };
        QCOMPARE(suggested.size(), size_t(3));
        QCOMPARE(lane.suggestionList().size(), 3);
        for (const TimeEdit& s : suggested) {
            QCOMPARE(s.kind, TimeEdit::Kind::speed);
            QVERIFY(s.duration() > 3);
        }
        // The first suggestion lies within the idle time between the click at 8 s and the
        // pointer's next movement at 13.5 s, and keeps clear of both.
        QVERIFY(suggested[0].start > 8 && suggested[0].end < 13.5);
        QVERIFY(!fs::exists(r.folder / Edits::kFileName));  // nothing is removed until accepted
        QCOMPARE(m.timeMap().videoDuration(), 24.0);

        // Accepting turns the suggestion into an ordinary edit with the same times, stored at
        // once, and it is no longer shown as a suggestion.
        lane.acceptSuggestion(0);
        QCOMPARE(Edits::load(r).edits, std::vector<TimeEdit>{suggested[0]});
        QVERIFY(!lane.isShown(suggested[0]));
        QVERIFY(m.timeMap().videoDuration() < 24 - 4);

        lane.selectSuggestion(indexOf(suggested[1]));
        lane.deleteSelected();  // dropped: hidden, the edits unchanged, and kept so for next time
        QVERIFY(!lane.isShown(suggested[1]));
        QCOMPARE(Edits::load(r).edits.size(), size_t(1));
        {
            const auto dropped = Edits::load(r).dropped;
            QCOMPARE(dropped.size(), size_t(1));
            QCOMPARE(dropped[0].start, suggested[1].start);
            QCOMPARE(dropped[0].end, suggested[1].end);
            // A second model on the same folder knows nothing of this one, so it can hide the
            // dropped stretch only by what the file says.
            EditorModel reopened(r, *prefs_, test::exports(), options());
            QVERIFY(!reopened.segments().isShown(suggested[1]));
            QVERIFY(reopened.segments().isShown(suggested[2]));
        }
        // Dropping a suggestion is an undo step like any edit, and the undo clears it from the
        // file as well.
        m.undo();
        QVERIFY(lane.isShown(suggested[1]));
        QVERIFY(Edits::load(r).dropped.empty());
        // Changed before it is accepted: cut instead of sped up.
        lane.selectSuggestion(indexOf(suggested[1]));
        // Speed 0 means a cut. Setting a speed on a selected suggestion accepts it with that
        // change in one step, so one suggestion is left afterwards.
        lane.setSpeed(0);
        auto edits = Edits::load(r).edits;
        QCOMPARE(edits.size(), size_t(2));
        QCOMPARE(edits[1].kind, TimeEdit::Kind::cut);
        QCOMPARE(edits[1].start, suggested[1].start);
        QCOMPARE(lane.suggestionList().size(), 1);

        m.look().setTightening("cut");
        QCOMPARE(lane.allSuggestions().size(), size_t(1));  // the first two stretches are edited already
        for (const TimeEdit& s : lane.allSuggestions()) QCOMPARE(s.kind, TimeEdit::Kind::cut);
        QCOMPARE(lane.suggestionList().size(), 1);
        // Two steps are left to undo, the cut and the accepted speed-up; the change of the look is
        // not in this history. With both gone there are no edits, the file disappears and all
        // three stretches are suggested again.
        m.undo();
        m.undo();
        QVERIFY(!fs::exists(r.folder / Edits::kFileName));
        QCOMPARE(lane.suggestionList().size(), 3);
        lane.acceptAllSuggestions();
        QCOMPARE(Edits::load(r).edits.size(), size_t(3));
        // The look now says cut, so the three stretches are left out whole and together take more
        // than 12 of the 24 s.
        QVERIFY(m.timeMap().videoDuration() < 24 - 3 * 4);
    }

    void aHandEditLeavesTheRestOfAStretchSuggested() {
        test::EditorBundle b;
        b.durationSeconds = 24;  // idle from 8.1 to 13.5, 14.1 to 19.5 and 20.1 to the end
        Recording r = bundle("overlap", b);
        // The cut covers the beginning of the first idle stretch, which runs from 8.1 to 13.5 s,
        // and is on disk before the model reads the folder.
        QVERIFY(Edits::save(r, {TimeEdit{7, 10, TimeEdit::Kind::cut, 1}}, {}));
        EditorModel m(r, *prefs_, test::exports(), options());
        auto& lane = m.segments();
        m.look().setTightening("speed");
        const auto& now = lane.allSuggestions();
        QCOMPARE(now.size(), size_t(3));
        // The cut takes the stretch's start; its 3.5 s tail is still suggested.
        QVERIFY(now[0].start >= 10 && now[0].end < 13.5);
        QVERIFY(lane.isShown(now[0]));
        QCOMPARE(lane.suggestionList().size(), 3);
        m.teardown();
    }

    void savedEditsLoadAndADamagedFileCountsAsNone_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("pieces");
        QTest::newRow("saved")
            << QByteArray(R"({"edits":[{"cut":true,"end":5.5,"start":3},{"end":9,"speed":8,"start":7}],"version":1})")
            << "0-3:1 3-5.5:0 5.5-7:1 7-9:8 9-10:1";
        QTest::newRow("not json") << QByteArray("{\"edits\":[") << "0-10:1";
        QTest::newRow("a later version") << QByteArray(R"({"edits":[],"version":2})") << "0-10:1";
        // A speed of 99 in a file is not clamped to 16, as one set in the lane would be: the file
        // counts as holding no edits.
        QTest::newRow("a speed out of range")
            << QByteArray(R"({"edits":[{"end":9,"speed":99,"start":7}],"version":1})") << "0-10:1";
    }

    void savedEditsLoadAndADamagedFileCountsAsNone() {
        QFETCH(QByteArray, file);
        QFETCH(QString, pieces);
        test::EditorBundle b;
        b.clicks = false;
        Recording r = bundle(qPrintable("saved-" + QString::number(qHash(file))), b);
        // The key of the same recording before it has an edits.json, for comparison with the keys
        // below.
        const QString plainKey = EditorModel(r, *prefs_, test::exports(), options()).exportKey();
        test::writeText(r.folder / Edits::kFileName, file.toStdString());
        EditorModel m(r, *prefs_, test::exports(), options());
        QCOMPARE(piecesText(m.segments()), pieces);
        // The rows for damaged files are those that expect the untouched lane. For them the key
        // and the time map must be as without a file, and for the good file both must differ, so
        // one comparison serves either case.
        const bool damaged = pieces == "0-10:1";
        QCOMPARE(m.exportKey() == plainKey, damaged);
        QCOMPARE(m.timeMap().isIdentity(), damaged);
        QVERIFY(fs::exists(r.folder / Edits::kFileName));  // left as it is until an edit replaces it
    }

    void theZoomEditingWalk() {
        test::EditorBundle b;
        b.durationSeconds = 24;
        Recording r = bundle("walk", b);
        EditorModel m(r, *prefs_, test::exports(), options());
        QStringList printed;
        // The walk hands each line to the callback and also returns them all; both lists must
        // agree. It edits zooms on a model that has not been loaded.
        QStringList lines = app::zoomEditingWalk(m, [&](const QString& l) { printed << l; });
        QCOMPARE(printed, lines);
        for (const QString& l : lines) qInfo("%s", qPrintable(l));
        QCOMPARE(lines.size(), 17);
        // Cuts off the label and the flags before the first bracket, so that two steps can be
        // compared by their blocks alone.
        auto blocksOf = [](const QString& l) { return l.mid(l.indexOf('[')); };
        QVERIFY(lines[0].startsWith("start: edited=false saved=false [\""));
        QVERIFY(lines[1].startsWith("moved +1s: edited=true saved=true "));
        QVERIFY(lines[2].startsWith("end dragged into neighbour: edited=true saved=true "));
        QVERIFY(lines[3].startsWith("start dragged past end: "));
        QVERIFY(lines[4].startsWith("added at 0.1: "));
        QVERIFY(lines[5].startsWith("deleted first: "));
        QVERIFY(lines[6].startsWith("undo: "));
        QCOMPARE(blocksOf(lines[6]), blocksOf(lines[4]));
        QCOMPARE(blocksOf(lines[7]), blocksOf(lines[3]));
        QCOMPARE(blocksOf(lines[8]), blocksOf(lines[2]));
        // Back to automatic means the very blocks of the start and no saved file. Undoing "off"
        // must arrive at the same place.
        QCOMPARE(lines[9], "back to automatic: edited=false saved=false " + blocksOf(lines[0]));
        QVERIFY(lines[10].startsWith("off: edited=false saved=false "));
        QCOMPARE(lines[11], "undo off: edited=false saved=false " + blocksOf(lines[0]));
        QVERIFY(lines[12].startsWith("hand edit: edited=true saved=true "));
        QVERIFY(lines[13].startsWith("subtle: edited=false saved=false "));
        // A change of level discards the hand edit, and the undo has to restore its blocks and its
        // file together, as the two flags show.
        QCOMPARE(lines[14], "undo subtle (edit back): edited=true saved=true " + blocksOf(lines[12]));
        QVERIFY(lines[15].startsWith("auto again: edited=false saved=false "));
        QCOMPARE(lines[16], "undo auto (edit back): edited=true saved=true " + blocksOf(lines[12]));
        // The last line still reports a saved edit, so the walk has to take the file away itself
        // before it returns.
        QVERIFY(!fs::exists(ZoomPlan::file(r)));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below, where
// the class is already known.
ZENTROPE_APP_TEST_MAIN(EditorModelTests)
#include "EditorModelTests.moc"
