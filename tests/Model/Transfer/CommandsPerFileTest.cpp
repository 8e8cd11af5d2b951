// What a run costs the server per file, read from the protocol traces of a
// first upload and a first download on one connection: the commands, and the
// round trips (groups of commands sent before the client waits for a reply).
// Over a real link every round trip is the link's latency, and on a server
// that serves one command at a time every command is its time: a change that
// adds either for each file shows here.

#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "SyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

using namespace tidewell::test;

namespace {

// What a trace says of the work done after log-in.
struct Cost
{
    int commands = 0;
    int roundTrips = 0;
    std::map<QString, int> verbs;
    std::string text; // the commands, for a failure's message

    void add(const QString &trace)
    {
        static const QRegularExpression command(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d[^>]*> (\\S+)"));
        static const QStringList session{"USER", "PASS", "AUTH", "PBSZ", "PROT", "FEAT", "PWD",
                                         "TYPE", "SYST", "OPTS", "QUIT"};
        bool inGroup = false;
        for (const QString &line : trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = command.match(line);
            if (!match.hasMatch()) {
                inGroup = false;
                continue;
            }
            const QString verb = match.captured(1).toUpper();
            if (session.contains(verb))
                continue;
            ++commands;
            ++verbs[verb];
            if (!inGroup)
                ++roundTrips;
            inGroup = true;
            text += line.toStdString() + "\n";
        }
    }
};

Cost workerCost()
{
    Cost cost;
    const QDir folder(debugFolder());
    for (const QString &name : folder.entryList({QStringLiteral("Working_*.txt")}, QDir::Files)) {
        QFile trace(folder.filePath(name));
        EXPECT_TRUE(trace.open(QIODevice::ReadOnly));
        cost.add(QString::fromUtf8(trace.readAll()));
    }
    return cost;
}

struct CostCase
{
    const char *name;
    FtpTestServer::Kind kind;
    friend void PrintTo(const CostCase &c, std::ostream *out) { *out << c.name; }
};

class CommandsPerFile : public ::testing::TestWithParam<CostCase>
{
protected:
    void SetUp() override { AppConfig::defaultConfig().setDebugMode(true); }
    void TearDown() override { AppConfig::defaultConfig().setDebugMode(false); }
};

TEST_P(CommandsPerFile, OfAFirstUploadAndAFirstDownload)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions(GetParam().kind))) << server.process().log();
    constexpr int kFolders = 3;
    constexpr int kFilesPerFolder = 8;
    constexpr int kFiles = kFolders * kFilesPerFolder;
    const QString local = q(makeTempFolder("local"));
    // Taken once: a minute that turns during the run must not move the times checked below.
    const QDateTime firstTime = recentMinute(30);
    const auto timeOf = [&firstTime](int i) { return firstTime.addSecs(-60 * i); };
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i)
            writeFileAt(local + QStringLiteral("/d%1/f%2.txt").arg(f).arg(i), QByteArray(100 + i, 'x'),
                        timeOf(i));
    }

    // Upload as a new profile has it: through a buffer, the remote time set
    // and read back.
    Profile upload;
    connectProfile(upload, server, local);
    upload.setProfileID(QStringLiteral("up"));
    upload.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    upload.setUseTempFile(true);
    upload.setUpdateRemoteTime(true);
    QDir(debugFolder()).removeRecursively();
    upload.start(RunTypePreviewAndSync);
    ASSERT_EQ(upload.syncFailed(), 0);
    ASSERT_EQ(treeOf(local), treeOf(q(server.root())));
    // The time set on the buffer stays with the file it became.
    for (int i = 0; i < kFilesPerFolder; ++i) {
        EXPECT_EQ(QFileInfo(q(server.root()) + QStringLiteral("/d2/f%1.txt").arg(i)).lastModified().toUTC(),
                  timeOf(i));
    }
    Cost up = workerCost();
    // Per file EPSV and STOR sent together, then its time, RNFR and RNTO,
    // sent with those of the other files of its folder; per folder its MKD,
    // one listing that gives the sizes of its buffers (no SIZE each) and one
    // for the dates after the renames; once per run the folders' times
    // (refused by both servers) and their dates, the first listing by path
    // with its check, and on vsftpd the times of the first folder's files
    // after their renames, until MDTM is known to set them.
    EXPECT_EQ(up.verbs["SIZE"], 0) << up.text;
    EXPECT_LE(up.commands, 5 * kFiles + 5 * kFolders + 12) << up.text;
    EXPECT_LE(up.roundTrips, kFiles + 4 * kFolders + 16) << up.text;

    // Download into an empty folder.
    const QString back = q(makeTempFolder("back"));
    Profile download;
    connectProfile(download, server, back);
    download.setProfileID(QStringLiteral("down"));
    download.setSyncMethod(QStringLiteral("Download files from FTP server"));
    download.setUseTempFile(true);
    QDir(debugFolder()).removeRecursively();
    download.start(RunTypePreviewAndSync);
    ASSERT_EQ(download.syncFailed(), 0);
    ASSERT_EQ(treeOf(back), treeOf(q(server.root())));
    Cost down = workerCost();
    // EPSV and RETR, sent together; no SIZE where the bytes are those listed.
    EXPECT_EQ(down.verbs["SIZE"], 0) << down.text;
    EXPECT_LE(down.commands, 2 * kFiles + 2) << down.text;
    EXPECT_LE(down.roundTrips, kFiles + 2) << down.text;

    // The scan lists each folder by its path, with no CWD, after one check
    // that the server takes a path.
    Cost scan;
    scan.add(download.debugLogs());
    EXPECT_EQ(scan.verbs["CWD"], 0) << scan.text;
    EXPECT_LE(scan.commands, 2 * (kFolders + 1) + 2) << scan.text;
    EXPECT_LE(scan.roundTrips, kFolders + 3) << scan.text;
}

INSTANTIATE_TEST_SUITE_P(Servers, CommandsPerFile,
                         ::testing::Values(CostCase{"Pyftpdlib", FtpTestServer::Kind::Pyftpdlib},
                                           CostCase{"Vsftpd", FtpTestServer::Kind::Vsftpd}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
