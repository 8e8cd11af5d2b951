// The remote dates that a run records for the files it uploaded, against real
// loopback servers: they are the dates the next scan lists, they are read with
// a listing per folder rather than per file, and a run that is stopped or
// loses its server records none rather than a wrong one.

#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "RunTestSupport.h"
#include "ScanTestSupport.h"
#include "SyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace tidewell::test;

namespace {

const QString kTwoWay = QStringLiteral("Two-way Sync");

class UploadDateReadBack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_local = q(makeTempFolder("local"));
        AppConfig::defaultConfig().setDebugMode(true);
    }
    void TearDown() override { AppConfig::defaultConfig().setDebugMode(false); }

    void startServer(FtpTestServer::Kind kind)
    {
        ASSERT_TRUE(m_server.start(serverOptions(kind))) << m_server.process().log();
        connectProfile(m_profile, m_server, m_local);
        m_profile.setProfileID(QStringLiteral("dates"));
        m_profile.setSyncMethod(kTwoWay);
        // What a new profile has.
        m_profile.setUseTempFile(true);
        m_profile.setUpdateRemoteTime(true);
    }

    QString serverPath(const QString &relative) const { return q(m_server.root()) + '/' + relative; }

    // The commands that read remote dates over every connection's trace:
    // listings (LIST, MLSD) and single-entry reads (MLST), and those traces'
    // commands for a failure's message.
    struct DateReads
    {
        int listings = 0;
        int singles = 0;
        std::string traces;
    };
    DateReads dateReads() const
    {
        DateReads reads;
        const QDir folder(debugFolder());
        for (const QString &name : folder.entryList({QStringLiteral("Working_*.txt")}, QDir::Files)) {
            QFile trace(folder.filePath(name));
            EXPECT_TRUE(trace.open(QIODevice::ReadOnly));
            reads.traces += name.toStdString() + ":\n";
            for (const QByteArray &line : trace.readAll().split('\n')) {
                reads.listings += line.contains("> LIST") || line.contains("> MLSD");
                reads.singles += line.contains("> MLST");
                if (line.contains("> LIST") || line.contains("> MLS") || line.contains("> STOR") ||
                    line.contains("> MKD"))
                    reads.traces += line.toStdString() + "\n";
            }
        }
        return reads;
    }

    FtpTestServer m_server;
    QString m_local;
    Profile m_profile;
};

struct RunCase
{
    const char *name;
    FtpTestServer::Kind kind;
    int connections;
    friend void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }
};

class UploadDateRun : public UploadDateReadBack, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(UploadDateRun, RecordsTheDatesTheNextScanListsWithAListingPerFolder)
{
    const RunCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(c.kind));
    m_profile.setConnectionNumber(c.connections);
    const QStringList folders{"a", "a/b", "c", "d"};
    int files = 0;
    for (const QString &folder : folders) {
        for (int i = 0; i < 10; ++i, ++files)
            writeFileAt(m_local + QStringLiteral("/%1/f%2.txt").arg(folder).arg(i), QByteArray(100 + files, 'x'),
                        recentMinute(50 - files % 7));
    }
    writeFileAt(m_local + "/top.txt", "top", recentMinute(20));
    // Replaced files: the date the scan saw on the server is the old file's.
    writeFileAt(m_local + "/c/f3.txt", "newer here", recentMinute(5));
    writeFileAt(serverPath("c/f3.txt"), "older there", recentMinute(90));
    writeFileAt(m_local + "/top.txt", "newer here", recentMinute(5));
    writeFileAt(serverPath("top.txt"), "older there", recentMinute(90));
    QDir(debugFolder()).removeRecursively();

    m_profile.start(RunTypePreviewAndSync);

    ASSERT_EQ(treeOf(m_local), treeOf(q(m_server.root())));
    EXPECT_EQ(m_profile.syncFailed(), 0);
    // Every file, and the folders made ("c" was there already).
    std::map<QString, QDateTime> recorded;
    for (const auto &[path, item] : itemsOf(m_profile)) {
        if (item->isCompleted())
            recorded[path] = item->remoteModification();
    }
    ASSERT_EQ(recorded.size(), size_t(files + 1 + folders.size() - 1));
    // Per folder and connection one listing for the sizes of its buffers,
    // one for its files' dates and, where folders were made in it, one at the
    // end for theirs. On an MLST server an MLST per file where a worker sent
    // only a few of a folder's files; on one connection it sent all ten. Read
    // one by one, the dates took 44.
    const DateReads reads = dateReads();
    const int perConnection = 3 * (int(folders.size()) + 1);
    EXPECT_LE(reads.listings, perConnection * c.connections) << reads.traces;
    if (c.connections == 1) {
        EXPECT_LE(reads.listings + reads.singles, perConnection) << reads.traces;
    }

    // The next run lists exactly these dates, and so has nothing to do.
    m_profile.start(RunTypePreview);
    for (const auto &[path, item] : itemsOf(m_profile)) {
        EXPECT_EQ(item->action(), FileItemAction::Skip) << path.toStdString();
        if (!recorded.contains(path))
            continue;
        EXPECT_TRUE(recorded.at(path).isValid()) << path.toStdString();
        // A folder made here changes its date while files go into it, on
        // other connections too: with one, its date is read after the last.
        if (!item->isDirectory() || c.connections == 1) {
            EXPECT_EQ(recorded.at(path), item->remoteModification()) << path.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadDateRun,
                         ::testing::Values(RunCase{"mlsd_one_connection", FtpTestServer::Kind::Pyftpdlib, 1},
                                           RunCase{"mlsd_three_connections", FtpTestServer::Kind::Pyftpdlib, 3},
                                           RunCase{"list_one_connection", FtpTestServer::Kind::Vsftpd, 1},
                                           RunCase{"list_three_connections", FtpTestServer::Kind::Vsftpd, 3}),
                         [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

struct InterruptCase
{
    const char *name;
    bool loseServer; // else the run is cancelled
    friend void PrintTo(const InterruptCase &c, std::ostream *out) { *out << c.name; }
};

class InterruptedUpload : public UploadDateReadBack, public ::testing::WithParamInterface<InterruptCase>
{
};

TEST_P(InterruptedUpload, RecordsNoDateOfTheReplacedFiles)
{
    const InterruptCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(FtpTestServer::Kind::Pyftpdlib));
    m_profile.setConnectionNumber(1);
    const QDateTime old = recentMinute(300);
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("%1/f%2.txt").arg(i < 4 ? "a" : "b").arg(i, 2, 10, QLatin1Char('0'));
        writeFileAt(m_local + '/' + name, "new and longer", recentMinute(10));
        writeFileAt(serverPath(name), "old", old);
    }

    // Stopped after the fourth file, the last of its folder, before the
    // dates of its folder were read.
    std::atomic<int> ended{0};
    std::thread stopper;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(SyncNotificationFileEnd, [&](const Notification &) {
            if (++ended != 4)
                return;
            if (c.loseServer)
                m_server.process().stop();
            else
                stopper = std::thread([this] { m_profile.cancel(); });
            // The stop is in before the worker goes on: the next folder's
            // uploads would otherwise all be done on a busy machine.
            for (int waited = 0; !c.loseServer && !m_profile.isCancelled() && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    m_profile.start(RunTypePreviewAndSync);
    NotificationCenter::defaultCenter().removeObserver(observer);
    if (stopper.joinable())
        stopper.join();

    int sent = 0;
    for (const auto &[path, item] : itemsOf(m_profile)) {
        if (!item->isCompleted())
            continue;
        ++sent;
        const QDateTime date = item->remoteModification();
        EXPECT_NE(date, old) << path.toStdString();
        if (c.loseServer) {
            EXPECT_FALSE(date.isValid()) << path.toStdString();
        } else if (date.isValid()) {
            EXPECT_EQ(date, QFileInfo(serverPath(path)).lastModified().toUTC()) << path.toStdString();
        }
    }
    EXPECT_GE(sent, 4);
    EXPECT_LT(sent, 12);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, InterruptedUpload,
                         ::testing::Values(InterruptCase{"cancelled", false}, InterruptCase{"server_lost", true}),
                         [](const ::testing::TestParamInfo<InterruptCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
