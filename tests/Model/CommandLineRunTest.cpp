/*
 * Runs the built command-line program as a child process on profile files written through a Python
 * helper. It then reads back the last-sync fields of the profile and the log files the run wrote.
 * SetUp removes the application folder before each test, so no profiles, logs or snapshots from
 * earlier tests are seen.
 */
#include "Model/ApplicationFolders.h"
#include "Model/LogFile.h"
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

// Waits up to two minutes and gives the exit code, or -1 when the process did not end normally;
// the program's output goes to the test's own channels.
int runTidewell(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(binaryDir()) + "/tidewell", arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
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

TEST_F(CommandLineRun, aWholeRunEndsWithLogAndLastSyncFields)
{
    const QString local = QString::fromStdString(makeTempFolder("local"));
    // Fast sync lists nothing remotely, and without deletions an empty local
    // folder plans nothing: the run passes its start and end with no server.
    writePlistWithPython(profilePathForID("1234"),
                         QStringLiteral("{'name': 'Site', 'syncMethod': 'Download files from FTP server', "
                                        "'Folders': ['%1', '/'], 'FastSync': True, 'Address': 'ftp.example.org'}")
                             .arg(local));
    // Taken one second early, so the LastSyncDate check below allows a second of slack.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The profile is chosen by its name here and by its ID in the next test.
    EXPECT_EQ(runTidewell({"-profile", "Site"}), 0);

    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("LastSyncSuccess"), QVariant(true));
    EXPECT_GE(file->value("LastSyncDate").toDateTime(), before);
    // A key the run does not touch survives the rewrite of the profile file.
    EXPECT_EQ(file->value("Address"), QVariant("ftp.example.org"));

    // The kept log is named after the profile's name followed by its ID in brackets.
    const QString log = read(logsFolder() + "/Site (1234).log");
    EXPECT_TRUE(log.startsWith("\n\nPROFILE: \"Site\"\n\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nSync Method:\tDownload files from FTP server\n")) << log.toStdString();
    EXPECT_TRUE(log.endsWith(" =====\n")) << log.toStdString();
    // The temporary log for ID 1234 holds the same text as the kept log.
    EXPECT_EQ(read(LogFile::tempLogPath("1234")), log);
}

TEST_F(CommandLineRun, aProfileWithoutFoldersFailsAndSaysSo)
{
    writePlistWithPython(profilePathForID("1234"), QStringLiteral("{'name': 'Site', 'FastSync': True}"));
    EXPECT_EQ(runTidewell({"-profile", "1234"}), 1);

    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("LastSyncSuccess"), QVariant(false));
    // A failed run still stamps the sync date.
    EXPECT_TRUE(file->value("LastSyncDate").toDateTime().isValid());
    EXPECT_TRUE(read(logsFolder() + "/Site (1234).log")
                    .contains("\nUnable to sync: the profile has no local and remote folder\n"));
}

} // namespace
