#include "Model/App/AppConfig.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "ScanTestSupport.h"
#include "ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

using namespace tidewell::test;

// The remote scan over several connections: it must give the tree, the
// notifications and the exclusions of the scan over one, open connections only
// while folders wait for one, never more than the profile allows, and leave
// none open behind it.

namespace {

// This process's connections to the server's control port that are open
// right now: its sockets whose peer is that port. (The system's table of
// every connection is far too long to read after the benchmarks' runs.)
int openConnectionsTo(int port)
{
    int count = 0;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
        const int fd = name.toInt();
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        const int peerPort = peer.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in &>(peer).sin_port)
                             : peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(peer).sin6_port)
                                                          : -1;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        if (peerPort == port && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
            info.tcpi_state == TCP_ESTABLISHED)
            ++count;
    }
    return count;
}

int loginsIn(const std::string &pyftpdlibLog)
{
    return int(QString::fromStdString(pyftpdlibLog).count(QStringLiteral("logged in.")));
}

// Everything a scan leaves behind, in the order it came: the tree walked
// breadth-first with each folder's children in their order, the folders told
// as listed, the exclusions and errors.
struct ScanResult
{
    QStringList tree;
    QStringList listed;
    QStringList runtimeExclusion;
    QStringList errors;
    qint64 scannedRemoteFiles = 0;
    bool scanFailed = false;
    int connectionsLeftOpen = -1;
    int mostConnectionsSeen = 0;
};

class ParallelScanTest : public ServerScanTest
{
protected:
    // `onListed` runs on each folder's notification, after the record took it.
    ScanResult scan(qint64 connections, const std::function<void(int listedSoFar)> &onListed = {})
    {
        m_profile.setConnectionNumber(connections);
        m_profile.setIsCancelled(false);
        m_profile.setScanFailed(false);
        m_profile.setRuntimeExclusion({});
        ScanResult result;
        NotificationCenter &center = NotificationCenter::defaultCenter();
        const auto listedId = center.addObserver(SyncNotificationFolderListed, [&](const Notification &n) {
            result.listed << n.object.value<FileItem::Ptr>()->localPath();
            result.mostConnectionsSeen = std::max(result.mostConnectionsSeen, openConnectionsTo(m_server.port()));
            if (onListed)
                onListed(int(result.listed.size()));
        });
        const auto errorId =
            center.addObserver(SyncErrorMessage, [&](const Notification &n) { result.errors << n.object.toString(); });
        m_profile.refreshFilters();
        m_profile.scanLocal();
        m_profile.scanRemote();
        result.connectionsLeftOpen = openConnectionsTo(m_server.port());
        center.removeObserver(listedId);
        center.removeObserver(errorId);

        const qsizetype rootLength = m_local.size();
        m_profile.enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *) {
            result.tree << QStringLiteral("%1 %2 %3 %4 %5")
                               .arg(item->localPath().mid(rootLength), item->isDirectory() ? "d" : "f")
                               .arg(item->localSize())
                               .arg(item->remoteSize())
                               .arg(item->remoteModification().toString(Qt::ISODate));
        });
        result.runtimeExclusion = m_profile.runtimeExclusion();
        result.scannedRemoteFiles = m_profile.scannedRemoteFiles();
        result.scanFailed = m_profile.scanFailed();
        return result;
    }

    // Twelve folders with sub-folders of their own, three and four levels
    // deep, beside local entries, hidden and excluded names, and a folder that
    // the server cannot enter.
    void makeTrees()
    {
        for (int i = 0; i < 12; ++i) {
            const QString folder = QStringLiteral("/w%1").arg(i, 2, 10, QLatin1Char('0'));
            writeFileAt(m_remote + folder + "/z.txt", QByteArray(i + 1, 'r'));
            writeFileAt(m_remote + folder + "/a.txt", "a");
            writeFileAt(m_remote + folder + "/inner/deep/leaf.txt", QByteArray(i + 3, 'l'));
            writeFileAt(m_remote + folder + "/.hidden", "h");
            writeFileAt(m_remote + folder + "/notes.skip", "s");
            if (i % 3 == 0)
                writeFileAt(m_local + folder + "/a.txt", "local a");
            if (i % 4 == 0)
                writeFileAt(m_local + folder + "/localonly/x.txt", "x");
        }
        writeFileAt(m_remote + "/top.txt", "top");
        writeFileAt(m_local + "/top.txt", "top, local");
        // A folder here, a file there: its listing fails below the root.
        writeFileAt(m_local + "/w05/inner/clash/y.txt", "y");
        writeFileAt(m_remote + "/w05/inner/clash", "a file on the server");
        m_profile.setExclusionExts(QStringLiteral("skip"));
    }

};

TEST_P(ParallelScanTest, FourConnectionsGiveTheTreeAndTheOrderOfOne)
{
    makeTrees();
    const ScanResult one = scan(1);
    const ScanResult four = scan(4);

    ASSERT_FALSE(four.scanFailed) << four.errors.join('\n').toStdString();
    EXPECT_TRUE(four.errors.isEmpty());
    EXPECT_EQ(four.tree, one.tree);
    EXPECT_EQ(four.listed, one.listed);
    EXPECT_EQ(four.runtimeExclusion, one.runtimeExclusion);
    EXPECT_EQ(four.scannedRemoteFiles, one.scannedRemoteFiles);
    // What the tree holds, so that two scans that both went wrong cannot pass.
    EXPECT_EQ(four.runtimeExclusion, (QStringList{m_local + "/w05/inner/clash"}));
    EXPECT_EQ(four.listed.size(), 1 + 12 * 3) << "the root, every w, inner and deep";
    const QString tree = four.tree.join('\n');
    EXPECT_TRUE(tree.contains(QStringLiteral("\n/w11/inner/deep/leaf.txt f -1 14 "))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("\n/w04/localonly/x.txt f 1 -1 ")));
    EXPECT_FALSE(tree.contains(QStringLiteral(".skip")));
    EXPECT_FALSE(tree.contains(QStringLiteral(".hidden")));

    EXPECT_EQ(one.mostConnectionsSeen, 1);
    EXPECT_GT(four.mostConnectionsSeen, 1) << "the folders were listed on one connection";
    EXPECT_LE(four.mostConnectionsSeen, 4);
    EXPECT_EQ(four.connectionsLeftOpen, 0);
    EXPECT_EQ(one.connectionsLeftOpen, 0);
}

// A cancel is seen before the next folder is merged, however many listings are
// in flight; the scan still ends with its state and its connections closed.
TEST_P(ParallelScanTest, CancelStopsTheMergeAndClosesEveryConnection)
{
    makeTrees();
    for (const int cancelAt : {1, 5}) {
        const ScanResult result = scan(4, [&](int listed) {
            if (listed == cancelAt)
                m_profile.setIsCancelled(true);
        });
        EXPECT_EQ(result.listed.size(), cancelAt);
        EXPECT_FALSE(result.scanFailed);
        EXPECT_EQ(result.connectionsLeftOpen, 0) << "cancelled at folder " << cancelAt;
        if (cancelAt == 1) {
            // The root's entries stay; nothing below them was merged.
            for (const QString &line : result.tree) {
                if (line.section(QLatin1Char(' '), 3, 3) != QLatin1String("-1")) {
                    EXPECT_LE(line.count(QLatin1Char('/')), 1) << line.toStdString();
                }
            }
        }
    }
}

const ServerMode kParallelModes[] = {kServerModes[0], kServerModes[1], kServerModes[2]};
INSTANTIATE_TEST_SUITE_P(Servers, ParallelScanTest, ::testing::ValuesIn(kParallelModes),
                         [](const auto &info) { return std::string(info.param.name); });

class ParallelScanConnectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(serverOptions())) << m_server.process().log();
        m_local = q(makeTempFolder("local"));
        m_remote = q(m_server.root());
        m_profile.setSyncMethod(QStringLiteral("Download files from FTP server"));
        m_profile.setConnectionNumber(4);
    }

    void scan() { scanBothSides(m_profile); }

    FtpTestServer m_server;
    Profile m_profile;
    QString m_local;
    QString m_remote;
};

TEST_F(ParallelScanConnectionsTest, ExtraConnectionsOnlyForFoldersThatWait)
{
    connectProfile(m_profile, m_server, m_local);
    for (const char *path : {"/a.txt", "/b.txt", "/c.txt"})
        writeFileAt(m_remote + path, "x");
    scan();
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 3);
    EXPECT_EQ(loginsIn(m_server.process().log()), 1) << "a tree of one folder is listed on one connection";

    // One folder below the root: still nothing for a second connection to do.
    writeFileAt(m_remote + "/only/d.txt", "x");
    scan();
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 5);
    EXPECT_EQ(loginsIn(m_server.process().log()), 2);

    // Many: the profile's limit and no more.
    for (int i = 0; i < 10; ++i)
        writeFileAt(m_remote + QStringLiteral("/only/f%1/e.txt").arg(i), "x");
    scan();
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 25);
    EXPECT_EQ(loginsIn(m_server.process().log()), 2 + 4);
    EXPECT_EQ(openConnectionsTo(m_server.port()), 0);
}

TEST_F(ParallelScanConnectionsTest, MissingRemoteRootStillFailsTheScan)
{
    connectProfile(m_profile, m_server, m_local, QStringLiteral("/missing"));
    writeFileAt(m_local + "/sub/a.txt", "a");
    std::vector<QString> errors;
    const auto id = NotificationCenter::defaultCenter().addObserver(
        SyncErrorMessage, [&](const Notification &n) { errors.push_back(n.object.toString()); });
    scan();
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_EQ(errors, (std::vector<QString>{"Failed to list remote folder \"/missing\""}));
    EXPECT_EQ(loginsIn(m_server.process().log()), 1);
    EXPECT_EQ(openConnectionsTo(m_server.port()), 0);
}

// Every connection's dialogue reaches the trace, each line whole.
TEST_F(ParallelScanConnectionsTest, DebugTraceHoldsEveryConnectionLineByLine)
{
    connectProfile(m_profile, m_server, m_local);
    for (int i = 0; i < 10; ++i)
        writeFileAt(m_remote + QStringLiteral("/f%1/g/e.txt").arg(i), "x");
    AppConfig::defaultConfig().setDebugMode(true);
    scan();
    AppConfig::defaultConfig().setDebugMode(false);
    const QString trace = m_profile.debugLogs();
    EXPECT_EQ(trace.count(QStringLiteral("> PASS ****\n")), 4) << trace.toStdString();
    // The root, the ten folders and their ten subfolders, each listed once
    // (beside the check of each connection that the server takes a path).
    EXPECT_EQ(trace.count(QRegularExpression(QStringLiteral("> MLSD( /\\S*)?\n"))) -
                  trace.count(QStringLiteral("no-such-folder")),
              21);
    // A timed command or reply line, or a further line of a multi-line reply
    // (FEAT's features, its closing "211 End FEAT.").
    const QRegularExpression line(QStringLiteral("^(\\d{1,2}:\\d\\d:\\d\\d[^>]*[> ] \\S| \\S|\\d{3} \\S)"));
    const QStringList lines = trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &text : lines)
        EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

} // namespace

namespace {

// A server that ends a session in the middle of the scan (vsftpd's session
// process dies when it cannot bind a data port) costs one new log-in, not the
// listing of every folder after it.
TEST(RemoteScanSessionDropTest, ALostConnectionLogsInAgainAndTheScanGoesOn)
{
    for (const qint64 connections : {1, 4}) {
        SCOPED_TRACE(connections);
        const std::string root = makeTempFolder("ftproot");
        const QString local = q(makeTempFolder("local"));
        for (const char *folder : {"/a", "/b", "/drop", "/c", "/d", "/e", "/f"}) {
            writeFileAt(q(root) + folder + "/x.txt", "x");
            writeFileAt(q(root) + folder + "/sub/y.txt", "y");
        }
        ServerProcess server;
        ASSERT_TRUE(server.start({kPython, sourceDir() + "/tests/servers/session_drop_server.py", "--root", root,
                                  "--drop-session-at", "/drop"}))
            << server.log();
        Profile profile;
        profile.setAddress(QStringLiteral("127.0.0.1"));
        profile.setPort(server.port());
        profile.setUserName(QStringLiteral("user"));
        profile.setPassword(QStringLiteral("secret"));
        profile.setPassive(true);
        profile.setFolders({local, QStringLiteral("/")});
        profile.setSyncMethod(QStringLiteral("Download files from FTP server"));
        profile.setConnectionNumber(connections);
        profile.refreshFilters();
        profile.scanLocal();
        profile.scanRemote();
        EXPECT_FALSE(profile.scanFailed());
        EXPECT_TRUE(profile.runtimeExclusion().isEmpty()) << profile.runtimeExclusion().join(' ').toStdString();
        EXPECT_EQ(profile.scannedRemoteFiles(), 7 * 4);
        EXPECT_EQ(loginsIn(server.log()), connections + 1);
    }
}

} // namespace
