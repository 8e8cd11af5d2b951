// A file's progress as the preview window shows it while the file moves to or
// from a slow server: the item's row and the status label follow the bytes
// the transfer really moved, uploads included.

#include "PreviewWindowFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <set>

using namespace tidewell::test;

namespace {

// The whole percentages between 0 and 100 that `texts` start with (the
// item's "N%, ... left" or the run's "done of planned, N%").
std::set<int> partWayPercentages(const QStringList &texts, const QRegularExpression &pattern)
{
    std::set<int> seen;
    for (const QString &text : texts) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        const int percent = match.captured(1).toInt();
        if (percent > 0 && percent < 100)
            seen.insert(percent);
    }
    return seen;
}

class PreviewProgressTest : public PreviewWindowTest
{
protected:
    void SetUp() override
    {
        PreviewWindowTest::SetUp();
        // An eighth of a megabyte a second each way: a file of a few megabytes
        // takes seconds, far more than the kernel's buffers hide.
        FtpTestServer::Options options;
        options.extra = {"--throttle", std::to_string(kRate)};
        ASSERT_TRUE(m_slow.start(options)) << m_slow.process().log();
        m_remote = q(m_slow.root()) + "/site";
        QDir().mkpath(m_remote);
        m_profile->setPort(m_slow.port());
        ASSERT_TRUE(m_profile->save());
    }

    // Synchronises (after a preview of its own unless told not to), and takes
    // down what the window shows of `path` (its progress column) and of the
    // run (the status label) until the run ends.
    void syncWatching(const QString &path, bool previewFirst = true)
    {
        if (previewFirst)
            previewAndWait();
        const QModelIndex index = indexOf(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        const QPersistentModelIndex progress(index.siblingAtColumn(PreviewOutlineModel::Progress));
        m_itemTexts.clear();
        m_statusTexts.clear();
        const auto look = [&] {
            const QString item = progress.data().toString();
            if (m_itemTexts.isEmpty() || m_itemTexts.constLast() != item)
                m_itemTexts.append(item);
            if (m_statusTexts.isEmpty() || m_statusTexts.constLast() != status())
                m_statusTexts.append(status());
        };
        runAndWait([&] {
            const int before = runsStarted();
            QTest::mouseClick(button("syncButton"), Qt::LeftButton);
            QElapsedTimer waited;
            waited.start();
            while ((runsStarted() == before || m_profile->isRunning()) && waited.elapsed() < 120000) {
                QTest::qWait(20);
                look();
            }
        });
        look();
    }

    // Synchronises and waits until the item at `path` shows `percent` or more
    // of its bytes sent.
    void syncUntilPartWay(const QString &path, int percent)
    {
        const QModelIndex index = indexOf(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        const QPersistentModelIndex progress(index.siblingAtColumn(PreviewOutlineModel::Progress));
        const int before = runsStarted();
        QTest::mouseClick(button("syncButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QRegularExpressionMatch match = kItemProgress.match(progress.data().toString());
                return runsStarted() > before && match.hasMatch() && match.captured(1).toInt() >= percent;
            },
            60000))
            << progress.data().toString().toStdString() << log().toStdString();
    }
    int indicator() const { return widget<QProgressBar>("syncIndicator")->value(); }

    static inline const QRegularExpression kItemProgress{QStringLiteral(R"(^(\d+)%, .+ left, .+/sec$)")};
    static constexpr int kRate = 128 * 1024;
    static constexpr int kFileSize = 2 * 1024 * 1024;
    FtpTestServer m_slow;
    QStringList m_itemTexts;
    QStringList m_statusTexts;
};

const QRegularExpression kRunProgress(QStringLiteral(R"(^\d+ of \d+, (\d+)%)"));
// The run's progress with its rate: done, planned, percent, rate and unit.
const QRegularExpression kRunRate(QStringLiteral(R"(^(\d+) of (\d+), (\d+)%, ([\d.,]+) (bytes|kB|MB|GB)/sec)"));

// Bytes per second from a rate text's number and unit.
double bytesPerSecond(const QRegularExpressionMatch &match)
{
    return tidewell::test::bytesPerSecond(match.captured(4), match.captured(5));
}

} // namespace

TEST_F(PreviewProgressTest, aLargeUploadAndALargeDownloadShowTheirProgressAsTheBytesMove)
{
    const std::string content(kFileSize, 'u');
    put(m_local + "/up.bin", content);

    syncWatching("up.bin");
    EXPECT_EQ(readFile((m_remote + "/up.bin").toStdString()), content);
    // Seconds of transfer, a look every 20 ms and a progress event at least
    // every half second: the file shows several steps on its way.
    EXPECT_GE(partWayPercentages(m_itemTexts, kItemProgress).size(), 3u) << m_itemTexts.join(" | ").toStdString();
    EXPECT_GE(partWayPercentages(m_statusTexts, kRunProgress).size(), 3u)
        << m_statusTexts.join(" | ").toStdString();
    EXPECT_EQ(m_itemTexts.constLast(), QStringLiteral("100% completed successfully!"));

    const std::string other(kFileSize, 'd');
    writeFile((m_remote + "/down.bin").toStdString(), other);
    syncWatching("down.bin");
    EXPECT_EQ(readFile((m_local + "/down.bin").toStdString()), other);
    EXPECT_GE(partWayPercentages(m_itemTexts, kItemProgress).size(), 3u) << m_itemTexts.join(" | ").toStdString();
    EXPECT_GE(partWayPercentages(m_statusTexts, kRunProgress).size(), 3u)
        << m_statusTexts.join(" | ").toStdString();
}

TEST_F(PreviewProgressTest, aStopPartWayCountsWhatArrivedAndTheRunThatCarriesOnCountsTheFileOnce)
{
    // Two small files sent whole, a large one the stop cuts off, one never reached.
    const std::string small(32 * 1024, 's');
    const std::string large(kFileSize / 2, 'l');
    for (const char *name : {"1-first.bin", "2-second.bin", "4-last.bin"})
        put(m_local + "/" + name, small);
    put(m_local + "/3-large.bin", large);
    const double total = 3.0 * small.size() + large.size();

    previewAndWait();
    syncUntilPartWay("3-large.bin", 25);
    const int shownAtStop = indicator();
    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }));

    // What the stop says was done is what the server holds, not what the
    // kernel had taken on its way there.
    const QRegularExpressionMatch cancelled = kCancelledAt.match(linesAfterStart());
    ASSERT_TRUE(cancelled.hasMatch()) << linesAfterStart().toStdString();
    const int completed = cancelled.captured(1).toInt();
    qint64 held = 0;
    for (const char *name : {"1-first.bin", "2-second.bin", "3-large.bin", "4-last.bin"})
        held += sizeOf(m_remote + "/" + name) + sizeOf(m_remote + "/" + name + ".tidewell_buffer");
    const int heldPercent = int(double(held) * 100.0 / total);
    // The server's own buffer holds a little that it acknowledged and never wrote.
    EXPECT_GE(completed, heldPercent) << "held " << held;
    EXPECT_LE(completed, heldPercent + 12) << "held " << held;
    EXPECT_LE(completed, shownAtStop + 10);
    EXPECT_EQ(indicator(), completed);

    // The run that carries on sends the cut-off file again and the one never
    // reached: its rate is that of its own bytes, its time left never
    // negative, and no figure says everything is done before it is.
    syncWatching("3-large.bin", false);
    ASSERT_GE(m_statusTexts.size(), 3) << m_statusTexts.join(" | ").toStdString();
    // The first second's rate also counts what the server's buffers took at
    // once. Items sent through buffers count as done only at their folder's
    // commit, so the bytes alone tell how far the run is: 100% comes with
    // the last of them, never while the file sent again is on its way.
    int rates = 0;
    double lastRate = 0;
    QList<int> percents;
    for (const QString &text : std::as_const(m_statusTexts)) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral(", -\\d+ \\w+ remining"))));
        if (const QRegularExpressionMatch progress = kRunProgress.match(text); progress.hasMatch())
            percents.append(progress.captured(1).toInt());
        const QRegularExpressionMatch match = kRunRate.match(text);
        if (!match.hasMatch())
            continue;
        ++rates;
        lastRate = bytesPerSecond(match);
        EXPECT_LE(lastRate, 4.0 * kRate);
    }
    EXPECT_GE(rates, 2) << m_statusTexts.join(" | ").toStdString();
    EXPECT_LE(lastRate, 2.5 * kRate);
    ASSERT_GE(percents.size(), 2);
    for (qsizetype i = 0; i + 1 < percents.size(); ++i)
        EXPECT_LT(percents.at(i), 100) << m_statusTexts.join(" | ").toStdString();
    EXPECT_EQ(readFile((m_remote + "/3-large.bin").toStdString()), large);
    EXPECT_EQ(readFile((m_remote + "/4-last.bin").toStdString()), small);
    EXPECT_EQ(status(), QStringLiteral("Total 5 (Added 4/4, Updated 0/0, Deleted 0/0, Skipped 1, Failed 0)"));
    EXPECT_EQ(indicator(), 100);
}

TEST_F(PreviewProgressTest, aServerLostMidFileFailsWhatItNeverTookAndTheNextSynchroniseSendsItAll)
{
    const std::string half(kFileSize / 4, 'h');
    put(m_local + "/1-first.bin", half);
    put(m_local + "/2-second.bin", half);
    previewAndWait();
    syncUntilPartWay("1-first.bin", 10);
    m_slow.process().stop();
    ASSERT_TRUE(waitUntil([&] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }, 60000))
        << log().toStdString();

    // Both items say that they failed and why, in the pane and in the log
    // file, and both are counted; nothing arrived whole, and the bar says so.
    const QString pane = linesAfterStart();
    QFile file(m_profile->logFile().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(file.readAll());
    for (const QString &text : {pane, logged}) {
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"(\[Add Remote\] \[Failed\] \S*1-first\.bin \(.+\))"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2-second.bin (not tried: no connection to the server)")))
            << text.toStdString();
    }
    EXPECT_TRUE(pane.contains(QStringLiteral("Added 0/2, Updated 0/0, Deleted 0/0, Skipped 1, Failed 2")))
        << pane.toStdString();
    EXPECT_LT(indicator(), 50);
    EXPECT_EQ(logColour(QStringLiteral("2-second.bin (not tried")), QColor(Qt::red));

    // Back on line, the next synchronise carries on with the plan and sends both.
    FtpTestServer again;
    ASSERT_TRUE(again.start({})) << again.process().log();
    const QString remote = q(again.root()) + "/site";
    QDir().mkpath(remote);
    m_profile->setPort(again.port());
    syncAndWait();
    EXPECT_EQ(readFile((remote + "/1-first.bin").toStdString()), half);
    EXPECT_EQ(readFile((remote + "/2-second.bin").toStdString()), half);
    EXPECT_EQ(status(), QStringLiteral("Total 3 (Added 2/2, Updated 0/0, Deleted 0/0, Skipped 1, Failed 0)"));
    EXPECT_EQ(indicator(), 100);
}
