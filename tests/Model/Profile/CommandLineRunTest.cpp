/*
 * Runs the built program as a child process on profiles written as property lists, then checks
 * what the run leaves: the exit code, standard error, the cumulative log in the logs folder, the
 * temporary log and the last-sync fields written back into the profile file. runTidewell starts
 * the program, waits up to two minutes and can capture standard error, and read turns a file into
 * text. The fixture empties the application support folder before each test, so each test writes
 * its profile, runs the program, then reads only what that run left behind.
 */
#include "FtpTestServers.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/LogFile.h"
#include "Platform/PropertyList.h"
#include "PythonScript.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// The exit code; what the program wrote on standard error goes to `errors`.
int runTidewell(const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    // When errors are wanted, only standard output is forwarded to the test's own output, so
    // standard error stays in the process buffer to be read after it ends; otherwise both channels
    // pass through and nothing is captured.
    process.setProcessChannelMode(errors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
    process.start(QString::fromStdString(binaryDir()) + "/tidewell", arguments);
    // A timeout is a failed expectation, not an abort, so the checks that follow still report what
    // the run left.
    EXPECT_TRUE(process.waitForFinished(120000));
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash or kill gives -1 rather than the exit code, so it can never be read as 0 or 1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString read(const QString &path)
{
    return QString::fromStdString(readFile(path.toStdString()));
}

class CommandLineRun : public testing::Test
{
protected:
    void SetUp() override { QDir(applicationSupportFolder()).removeRecursively(); }
};

TEST_F(CommandLineRun, AWholeRunEndsWithLogAndLastSyncFields)
{
    const QString local = QString::fromStdString(makeTempFolder("local"));
    // Fast sync lists nothing remotely, and without deletions an empty local
    // folder plans nothing: the run passes its start and end with no server.
    writePlistWithPython(profilePathForID("1234"),
                         QStringLiteral("{'name': 'Site', 'syncMethod': 'Download files from FTP server', "
                                        "'Folders': ['%1', '/'], 'FastSync': True, 'Address': 'ftp.example.org'}")
                             .arg(local));
    // One second before the run starts, which leaves room for a stored LastSyncDate that is less
    // precise than this clock reading.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    EXPECT_EQ(runTidewell({"-profile", "Site"}), 0);

    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("LastSyncSuccess"), QVariant(true));
    EXPECT_GE(file->value("LastSyncDate").toDateTime(), before);
    // The address is still there, so the run kept the profile's other entries when it added the
    // last-sync fields.
    EXPECT_EQ(file->value("Address"), QVariant("ftp.example.org"));

    const QString log = read(logsFolder() + "/Site (1234).log");
    EXPECT_TRUE(log.startsWith("\n\nPROFILE: \"Site\"\n\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nSync Method:\tDownload files from FTP server\n")) << log.toStdString();
    EXPECT_TRUE(log.endsWith(" =====\n")) << log.toStdString();
    // The folder was emptied in SetUp, so the whole cumulative log is this one run, and the run's
    // temporary log must match it byte for byte.
    EXPECT_EQ(read(LogFile::tempLogPath("1234")), log);
}

// A scheduler mails whatever a job writes on standard error: a run that went
// well writes nothing there (its download rates go to the system log).
TEST_F(CommandLineRun, ADownloadThatGoesWellWritesNothingOnStandardError)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    // 300000 bytes, so the download does real transfer work whose rates must still stay off
    // standard error.
    writeFile(server.root() + "/report.pdf", std::string(300000, 'r'));
    const QString local = QString::fromStdString(makeTempFolder("local"));
    writePlistWithPython(profilePathForID("1234"),
                         QStringLiteral("{'name': 'Site', 'syncMethod': 'Download files from FTP server', "
                                        "'Folders': ['%1', '/'], 'Address': '%2', 'Port': %3, 'UserName': '%4', "
                                        "'password': '%5'}")
                             .arg(local, QString::fromStdString(server.host()))
                             .arg(server.port())
                             .arg(QString::fromStdString(server.user()), QString::fromStdString(server.password())));
    QString errors;
    EXPECT_EQ(runTidewell({"-profile", "Site"}, &errors), 0);
    EXPECT_EQ(readFile((local + "/report.pdf").toStdString()), std::string(300000, 'r'));
    EXPECT_EQ(errors, QString());
}

TEST_F(CommandLineRun, AProfileWithoutFoldersFailsAndSaysSo)
{
    writePlistWithPython(profilePathForID("1234"), QStringLiteral("{'name': 'Site', 'FastSync': True}"));
    QString errors;
    // The profile is named by its id here, yet the failure line names it by its name, "Site".
    EXPECT_EQ(runTidewell({"-profile", "1234"}, &errors), 1);
    EXPECT_EQ(errors, "tidewell: the run of \"Site\" did not succeed (Unable to sync: the profile has no local and "
                      "remote folder); its log: " +
                          logsFolder() + "/Site (1234).log\n");

    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("LastSyncSuccess"), QVariant(false));
    // A failed run still stamps LastSyncDate.
    EXPECT_TRUE(file->value("LastSyncDate").toDateTime().isValid());
    EXPECT_TRUE(read(logsFolder() + "/Site (1234).log")
                    .contains("\nUnable to sync: the profile has no local and remote folder\n"));
}

} // namespace
