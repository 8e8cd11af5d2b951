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
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
    // Nothing half written is left beside it, only the empty lock file of its saves.
    EXPECT_EQ(QDir(profilesFolder()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"1234.profile", "1234.profile.lock"}));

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

struct SaversCase
{
    const char *name;
    bool removedBeforeTheSaves;

    friend void PrintTo(const SaversCase &c, std::ostream *os) { *os << c.name; }
};

class ProfileSavedAtOnce : public ProfileFileOnDisk, public testing::WithParamInterface<SaversCase>
{
};

// Processes that loaded the profile save a setting each at the same instant,
// with the file in place or removed by another process meanwhile: taking
// turns, each reads what the one before wrote, so every setting is there.
// (Locked on the file itself, the saves to a file that is not there were not
// locked at all, and the last rename dropped the others' settings.)
TEST_P(ProfileSavedAtOnce, keepsEverySaversSetting)
{
    const QString saver = QString::fromStdString(binaryDir()) + "/tests/tidewell_profile_saver";
    const QStringList keys{"Recipients", "inclusionExts", "exclusionExts", "UserName", "moveLocalFilesFolder"};
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        writeProfile();
        const QString go = QString::fromStdString(makeTempFolder("go")) + "/go";
        std::vector<std::unique_ptr<QProcess>> savers;
        for (const QString &key : keys) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(saver, {"1234", key, key, "1", go});
            savers.push_back(std::move(process));
        }
        for (auto &process : savers) {
            while (!process->canReadLine())
                ASSERT_TRUE(process->waitForReadyRead(30000)) << "a saver did not load the profile";
        }
        if (GetParam().removedBeforeTheSaves)
            ASSERT_TRUE(QFile::remove(profilePathForID("1234")));
        QFile start(go);
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        start.close();
        for (auto &process : savers) {
            ASSERT_TRUE(process->waitForFinished(60000));
            EXPECT_EQ(process->exitCode(), 0);
        }
        const auto file = PropertyList::readFile(profilePathForID("1234"));
        ASSERT_TRUE(file.has_value());
        for (const QString &key : keys)
            EXPECT_EQ(file->value(key), QVariant(key + "-1")) << key.toStdString();
        EXPECT_EQ(file->value("Address"), QVariant("ftp.example.org"));
        // The lock file stays, owner-only; it is not a profile.
        const std::filesystem::path lock = (profilePathForID("1234") + ".lock").toStdString();
        EXPECT_EQ(std::filesystem::status(lock).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(FileAbsentOrPresent, ProfileSavedAtOnce,
                         testing::Values(SaversCase{"FilePresent", false}, SaversCase{"FileAbsent", true}),
                         [](const testing::TestParamInfo<SaversCase> &info) { return std::string(info.param.name); });

// A run whose save of the profile file fails at its end says why, naming the
// file it wrote (here one whose extension a hand gave capitals, which the run
// loads and saves as it is) and the system's error.
TEST_F(ProfileFileOnDisk, AFailedSaveAtTheEndOfARunNamesTheFileWrittenAndTheSystemsError)
{
    writeProfile();
    const QString written = profilesFolder() + "/1234.PROFILE";
    ASSERT_TRUE(QFile::rename(profilePathForID("1234"), written));
    const QByteArray before = contentsOf(written);
    const ProfileProgramRun run = runProfileProgram(QStringLiteral("Site"), StandardError::Apart, 400);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_EQ(contentsOf(written), before);
    EXPECT_NE(run.errors.find("did not succeed (The profile file " + written.toStdString() +
                              " could not be written: File too large)"),
              std::string::npos)
        << run.errors;
}

} // namespace
