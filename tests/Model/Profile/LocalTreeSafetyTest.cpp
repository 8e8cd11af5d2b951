// Whole runs over local folders that hold odd entries (symbolic links to places
// outside the folder, FIFOs, planted buffers): nothing is written or deleted
// outside the local folder, and nothing waits for ever.

#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tidewell::test;

namespace {

// The method set on the profile in SetUp, so each test downloads from the server into the local
// folder.
const QString kDownload = QStringLiteral("Download files from FTP server");

// A test server is started for each test and its root is the remote side; m_outside is a separate
// temporary folder whose contents each test checks are untouched.
class LocalTreeSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the server cannot start, the test stops here and prints the server process's log.
        ASSERT_TRUE(m_server.start(serverOptions())) << m_server.process().log();
        m_local = q(makeTempFolder("local"));
        m_outside = q(makeTempFolder("outside"));
        m_remote = q(m_server.root());
        connectProfile(m_profile, m_server, m_local);
        m_profile.setProfileID(QStringLiteral("odd-tree"));
        m_profile.setName(QStringLiteral("Odd tree"));
        m_profile.setConnectionNumber(1);
        m_profile.setSyncMethod(kDownload);
    }

    // The target need not exist, as the dangling link to made-by-link shows; an ASSERT failure
    // here only returns from this helper, not from the calling test.
    static void link(const QString &target, const QString &path)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }

    static std::string contents(const QString &path) { return readFile(path.toStdString()); }

    // Looks at the link itself, so it is true even for a dangling link that QFileInfo::exists
    // reports as missing.
    static bool isLink(const QString &path) { return QFileInfo(path).isSymLink(); }

    // A RunTypePreviewAndSync run on this thread (which serves the workers' hand-offs to
    // the main thread, as the command line's does). A worker blocked on a
    // FIFO is let go by opening the FIFO's other end, and the test fails.
    void runToEnd(const QString &fifo = {})
    {
        // Set once start returns; the watchdog waits up to 30 seconds for it.
        std::promise<void> ended;
        // The watchdog is joined before runToEnd returns, so the reference to fifo it holds stays
        // valid.
        std::thread watchdog([&fifo, done = ended.get_future()] {
            if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
                return;
            ADD_FAILURE() << "the run did not end";
            if (!fifo.isEmpty()) {
                // A nonblocking read end lets a writer blocked opening the FIFO go on, and it is
                // kept open until the run ends.
                const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
                done.wait();
                ::close(reader);
            }
        });
        // Blocks on this thread until the run is over.
        m_profile.start(RunTypePreviewAndSync);
        ended.set_value();
        watchdog.join();
    }

    FtpTestServer m_server;
    Profile m_profile;
    QString m_local;
    QString m_outside;
    QString m_remote;
};

TEST_F(LocalTreeSafety, APlantedLinkUnderTheBuffersNameIsNeverWrittenThrough)
{
    // With the buffer on, the planted link sits at the buffer's name beside a.txt and points
    // outside the folder.
    m_profile.setUseTempFile(true);
    // Local is 30 minutes old and remote 5, so the server's version is the one downloaded.
    writeFileAt(m_local + "/a.txt", "old", recentMinute(30));
    writeFileAt(m_remote + "/a.txt", "new version", recentMinute(5));
    writeFileAt(m_outside + "/victim", "precious");
    link(m_outside + "/victim", m_local + "/a.txt.tidewell_buffer");

    runToEnd();

    EXPECT_EQ(contents(m_outside + "/victim"), "precious");
    EXPECT_EQ(contents(m_local + "/a.txt"), "new version");
    // Both checks are needed, since a dangling link left behind would not count as existing.
    EXPECT_FALSE(QFileInfo::exists(m_local + "/a.txt.tidewell_buffer") || isLink(m_local + "/a.txt.tidewell_buffer"));
    EXPECT_TRUE(m_profile.lastSyncSuccess());
}

// Without the buffer the download writes the destination itself.
TEST_F(LocalTreeSafety, ALinkAtTheDestinationIsReplacedNotWrittenThrough)
{
    // Here a.txt links to an existing outside file and b.txt dangles, so writing through either
    // would change or create a file outside.
    m_profile.setUseTempFile(false);
    writeFileAt(m_outside + "/victim", "precious", recentMinute(30));
    link(m_outside + "/victim", m_local + "/a.txt");
    link(m_outside + "/made-by-link", m_local + "/b.txt");
    writeFileAt(m_remote + "/a.txt", "new version", recentMinute(5));
    writeFileAt(m_remote + "/b.txt", "bee", recentMinute(5));

    runToEnd();

    EXPECT_EQ(contents(m_outside + "/victim"), "precious");
    EXPECT_FALSE(QFileInfo::exists(m_outside + "/made-by-link"));
    // Each destination must end as a regular file holding the server's bytes.
    for (const char *name : {"a.txt", "b.txt"}) {
        const QString path = m_local + '/' + name;
        EXPECT_FALSE(isLink(path)) << name;
        EXPECT_EQ(contents(path), contents(m_remote + '/' + name)) << name;
    }
}

TEST_F(LocalTreeSafety, AFifoAtTheDestinationIsSkippedWithAMessage)
{
    // The FIFO is removed and made again each round, so both settings start from the same state.
    for (const bool buffer : {false, true}) {
        SCOPED_TRACE(buffer ? "with the buffer" : "without the buffer");
        m_profile.setUseTempFile(buffer);
        const QString fifo = m_local + "/pipe.txt";
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        writeFileAt(m_remote + "/pipe.txt", "data", recentMinute(5));

        // Passing the FIFO lets the watchdog free a worker blocked opening it.
        runToEnd(fifo);

        struct stat info
        {
        };
        // lstat checks the entry itself: the FIFO must still be there, not replaced.
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        // The skipped file counts as one failure, and the run is not a success.
        EXPECT_EQ(m_profile.syncFailed(), 1);
        EXPECT_FALSE(m_profile.lastSyncSuccess());
        const std::string log = readFile(m_profile.logFile().path().toStdString());
        EXPECT_NE(log.find("is not a regular file"), std::string::npos) << log;
    }
}

TEST_F(LocalTreeSafety, NothingBelowALinkedFolderOutsideTheRootIsDeleted)
{
    // The server has neither linked nor plain.txt, so with delete-obsolete on both are obsolete
    // locally.
    m_profile.setDeleteObsolete(true);
    writeFileAt(m_outside + "/keep/x.txt", "mine");
    writeFileAt(m_outside + "/keep/deeper/y.txt", "mine too");
    link(m_outside + "/keep", m_local + "/linked");
    writeFileAt(m_local + "/plain.txt", "gone on the server");

    runToEnd();

    EXPECT_EQ(contents(m_outside + "/keep/x.txt"), "mine");
    EXPECT_EQ(contents(m_outside + "/keep/deeper/y.txt"), "mine too");
    // The folder's own deletion takes the link away, and the ordinary file goes.
    EXPECT_FALSE(isLink(m_local + "/linked"));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/plain.txt"));
}

} // namespace
