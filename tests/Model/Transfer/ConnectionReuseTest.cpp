// What a run's connections share: the scan's connection goes on to serve the
// first transfer worker, and what one connection learned about the server
// (it takes paths in listings, or not) the later ones take instead of
// finding it out again. Over a real link each log-in and each check is a
// number of round trips; none of it may cost a wrong listing or a failed item.

#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "SyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tidewell::test;

namespace {

// The scan's trace and every worker's, in one text.
QString allTraces(const Profile &profile)
{
    QString text = profile.debugLogs();
    const QDir folder(debugFolder());
    for (const QString &name : folder.entryList({QStringLiteral("Working_*.txt")}, QDir::Files)) {
        QFile trace(folder.filePath(name));
        if (trace.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(trace.readAll());
    }
    return text;
}

int logInsIn(const QString &trace)
{
    return int(trace.count(QRegularExpression(QStringLiteral("> USER "))));
}

int commandsIn(const QString &trace, const QString &verb)
{
    return int(trace.count(QRegularExpression(QStringLiteral("> %1( |\\n)").arg(verb))));
}

struct ReuseCase
{
    const char *name;
    FtpTestServer::Kind kind;
    FtpTestServer::Tls tls;
    friend void PrintTo(const ReuseCase &c, std::ostream *out) { *out << c.name; }
};

class ConnectionReuse : public ::testing::TestWithParam<ReuseCase>
{
protected:
    void SetUp() override
    {
        AppConfig::defaultConfig().setDebugMode(true);
        QDir(debugFolder()).removeRecursively();
    }
    void TearDown() override { AppConfig::defaultConfig().setDebugMode(false); }

    [[nodiscard]] bool startServer(std::vector<std::string> extra = {})
    {
        return m_server.start(serverOptions(GetParam().kind, GetParam().tls, true, std::move(extra)));
    }
    void setUpProfile(Profile &profile, const QString &local, const char *method, qint64 connections)
    {
        connectProfile(profile, m_server, local);
        profile.setProfileID(QStringLiteral("reuse"));
        profile.setSyncMethod(QString::fromLatin1(method));
        profile.setConnectionNumber(connections);
        profile.setUseTempFile(true);
    }

    FtpTestServer m_server;
};

// A run of one file on four connections: the scan logs in, and the worker
// that takes the file carries it over the scan's connection.
TEST_P(ConnectionReuse, AOneFileRunLogsInOnce)
{
    ASSERT_TRUE(startServer()) << m_server.process().log();
    writeFileAt(q(m_server.root()) + QStringLiteral("/sub/down.txt"), QByteArray(3000, 'd'));
    const QString local = q(makeTempFolder("local"));

    Profile download;
    setUpProfile(download, local, "Download files from FTP server", 4);
    download.start(RunTypePreviewAndSync);
    EXPECT_EQ(download.syncFailed(), 0);
    EXPECT_EQ(treeOf(local), treeOf(q(m_server.root())));
    const QString downTrace = allTraces(download);
    EXPECT_EQ(logInsIn(downTrace), 1) << downTrace.toStdString();

    writeFileAt(local + QStringLiteral("/sub/up.txt"), QByteArray(2000, 'u'));
    QDir(debugFolder()).removeRecursively();
    Profile upload;
    setUpProfile(upload, local, "Upload files to FTP server", 4);
    upload.setUpdateRemoteTime(true);
    upload.start(RunTypePreviewAndSync);
    EXPECT_EQ(upload.syncFailed(), 0);
    EXPECT_EQ(treeOf(local), treeOf(q(m_server.root())));
    const QString upTrace = allTraces(upload);
    EXPECT_EQ(logInsIn(upTrace), 1) << upTrace.toStdString();

    // A preview alone keeps nothing open for a sync that may never come.
    Profile preview;
    setUpProfile(preview, local, "Upload files to FTP server", 4);
    preview.start(RunTypePreview);
    EXPECT_EQ(commandsIn(preview.debugLogs(), QStringLiteral("QUIT")), 1) << preview.debugLogs().toStdString();
}

// A scan over several connections checks once whether the server takes
// paths; the connections that log in after that list by path at once, with
// neither the check nor a CWD.
TEST_P(ConnectionReuse, LaterConnectionsNeitherCheckNorEnterFolders)
{
    ASSERT_TRUE(startServer()) << m_server.process().log();
    for (int f = 0; f < 12; ++f)
        writeFileAt(q(m_server.root()) + QStringLiteral("/f%1/g/e.txt").arg(f), QByteArray(10 + f, 'x'));
    const QString local = q(makeTempFolder("local"));

    Profile download;
    setUpProfile(download, local, "Download files from FTP server", 4);
    download.start(RunTypePreviewAndSync);
    EXPECT_EQ(download.syncFailed(), 0);
    EXPECT_EQ(treeOf(local), treeOf(q(m_server.root())));
    const QString scan = download.debugLogs();
    EXPECT_GT(logInsIn(scan), 1) << "the scan is to use several connections";
    EXPECT_EQ(scan.count(QStringLiteral(".tidewell-no-such-folder")), 1) << scan.toStdString();
    EXPECT_EQ(commandsIn(scan, QStringLiteral("CWD")), 0) << scan.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectionReuse,
    ::testing::Values(ReuseCase{"MlsdPlain", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None},
                      ReuseCase{"MlsdExplicitTls", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit},
                      ReuseCase{"ListPlain", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::None},
                      ReuseCase{"ListImplicitTls", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit}),
    [](const auto &info) { return std::string(info.param.name); });

// The scan's connection, closed by the server while the run compared (an
// idle time-out), is no lost item: the worker that takes it logs in again.
// The time-out leaves the scan's own pauses a wide margin under load.
TEST(ConnectionReuseClosed, AScanConnectionTheServerClosedIsLoggedInAgain)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, true,
                                           {"--idle-timeout", "2"})))
        << server.process().log();
    writeFileAt(q(server.root()) + QStringLiteral("/down.txt"), QByteArray(3000, 'd'));
    const QString local = q(makeTempFolder("local"));
    AppConfig::defaultConfig().setDebugMode(true);
    QDir(debugFolder()).removeRecursively();

    Profile download;
    connectProfile(download, server, local);
    download.setProfileID(QStringLiteral("closed"));
    download.setSyncMethod(QStringLiteral("Download files from FTP server"));
    download.setConnectionNumber(1);
    QObject::connect(&download, &Profile::stateChanged, [](ProfileState state) {
        if (state == ProfileStateRemoteScanned)
            std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    });
    download.start(RunTypePreviewAndSync);
    AppConfig::defaultConfig().setDebugMode(false);
    EXPECT_EQ(download.syncFailed(), 0);
    EXPECT_EQ(treeOf(local), treeOf(q(server.root())));
    const QString trace = allTraces(download);
    EXPECT_EQ(logInsIn(trace), 2) << trace.toStdString();
    // Found closed before the transfer, not by a failed first attempt.
    const FileItem *item = download.rootItemsCopy().value(0)->findChild(QStringLiteral("down.txt"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->failedCount(), 1);
}

// A server that lists the current folder whatever folder a listing names is
// listed folder by folder after a CWD on every connection of the run, the
// scan's and the workers': what the first found out, the others take.
TEST(ConnectionReuseIgnoredPath, EveryConnectionListsAServerThatIgnoresThePathCorrectly)
{
    for (const bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        FtpTestServer server;
        ASSERT_TRUE(server.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, mlsd,
                                               {"--ignore-listing-path"})))
            << server.process().log();
        for (int f = 0; f < 10; ++f) {
            writeFileAt(q(server.root()) + QStringLiteral("/f%1/a%1.txt").arg(f), QByteArray(10 + f, 'a'));
            writeFileAt(q(server.root()) + QStringLiteral("/f%1/s%1/b%1.txt").arg(f), QByteArray(30 + f, 'b'));
        }
        writeFileAt(q(server.root()) + QStringLiteral("/top.txt"), "t");
        const QString local = q(makeTempFolder("local"));
        AppConfig::defaultConfig().setDebugMode(true);

        Profile download;
        connectProfile(download, server, local);
        download.setProfileID(QStringLiteral("ignored"));
        download.setSyncMethod(QStringLiteral("Download files from FTP server"));
        download.setConnectionNumber(4);
        download.start(RunTypePreviewAndSync);
        AppConfig::defaultConfig().setDebugMode(false);
        EXPECT_EQ(download.syncFailed(), 0);
        EXPECT_EQ(treeOf(local), treeOf(q(server.root())));
        const QString scan = download.debugLogs();
        EXPECT_GT(logInsIn(scan), 1) << "the scan is to use several connections";
        EXPECT_EQ(scan.count(QStringLiteral(".tidewell-no-such-folder")), 1) << scan.toStdString();
    }
}

} // namespace
