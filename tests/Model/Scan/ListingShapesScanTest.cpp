// Remote scans against servers that list in shapes other than vsftpd's and
// pyftpdlib's: a Unix look-alike on Windows with blanks in owner and group and ISO
// dates, ls under other locales (East Asian month marks, numeric months), servers
// that pad the column before the name, an AS/400 with folders and names with
// blanks, an OpenVMS server with file versions, and an OS/2 server whose listing
// no reader knows. The server
// (tests/servers/listing_server.py) answers LIST with the text a folder's
// ".listing" holds; the folders themselves are real, so the scan changes into them.

#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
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
        m_root = q(makeTempFolder("ftproot"));
        m_local = q(makeTempFolder("local"));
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

    // A listed date without its year, which depends on today.
    static std::string monthDayTime(const QDateTime &when)
    {
        return when.toLocalTime().toString(QStringLiteral("MM-dd hh:mm")).toStdString();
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
    ASSERT_NO_FATAL_FAILURE(scan());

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
    ASSERT_NO_FATAL_FAILURE(scan());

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
    ASSERT_NO_FATAL_FAILURE(scan());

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

// Servers set to other locales or time styles. Every file is read with its date,
// meets the local file of its name, and the folders are entered.
TEST_F(ListingShapesScanTest, OtherDateShapesAreReadAndMeetLocalNames)
{
    serve("", {"-rw-r--r--   1 ftp      ftp            14 09-26 2000 report.txt",
               "-rw-r--r--   1 ftp      ftp            15 09-26 13:45 notes.txt",
               "-rw-r--r--   1 root     root           16 2004.07.15 same.txt",
               "drwxr-xr-x   2 oracle   dba          4096 01-jun-99 archive",
               "-rw-r--r--   1 user     group        1234 2003 3月 20 data.csv",
               "drwxr-xr-x   2 user     group        4096 2005년 1월 6일 보고서",
               "-rw-r--r--   1 user     group          99 2003年3月20日 09:05 資料 1.doc"});
    serve("archive", {"-rw-r--r--   1 oracle   dba            17 15-Feb-07 10:20 old.log"});
    serve("보고서", {"-rw-r--r--   1 user     group          18 2005년 1월 6일 inner.txt"});
    for (const QString path : {"/report.txt", "/notes.txt", "/same.txt", "/archive/old.log", "/data.csv",
                               "/보고서/inner.txt", "/資料 1.doc"})
        writeFileAt(m_local + path, "local");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes),
              (std::vector<std::string>{"/archive", "/archive/old.log", "/data.csv", "/notes.txt", "/report.txt",
                                        "/same.txt", "/資料 1.doc", "/보고서", "/보고서/inner.txt"}));
    const std::pair<const char *, QDateTime> dates[] = {
        {"/report.txt", QDateTime(QDate(2000, 9, 26), QTime(0, 0))},
        {"/same.txt", QDateTime(QDate(2004, 7, 15), QTime(0, 0))},
        {"/archive/old.log", QDateTime(QDate(2007, 2, 15), QTime(10, 20))},
        {"/data.csv", QDateTime(QDate(2003, 3, 20), QTime(0, 0))},
        {"/보고서/inner.txt", QDateTime(QDate(2005, 1, 6), QTime(0, 0))},
        {"/資料 1.doc", QDateTime(QDate(2003, 3, 20), QTime(9, 5))},
    };
    for (const auto &[path, local] : dates) {
        EXPECT_EQ(nodes.at(path).localSize, 5) << path;
        EXPECT_EQ(nodes.at(path).remoteModification, local) << path;
    }
    EXPECT_EQ(nodes.at("/same.txt").remoteSize, 16);
    EXPECT_EQ(nodes.at("/notes.txt").remoteModification.date().month(), 9);
    EXPECT_TRUE(nodes.at("/보고서").isDirectory);
}

// ls puts one blank between the date and the name; the blanks before and after a
// name are its own, and the local file of that very name is its other side.
TEST_F(ListingShapesScanTest, NamesThatBeginOrEndInBlanksMeetTheirLocalFiles)
{
    serve("", {"-rw-r--r--   1 user     staff          12 Jun 12 15:13   zxbox",
               "-rw-r--r--   1 user     staff          13 Jun 12 15:13 ends in two  ",
               "drwxr-xr-x   2 user     Domain Users 4096 Jun  1 10:00  lead folder"});
    serve(" lead folder", {"-rw-r--r--   1 user     staff          14 Jun 12 15:13 inner "});
    writeFileAt(m_local + "/  zxbox", "zx");
    writeFileAt(m_local + "/ends in two  ", "two");
    writeFileAt(m_local + "/ lead folder/inner ", "four");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes),
              (std::vector<std::string>{"/  zxbox", "/ lead folder", "/ lead folder/inner ", "/ends in two  "}));
    EXPECT_EQ(nodes.at("/  zxbox").localSize, 2);
    EXPECT_EQ(nodes.at("/  zxbox").remoteSize, 12);
    EXPECT_EQ(nodes.at("/ends in two  ").localSize, 3);
    EXPECT_EQ(nodes.at("/ends in two  ").remoteSize, 13);
    EXPECT_EQ(nodes.at("/ lead folder/inner ").localSize, 4);
    EXPECT_EQ(nodes.at("/ lead folder/inner ").remoteSize, 14);
}

// ls under Japanese, Chinese and Korean locales writes the month as a number with
// its mark, the day and the year perhaps with theirs, month first: each file keeps
// its size (never taken for a year) and its name, and meets its local file.
TEST_F(ListingShapesScanTest, EastAsianMonthFirstDatesAreReadAndMeetLocalNames)
{
    serve("", {"total 24", "-rw-r--r-- 1 user group 4096  3月  2 15:13 zxbox",
               "-rw-r--r-- 1 user group 4097 12月 25  2003 試験.csv", "-rw-r--r-- 1 user group 4098  3월  2 15:13 kor",
               "-rw-rw---- 1 ep1adm sapsys 0 6月 3日 2003年 試験ファイル.csv",
               "drwxr-xr-x 2 0 0   4096  9月29日 03:26 보고서"});
    serve("보고서", {"-rw-r--r-- 1 root root      5 12월  1일  08:05   two leading",
                     "-rw-r--r-- 1 root root 123456 2025년  6월  3일 ends in blank "});
    for (const QString path :
         {"/zxbox", "/試験.csv", "/kor", "/試験ファイル.csv", "/보고서/  two leading", "/보고서/ends in blank "})
        writeFileAt(m_local + path, "local");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    EXPECT_EQ(m_profile.foldersNotListed(), 0);
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{"/kor", "/zxbox", "/試験.csv", "/試験ファイル.csv", "/보고서",
                                                        "/보고서/  two leading", "/보고서/ends in blank "}));
    const std::pair<const char *, qint64> sizes[] = {
        {"/zxbox", 4096},         {"/試験.csv", 4097},          {"/kor", 4098},
        {"/試験ファイル.csv", 0}, {"/보고서/  two leading", 5}, {"/보고서/ends in blank ", 123456}};
    for (const auto &[path, size] : sizes) {
        EXPECT_EQ(nodes.at(path).localSize, 5) << path;
        EXPECT_EQ(nodes.at(path).remoteSize, size) << path;
    }
    EXPECT_TRUE(nodes.at("/보고서").isDirectory);
    EXPECT_EQ(nodes.at("/試験.csv").remoteModification, QDateTime(QDate(2003, 12, 25), QTime(0, 0)));
    EXPECT_EQ(nodes.at("/試験ファイル.csv").remoteModification, QDateTime(QDate(2003, 6, 3), QTime(0, 0)));
    EXPECT_EQ(nodes.at("/보고서/ends in blank ").remoteModification, QDateTime(QDate(2025, 6, 3), QTime(0, 0)));
    // Dates with a time of day lie within the last year, whatever today is.
    EXPECT_EQ(monthDayTime(nodes.at("/zxbox").remoteModification), "03-02 15:13");
    EXPECT_EQ(monthDayTime(nodes.at("/보고서/  two leading").remoteModification), "12-01 08:05");
}

// Month and day as bare numbers: the month is not the size's neighbour's year, and
// the line is read, not taken for one nobody reads.
TEST_F(ListingShapesScanTest, NumericMonthsAreReadAndMeetLocalNames)
{
    serve("", {"-rw-r--r-- 1 user group 531 3 29 03:26 name", "-rw-r--r-- 1 user group 532 12 5 2003 a b"});
    writeFileAt(m_local + "/name", "local");
    writeFileAt(m_local + "/a b", "local");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{"/a b", "/name"}));
    EXPECT_EQ(nodes.at("/name").remoteSize, 531);
    EXPECT_EQ(nodes.at("/name").localSize, 5);
    EXPECT_EQ(nodes.at("/a b").remoteSize, 532);
    EXPECT_EQ(nodes.at("/a b").remoteModification, QDateTime(QDate(2003, 12, 5), QTime(0, 0)));
    EXPECT_EQ(monthDayTime(nodes.at("/name").remoteModification), "03-29 03:26");
}

// Servers that write dates of other shapes pad their columns: the blanks between
// the date and the name are padding, and the file meets the local one of its name.
TEST_F(ListingShapesScanTest, PaddedNamesAfterOtherDateShapesMeetTheirLocalFiles)
{
    serve("", {"-rw-r--r--   1 root  root  14 2004.07.15   inner.txt",
               "drwxr-xr-x   2 ftp   Domain Users  4096 2026-06-01 10:00    padded folder",
               "-rw-r--r--   1 ftp   ftp  15 01 Dec 10:00  day first.txt",
               "-rw-r--r--   1 ftp   ftp  16 2005년 1월 6일   marks.txt"});
    serve("padded folder", {"-rw-r--r--   1 ftp   ftp  17 09-26 13:45     inner "});
    for (const QString path : {"/inner.txt", "/day first.txt", "/marks.txt", "/padded folder/inner "})
        writeFileAt(m_local + path, "local");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{"/day first.txt", "/inner.txt", "/marks.txt", "/padded folder",
                                                        "/padded folder/inner "}));
    const std::pair<const char *, qint64> sizes[] = {
        {"/inner.txt", 14}, {"/day first.txt", 15}, {"/marks.txt", 16}, {"/padded folder/inner ", 17}};
    for (const auto &[path, size] : sizes) {
        EXPECT_EQ(nodes.at(path).localSize, 5) << path;
        EXPECT_EQ(nodes.at(path).remoteSize, size) << path;
    }
    EXPECT_TRUE(nodes.at("/padded folder").isDirectory);
}

// A line of an entry's shape that no rule reads stands for a file all the same:
// its folder's listing fails, by path or by CWD, and nothing below it is taken
// as missing on the server. Other folders scan as ever.
TEST_F(ListingShapesScanTest, AnUnreadableEntryLineFailsItsFolderOnly)
{
    serve("", {"drwxr-xr-x   2 root     root         4096 Jun 12 08:00 mixed",
               "drwxr-xr-x   2 root     root         4096 Jun 12 08:00 unread",
               "drwxr-xr-x   2 root     root         4096 Jun 12 08:00 fine",
               "-rw-r--r--   1 root     root            9 Jun 12 08:00 top.txt"});
    serve("mixed", {"total 8", "-rw-r--r--   1 root     root            9 Jun 12 08:00 same.txt",
                    "-rw-r--r--   1 root     root           14 15|07|2004 other.txt"});
    serve("unread", {"-rw-r--r--   1 root     root           14 15|07|2004 inner.txt"});
    serve("fine", {"-rw-r--r--   1 root     root            9 Jun 12 08:00 f.txt"});
    writeFileAt(m_local + "/top.txt", "top");
    writeFileAt(m_local + "/mixed/same.txt", "same");
    writeFileAt(m_local + "/unread/inner.txt", "inner");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    EXPECT_EQ(m_profile.foldersNotListed(), 2);
    const QStringList excluded = m_profile.runtimeExclusion();
    EXPECT_TRUE(excluded.contains(m_local + "/mixed")) << excluded.join(',').toStdString();
    EXPECT_TRUE(excluded.contains(m_local + "/unread")) << excluded.join(',').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(nodes.count("/mixed/same.txt") ? nodes.at("/mixed/same.txt").remoteSize : -2, -1)
        << "nothing of a folder whose listing failed is taken from it";
    EXPECT_EQ(nodes.at("/fine/f.txt").remoteSize, 9);
    EXPECT_EQ(nodes.at("/top.txt").remoteSize, 9);
}

// The same line in the root folder fails the scan.
TEST_F(ListingShapesScanTest, AnUnreadableEntryLineInTheRootFailsTheScan)
{
    serve("", {"-rw-r--r--   1 root     root            9 Jun 12 08:00 same.txt",
               "-rw-r--r--   1 root     root           14 15|07|2004 other.txt"});
    writeFileAt(m_local + "/same.txt", "same");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_EQ(m_errors.join('\n').toStdString(), "Failed to list remote folder \"/\"");
}

// An IBM i job set to day first: a month above 12 tells it.
TEST_F(ListingShapesScanTest, As400DayFirstDatesAreReadAsListed)
{
    serve("", {"MYUSER          1024 23/02/00 15:09:55 *STMF      report.txt",
               "MYUSER          2048 31/12/99 08:01:13 *STMF      year end.txt"});
    writeFileAt(m_local + "/report.txt", "report");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_FALSE(m_profile.scanFailed()) << m_errors.join('\n').toStdString();
    const auto nodes = tree();
    EXPECT_EQ(nodes.at("/report.txt").localSize, 6);
    EXPECT_EQ(nodes.at("/report.txt").remoteModification, QDateTime(QDate(2000, 2, 23), QTime(15, 9, 55)));
    EXPECT_EQ(nodes.at("/year end.txt").remoteModification, QDateTime(QDate(1999, 12, 31), QTime(8, 1, 13)));
}

// No reader knows OS/2 lines. A listing not understood fails the scan; it must not
// come out as files named after each line's last word, nor as an empty folder.
TEST_F(ListingShapesScanTest, UnknownListingFailsTheScan)
{
    serve("", {"        0           DIR   12-08-25   15:30  Backups",
               "    18912      A          12-08-25   15:30  CONFIG.SYS"});
    writeFileAt(m_local + "/CONFIG.SYS", "local");
    ASSERT_NO_FATAL_FAILURE(scan());

    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_EQ(m_errors.join('\n').toStdString(), "Failed to list remote folder \"/\"");
}

} // namespace
