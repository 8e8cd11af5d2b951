// The preview window's run control and log against a real server: preview,
// synchronise, stop, failures, and what the window follows.

#include "PreviewWindowFixture.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tidewell::test;

namespace {

// Returns the lines of the most recent run only, from its last "*** Profile started" marker on,
// with empty lines dropped, so a check cannot be satisfied by an earlier run in the same pane.
QStringList linesAfterLastStart(const QString &log)
{
    const qsizetype at = log.lastIndexOf(QStringLiteral("*** Profile started"));
    return log.mid(at).split('\n', Qt::SkipEmptyParts);
}

// Sets a file's modification time so that the engine's comparison of local and remote times
// decides the direction of an item. The file is opened read-write first because setFileTime works
// only on an open file; a failed assertion here returns from this helper, not from the calling
// test.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Substring test per line, so a prefix such as "[Add Remote] [OK]" matches any item line that
// carries it.
bool anyLineContains(const QStringList &lines, const QString &text)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); });
}

} // namespace

TEST_F(PreviewWindowTest, previewShowsTheEnginesPlanAndSynchroniseCarriesOutExactlyThat)
{
    put(m_local + "/a.txt", "alpha\n");
    put(m_local + "/d/b.txt", "beta\n");
    put(m_remote + "/r.txt", "remote only\n");

    previewAndWait();
    const QString text = log();
    // A run begins with an empty line, then its start.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n"))) << text.toStdString();
    // value(1) yields an empty string when the log has no second line, so a log without a start
    // fails the check instead of reading out of range.
    EXPECT_TRUE(text.split('\n').value(1).endsWith(QStringLiteral("\t*** Profile started")));
    EXPECT_TRUE(text.contains(QStringLiteral("Scanning local folders... done. ")));
    EXPECT_TRUE(text.contains(QStringLiteral("items in directory \"/site\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\tPreview is completed\n")));
    // Index 1 of the stacked widget is the item list; a failed scan leaves it at 0, as the
    // connection test checks.
    EXPECT_EQ(widget<QStackedWidget>("syncTabs")->currentIndex(), 1) << "the item list comes to the front";
    EXPECT_EQ(status(), m_profile->syncSummary());

    // The row with an empty path is the profile's root, and it shows the local folder itself as
    // its name.
    const Row *root = row(QString());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->localName, m_local);
    EXPECT_EQ(root->colour, QColor(Qt::black));
    const Row *a = row("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->image, QStringLiteral("right"));
    EXPECT_EQ(a->colour, QColor(Qt::blue));
    EXPECT_FALSE(a->localSize.isEmpty());
    EXPECT_TRUE(a->remoteName.isEmpty()) << "not on the server yet";
    ASSERT_TRUE(row("d/b.txt"));
    EXPECT_EQ(row("d/b.txt")->image, QStringLiteral("right"));
    EXPECT_TRUE(row("d")->localSize.isEmpty()) << "a folder shows no size";
    const Row *r = row("r.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image, QStringLiteral("left"));
    EXPECT_TRUE(r->localName.isEmpty());
    EXPECT_TRUE(r->localSize.isEmpty());
    // Five rows: the root, a.txt, the folder d, d/b.txt and r.txt; a stray row from a rescan would
    // change the count.
    EXPECT_EQ(rows().size(), 5u);

    // A quick double click starts one run.
    runAndWait([this] {
        QTest::mouseClick(button("syncButton"), Qt::LeftButton);
        QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    });
    // Gives a second click time to start a second run before the runs are counted.
    QTest::qWait(200);
    // Two runs: the preview above and a single synchronise, so the second click was ignored.
    EXPECT_EQ(runsStarted(), 2);
    // Equal trees prove both directions ran: a.txt and d/b.txt went up and r.txt came down.
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    const QStringList syncRun = linesAfterLastStart(log());
    // A synchronise that rescanned would log the local scan again; its absence shows the stored
    // plan was used.
    EXPECT_FALSE(anyLineContains(syncRun, QStringLiteral("Scanning local folders")))
        << "the previewed plan is carried out, not a new one";
    EXPECT_TRUE(anyLineContains(syncRun, QStringLiteral("[Add Remote] [OK]")));
    EXPECT_EQ(logColour(QStringLiteral("[Add Remote] [OK]")), QColor(Qt::blue));
    EXPECT_EQ(status(), m_profile->syncSummary());
    EXPECT_EQ(row("a.txt")->colour, QColor(Qt::gray)) << "a completed item is gray";

    // Everything planned is done: the next synchronise previews afresh.
    syncAndWait();
    EXPECT_TRUE(anyLineContains(linesAfterLastStart(log()), QStringLiteral("Scanning local folders")));
}

TEST_F(PreviewWindowTest, stopShowsStoppingAndTheNextSynchroniseFinishesOnlyTheRest)
{
    // Enough files that the transfer is still going when Stop is pressed; the names are
    // zero-padded to three digits, f000 to f119.
    constexpr int files = 120;
    for (int i = 0; i < files; ++i)
        put(m_local + QStringLiteral("/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    previewAndWait();
    const qsizetype rowsBefore = rows().size();

    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    // The first file's name in the log means the transfer phase has begun.
    ASSERT_TRUE(waitUntil([this] { return log().contains(QStringLiteral("f000.txt")); }));
    // The tree belongs to the run now: no preview may empty it.
    m_window->preview();
    EXPECT_EQ(rows().size(), size_t(rowsBefore));
    EXPECT_FALSE(action("actionMarkAllFiles")->isEnabled());
    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    // The button changes to "Stopping" and is disabled at once, before the run has ended, and
    // Synchronise stays disabled meanwhile.
    EXPECT_EQ(button("stopButton")->text(), QStringLiteral("Stopping"));
    EXPECT_FALSE(button("stopButton")->isEnabled());
    EXPECT_FALSE(button("syncButton")->isEnabled());
    // Waits for both the run to end and the window to re-enable Preview, since the two can happen
    // at different moments.
    ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }));

    const QString stopped = log();
    EXPECT_TRUE(stopped.contains(QStringLiteral("Cancelling profile...")));
    // Captures the completion percentage from the cancel line; a run stopped part way must report
    // under 100.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\*\\*\\* Profile is cancelled by user ! \\((\\d+)% completed\\)"))
            .match(stopped);
    ASSERT_TRUE(match.hasMatch()) << stopped.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 100);
    EXPECT_EQ(logColour(QStringLiteral("cancelled by user")), QColor(Qt::red));
    EXPECT_EQ(widget<QLabel>("textProfileState")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(button("stopButton")->text(), QStringLiteral("Stop"));
    // The server holds fewer entries than the local side, proving the stop came before the end.
    EXPECT_LT(treeOf(m_remote).size(), treeOf(m_local).size());

    // An item excluded after the stop is not sent by what the stop left pending.
    QString last;
    // The loop stops at the first name not yet on the server, so `last` is the lowest-numbered
    // unsent file.
    for (int i = 0; i < files && last.isEmpty(); ++i) {
        const QString name = QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(m_remote + "/" + name))
            last = name;
    }
    ASSERT_FALSE(last.isEmpty());
    select({last});
    // Excluding it changes the plan that the stopped run left pending.
    action("actionExcludeSelectedItems")->trigger();

    // The continuation carries out the rest of the stored plan without rescanning.
    syncAndWait();
    EXPECT_FALSE(anyLineContains(linesAfterLastStart(log()), QStringLiteral("Scanning local folders")));
    EXPECT_FALSE(QFile::exists(m_remote + "/" + last));
    // The excluded file is removed locally so that the remaining trees compare equal.
    QFile::remove(m_local + "/" + last);
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    // Each file was sent exactly once over both runs.
    const QString all = log();
    // Each sent file's "[OK] /site/many/fNNN.txt" appears once in the whole log, so the
    // continuation resent nothing the first run had already sent.
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        if (name == "/" + last)
            continue;
        EXPECT_EQ(all.count(QStringLiteral("[OK] /site") + name), 1) << name.toStdString();
    }
}

// A plan carried out in two runs (stopped, then finished) is used up like one
// carried out at once: the continuation's summary counts the whole plan, and
// the next synchronise previews afresh and sends what changed since.
TEST_F(PreviewWindowTest, aPlanFinishedAfterAStopIsUsedUpAndTheNextSynchronisePreviewsAfresh)
{
    constexpr int files = 120;
    for (int i = 0; i < files; ++i)
        put(m_local + QStringLiteral("/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    previewAndWait();
    // The number of adds the preview planned, taken before any of it runs.
    const qint64 planned = m_profile->scanAdded();

    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return log().contains(QStringLiteral("f000.txt")); }));
    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }));
    ASSERT_LT(treeOf(m_remote).size(), treeOf(m_local).size()) << "the stop came before the end";

    syncAndWait();
    ASSERT_FALSE(linesAfterStart().contains(QStringLiteral("Scanning local folders"))) << "the rest of the plan";
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));
    // For a plan of 121 adds the text reads "Added 121/121,": the continuation counts the whole
    // plan, including what the first run sent before the stop.
    const QString wholePlan = QStringLiteral("Added %1/%1,").arg(planned);
    EXPECT_TRUE(status().contains(wholePlan)) << status().toStdString();
    EXPECT_TRUE(linesAfterStart().contains(wholePlan)) << linesAfterStart().toStdString();
    EXPECT_FALSE(linesAfterStart().contains(QStringLiteral("cancelled by user")));

    put(m_local + "/many/f007.txt", "changed since");
    // The server copy was written moments ago, so dating the local file a minute ahead makes it
    // the newer side and the engine plans an upload.
    setModified(m_local + "/many/f007.txt", QDateTime::currentDateTime().addSecs(60));
    syncAndWait();
    EXPECT_TRUE(linesAfterStart().contains(QStringLiteral("Scanning local folders"))) << "a fresh preview";
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    // Only the changed file is updated; the rest was already in step.
    EXPECT_TRUE(status().contains(QStringLiteral("Updated 1/1,"))) << status().toStdString();

    // The update run's plan is used up as well, so yet another synchronise scans again.
    syncAndWait();
    EXPECT_TRUE(linesAfterStart().contains(QStringLiteral("Scanning local folders")));
}

TEST_F(PreviewWindowTest, aFailedConnectionSaysWhyInRedAndTouchesNothing)
{
    put(m_local + "/a.txt", "alpha\n");
    // A port with nothing listening, so the connection fails before any scan result.
    m_profile->setPort(closedPort());
    syncAndWait();
    const QString text = log();
    const qsizetype why = text.indexOf(QStringLiteral("Unable to connect to FTP server"));
    const qsizetype failed = text.indexOf(QStringLiteral("Error occurred while scanning folders"));
    ASSERT_GE(why, 0) << text.toStdString();
    // The reason must come before the scan failure that it caused.
    EXPECT_GT(failed, why);
    // The scan failure is reported once, not once per folder or retry.
    EXPECT_EQ(text.count(QStringLiteral("Error occurred while scanning folders")), 1) << text.toStdString();
    EXPECT_EQ(logColour(QStringLiteral("Unable to connect")), QColor(Qt::red));
    EXPECT_EQ(logColour(QStringLiteral("Error occurred while scanning folders")), QColor(Qt::red));
    EXPECT_FALSE(text.contains(QStringLiteral("% completed"))) << "nothing was transferred";
    EXPECT_FALSE(text.contains(QStringLiteral("cancelled by user")));
    EXPECT_TRUE(treeOf(m_remote).empty());
    // A failed scan leaves no item list, so the window stays on its first page.
    EXPECT_EQ(widget<QStackedWidget>("syncTabs")->currentIndex(), 0) << "no item list after a failed scan";
}

// An item that fails says why, in the log pane (in red) and in the log file,
// after the texts it always had; the summary stays as it was.
TEST_F(PreviewWindowTest, aFailedItemSaysWhyInThePaneAndTheLogFile)
{
    put(m_local + "/r.txt", "old local");
    put(m_remote + "/r.txt", "newer on the server");
    // Local two hours old and remote one minute old: the server copy is newer and the preview
    // plans a download ("left").
    setModified(m_local + "/r.txt", QDateTime::currentDateTime().addSecs(-7200));
    setModified(m_remote + "/r.txt", QDateTime::currentDateTime().addSecs(-60));
    previewAndWait();
    ASSERT_EQ(row("r.txt")->image, QStringLiteral("left"));

    // Editing the local file after the preview makes the planned download overwrite unseen
    // changes; the engine refuses the item instead.
    put(m_local + "/r.txt", "edited after the preview");
    syncAndWait();
    EXPECT_EQ(m_profile->syncFailed(), 1);
    // The local edit survives the failed item.
    EXPECT_EQ(readFile((m_local + "/r.txt").toStdString()), "edited after the preview");
    const QString line = QStringLiteral("[Update Local] [Failed] %1/r.txt (changed since the preview)").arg(m_local);
    EXPECT_TRUE(linesAfterStart().contains(line)) << linesAfterStart().toStdString();
    EXPECT_EQ(logColour(line), QColor(Qt::red));
    // The status summary ends by counting the one failure.
    EXPECT_TRUE(status().endsWith(QStringLiteral("Failed 1)"))) << status().toStdString();
    QFile logFile(m_profile->logFile().path());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(logFile.readAll());
    // In the log file the line follows a space and ends the line, so the pane's text is written
    // there unchanged.
    EXPECT_TRUE(written.contains(QStringLiteral(" ") + line + QStringLiteral("\n"))) << written.toStdString();
    // The run's summary is written to the file framed by five equals signs on each side.
    EXPECT_TRUE(written.contains(QStringLiteral("===== %1 =====").arg(m_profile->syncSummary())));
}

// The log pane wraps its lines: a failed item's reason, at the end of a line
// that a long path makes wider than the window, is read without scrolling.
TEST_F(PreviewWindowTest, theReasonOfAFailedItemIsInViewWithoutScrollingSideways)
{
    // A long file name makes the failed line wider than the pane at its opening size.
    const QString name = QStringLiteral("minutes-of-the-quarterly-meeting-of-the-regional-board.txt");
    put(m_local + "/archive/" + name, "old local");
    put(m_remote + "/archive/" + name, "newer on the server");
    setModified(m_local + "/archive/" + name, QDateTime::currentDateTime().addSecs(-7200));
    setModified(m_remote + "/archive/" + name, QDateTime::currentDateTime().addSecs(-60));
    // The size a preview window opens with.
    m_window->resize(900, 560);
    previewAndWait();
    put(m_local + "/archive/" + name, "edited after the preview");
    syncAndWait();
    ASSERT_EQ(m_profile->syncFailed(), 1);

    auto *pane = widget<QPlainTextEdit>("txtLog");
    // Lets the pane lay out the appended text before cursor rectangles and scroll bars are read.
    QCoreApplication::processEvents();
    const QString reason = QStringLiteral("(changed since the preview)");
    // find returns a null cursor when the text is absent, which the next assertion reports with
    // the whole log.
    const QTextCursor found = pane->document()->find(reason);
    ASSERT_FALSE(found.isNull()) << log().toStdString();
    ASSERT_TRUE(pane->document()->findBlock(found.position()).text().contains(QStringLiteral("[Failed]")));
    // The block's unwrapped width exceeds the viewport, so the line can only be readable if it
    // wraps.
    EXPECT_GT(QFontMetrics(pane->font()).horizontalAdvance(pane->document()->findBlock(found.position()).text()),
              pane->viewport()->width())
        << "the line is wider than the pane";
    // A blank at the end of a wrapped line may hang a few points past the
    // edge; no text does, and there is nothing to scroll to.
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
    // The end of the reason lies inside the pane's visible width.
    EXPECT_LE(pane->cursorRect(found).right(), pane->viewport()->width());
    // Together with the right-edge check, the reason's rectangle lies within the visible width.
    EXPECT_GE(pane->cursorRect(found).left(), 0);
}

// A Stop while the server has stopped answering ends the run at once: the
// stalled listing or transfer does not wait out the read time-out (30 s),
// and the run ends as stopped by the user, not as a failure.
TEST_F(PreviewWindowTest, stopWhileTheServerStallsEndsTheRunAtOnceAsStopped)
{
    ServerProcess faults;
    // Stops any earlier fault server, starts one over the fixture server's root with the same user
    // and password plus the given fault options, and points the profile at it; a failed start
    // returns from this lambda only, hence ASSERT_NO_FATAL_FAILURE at each call.
    const auto startFaultServer = [&](const std::vector<std::string> &fault) {
        faults.stop();
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root",
                                      m_server.root(), "--user", m_server.user(), "--password", m_server.password()};
        argv.insert(argv.end(), fault.begin(), fault.end());
        ASSERT_TRUE(faults.start(argv)) << faults.log();
        m_profile->setPort(faults.port());
    };
    // Waits up to 20 s for the server to report the stall, so Stop is pressed while a call is
    // really blocked.
    const auto stopAndWaitBriefly = [&](const char *stalled) {
        ASSERT_TRUE(waitUntil([&] { return faults.log().find(stalled) != std::string::npos; }, 20000))
            << faults.log();
        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        // Well under the read time-out that a stalled call would wait out.
        ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); },
                              8000))
            << log().toStdString();
    };
    // 1 MiB (1,048,576 bytes), so a stall after 65,536 bytes cuts the upload at one sixteenth.
    put(m_local + "/big.bin", std::string(1 << 20, 'b'));

    // The remote listing of /site never answers, so the preview's remote scan hangs.
    ASSERT_NO_FATAL_FAILURE(startFaultServer({"--stall-listing-of", "/site"}));
    QTest::mouseClick(button("previewButton"), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(stopAndWaitBriefly("STALLED LISTING"));
    QString run = linesAfterStart();
    EXPECT_TRUE(run.contains(QStringLiteral("*** Profile is cancelled by user !"))) << run.toStdString();
    // A stopped scan is reported as cancelled, not as a listing failure or a scan error, and not
    // as finished.
    EXPECT_FALSE(run.contains(QStringLiteral("Failed to list remote folder"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QStringLiteral("Error occurred while scanning folders"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QStringLiteral("Scanning remote folders... done"))) << run.toStdString();

    // A fresh server that stalls after 65,536 bytes of data; its listing answers, so the preview
    // completes.
    ASSERT_NO_FATAL_FAILURE(startFaultServer({"--stall-after", "65536"}));
    previewAndWait();
    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(stopAndWaitBriefly("STALLED after"));
    run = linesAfterStart();
    EXPECT_TRUE(run.contains(QStringLiteral("*** Profile is cancelled by user ! ("))) << run.toStdString();
    const QString stopped = QStringLiteral("[Add Remote] [Stopped] /site/big.bin (stopped by the user)");
    EXPECT_TRUE(run.contains(stopped)) << run.toStdString();
    // A stopped item is shown in a colour other than the failure red.
    EXPECT_NE(logColour(stopped), QColor(Qt::red));
    EXPECT_FALSE(run.contains(QStringLiteral("[Failed]"))) << run.toStdString();
    EXPECT_EQ(m_profile->syncFailed(), 0);
    // A run stopped with no failed items still counts as successful.
    EXPECT_TRUE(m_profile->lastSyncSuccess()) << "a stop without failed items";

    // The item the stop cut off is the rest of the plan.
    syncAndWait();
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
}

// A Stop while the local folders are read: the scan it cut short is not
// logged as done, and neither is the remote one that never began.
TEST_F(PreviewWindowTest, aLocalScanThatAStopCutShortIsNotLoggedAsDone)
{
    put(m_local + "/a.txt", "alpha\n");
    // The run waits on its own thread where the local scan begins, after the
    // window has shown that state, until the Stop has been told.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // A direct connection runs the lambda on the thread that emits the state change, so the spin
    // below blocks the run itself at the start of the local scan.
    const QMetaObject::Connection hold = QObject::connect(
        m_profile.get(), &Profile::stateChanged, m_profile.get(),
        [&](ProfileState state) {
            if (state != ProfileStateScanningLocal)
                return;
            // Set before spinning, so the test thread knows the run is held.
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        Qt::DirectConnection);
    QTest::mouseClick(button("previewButton"), Qt::LeftButton);
    const bool wasHeld = waitUntil([&] { return held.load(); });
    // Stop is pressed only while the run is held, so it cannot land on some other phase.
    if (wasHeld) {
        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([this] { return log().contains(QStringLiteral("Cancelling profile...")); }));
    }
    // Released before any fatal assertion, so a failure cannot leave the run thread spinning
    // forever.
    release = true;
    QObject::disconnect(hold);
    ASSERT_TRUE(wasHeld);
    ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }));

    const QString run = linesAfterStart();
    // The scan's start line ends without " done", showing it began but never completed.
    EXPECT_TRUE(run.contains(QStringLiteral("Scanning local folders...\n"))) << run.toStdString();
    EXPECT_TRUE(run.contains(QStringLiteral("Cancelling profile..."))) << run.toStdString();
    EXPECT_TRUE(run.contains(QStringLiteral("*** Profile is cancelled by user !"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QStringLiteral("... done"))) << run.toStdString();
}

TEST_F(PreviewWindowTest, anotherProfilesRunAddsNothingToThisWindow)
{
    const QString otherLocal = q(makeTempFolder("other"));
    put(otherLocal + "/z.txt", "zed\n");
    m_other = makeProfile(QStringLiteral("Other"), otherLocal);
    m_other->setFolders({otherLocal, QStringLiteral("/other")});
    // The other profile's remote folder must exist on the server for its run to succeed.
    QDir().mkpath(q(m_server.root()) + "/other");
    PreviewWindowController *otherWindow = openWindow(m_other.get());

    // Runs and waits on the other window and profile rather than the fixture's own.
    runAndWait([otherWindow] { otherWindow->sync(); }, otherWindow, m_other.get());
    EXPECT_TRUE(log(otherWindow).contains(QStringLiteral("[Add Remote] [OK] /other/z.txt")));
    // This window's pane stays empty although another profile ran.
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
}

TEST_F(PreviewWindowTest, closingDuringARunLeavesTheRunGoing)
{
    for (int i = 0; i < 60; ++i)
        put(m_local + QStringLiteral("/f%1.txt").arg(i), "x");
    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    // At least one item is sent before the window goes away.
    ASSERT_TRUE(waitUntil([this] { return log().contains(QStringLiteral("[Add Remote] [OK]")); }));
    m_window->close();
    delete m_window;
    // The window list no longer holds the deleted window.
    m_windows.clear();
    // The run finishes on its own and completes the whole transfer.
    ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning(); }));
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    EXPECT_TRUE(m_profile->lastSyncSuccess());
}

TEST_F(PreviewWindowTest, anEditedProfileDropsThePlanAndTheNextSynchronisePreviewsAfresh)
{
    put(m_local + "/a.txt", "alpha\n");
    previewAndWait();
    // The root and a.txt.
    ASSERT_EQ(rows().size(), 2u);
    select({"a.txt"});

    // What the editor does when the user confirms a change of the profile.
    const QString elsewhere = q(makeTempFolder("elsewhere"));
    put(elsewhere + "/e.txt", "e\n");
    m_profile->setFolders({elsewhere, QStringLiteral("/site")});
    // Dropping the preview empties the tree and with it the selection, so the exclude action turns
    // off.
    m_profile->removePreview();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(action("actionExcludeSelectedItems")->isEnabled());

    // With major changes flagged, Synchronise asks for confirmation before running.
    m_profile->setMajorChanges(true);
    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    answer(QStringLiteral("Cancel"));
    // Cancelling starts no run; the one counted is the earlier preview.
    EXPECT_EQ(runsStarted(), 1);
    EXPECT_TRUE(button("syncButton")->isEnabled());

    runAndWait([this] {
        QTest::mouseClick(button("syncButton"), Qt::LeftButton);
        answer(QStringLiteral("Yes, run profile"));
    });
    EXPECT_TRUE(anyLineContains(linesAfterLastStart(log()), QStringLiteral("Scanning local folders")));
    EXPECT_TRUE(QFile::exists(m_remote + "/e.txt"));
    // a.txt lies in the old local folder, so sending it would mean the dropped plan ran.
    EXPECT_FALSE(QFile::exists(m_remote + "/a.txt")) << "the old plan is not carried out";
}
