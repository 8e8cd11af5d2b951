// The profile file as the real program meets it on disk: a disk that fills,
// a file edited by hand or cut, and two processes that save it at once.
#include "Model/App/ApplicationFolders.h"
#include "Platform/PropertyList.h"
#include "PythonScript.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class ProfileFileOnDisk : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(applicationSupportFolder()).removeRecursively();
        m_local = QString::fromStdString(makeTempFolder("local"));
    }

    // A profile whose run needs no server: fast sync lists nothing remotely,
    // and a download without deletions plans nothing for an empty folder.
    void writeProfile(const QString &extra = {})
    {
        writePlistWithPython(profilePathForID("1234"),
                             QStringLiteral("{'name': 'Site', 'syncMethod': 'Download files from FTP server', "
                                            "'Folders': ['%1', '/'], 'FastSync': True, 'Address': 'ftp.example.org', "
                                            "'password': 'secret', 'Recipients': 'me@example.org'%2}")
                                 .arg(m_local, extra));
    }

    QString m_local;
};

TEST_F(ProfileFileOnDisk, ARunOnAFullDiskLeavesTheProfileFileAsItWas)
{
    writeProfile();
    const QByteArray before = contentsOf(profilePathForID("1234"));
    ASSERT_GT(before.size(), 600);
    // Room for a few hundred bytes per file: the run's logs may begin, the
    // profile file does not fit.
    runProfileProgram(QStringLiteral("Site"), StandardError::Merged, 400);
    EXPECT_EQ(contentsOf(profilePathForID("1234")), before);
    // Nothing half written is left beside it.
    EXPECT_EQ(QDir(profilesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"1234.profile"});

    // With room again, the profile is there to run.
    EXPECT_EQ(runProfileProgram(QStringLiteral("Site")).exitCode, 0);
    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->value("LastSyncDate").toDateTime().isValid());
}

TEST_F(ProfileFileOnDisk, ARunKeepsKeysItDoesNotKnowAndValuesItCannotRead)
{
    // A later version's key, a hand-written string where a number belongs,
    // and one where an array belongs, beside a file the run can use.
    writeProfile(", 'FutureKey': {'kept': [1, 2]}, 'connNumber': 'several', 'Passive': 'maybe'");
    ASSERT_EQ(runProfileProgram(QStringLiteral("Site")).exitCode, 0);
    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("FutureKey"), QVariant(QVariantMap{{"kept", QVariantList{qint64(1), qint64(2)}}}));
    EXPECT_EQ(file->value("connNumber"), QVariant("several"));
    EXPECT_EQ(file->value("Passive"), QVariant("maybe"));
    // What the run changed is written.
    EXPECT_TRUE(file->value("LastSyncDate").toDateTime().isValid());
    EXPECT_EQ(file->value("Folders"), QVariant(QVariantList{m_local, "/"}));
}

TEST_F(ProfileFileOnDisk, TwoProcessesSavingAtOnceNeverRevertEachOther)
{
    writeProfile();
    const QString saver = QString::fromStdString(binaryDir()) + "/tests/tidewell_profile_saver";
    QProcess first;
    QProcess second;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(saver, {"1234", "Recipients", "first", "300"});
    second.start(saver, {"1234", "inclusionExts", "second", "300"});
    ASSERT_TRUE(first.waitForFinished(120000));
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << "reverted: " << first.readAllStandardOutput().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << "reverted: " << second.readAllStandardOutput().toStdString();
    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("Recipients"), QVariant("first-300"));
    EXPECT_EQ(file->value("inclusionExts"), QVariant("second-300"));
}

} // namespace
