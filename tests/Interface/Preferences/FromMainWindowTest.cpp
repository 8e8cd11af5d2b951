/*
 * Drives the preferences window and the update check through the real main window, as a user
 * reaches them from its menu commands. Each test gets a new AppDelegate, launches it, and waits
 * until the main window is on screen. Tests then trigger the main window's actions and look for
 * results among its children: the preferences window, an alert box, or the update status label.
 * The tests cover where the preferences window is placed, keeping its edits when quitting,
 * refusing to overwrite an unreadable preference file, and the update check's answer.
 */
#include "HttpsTestServer.h"
#include "Interface/MainWindow/AppDelegate.h"
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "PreferencesSupport.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

using namespace tidewell::test;

namespace {

// The preferences window and the update check as the main window's commands
// reach them.
class FromMainWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_delegate = std::make_unique<AppDelegate>();
        // The geometry is set before launching so the main window appears at a known place, which
        // the placement test measures against.
        mainWindow().setGeometry(120, 100, 900, 600);
        m_delegate->applicationWillFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow()));
    }

    MainWindowController &mainWindow() { return m_delegate->mainWindow(); }
    QAction *action(const char *name) { return control<QAction>(&mainWindow(), name); }

    PreferencesController *preferencesWindow()
    {
        // Only direct children are searched, so this finds the window parented to the main window;
        // it is null until the preferences action has run.
        return mainWindow().findChild<PreferencesController *>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(FromMainWindowTest, preferencesOpenCentredBelowTheMainWindowsTopEdgeAndStay)
{
    QAction *preferences = action("actionPreferences");
    // Refreshes the actions' enabled state; without it the following isEnabled assertion could see
    // a stale state.
    mainWindow().actions().updateActions();
    ASSERT_TRUE(preferences->isEnabled());
    preferences->trigger();
    // A QPointer becomes null if the window is deleted on close, so the later comparison would
    // catch a recreated window.
    QPointer<PreferencesController> window = preferencesWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto placedOnMain = [&] {
        const QRect main = mainWindow().frameGeometry();
        const QRect frame = window->frameGeometry();
        // Before its first showing the window's frame is not known yet.
        const int margin = frame.width() - window->width();
        return std::abs(frame.center().x() - main.center().x()) <= margin + 1 && frame.top() == main.top() + 50;
    };
    EXPECT_TRUE(placedOnMain()) << window->frameGeometry().x() << "," << window->frameGeometry().y() << " main "
                                << mainWindow().frameGeometry().x() << "," << mainWindow().frameGeometry().y()
                                << " geometry " << window->geometry().x() << "," << window->geometry().y();

    // Closed and opened again after the main window moved: the same window,
    // placed again.
    window->close();
    mainWindow().move(300, 160);
    // Moving is carried out by the window system later, so reopening before the frame reports the
    // new place would compare against the old position.
    ASSERT_TRUE(waitUntil([&] { return mainWindow().frameGeometry().top() >= 160; }));
    preferences->trigger();
    EXPECT_EQ(preferencesWindow(), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(placedOnMain()) << window->frameGeometry().x() << "," << window->frameGeometry().y() << " main "
                                << mainWindow().frameGeometry().x() << "," << mainWindow().frameGeometry().y()
                                << " geometry " << window->geometry().x() << "," << window->geometry().y();
}

TEST_F(FromMainWindowTest, quittingThroughTheMainWindowKeepsThePreferenceEdits)
{
    action("actionPreferences")->trigger();
    PreferencesController *window = preferencesWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // This gives the first pane time to take its height before the toolbar is clicked.
    QTest::qWait(300);
    clickToolbarItem(window, "notification");
    retype(control<QLineEdit>(window, "fromName"), "Typed Before Quitting");

    // Quit is triggered from inside the event loop, and exec returns once quitting ends it; the
    // file must then hold the name typed into the still-open window.
    QTimer::singleShot(0, m_delegate.get(), [this] { action("actionQuit")->trigger(); });
    QApplication::exec();
    EXPECT_EQ(readPreferenceFile().value("fromName").toString(), "Typed Before Quitting");
}

// A Preference.plist whose hand edit went wrong holds what it still holds
// only there: closing the window leaves it as it is and says so.
TEST_F(FromMainWindowTest, closingThePreferencesLeavesAnUnreadableFileAsItIsAndSaysSo)
{
    // The file stops in the middle of a value, so it does not parse.
    const std::string cut = "<?xml version=\"1.0\"?><plist><dict><key>smtpHost</key><string>mail.exa";
    writeFile(AppConfig::preferencePath().toStdString(), cut);
    action("actionPreferences")->trigger();
    PreferencesController *window = preferencesWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    clickToolbarItem(window, "notification");
    retype(control<QLineEdit>(window, "smtpHost"), "smtp.typed.test");
    // Closing attempts the save that the alert below reports.
    window->close();

    QPointer<QMessageBox> alert;
    // The alert is parented under the main window and shown asynchronously, so it is polled for.
    ASSERT_TRUE(waitUntil([&] {
        alert = mainWindow().findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }));
    const QString said = alert->text() + " " + alert->informativeText();
    EXPECT_TRUE(said.contains("cannot be read")) << said.toStdString();
    EXPECT_TRUE(said.contains(AppConfig::preferencePath())) << said.toStdString();
    // The bytes are unchanged, so the typed host was not written over the file's contents.
    EXPECT_EQ(readFile(AppConfig::preferencePath().toStdString()), cut);
    alert->close();
}

TEST_F(FromMainWindowTest, checkForUpdatesAnswersInTheStatusLabel)
{
    HttpsTestServer https;
    ASSERT_TRUE(https.start()) << https.process().log();
    UpdateChecker::Settings settings;
    // The checker is pointed at the local server and given its CA file so that its certificate is
    // accepted.
    settings.versionUrl = https.url("/text/1000000");
    settings.caFile = https.caFile();
    mainWindow().actions().setUpdateCheckSettings(settings);

    QLabel *status = mainWindow().txtUpdateStatus();
    // The label stays hidden until a check starts.
    EXPECT_FALSE(status->isVisible());
    QAction *check = action("actionCheckUpdates");
    mainWindow().actions().updateActions();
    ASSERT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Checking for updates...");

    QPointer<QMessageBox> sheet;
    ASSERT_TRUE(waitUntil([&] {
        sheet = mainWindow().findChild<QMessageBox *>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(status->text(), "New version avialable");
    EXPECT_EQ(sheet->informativeText(), "There is new version available. Download now?");
    // Declining the sheet lets the label hide again; up to 15 s is allowed.
    sheet->reject();
    EXPECT_TRUE(waitUntil([&] { return !status->isVisible(); }, 15000));
    // Exactly one request was made, to the configured path.
    EXPECT_EQ(https.requests(), QStringList({"/text/1000000"}));
}

} // namespace
