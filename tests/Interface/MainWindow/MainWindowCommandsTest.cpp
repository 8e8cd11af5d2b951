/*
 * Drives the main window's profile commands from end to end against profile files written into the
 * test's support folder: row sorting and the status line, which actions are enabled for a
 * selection and a run, clone, rename, delete, copying command lines, debug mode, opening logs and
 * help, placing the preferences window, and the checks made before a run. Tests seed profiles with
 * saveProfile, open the window, then work it through named actions, row selection and modal
 * alerts. They check rows, files on disk and alert texts. Every alert is answered with answer()
 * before the test goes on. HeldRun keeps a profile counted as running until it is released.
 */
#include "MainWindowSupport.h"

#include "FtpTestServers.h"

#include "Interface/Editor/ProfileWizardController.h"
#include "Interface/Preview/PreviewWindowController.h"
#include "Model/App/AppConfig.h"
#include "Model/Profile/CommandLine.h"
#include "Model/Profile/LogFile.h"
#include "Model/App/TextFormatting.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <thread>

using namespace tidewell::test;

namespace {

// Stands in for the desktop's handlers of files and web pages.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Registers this object for the file, https and http schemes, so QDesktopServices::openUrl
    // delivers each URL to the slot instead of a desktop program. The slot is named by a string,
    // so it must stay a slot called "open".
    OpenedUrls()
    {
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Removes the handlers when the test ends, so no later test sends URLs to a destroyed object.
    // A test that installs none then sees the desktop fail to open the URL.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Holds the URLs in the order they were opened; the log and help test checks them by that
    // order.
    QList<QUrl> urls;

public slots:
    // Records the URL and opens nothing.
    void open(const QUrl &url) { urls.append(url); }
};

// Answers the rename's name dialog, which is application-modal, from a timer:
// types `name` over the selected old name and confirms. Gives the name the
// dialog showed at first.
std::shared_ptr<QString> typeInNameDialog(const QString &name)
{
    // Shared so the timer lambda, which runs after this function has returned, writes into a
    // string the caller still holds. It stays empty until the dialog is answered.
    auto shownName = std::make_shared<QString>();
    // A zero-delay timer runs once the event loop turns, which happens inside the dialog's modal
    // loop after the caller triggers Rename. So this must be called before the trigger, and the
    // result read only after the trigger returns.
    QTimer::singleShot(0, [shownName, name] {
        (void)waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        // Fetched again after the wait. The wait's result is ignored so that a dialog that never
        // comes shows up as the null check below.
        QWidget *dialog = QApplication::activeModalWidget();
        auto *field = dialog ? dialog->findChild<QLineEdit *>("txtName") : nullptr;
        auto *ok = dialog ? dialog->findChild<QPushButton *>("btnOk") : nullptr;
        // Without its field or button the dialog cannot be answered. Closing whatever modal is up
        // lets the blocked trigger return rather than hang the run.
        if (!field || !ok) {
            ADD_FAILURE() << "no name dialog";
            if (dialog)
                dialog->close();
            return;
        }
        *shownName = field->text();
        QTest::keyClicks(field, name);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    return shownName;
}

// Two fixed times, the second later than the first, used to tell which profile synced last.
const QDateTime kEarlier(QDate(2026, 3, 1), QTime(9, 15, 0));
const QDateTime kLater(QDate(2026, 11, 20), QTime(18, 4, 12));

} // namespace

// Adds nothing to MainWindowTest; it gives these tests their own group name.
class MainWindowCommands : public MainWindowTest
{
};

TEST_F(MainWindowCommands, rowsAreSortedByNameAndTheStatusLineNamesTheLatestSync)
{
    saveProfile("1001", "charlie", [](Profile &p) {
        p.setLastSyncDate(kEarlier);
        p.setLastSyncSuccess(true);
    });
    saveProfile("1002", "Alpha", [](Profile &p) {
        p.setLastSyncDate(kLater);
        p.setLastSyncSuccess(false);
    });
    saveProfile("1003", "bravo");
    MainWindowController &w = open();
    EXPECT_EQ(rowNames(), QStringList({"Alpha", "bravo", "charlie"}));
    // The line names the profile with the newest last-sync time, here Alpha, even though that sync
    // failed. Bravo, which never synced, is not a candidate.
    EXPECT_EQ(w.txtStatus()->text(), "Last sync: Alpha at " + formatDateTime(kLater));
    EXPECT_EQ(w.windowTitle(), "Tidewell");
    EXPECT_FALSE(w.txtUpdateStatus()->isVisible());
}

TEST_F(MainWindowCommands, profileFilesThatCannotBeReadAreNamedAndLeftAlone)
{
    saveProfile("1001", "Alpha");
    // A plist cut off inside its first string, which no loader can read.
    const std::string broken = "<plist><dict><key>name</key><string>Broken";
    writeFile(profilePathForID("1002").toStdString(), broken);
    open();
    // The report of unreadable profile files comes when launching finishes, not when the window
    // opens.
    application().applicationDidFinishLaunching();
    QMessageBox *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The unreadable file's path ends the informative text after a line break.
    EXPECT_TRUE(alert->informativeText().endsWith("\n" + profilePathForID("1002")))
        << alert->informativeText().toStdString();
    // Only the unreadable file is named; the readable one stays out of the report.
    EXPECT_FALSE(alert->informativeText().contains("1001"));
    answer(alert, "OK");
    EXPECT_EQ(rowNames(), QStringList({"Alpha"}));
    // The unreadable file is left byte for byte as it was written.
    EXPECT_EQ(readFile(profilePathForID("1002").toStdString()), broken);
}

TEST_F(MainWindowCommands, withoutProfilesTheStatusLineKeepsItsTextAndOnlyUnconditionalCommandsAreEnabled)
{
    MainWindowController &w = open();
    // With no profile there is no last sync, so the status line keeps its text from the layout.
    const QString layoutText = w.txtStatus()->text();
    EXPECT_FALSE(layoutText.startsWith("Last sync:"));
    EXPECT_EQ(w.profileModel()->rowCount(), 0);
    // With no row to act on, every command that needs a profile is off.
    for (const char *name : {"actionEdit", "actionClone", "actionRename", "actionDelete", "actionPreview",
                             "actionSync", "actionStop", "actionViewLog", "actionCopyCommandLine"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    // These three work without a profile, so they stay on.
    for (const char *name : {"actionDebugMode", "actionViewDebugLogs", "actionHelp"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
}

TEST_F(MainWindowCommands, commandsFollowTheLastSelectedRowAndWhetherItRuns)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    open();
    // A run held at its start: the profile counts as running meanwhile.
    std::shared_ptr<Profile> bravo = profiles().profileAtIndex(1);
    // Rows sort as Alpha then Bravo, so the held run is row 1.
    HeldRun run(bravo, RunTypePreview);

    struct Case
    {
        const char *what;
        std::initializer_list<int> rows;
        bool idleCommands;
        bool stop;
        bool viewLog;
    };
    // Each case gives the expected state of the idle-only commands, Stop and View Log. State
    // follows the last selected row: with {0, 1} Bravo is last and running, so Sync is off and
    // Stop on, although Alpha is idle.
    const Case cases[] = {
        {"nothing selected", {}, false, false, false},
        {"one idle profile", {0}, true, false, true},
        {"the running profile", {1}, false, true, true},
        {"idle, then running selected last", {0, 1}, false, true, true},
        {"running, then idle selected last", {1, 0}, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each call replaces the previous selection; the empty list clears it.
        select(c.rows);
        // The menu validates again as it opens.
        emit window().profileMenu()->aboutToShow();
        // Run, clone, delete and copy follow the selected profile's run; the
        // commands whose windows are not there yet stay off.
        for (const char *name : {"actionSync", "actionClone", "actionDelete", "actionCopyCommandLine"})
            EXPECT_EQ(action(name)->isEnabled(), c.idleCommands) << name;
        EXPECT_EQ(action("actionStop")->isEnabled(), c.stop);
        // View Log needs only some selection, running or not.
        EXPECT_EQ(action("actionViewLog")->isEnabled(), c.viewLog);
    }
    // The row of the running profile offers no second start.
    EXPECT_FALSE(window().cellForRow(1)->btnStart()->isEnabled());
    EXPECT_TRUE(window().cellForRow(0)->btnStart()->isEnabled());

    select({1});
    // The run ends while row 1 stays selected, so the checks below show a re-validation without
    // any selection change.
    run.release();
    // Its end enables the commands again without a new selection.
    EXPECT_TRUE(action("actionSync")->isEnabled());
    EXPECT_FALSE(action("actionStop")->isEnabled());
    EXPECT_TRUE(window().cellForRow(1)->btnStart()->isEnabled());
}

TEST_F(MainWindowCommands, cloneCopiesEverySettingWithTheLastSyncUnderANewIdAndName)
{
    saveProfile("1001", "Site", [](Profile &p) {
        p.setSyncMethod("Upload files to FTP server");
        p.setPort(2121);
        p.setLastSyncDate(kLater);
        p.setLastSyncSuccess(false);
    });
    saveProfile("1002", "Zulu");
    MainWindowController &w = open();
    select({0});
    action("actionClone")->trigger();

    // The copy takes the name plus " Copy 1", which sorts between Site and Zulu; that places it at
    // row 1.
    EXPECT_EQ(rowNames(), QStringList({"Site", "Site Copy 1", "Zulu"}));
    const auto copy = profiles().profileAtIndex(1);
    EXPECT_NE(copy->profileID(), "1001");
    // Not new: the copy was written to disk as part of the clone, as the file check below
    // confirms.
    EXPECT_FALSE(copy->isNew());
    EXPECT_EQ(copy->port(), 2121);
    EXPECT_EQ(copy->lastSyncDate(), kLater);
    EXPECT_FALSE(copy->lastSyncSuccess());
    EXPECT_TRUE(QFileInfo::exists(profilePathForID(copy->profileID())));
    // The copy alone is selected, so a Delete right after it takes nothing
    // else; its row shows the inherited result.
    EXPECT_EQ(w.selectedRows(), QList<int>({1}));
    // The copy keeps the original's last sync, so its row shows the same time.
    EXPECT_EQ(w.cellForRow(1)->lastSync()->text(), "Last Sync: " + formatDateTime(kLater));
    // Row 0 is selected so the copy's row is checked while not selected; its failed last sync
    // shows in red.
    select({0});
    EXPECT_EQ(w.cellForRow(1)->lastSync()->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST_F(MainWindowCommands, aCloneWhoseFileCannotBeWrittenIsNotKept)
{
    saveProfile("1001", "Site");
    MainWindowController &w = open();
    // A file where the profiles folder should be: no profile file can be written.
    const QString folder = applicationSupportFolder() + "/Profiles";
    // The real folder is removed first, so a plain file can take its path.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder.toStdString(), "in the way");
    select({0});
    action("actionClone")->trigger();
    QMessageBox *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Error");
    EXPECT_TRUE(alert->informativeText().startsWith("The profile \"Site\" could not be copied."))
        << alert->informativeText().toStdString();
    answer(alert, "OK");
    // The failed copy leaves no row and no entry in the profile list.
    EXPECT_EQ(rowNames(), QStringList({"Site"}));
    EXPECT_EQ(profiles().count(), 1);
    // The selection stays on the original profile.
    EXPECT_EQ(w.selectedRows(), QList<int>({0}));
}

TEST_F(MainWindowCommands, renameSavesTheNameMovesTheLogAndResorts)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Mike");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    // A log written at the old name's path, so the rename has something to move.
    writeFile(alpha->logFile().path().toStdString(), "earlier runs\n");
    const QString oldLog = alpha->logFile().path();

    // renameProfileTo returns true on success. The log is renamed to "<name> (<id>).log", here
    // "Zulu (1001).log", and the rows sort again.
    ASSERT_TRUE(w.actions().renameProfileTo(alpha, "Zulu"));
    EXPECT_EQ(rowNames(), QStringList({"Mike", "Zulu"}));
    EXPECT_EQ(w.selectedProfile(), alpha);
    EXPECT_EQ(alpha->logFile().path(), logsFolder() + "/Zulu (1001).log");
    EXPECT_FALSE(QFileInfo::exists(oldLog));
    EXPECT_EQ(readFile(alpha->logFile().path().toStdString()), "earlier runs\n");
    // A fresh Profile with the same id reads the file, proving the new name reached disk and not
    // only memory.
    Profile reread;
    reread.setProfileID("1001");
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.name(), "Zulu");

    // A profile without a log yet changes only its name.
    const auto mike = profiles().profileAtIndex(0);
    ASSERT_TRUE(w.actions().renameProfileTo(mike, "Lima"));
    // No log file is created for a profile that had none.
    EXPECT_FALSE(QFileInfo::exists(mike->logFile().path()));
    EXPECT_EQ(rowNames(), QStringList({"Lima", "Zulu"}));
}

TEST_F(MainWindowCommands, renameThroughTheNameDialogMovesTheLog)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Mike");
    open();
    const auto alpha = profiles().profileAtIndex(0);
    writeFile(alpha->logFile().path().toStdString(), "earlier runs\n");
    select({0});
    // The old name is selected: what is typed replaces it.
    const auto shownName = typeInNameDialog("Zulu");
    action("actionRename")->trigger();
    EXPECT_EQ(*shownName, "Alpha");
    EXPECT_EQ(rowNames(), QStringList({"Mike", "Zulu"}));
    EXPECT_EQ(readFile((logsFolder() + "/Zulu (1001).log").toStdString()), "earlier runs\n");
    EXPECT_FALSE(QFileInfo::exists(logsFolder() + "/Alpha (1001).log"));
}

TEST_F(MainWindowCommands, anOpenPreviewWindowsTitleFollowsARename)
{
    // The preview needs a live server to reach "Preview is completed"; the server's log is printed
    // if it fails to start.
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    const auto onServer = [&](Profile &p) {
        p.setAddress(QString::fromStdString(server.host()));
        p.setPort(server.port());
        p.setUserName(QString::fromStdString(server.user()));
        p.setPassword(QString::fromStdString(server.password()));
    };
    saveProfile("1001", "Alpha", onServer);
    saveProfile("1002", "Mike", onServer);
    open();
    select({0});
    action("actionPreview")->trigger();
    PreviewWindowController *preview = nullptr;
    // Polls for a visible preview window whose log shows completion and whose profile no longer
    // runs, so the rename below meets no running profile.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<PreviewWindowController *>(widget); candidate && candidate->isVisible())
                preview = candidate;
        auto *log = preview ? preview->findChild<QPlainTextEdit *>("txtLog") : nullptr;
        return log && log->toPlainText().contains("Preview is completed") && !profiles().profileAtIndex(0)->isRunning();
    }));
    ASSERT_EQ(preview->windowTitle(), "Alpha");

    select({0});
    (void)typeInNameDialog("Zulu");
    action("actionRename")->trigger();
    ASSERT_EQ(rowNames(), QStringList({"Mike", "Zulu"}));
    // The open window's title follows the new name, and the window stays open.
    EXPECT_EQ(preview->windowTitle(), "Zulu");
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(MainWindowCommands, renameRefusesNamesThatCannotNameAProfile)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    // Each case gives a name and the exact refusal. Names of only spaces count as empty; either
    // line-break character is refused. A name clashes when it matches another profile's name or
    // its id: "1002" is Bravo's id.
    const struct
    {
        const char *name;
        const char *message;
    } cases[] = {
        {"", "A profile needs a name."},
        {"   ", "A profile needs a name."},
        {"Two\nlines", "A profile name cannot hold a line break."},
        {"Carriage\rreturn", "A profile name cannot hold a line break."},
        {"Bravo", "Another profile is named \"Bravo\" or has it as its id."},
        {"1002", "Another profile is named \"1002\" or has it as its id."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused rename returns false and raises an alert.
        EXPECT_FALSE(w.actions().renameProfileTo(alpha, QString::fromUtf8(c.name)));
        QMessageBox *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), c.message);
        answer(alert, "OK");
        // Waits until the alert is gone, so the next case's waitForAlert cannot return this one.
        ASSERT_TRUE(waitUntil([&] { return noAlertUp(); }));
        // The profile keeps its name after every refusal.
        EXPECT_EQ(alpha->name(), "Alpha");
    }
    // Its own name again is no conflict.
    EXPECT_TRUE(w.actions().renameProfileTo(alpha, "Alpha"));
}

TEST_F(MainWindowCommands, deletingRowsTwoAndFiveRemovesExactlyThoseProfiles)
{
    // Six profiles, ids 1001 to 1006, named "Profile 1" to "Profile 6", which sort into rows 0 to
    // 5.
    for (int i = 1; i <= 6; ++i)
        saveProfile(QString::number(1000 + i), QStringLiteral("Profile %1").arg(i));
    MainWindowController &w = open();
    // Rows 1 and 4 hold Profile 2 and Profile 5, whose ids are 1002 and 1005.
    select({1, 4});
    action("actionDelete")->trigger();
    QMessageBox *question = waitForAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Delete selected profiles?");
    // Two names are joined with "and", each in double quotes.
    EXPECT_EQ(question->informativeText(), "\"Profile 2\" and \"Profile 5\"");
    answer(question, "OK");

    EXPECT_EQ(rowNames(), QStringList({"Profile 1", "Profile 3", "Profile 4", "Profile 6"}));
    EXPECT_EQ(profiles().count(), 4);
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1002")));
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1005")));
    for (const char *id : {"1001", "1003", "1004", "1006"})
        EXPECT_TRUE(QFileInfo::exists(profilePathForID(id))) << id;
    // Each remaining row still acts on its own profile.
    select({1});
    // Row 1 now holds Profile 3, so the rows act on their profiles after the removal.
    EXPECT_EQ(w.selectedProfile()->name(), "Profile 3");
}

TEST_F(MainWindowCommands, deletingAProfileClosesItsPreviewWindowAndNoOther)
{
    // Nothing listens on port 1 of the loopback: each preview fails at once.
    const auto unreachable = [](Profile &p) {
        p.setAddress(QStringLiteral("127.0.0.1"));
        p.setPort(1);
    };
    saveProfile("1001", "Alpha", unreachable);
    saveProfile("1002", "Bravo", unreachable);
    open();
    QList<PreviewWindowController *> previews;
    for (int row : {0, 1}) {
        select({row});
        action("actionPreview")->trigger();
        PreviewWindowController *preview = nullptr;
        // Windows already collected are skipped, so the second pass finds the new preview window.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *candidate = qobject_cast<PreviewWindowController *>(widget);
                if (candidate && candidate->isVisible() && !previews.contains(candidate))
                    preview = candidate;
            }
            // Its preview has run and failed to connect.
            auto *log = preview ? preview->findChild<QPlainTextEdit *>("txtLog") : nullptr;
            return log && log->toPlainText().contains("Error occurred while scanning folders") &&
                   !profiles().profileAtIndex(row)->isRunning();
        }));
        previews.append(preview);
    }
    // The first window belongs to the profile about to be deleted.
    ASSERT_EQ(previews.at(0)->windowTitle(), "Alpha");

    select({0});
    action("actionDelete")->trigger();
    answer(waitForAlert(), "OK");
    EXPECT_EQ(rowNames(), QStringList({"Bravo"}));
    EXPECT_FALSE(previews.at(0)->isVisible()) << "the deleted profile's preview window stays open";
    EXPECT_TRUE(previews.at(1)->isVisible());
}

TEST_F(MainWindowCommands, cancellingTheDeleteQuestionKeepsEverything)
{
    saveProfile("1001", "Alpha");
    open();
    select({0});
    action("actionDelete")->trigger();
    QMessageBox *question = waitForAlert();
    ASSERT_NE(question, nullptr);
    // A single profile is named alone, in quotes.
    EXPECT_EQ(question->informativeText(), "\"Alpha\"");
    answer(question, "Cancel");
    EXPECT_EQ(rowNames(), QStringList({"Alpha"}));
    EXPECT_TRUE(QFileInfo::exists(profilePathForID("1001")));
}

TEST_F(MainWindowCommands, theDeleteQuestionNamesAFewProfilesThenCountsTheRest)
{
    for (int i = 1; i <= 8; ++i)
        saveProfile(QString::number(1000 + i), QStringLiteral("P%1").arg(i));
    open();
    select({0, 1, 2, 3, 4, 5, 6, 7});
    action("actionDelete")->trigger();
    QMessageBox *question = waitForAlert();
    ASSERT_NE(question, nullptr);
    // Eight are selected: the first five are named and the rest counted, 8 - 5 = 3 more.
    EXPECT_EQ(question->informativeText(), "\"P1\", \"P2\", \"P3\", \"P4\", \"P5\" and 3 more");
    answer(question, "Cancel");
    EXPECT_EQ(profiles().count(), 8);
}

TEST_F(MainWindowCommands, aProfileThatCannotBeDeletedKeepsItsRowAndIsNamed)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    saveProfile("1003", "Charlie");
    MainWindowController &w = open();
    // Bravo's file went away meanwhile: it counts as deleted. Charlie's
    // "file" is a folder with something in it, which no delete removes.
    ASSERT_TRUE(QFile::remove(profilePathForID("1002")));
    ASSERT_TRUE(QFile::remove(profilePathForID("1003")));
    // A folder with a child at the profile file's path, so removing that path fails.
    ASSERT_TRUE(QDir().mkpath(profilePathForID("1003") + "/inside"));
    select({0, 1, 2});
    action("actionDelete")->trigger();
    answer(waitForAlert(), "OK");

    // After the question is confirmed, a second alert reports the failures.
    QMessageBox *failure = waitForAlert();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), "Error");
    EXPECT_TRUE(failure->informativeText().contains("\"Charlie\"")) << failure->informativeText().toStdString();
    // Bravo's missing file counts as deleted and is not reported.
    EXPECT_FALSE(failure->informativeText().contains("Bravo"));
    answer(failure, "OK");
    // Only the profile that could not be deleted keeps a row.
    EXPECT_EQ(rowNames(), QStringList({"Charlie"}));
    EXPECT_EQ(profiles().count(), 1);
    select({0});
    EXPECT_EQ(w.selectedProfile()->name(), "Charlie");
}

TEST_F(MainWindowCommands, aRunningProfileAmongTheSelectedIsNotDeleted)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    open();
    // Alpha, row 0, is held running for the whole test.
    HeldRun run(profiles().profileAtIndex(0), RunTypePreview);
    // Bravo selected last, so Delete is enabled; Alpha runs all the same.
    select({0, 1});
    ASSERT_TRUE(action("actionDelete")->isEnabled());
    action("actionDelete")->trigger();
    QMessageBox *refusal = waitForAlert();
    ASSERT_NE(refusal, nullptr);
    // The refusal names the running profile, and nothing is deleted, not even idle Bravo, as the
    // file checks below show.
    EXPECT_EQ(refusal->informativeText(), "The profile \"Alpha\" is running. Stop it before deleting it.");
    answer(refusal, "OK");
    // Released after the refusal is answered, so the checks below see two idle profiles.
    run.release();
    EXPECT_EQ(rowNames(), QStringList({"Alpha", "Bravo"}));
    EXPECT_TRUE(QFileInfo::exists(profilePathForID("1001")));
    EXPECT_TRUE(QFileInfo::exists(profilePathForID("1002")));
}

TEST_F(MainWindowCommands, copyCommandLinePutsAShellLineForEverySelectedProfile)
{
    saveProfile("1001", "Alpha");
    // A name with double quotes and a dollar sign, to test how it is quoted for a shell.
    saveProfile("1002", "B \"quoted\" $HOME");
    saveProfile("1003", "Charlie");
    open();
    // Selected in the order rows 2 then 0. The expected line still lists Alpha before Charlie, in
    // row order.
    select({2, 0});
    action("actionCopyCommandLine")->trigger();
    const QString expected = commandLineForProfiles(QCoreApplication::applicationFilePath(), {"Alpha", "Charlie"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    // The program's path comes first, single-quoted and absolute.
    EXPECT_TRUE(expected.startsWith("'/")) << expected.toStdString();

    select({1});
    action("actionCopyCommandLine")->trigger();
    // Inside single quotes a POSIX shell takes double quotes and $HOME literally, so the name
    // reaches the program unchanged.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(" -profile 'B \"quoted\" $HOME'"))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(MainWindowCommands, debugModeIsTickedAndSwitchingItOffDeletesTheTraces)
{
    // Reset first so the menu item starts unticked.
    AppConfig::defaultConfig().setDebugMode(false);
    open();
    QAction *debug = action("actionDebugMode");
    EXPECT_FALSE(debug->isChecked());
    debug->trigger();
    EXPECT_TRUE(AppConfig::defaultConfig().debugMode());
    EXPECT_TRUE(debug->isChecked());

    // Traces left in the debug folder; switching debug mode off removes the whole Debug folder
    // under the support folder.
    writeFile((debugFolder() + "/debug.txt").toStdString(), "trace");
    writeFile((debugFolder() + "/Working_0.txt").toStdString(), "trace");
    debug->trigger();
    EXPECT_FALSE(AppConfig::defaultConfig().debugMode());
    EXPECT_FALSE(debug->isChecked());
    EXPECT_FALSE(QFileInfo::exists(applicationSupportFolder() + "/Debug"));
}

TEST_F(MainWindowCommands, logFolderAndHelpOpenInTheDesktopsApplications)
{
    // The handler is installed before anything can be opened, so every URL is recorded.
    OpenedUrls opened;
    saveProfile("1001", "Alpha");
    open();
    select({0});
    action("actionViewLog")->trigger();
    // With no log file yet, an Information alert answers and no URL is opened.
    QMessageBox *missing = waitForAlert();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->text(), "Information");
    EXPECT_EQ(missing->informativeText(), "The profile log file doesn't exist");
    answer(missing, "OK");
    EXPECT_TRUE(opened.urls.isEmpty());

    const QString log = profiles().profileAtIndex(0)->logFile().path();
    writeFile(log.toStdString(), "a run\n");
    action("actionViewLog")->trigger();
    action("actionViewDebugLogs")->trigger();
    action("actionHelp")->trigger();
    // Three URLs in trigger order: the log file, the debug folder, then the help page.
    ASSERT_EQ(opened.urls.size(), 3);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(log));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(debugFolder()));
    // Only the scheme and path of the help page are checked.
    EXPECT_EQ(opened.urls[2].scheme(), "https");
    EXPECT_EQ(opened.urls[2].path(), "/support.html");
}

// No handler is set here, as on a desktop without a program for the file:
// the user learns where the file is.
TEST_F(MainWindowCommands, logAndDebugFolderThatTheDesktopCannotOpenAreNamed)
{
    saveProfile("1001", "Alpha");
    open();
    select({0});
    const QString log = profiles().profileAtIndex(0)->logFile().path();
    writeFile(log.toStdString(), "a run\n");
    const struct
    {
        const char *action;
        QString path;
    } cases[] = {{"actionViewLog", log}, {"actionViewDebugLogs", debugFolder()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        action(c.action)->trigger();
        QMessageBox *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Error");
        EXPECT_TRUE(alert->informativeText().contains("\"" + c.path + "\"")) << alert->informativeText().toStdString();
        answer(alert, "OK");
        // Waits for the alert to close before the next command raises its own.
        ASSERT_TRUE(waitUntil([&] { return noAlertUp(); }));
    }
}

TEST_F(MainWindowCommands, preferencesOpenCentredAcrossTheMainWindowBelowItsTop)
{
    MainWindowController &w = open();
    // A known position and size, so the placement below can be computed.
    w.move(200, 120);
    w.resize(700, 500);
    const auto preferencesWindow = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("PreferencesController") && widget->isVisible())
                return widget;
        return static_cast<QWidget *>(nullptr);
    };
    ASSERT_TRUE(action("actionPreferences")->isEnabled());
    action("actionPreferences")->trigger();
    QWidget *preferences = preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    const QRect main = w.frameGeometry();
    const QRect own = preferences->frameGeometry();
    // The window opens 50 pixels below the main window's frame top, centred across it. For
    // example, a 700-wide frame and a 400-wide window put its left edge 150 right of the main
    // window's.
    EXPECT_EQ(own.top(), main.top() + 50);
    EXPECT_EQ(own.left(), main.left() + (main.width() - own.width()) / 2);

    // Closed and opened again after the main window moved: the same window,
    // placed again, its size kept.
    const QSize size = preferences->size();
    preferences->close();
    w.move(40, 60);
    action("actionPreferences")->trigger();
    // The same window comes back, placed again against the moved main window, with its size kept.
    EXPECT_EQ(preferencesWindow(), preferences);
    EXPECT_EQ(preferences->size(), size);
    EXPECT_EQ(preferences->frameGeometry().top(), w.frameGeometry().top() + 50);
    preferences->close();
}

TEST_F(MainWindowCommands, previewAndRunTestTheSettingsFirst)
{
    const struct
    {
        const char *what;
        // Alters the saved profile to break one requirement.
        std::function<void(Profile &)> adjust;
        const char *message;
    } cases[] = {
        {"no address", [](Profile &p) { p.setAddress(""); }, "The server address is required."},
        {"no folders", [](Profile &p) { p.setFolders({}); }, "The local and remote folder must be specified."},
        {"a hand-edited file with one folder", [](Profile &p) { p.setFolders({"/tmp"}); },
         "The local and remote folder must be specified."},
        {"no remote folder", [](Profile &p) { p.setFolders({"/tmp", ""}); },
         "The local and remote folder must be specified."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case calls SetUp and TearDown itself, so every case starts with a fresh setup and
        // only its own profile.
        SetUp();
        saveProfile("1001", "Alpha", c.adjust);
        open();
        select({0});
        // Sync triggers the checks, which run before any run starts.
        action("actionSync")->trigger();
        QMessageBox *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Error");
        EXPECT_EQ(alert->informativeText(), c.message);
        answer(alert, "OK");
        // A short pause gives a wrongly started run time to show; after it the profile is not
        // running and no log exists.
        QTest::qWait(50);
        EXPECT_FALSE(profiles().profileAtIndex(0)->isRunning());
        EXPECT_FALSE(QFileInfo::exists(profiles().profileAtIndex(0)->logFile().path()));
        TearDown();
    }
}

#include "MainWindowCommandsTest.moc"

// Its preview window can start a profile while the editor sheet is open: OK
// then writes nothing into the running profile and keeps the edits for later.
TEST_F(MainWindowCommands, theEditorSavesNothingWhileItsProfileRuns)
{
    // A closed loopback port: the released run ends at once, on this machine.
    saveProfile("1001", "Alpha", [](Profile &profile) {
        // Nothing listens on port 1 of the loopback.
        profile.setAddress("127.0.0.1");
        profile.setPort(1);
    });
    open();
    select({0});
    action("actionEdit")->trigger();
    ProfileWizardController *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window().findChild<ProfileWizardController *>();
        return sheet && sheet->isVisible();
    }));
    auto *address = sheet->findChild<QLineEdit *>("txtAddress");
    ASSERT_NE(address, nullptr);
    // The change exists only in the sheet's field until OK saves it.
    address->setText("changed.example.org");
    auto *ok = sheet->findChild<QPushButton *>("btnNext");
    ASSERT_NE(ok, nullptr);
    const std::shared_ptr<Profile> running = profiles().profileAtIndex(0);
    // Reads the raw profile file; empty if it cannot be opened.
    const auto onDisk = [] {
        QFile file(profilePathForID("1001"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    {
        // The run is held only inside this block and ends when the block closes.
        HeldRun run(running, RunTypePreview);
        QTest::mouseClick(ok, Qt::LeftButton);
        QMessageBox *refusal = waitForAlert();
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->informativeText(),
                  "The profile \"Alpha\" is running. Its changes can be saved when it has stopped.");
        answer(refusal, "OK");
        // The sheet stays open with the typed edits, and neither the profile in memory nor the
        // file takes them.
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(running->address(), "127.0.0.1");
        EXPECT_FALSE(onDisk().contains("changed.example.org"));
    }
    // Ended: the same OK saves what was typed.
    QTest::mouseClick(ok, Qt::LeftButton);
    // Polled until the file holds the new address, then the profile in memory is checked too.
    EXPECT_TRUE(waitUntil([&] { return onDisk().contains("changed.example.org"); }));
    EXPECT_EQ(running->address(), "changed.example.org");
}
