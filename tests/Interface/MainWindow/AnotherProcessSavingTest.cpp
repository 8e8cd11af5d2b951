// The windows while another Tidewell process (a command-line run) is saving
// the same profile file and holds the lock of its saves: they never wait for
// it. Rows repaint, timers fire, Stop takes at once, and the save that had to
// wait is made once the other process lets go.
#include "MainWindowSupport.h"

#include "FileLockHolder.h"
#include "Interface/Editor/ProfileWizardController.h"
#include "Platform/PropertyList.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

using namespace tidewell::test;

namespace {

class AnotherProcessSaving : public MainWindowTest
{
protected:
    // A run that needs no server: fast sync lists nothing remotely and a
    // download without deletions plans nothing for an empty folder.
    void saveQuickProfile()
    {
        saveProfile("1001", "Site", [](Profile &p) {
            p.setSyncMethod(QStringLiteral("Download files from FTP server"));
            p.setFastSync(true);
        });
    }
};

// Fires every 20 ms on the main thread, repainting `cell` each time (a
// repaint reads the profile's settings), and keeps the longest gap.
class Heartbeat
{
public:
    explicit Heartbeat(QWidget *cell)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, cell] {
            cell->repaint();
            m_longest = std::max(m_longest, m_clock.restart());
            ++m_beats;
        });
        m_clock.start();
        m_timer.start();
    }
    int beats() const { return m_beats; }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_beats = 0;
};

TEST_F(AnotherProcessSaving, theEndOfARunWaitsForItWithoutHoldingUpTheRowOrStop)
{
    saveQuickProfile();
    MainWindowController &w = open();
    const std::shared_ptr<Profile> profile = profiles().profileAtIndex(0);
    ASSERT_TRUE(profile);
    FileLockHolder other;
    ASSERT_TRUE(other.hold(profilePathForID("1001")));

    QTest::mouseClick(w.cellForRow(0)->btnStart(), Qt::LeftButton);
    // The run's work is done; what is left is its save, which has to wait.
    ASSERT_TRUE(waitUntil([&] { return profile->state() == ProfileStateSyncEnded; }));
    Heartbeat heartbeat(w.cellForRow(0));
    QTest::mouseClick(w.cellForRow(0)->btnStop(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return profile->state() == ProfileStateCancelling; }, 3000))
        << "Stop waited for the other process";
    ASSERT_TRUE(waitUntil([&] { return heartbeat.beats() >= 40; }, 8000));
    EXPECT_LT(heartbeat.longestGapMs(), 2000);
    EXPECT_TRUE(profile->isRunning()) << "the run ended without waiting for its save";

    other.release();
    ASSERT_TRUE(waitUntil([&] { return !profile->isRunning(); }));
    const auto file = PropertyList::readFile(profilePathForID("1001"));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->value("LastSyncDate").toDateTime().isValid()) << "the run's save was made";
    EXPECT_TRUE(noAlertUp());
}

TEST_F(AnotherProcessSaving, anEditorSaveGoesOnWithoutTheWindowAndIsMadeWhenItsTurnComes)
{
    saveQuickProfile();
    MainWindowController &w = open();
    FileLockHolder other;
    ASSERT_TRUE(other.hold(profilePathForID("1001")));

    select({0});
    action("actionEdit")->trigger();
    ProfileWizardController *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = w.findChild<ProfileWizardController *>();
        return sheet && sheet->isVisible();
    }));
    auto *user = sheet->findChild<QLineEdit *>("txtUsername");
    ASSERT_NE(user, nullptr);
    user->setText("me");
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(sheet->findChild<QPushButton *>("btnNext"), Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 2000) << "the click waited for the other process";
    Heartbeat heartbeat(w.cellForRow(0));
    ASSERT_TRUE(waitUntil([&] { return heartbeat.beats() >= 40; }, 8000));
    EXPECT_LT(heartbeat.longestGapMs(), 2000);
    const auto userName = [] {
        const auto file = PropertyList::readFile(profilePathForID("1001"));
        return file ? file->value("UserName").toString() : QString();
    };
    EXPECT_EQ(userName(), "") << "saved while another process held the file";

    other.release();
    EXPECT_TRUE(waitUntil([&] { return userName() == "me"; }, 15000));
    EXPECT_TRUE(noAlertUp());
}

} // namespace
