// Whole runs against servers that lose uploads, refuse a folder's listing or
// list a folder inside itself without end, and profiles with absurd settings:
// no file is lost, every run ends, and a run that left something out does not
// end as a success.

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "ScriptedServerRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");

class HostileRun : public ::testing::Test, protected ScriptedServerRun
{
protected:
    void SetUp() override { setUpProfile(QStringLiteral("hostile"), QStringLiteral("Hostile")); }

    // Starts tests/servers/`script` over the remote folder with `options`
    // (the hostile server makes up what it lists and takes no folder).
    void startServer(const std::string &script, const std::vector<std::string> &options)
    {
        ScriptedServerRun::startServer(script, options, script != "hostile_server.py");
    }
};

TEST_F(HostileRun, AServerThatLosesTheUploadedBufferKeepsItsOldFile)
{
    ASSERT_NO_FATAL_FAILURE(startServer("transfer_fault_server.py", {"--discard-store-of", ".tidewell_buffer"}));
    m_profile.setSyncMethod(kUpload);
    m_profile.setUseTempFile(true);
    writeFileAt(m_remote + "/a.txt", "the server's only copy", recentMinute(30));
    writeFileAt(m_local + "/a.txt", "a newer local version", recentMinute(5));

    runToEnd();

    EXPECT_EQ(readFile((m_remote + "/a.txt").toStdString()), "the server's only copy");
    EXPECT_EQ(m_profile.syncFailed(), 1);
    EXPECT_FALSE(m_profile.lastSyncSuccess());
}

TEST_F(HostileRun, ASubfolderThatCannotBeListedFailsTheRunAndStaysUntouched)
{
    ASSERT_NO_FATAL_FAILURE(startServer("transfer_fault_server.py", {"--refuse-listing-of", "/sub"}));
    m_profile.setSyncMethod(kDownload);
    m_profile.setDeleteObsolete(true);
    writeFileAt(m_remote + "/a.txt", "alpha", recentMinute(5));
    writeFileAt(m_remote + "/sub/b.txt", "bravo", recentMinute(5));
    writeFileAt(m_local + "/sub/local-only.txt", "kept", recentMinute(5));

    runToEnd();

    EXPECT_EQ(readFile((m_local + "/a.txt").toStdString()), "alpha");
    EXPECT_EQ(readFile((m_local + "/sub/local-only.txt").toStdString()), "kept");
    EXPECT_FALSE(QFile::exists(m_local + "/sub/b.txt"));
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_FALSE(m_profile.lastSyncSuccess());
    EXPECT_NE(log().find("Failed to list remote folder \"/sub\""), std::string::npos) << log();
}

// A server that lists a folder in lines no rule reads: in every method, with
// delete-obsolete on, nothing in that folder is deleted on either side, the log
// names the folder and the line, and the run is no success.
class UnreadableListingRun : public HostileRun, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(UnreadableListingRun, DeletesNothingInThatFolder)
{
    ASSERT_NO_FATAL_FAILURE(startServer("listing_server.py", {"--mlsd", "off"}));
    m_profile.setSyncMethod(QString::fromUtf8(GetParam()));
    m_profile.setDeleteObsolete(true);
    for (const QString &side : {m_local, m_remote}) {
        writeFileAt(side + "/a.txt", "alpha", recentMinute(30));
        writeFileAt(side + "/sub/inner.txt", "inner", recentMinute(30));
    }
    runToEnd();
    ASSERT_TRUE(m_profile.lastSyncSuccess()) << log();

    // The server now lists the folder in a date shape nobody reads.
    const std::string line = "-rw-r--r--   1 root     root            5 15|07|2004 inner.txt";
    writeFileAt(m_remote + "/sub/.listing", QByteArray::fromStdString(line + "\r\n"));
    runToEnd();

    EXPECT_EQ(readFile((m_local + "/sub/inner.txt").toStdString()), "inner");
    EXPECT_EQ(readFile((m_remote + "/sub/inner.txt").toStdString()), "inner");
    EXPECT_EQ(readFile((m_local + "/a.txt").toStdString()), "alpha");
    EXPECT_FALSE(m_profile.lastSyncSuccess());
    EXPECT_NE(log().find("Failed to list remote folder \"/sub\""), std::string::npos) << log();
    EXPECT_NE(log().find(line), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, UnreadableListingRun, everySyncMethod(), syncMethodTestName);

TEST_F(HostileRun, AFolderThatListsItselfEndsTheScanAtTheLongestLocalPath)
{
    // Long names reach the longest path in a few dozen levels.
    ASSERT_NO_FATAL_FAILURE(startServer("hostile_server.py", {"--mode", "self-loop", "--loop-name", std::string(200, 'n')}));
    m_profile.setSyncMethod(kDownload);

    const auto started = std::chrono::steady_clock::now();
    runToEnd(std::chrono::seconds(120));

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_FALSE(m_profile.lastSyncSuccess());
    EXPECT_NE(log().find("its local path would be too long"), std::string::npos) << log().substr(0, 2000);
}

// A server that refuses a file or dies in the middle of a run: every item
// that failed says why in the log, after its usual text, and the summary
// counts exactly those.
TEST_F(HostileRun, EveryFailedItemNamesTheServersReasonInTheLog)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> faults;
        QString reason; // a part of the reason the log gives; "" for any
    };
    const Case cases[] = {
        {"a refused upload", {"--refuse-store-of", "b.bin"}, QStringLiteral("552 Insufficient storage space.)")},
        {"the server dies", {"--die-after", "50000"}, QString()},
    };
    m_profile.setSyncMethod(kUpload);
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        writeFileAt(m_local + "/" + name, QByteArray(100000, 'x'), recentMinute(5));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_profile.logFile().path());
        for (const char *name : {"a.bin", "b.bin", "c.bin"})
            QFile::remove(m_remote + "/" + name);
        m_server.stop();
        ASSERT_NO_FATAL_FAILURE(startServer("transfer_fault_server.py", c.faults));

        runToEnd();

        ASSERT_GE(m_profile.syncFailed(), 1);
        qint64 failedLines = 0;
        for (const QString &line : QString::fromStdString(log()).split('\n')) {
            if (!line.contains(QStringLiteral("[Failed] /")))
                continue;
            ++failedLines;
            EXPECT_TRUE(line.endsWith(')') && line.contains(QStringLiteral(".bin ("))) << line.toStdString();
            if (!c.reason.isEmpty())
                EXPECT_TRUE(line.endsWith(c.reason)) << line.toStdString();
        }
        EXPECT_EQ(failedLines, m_profile.syncFailed());
    }
}

TEST_F(HostileRun, ADownloadThatNeverEndsFailsWithoutFillingTheDisk)
{
    // The listing says 3 bytes, SIZE says 5000, and RETR never ends.
    ASSERT_NO_FATAL_FAILURE(startServer("hostile_server.py", {"--mode", "endless-data", "--size", "5000"}));
    m_profile.setSyncMethod(kDownload);

    runToEnd(std::chrono::seconds(30));

    EXPECT_EQ(m_profile.syncFailed(), 1);
    EXPECT_FALSE(m_profile.lastSyncSuccess());
    EXPECT_LE(QFileInfo(m_local + "/a.txt").size(), 5000);
}

TEST_F(HostileRun, AnAbsurdConnectionNumberOpensAtMostTheCap)
{
    m_profile.setConnectionNumber(100000);
    m_profile.setFastSync(true);
    m_profile.setPort(closedPort());
    std::atomic<qint64> workers{0};
    m_profile.setTransferWorkerFactory([&workers](Profile &profile, qint64 index) {
        ++workers;
        return std::make_shared<ScriptedWorker>(profile, index, [](ScriptedWorker &, FileItem &item) {
            item.setIsCompleted(true);
        });
    });
    FileItem::Ptr root = FileItem::create();
    root->setLocalName(m_local);
    root->setRemoteName(QStringLiteral("/"));
    root->setIsDirectory(true);
    FileItem::Ptr child = FileItem::create(root.get());
    child->setLocalName(QStringLiteral("a.txt"));
    child->setRemoteName(QStringLiteral("a.txt"));
    child->setAction(FileItemAction::AddLocal);
    root->addChild(child.get());
    m_profile.setRootItems({root});

    m_profile.start(RunTypeSync);

    EXPECT_EQ(workers.load(), Profile::kMaxConnections);
}

TEST_F(HostileRun, AVeryLongProfileNameStillGetsItsCumulativeLog)
{
    m_profile.setName(QString(64 * 1024, QChar(u'\u00e9')));
    QDir(logsFolder()).removeRecursively();
    m_profile.logFile().beginWriteLog();
    m_profile.logFile().writeLine(QStringLiteral("a line of the run"));
    m_profile.logFile().endWriteLog();

    const QStringList logs = QDir(logsFolder()).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.first().endsWith(QStringLiteral(" (hostile).log")));
    EXPECT_LE(QFile::encodeName(logs.first()).size(), 255);
    EXPECT_EQ(m_profile.logFile().path(), logsFolder() + '/' + logs.first());
    EXPECT_NE(log().find("a line of the run"), std::string::npos);
    // A later run, under the same name, finds the same file again.
    EXPECT_EQ(m_profile.logFile().oldPath(), m_profile.logFile().path());
}

} // namespace
