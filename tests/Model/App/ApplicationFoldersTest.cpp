/*
 * Checks the folder helpers and the text formatting helpers. Each folder test first removes the
 * application folder, or the whole data home, so the helper under test must create every missing
 * level itself. Expected paths are built from the writable generic data location of
 * QStandardPaths, and permissions are read with stat. The formatting tests switch the default
 * QLocale to fixed locales and put the saved one back at the end.
 */
#include "Model/App/ApplicationFolders.h"
#include "Model/App/TextFormatting.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Returns the permission, setuid, setgid and sticky bits (mode & 07777) of path, or 0 when stat
// fails, so a missing folder fails the 0700 checks instead of passing them.
mode_t permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

TEST(ApplicationFolders, FirstCallCreatesTheOwnerOnlyApplicationFolderBelowTheDataHome)
{
    // The data home itself may be missing on a first start.
    QDir(dataHome()).removeRecursively();
    const QString folder = applicationSupportFolder();
    // cleanPath drops a trailing or doubled slash from the data home, so the comparison holds
    // however the location is spelled.
    EXPECT_EQ(folder, QDir::cleanPath(dataHome()) + "/Tidewell");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // 0700 is read, write and search for the owner and nothing for group or others.
    EXPECT_EQ(permissionsOf(folder), 0700u);
}

TEST(ApplicationFolders, EachSubfolderIsCreatedOnEveryCall)
{
    struct Case
    {
        QString (*function)();
        const char *name;
    };
    const Case cases[] = {
        {profilesFolder, "Profiles"}, {debugFolder, "Debug"}, {snapshotFolder, "Snapshot"}, {logsFolder, "Logs"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the application folder is removed here, so each function has to make it again along
        // with its own subfolder.
        QDir(dataHome() + "/Tidewell").removeRecursively();
        const QString path = c.function();
        // applicationSupportFolder is called after the function under test, so the folder it
        // reports already exists by then.
        EXPECT_EQ(path, applicationSupportFolder() + "/" + c.name);
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_EQ(permissionsOf(path), 0700u);
        // Deleted meanwhile (debug mode switched off): the next call makes it again.
        ASSERT_TRUE(QDir(path).removeRecursively());
        EXPECT_TRUE(QFileInfo(c.function()).isDir());
    }
}

TEST(ApplicationFolders, ProfilePathCreatesTheFolderButNotTheFile)
{
    QDir(dataHome() + "/Tidewell").removeRecursively();
    const QString path = profilePathForID("1234");
    EXPECT_EQ(path, applicationSupportFolder() + "/Profiles/1234.profile");
    EXPECT_TRUE(QFileInfo(applicationSupportFolder() + "/Profiles").isDir());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ApplicationFolders, AFileInTheWayIsNotReportedAndThePathComesBackAllTheSame)
{
    QDir(dataHome() + "/Tidewell").removeRecursively();
    tidewell::test::writeFile((applicationSupportFolder() + "/Logs").toStdString(), "in the way");
    EXPECT_EQ(logsFolder(), applicationSupportFolder() + "/Logs");
    // Still a file after two calls: logsFolder neither replaces it nor fails.
    EXPECT_TRUE(QFileInfo(logsFolder()).isFile());
}

TEST(TextFormatting, ByteCountsUseDecimalUnitsByMagnitude)
{
    // The default locale is saved here and put back on the last line; the checks use EXPECT, which
    // does not return, so the restore runs even when one of them fails.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Units step by 1000: 1500 is 1.5 thousand and shows as 1.50 kB, 12,345,678 is 12.345678
    // million and rounds to 12.35 MB, and counts below 1000 stay in whole bytes.
    const std::pair<qint64, const char *> cases[] = {{0, "0 bytes"},
                                                     {999, "999 bytes"},
                                                     {1500, "1.50 kB"},
                                                     {12'345'678, "12.35 MB"},
                                                     {5'000'000'000'000, "5.00 TB"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(formatByteCount(count).toStdString(), text);
    QLocale::setDefault(saved);
}

TEST(TextFormatting, DateTimeIsTheLocalShortDateWithSecondsInTheLocalesOrder)
{
    const QLocale saved;
    // 2024-03-31 01:30:05 UTC is 03:30:05 in Berlin, just after the switch to
    // summer time (the tests run with TZ=Europe/Berlin).
    const QDateTime moment(QDate(2024, 3, 31), QTime(1, 30, 5), Qt::UTC);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(formatDateTime(moment).toStdString(), "3/31/24 3:30:05 AM");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatDateTime(moment).toStdString(), "31.03.24 03:30:05");
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(formatDateTime(moment).toStdString(), "2024/3/31 03:30:05");
    // An invalid QDateTime formats as an empty string.
    EXPECT_EQ(formatDateTime(QDateTime()).toStdString(), "");
    QLocale::setDefault(saved);
}
