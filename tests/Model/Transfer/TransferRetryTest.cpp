// Whole runs against a server that drops its sessions for a moment, as one
// out of passive ports or restarting does: the attempts of a file wait for it
// instead of failing at once, and a Stop ends such a wait at once.

#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "ScriptedServerRun.h"
#include "SyncTestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace tidewell::test;

namespace {

class TransferRetry : public ::testing::Test, protected ScriptedServerRun
{
protected:
    void SetUp() override { setUpProfile(QStringLiteral("retry"), QStringLiteral("Retry")); }

    // The server drops the session at the first transfer and, for
    // `outageMs`, refuses every new one and drops every transfer.
    void startServer(int outageMs)
    {
        ScriptedServerRun::startServer("transfer_fault_server.py", {"--outage-at-transfer", std::to_string(outageMs)});
    }
};

class TransferRetryDirection : public TransferRetry, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TransferRetryDirection, AShortOutageThatDropsTheSessionCostsNoFile)
{
    const bool upload = GetParam();
    const QString source = upload ? m_local : m_remote;
    for (int i = 0; i < 3; ++i)
        put(source + QStringLiteral("/f%1.bin").arg(i), bytes(30000, 40 + i));
    m_profile.setSyncMethod(upload ? QStringLiteral("Upload files to FTP server")
                                   : QStringLiteral("Download files from FTP server"));
    // Longer than the first two pauses together, shorter than the three.
    ASSERT_NO_FATAL_FAILURE(startServer(1200));

    m_profile.start(RunTypePreviewAndSync);

    EXPECT_EQ(treeOf(m_local), treeOf(m_remote)) << log();
    EXPECT_EQ(m_profile.syncFailed(), 0) << log();
    EXPECT_EQ(m_profile.syncAdded(), 3);
    // The outage was met by the retries, and a log-in it refused did not end them.
    EXPECT_NE(m_server.log().find("OUTAGE"), std::string::npos) << m_server.log();
    EXPECT_NE(m_server.log().find("REFUSED"), std::string::npos) << m_server.log();
}

INSTANTIATE_TEST_SUITE_P(Directions, TransferRetryDirection, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "upload" : "download");
                         });

TEST_F(TransferRetry, AStopDuringThePauseBeforeARetryEndsTheRunAtOnce)
{
    put(m_local + "/a.bin", bytes(30000, 7));
    m_profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    ASSERT_NO_FATAL_FAILURE(startServer(60000));

    // The Stop comes in the longest pause, the one after the second refused log-in.
    std::atomic<qint64> stopTook{-1};
    std::thread stopper([&] {
        QElapsedTimer waited;
        waited.start();
        while (m_server.log().find("REFUSED 2") == std::string::npos && waited.elapsed() < 30000)
            QThread::msleep(5);
        QElapsedTimer timer;
        timer.start();
        m_profile.cancel();
        stopTook = timer.elapsed();
    });
    m_profile.start(RunTypePreviewAndSync);
    stopper.join();

    ASSERT_NE(m_server.log().find("REFUSED 2"), std::string::npos) << m_server.log();
    // The pause it cut lasts a second.
    EXPECT_GE(stopTook.load(), 0);
    EXPECT_LT(stopTook.load(), 500);
    EXPECT_EQ(m_server.log().find("REFUSED 3"), std::string::npos) << m_server.log();
    // Stopped by the user, which is no failure of the item.
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/a.bin"));
}

} // namespace
