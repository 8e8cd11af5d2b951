// What the preview window's figures say against a slow server whose kernel
// acknowledges megabytes that the server has not written yet: the rates
// follow the server's pace, and a Stop counts what the other side kept, in
// the bar, the status label and the log alike.

#include "PreviewWindowFixture.h"

#include "Platform/MainThread.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>

using namespace tidewell::test;

namespace {

// The item's Progress column and the run's status label while bytes move.
const QRegularExpression kItemRate(QStringLiteral(R"(^(\d+)%, .+ left, ([\d.,]+) (bytes|kB|MB|GB)/sec$)"));
const QRegularExpression kRunRate(QStringLiteral(R"(^\d+ of \d+, (\d+)%, ([\d.,]+) (bytes|kB|MB|GB)/sec)"));
const QRegularExpression kRunPercent(QStringLiteral(R"(^\d+ of \d+, (\d+)%)"));

// Bytes per second from a rate text's number and unit.
double bytesPerSecond(const QRegularExpressionMatch &match)
{
    return tidewell::test::bytesPerSecond(match.captured(2), match.captured(3));
}

struct StopCase
{
    const char *name;
    std::vector<std::string> faults; // further server options
    bool partialKept;                // the server refuses to delete the cut-off copy
};

void PrintTo(const StopCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class PreviewStopFigures : public PreviewWindowTest
{
protected:
    // A quarter of a megabyte a second, evenly, behind a receive buffer of
    // two megabytes set explicitly, as a server on a fast link has: its
    // kernel acknowledges megabytes at once, long before the server has
    // written them, and the rest half a megabyte at a time.
    void startSlowServer(const std::vector<std::string> &faults)
    {
        FtpTestServer::Options options;
        options.extra = {"--throttle", std::to_string(kRate), "--even", "--receive-buffer",
                         std::to_string(kReceiveBuffer)};
        options.extra.insert(options.extra.end(), faults.begin(), faults.end());
        ASSERT_TRUE(m_slow.start(options)) << m_slow.process().log();
        m_remote = q(m_slow.root()) + "/site";
        QDir().mkpath(m_remote);
        m_profile->setPort(m_slow.port());
        ASSERT_TRUE(m_profile->save());
    }

    // Synchronises the previewed plan and takes down, every 20 ms, what the
    // window shows of `path` and of the run, and what the server holds of
    // `onServer`, with the seconds since the item first showed a rate;
    // presses Stop once `stopWhen` holds, and
    // waits until the run has ended. The status label is also taken as the
    // transfer phase ends, when the last figures have reached it.
    void syncStoppingWhen(const QString &path, const QString &onServer, const std::function<bool()> &stopWhen)
    {
        const QModelIndex index = indexOf(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        const QPersistentModelIndex progress(index.siblingAtColumn(PreviewOutlineModel::Progress));
        QLabel *label = widget<QLabel>("textProfileState");
        const QMetaObject::Connection ended = QObject::connect(
            m_profile.get(), &Profile::stateChanged, m_profile.get(),
            [this, label](ProfileState state) {
                if (state == ProfileStateSyncEnded)
                    MainThread::runSync([&] { m_statusAtEnd = label->text(); });
            },
            Qt::DirectConnection);
        const int before = runsStarted();
        QTest::mouseClick(button("syncButton"), Qt::LeftButton);
        QElapsedTimer since;
        bool stopped = false;
        QElapsedTimer waited;
        waited.start();
        while ((runsStarted() == before || m_profile->isRunning()) && waited.elapsed() < 60000) {
            QTest::qWait(20);
            const QString item = progress.data().toString();
            if (const QRegularExpressionMatch rate = kItemRate.match(item);
                !since.isValid() && rate.hasMatch() && bytesPerSecond(rate) > 0)
                since.start();
            if (since.isValid() && !stopped)
                m_seen.push_back({since.elapsed() / 1000.0, item, status(), sizeOf(onServer)});
            if (!stopped && stopWhen()) {
                QTest::mouseClick(button("stopButton"), Qt::LeftButton);
                stopped = true;
            }
        }
        QObject::disconnect(ended);
        ASSERT_TRUE(stopped) << log().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !m_profile->isRunning() && button("previewButton")->isEnabled(); }));
    }

    int indicator() const { return widget<QProgressBar>("syncIndicator")->value(); }
    int cancelledAt() const
    {
        const QRegularExpressionMatch match = kCancelledAt.match(linesAfterStart());
        EXPECT_TRUE(match.hasMatch()) << linesAfterStart().toStdString();
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    struct Seen
    {
        double seconds; // since the item's progress first showed
        QString item;
        QString status;
        qint64 onServer; // bytes the server had written
    };
    static constexpr int kRate = 256 * 1024;
    static constexpr int kReceiveBuffer = 2 * 1024 * 1024;
    FtpTestServer m_slow;
    std::vector<Seen> m_seen;
    QString m_statusAtEnd;
};

class PreviewStopFiguresUpload : public PreviewStopFigures, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(PreviewStopFiguresUpload, ratesFollowTheServersPaceAndAStopCountsWhatTheServerKept)
{
    startSlowServer(GetParam().faults);
    // Larger than what the server's kernel takes in ahead, so that bytes
    // are still acknowledged at the server's pace when the Stop comes.
    constexpr qint64 kSize = 6 * 1024 * 1024;
    put(m_local + "/film.bin", std::string(kSize, 'f'));
    const QString buffer = m_remote + "/film.bin.tidewell_buffer";
    previewAndWait();
    // Stopped once the server has written a fifth of the file, about five
    // seconds in: its kernel has acknowledged about half of it by then.
    syncStoppingWhen("film.bin", buffer, [&] { return sizeOf(buffer) >= kSize / 5; });

    // After the first seconds, whose figures count what the kernels took
    // at once, every rate shown is within a factor of two of the server's
    // pace (what it wrote meanwhile, seen on its disk); none reads 0 while
    // the bytes go on.
    ASSERT_GE(m_seen.size(), 2u);
    const double pace = double(m_seen.back().onServer - m_seen.front().onServer) /
                        (m_seen.back().seconds - m_seen.front().seconds);
    int rates = 0;
    for (const Seen &seen : m_seen) {
        SCOPED_TRACE(QStringLiteral("%1 s: %2 | %3").arg(seen.seconds).arg(seen.item, seen.status).toStdString());
        for (const auto &[text, pattern] : {std::pair{seen.item, &kItemRate}, std::pair{seen.status, &kRunRate}}) {
            const QRegularExpressionMatch match = pattern->match(text);
            if (!match.hasMatch())
                continue;
            EXPECT_GT(bytesPerSecond(match), 0);
            if (seen.seconds < 3)
                continue;
            ++rates;
            EXPECT_GE(bytesPerSecond(match), pace / 2) << "pace " << pace;
            EXPECT_LE(bytesPerSecond(match), pace * 2) << "pace " << pace;
        }
    }
    EXPECT_GE(rates, 4);

    // The bar, the status label and the log's cancel line give what the
    // server holds: the part it wrote when its copy is kept, nothing when
    // the copy was removed.
    const qint64 held = sizeOf(buffer) + sizeOf(m_remote + "/film.bin");
    if (GetParam().partialKept)
        EXPECT_GE(held, kSize / 5);
    else
        EXPECT_EQ(held, 0);
    const int heldPercent = int(held * 100 / kSize);
    const int logged = cancelledAt();
    EXPECT_NEAR(logged, heldPercent, 3) << "held " << held;
    EXPECT_EQ(indicator(), logged);
    const QRegularExpressionMatch shown = kRunPercent.match(m_statusAtEnd);
    ASSERT_TRUE(shown.hasMatch()) << m_statusAtEnd.toStdString();
    EXPECT_EQ(shown.captured(1).toInt(), logged) << m_statusAtEnd.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, PreviewStopFiguresUpload,
    ::testing::Values(StopCase{"partialCopyRemoved", {}, false},
                      // The server will not delete anything: the cut-off copy stays.
                      StopCase{"partialCopyKept", {"--refuse", "DELE"}, true}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(PreviewStopFigures, aStoppedDownloadsBarAndLogAgree)
{
    startSlowServer({});
    constexpr qint64 kSize = 2 * 1024 * 1024;
    writeFile((m_remote + "/film.bin").toStdString(), std::string(kSize, 'd'));
    previewAndWait();
    const QString buffer = m_local + "/film.bin.tidewell_buffer";
    syncStoppingWhen("film.bin", buffer, [&] { return sizeOf(buffer) + sizeOf(m_local + "/film.bin") >= kSize / 4; });

    // The partial local copy was removed: nothing of the file counts.
    EXPECT_FALSE(QFileInfo::exists(buffer));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/film.bin"));
    EXPECT_EQ(cancelledAt(), 0);
    EXPECT_EQ(indicator(), 0);
}
