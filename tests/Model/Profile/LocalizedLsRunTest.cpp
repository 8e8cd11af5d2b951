// Whole runs against a server whose LIST is the machine's own ls under another
// locale or time style: names that begin with a blank beside the same name without
// it, a name that holds an English date, and an empty folder whose listing is ls's
// total in that language. With delete-obsolete on, in every method, every file that
// exists on both sides stays on both sides, and the run is a success.

#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "ScriptedServerRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

class LocalizedLsRun : public ::testing::TestWithParam<const char *>, protected ScriptedServerRun
{
protected:
    void SetUp() override
    {
        setUpProfile(QStringLiteral("localized"), QStringLiteral("Localized"));
        ASSERT_NO_FATAL_FAILURE(startServer("listing_server.py", {"--mlsd", "off"}));
    }
};

struct Listed
{
    const char *path;
    QByteArray bytes;
    const char *line;
};

TEST_P(LocalizedLsRun, DeletesNothingThatExists)
{
    m_profile.setSyncMethod(QString::fromUtf8(GetParam()));
    m_profile.setDeleteObsolete(true);
    // German ls: a day-first date, the year padded to the width of a time.
    // Russian ls: a name that holds an English date. long-iso: a name with two blanks.
    const Listed files[] = {
        {"/ lead", QByteArray(12, 'b'), "-rw-r--r-- 1 user group   12 20. Jun 08:05  lead"},
        {"/lead", QByteArray(11, 'l'), "-rw-r--r-- 1 user group   11 20. Jun 08:05 lead"},
        {"/old", QByteArray(13, 'o'), "-rw-r--r-- 1 user group   13 28. Feb 2025  old"},
        {"/ru/Mar  2 15:13 x", QByteArray(2025, 'x'), "-rw-r--r-- 1 user group 2025 апр 10  2025 Mar  2 15:13 x"},
        {"/ru/y", QByteArray(5, 'y'), "-rw-r--r-- 1 user group    5 апр 10  2025 y"},
        {"/iso/  two", QByteArray(14, 't'), "-rw-r--r-- 1 user group 14 2026-03-02 15:13   two"},
        {"/iso/two", QByteArray(15, 'w'), "-rw-r--r-- 1 user group 15 2026-03-02 15:13 two"},
    };
    for (const QString &side : {m_local, m_remote}) {
        for (const Listed &file : files)
            writeFileAt(side + QString::fromUtf8(file.path), file.bytes, recentMinute(30));
        ASSERT_TRUE(QDir().mkpath(side + "/empty"));
    }
    runToEnd();
    ASSERT_TRUE(m_profile.lastSyncSuccess()) << log();

    // The server now lists every folder the way ls does under those locales.
    QByteArray root = "insgesamt 16\n", ru = "итого 8\n", iso = "total 8\n";
    for (const Listed &file : files) {
        const QString path = QString::fromUtf8(file.path);
        (path.startsWith("/ru/") ? ru : path.startsWith("/iso/") ? iso : root) += QByteArray(file.line) + "\n";
    }
    root += "drwxr-xr-x 2 user group 4096 24. Dez 2025  empty\n";
    root += "drwxr-xr-x 2 user group 4096 13. Dez 10:00 iso\n";
    root += "drwxr-xr-x 2 user group 4096 13. Dez 10:00 ru\n";
    writeFileAt(m_remote + "/.listing", root);
    writeFileAt(m_remote + "/ru/.listing", ru);
    writeFileAt(m_remote + "/iso/.listing", iso);
    writeFileAt(m_remote + "/empty/.listing", "insgesamt 0\n");
    runToEnd();

    for (const QString &side : {m_local, m_remote}) {
        const char *which = side == m_local ? "local " : "remote ";
        for (const Listed &file : files) {
            const QString path = side + QString::fromUtf8(file.path);
            EXPECT_TRUE(QFile::exists(path)) << which << file.path;
            EXPECT_EQ(readFile(path.toStdString()), file.bytes.toStdString()) << which << file.path;
        }
        EXPECT_TRUE(QDir(side + "/empty").exists()) << which << "/empty";
    }
    EXPECT_TRUE(m_profile.lastSyncSuccess()) << log();
    EXPECT_EQ(m_profile.foldersNotListed(), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, LocalizedLsRun, everySyncMethod(), syncMethodTestName);

} // namespace
