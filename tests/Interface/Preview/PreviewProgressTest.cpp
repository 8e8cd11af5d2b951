// A file's progress as the preview window shows it while the file moves to or
// from a slow server: the item's row and the status label follow the bytes
// the transfer really moved, uploads included.

#include "PreviewWindowFixture.h"

#include <QElapsedTimer>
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

    // Synchronises, and takes down what the window shows of `path` (its
    // progress column) and of the run (the status label) until the run ends.
    void syncWatching(const QString &path)
    {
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

    static constexpr int kRate = 128 * 1024;
    static constexpr int kFileSize = 2 * 1024 * 1024;
    FtpTestServer m_slow;
    QStringList m_itemTexts;
    QStringList m_statusTexts;
};

const QRegularExpression kItemProgress(QStringLiteral(R"(^(\d+)%, .+ left, .+/sec$)"));
const QRegularExpression kRunProgress(QStringLiteral(R"(^\d+ of \d+, (\d+)%)"));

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
