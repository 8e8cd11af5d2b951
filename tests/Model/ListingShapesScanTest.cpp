// Remote scans against servers that list in shapes other than vsftpd's and
// pyftpdlib's: a Unix look-alike on Windows with blanks in owner and group and ISO
// dates, an AS/400 with folders and names with blanks, an OpenVMS server with file
// versions, and an OS/2 server whose listing no reader knows. The server
// (tests/servers/listing_server.py) answers LIST with the text a folder's
// ".listing" holds; the folders themselves are real, so the scan changes into them.

#include "Model/Profile.h"
#include "Model/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "ScanTestSupport.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace tidewell::test;

namespace {

struct Sides
{
    bool isDirectory;
    qint64 localSize;
    qint64 remoteSize;
    QDateTime remoteModification;
};

class ListingShapesScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = qs(makeTempFolder("ftproot"));
        m_local = qs(makeTempFolder("local"));
        m_observer = NotificationCenter::defaultCenter().addObserver(
            SyncErrorMessage, [this](const Notification &n) { m_errors << n.object.toString(); });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    // The server answers LIST in `folder` (relative to its root, "" for the root) with `lines`.
    void serve(const QString &folder, const QStringList &lines)
    {
        writeFileAt(m_root + "/" + folder + "/.listing", (lines.join("\r\n") + "\r\n").toUtf8());
    }

    // Starts the server and scans both sides of a two-way profile.
    void scan()
    {
        ASSERT_TRUE(m_server.start({kPython, sourceDir() + "/tests/servers/listing_server.py", "--root",
                                    m_root.toStdString(), "--mlsd", "off"}))
            << m_server.log();
        m_profile.setAddress(QStringLiteral("127.0.0.1"));
        m_profile.setPort(m_server.port());
        m_profile.setUserName(QStringLiteral("user"));
        m_profile.setPassword(QStringLiteral("secret"));
        m_profile.setPassive(true);
        m_profile.setFolders({m_local, QStringLiteral("/")});
        m_profile.setSyncMethod(QStringLiteral("Synchronize both sides"));
        scanBothSides(m_profile);
    }

    // Every node below the root by its path, with both sides.
    std::map<QString, Sides> tree()
    {
        std::map<QString, Sides> nodes;
        const QString root = m_profile.rootItems().value(0)->localPath();
        m_profile.enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *) {
            if (!item->isRoot())
                nodes[item->localPath().mid(root.size())] = {item->isDirectory(), item->localSize(), item->remoteSize(),
                                                             item->remoteModification()};
        });
        return nodes;
    }

    // As plain strings, so that a failure reads as text.
    static std::vector<std::string> pathsOf(const std::map<QString, Sides> &nodes)
    {
        std::vector<std::string> paths;
        for (const auto &[path, sides] : nodes)
            paths.push_back(path.toStdString());
        return paths;
    }

    QString m_root;
    QString m_local;
    ServerProcess m_server;
    Profile m_profile;
    QStringList m_errors;
    NotificationCenter::ObserverId m_observer{};
};

TEST_F(ListingShapesScanTest, UnixLookAlikeWithBlanksInOwnerAndGroupAndIsoDates)
{
    serve("", {"drwxr-xr-x   1 owner    Domain Users          0 Jun 12 09:15 Quarterly Reports",
               "-rw-r--r--   1 ftp      Domain Users       1024 Dec  1  2025 report 2026.pdf",
               "-rw-r--r--   1 ftp      ftp                2048 2025-12-01 14:02 scan 0001.pdf"});
    serve("Quarterly Reports", {"-rw-r--r-- 1 ftp Domain Users 5 2026-01-15 06:00:00.000000000 +0100 q1 summary.txt"});
    writeFileAt(m_local + "/report 2026.pdf", "local");
    writeFileAt(m_local + "/Quarterly Reports/q1 summary.txt", "q1");
    scan();

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{"/Quarterly Reports", "/Quarterly Reports/q1 summary.txt",
                                                        "/report 2026.pdf", "/scan 0001.pdf"}));
    EXPECT_TRUE(nodes.at("/Quarterly Reports").isDirectory);
    // Listed names meet the local ones: both sides known.
    EXPECT_EQ(nodes.at("/report 2026.pdf").localSize, 5);
    EXPECT_EQ(nodes.at("/report 2026.pdf").remoteSize, 1024);
    EXPECT_EQ(nodes.at("/Quarterly Reports/q1 summary.txt").localSize, 2);
    EXPECT_EQ(nodes.at("/Quarterly Reports/q1 summary.txt").remoteSize, 5);
    EXPECT_EQ(nodes.at("/Quarterly Reports/q1 summary.txt").remoteModification,
              QDateTime(QDate(2026, 1, 15), QTime(5, 0), Qt::UTC));
    EXPECT_EQ(nodes.at("/scan 0001.pdf").remoteSize, 2048);
    EXPECT_EQ(nodes.at("/scan 0001.pdf").localSize, -1);
}

TEST_F(ListingShapesScanTest, As400FoldersAndNamesWithBlanks)
{
    serve("", {"MYUSER          8192 06/28/26 17:45:00 *DIR       Annual Reports/",
               "MYUSER         40960 05/02/26 08:01:13 *STMF      Annual Report 2025.pdf"});
    serve("Annual Reports", {"MYUSER          1024 05/02/26 08:01:13 *STMF      to do.txt"});
    writeFileAt(m_local + "/Annual Reports/to do.txt", "todo");
    scan();

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes),
              (std::vector<std::string>{"/Annual Report 2025.pdf", "/Annual Reports", "/Annual Reports/to do.txt"}));
    EXPECT_TRUE(nodes.at("/Annual Reports").isDirectory);
    EXPECT_EQ(nodes.at("/Annual Reports/to do.txt").localSize, 4);
    EXPECT_EQ(nodes.at("/Annual Reports/to do.txt").remoteSize, 1024);
    EXPECT_EQ(nodes.at("/Annual Report 2025.pdf").remoteSize, 40960);
}

TEST_F(ListingShapesScanTest, OpenVmsFilesMeetLocalNamesAndFoldersAreEntered)
{
    serve("", {"Directory DISK$USERS:[FTPUSER]", "",
               "DATA.DIR;1                 1/3       1-JAN-2020 10:00:00  [FTPUSER]  (RWE,RWE,,)",
               "REPORT.TXT;2               2/3      27-JUN-2026 09:00:00  [FTPUSER]  (RWED,RWED,RE,)",
               "REPORT.TXT;3               4/6      28-JUN-2026 09:30:00  [FTPUSER]  (RWED,RWED,RE,)",
               "BUDGET_2026.XLS;4         10/12     14-FEB-2026 16:42:09  [ACCOUNTING,JSMIT  (RWED,RWED,RE,)", "",
               "Total of 4 files, 17/24 blocks."});
    serve("DATA", {"Directory DISK$USERS:[FTPUSER.DATA]", "",
                   "INNER.DAT;1   1/3   1-JAN-2020 10:00:00  [FTPUSER]  (RWED,RWED,,)"});
    writeFileAt(m_local + "/REPORT.TXT", "report");
    writeFileAt(m_local + "/DATA/INNER.DAT", "inner");
    scan();

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes),
              (std::vector<std::string>{"/BUDGET_2026.XLS", "/DATA", "/DATA/INNER.DAT", "/REPORT.TXT"}));
    EXPECT_TRUE(nodes.at("/DATA").isDirectory);
    EXPECT_EQ(nodes.at("/DATA/INNER.DAT").localSize, 5);
    EXPECT_EQ(nodes.at("/DATA/INNER.DAT").remoteSize, 1536);
    EXPECT_EQ(nodes.at("/REPORT.TXT").localSize, 6);
    EXPECT_EQ(nodes.at("/REPORT.TXT").remoteSize, 3072) << "the highest version, 6 blocks";
    EXPECT_EQ(nodes.at("/BUDGET_2026.XLS").remoteSize, 6144);
}

// No reader knows OS/2 lines. A listing not understood fails the scan; it must not
// come out as files named after each line's last word, nor as an empty folder.
TEST_F(ListingShapesScanTest, UnknownListingFailsTheScan)
{
    serve("", {"        0           DIR   12-08-25   15:30  Backups",
               "    18912      A          12-08-25   15:30  CONFIG.SYS"});
    writeFileAt(m_local + "/CONFIG.SYS", "local");
    scan();

    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_EQ(m_errors.join('\n').toStdString(), "Failed to list remote folder \"/\"");
}

} // namespace
