// Whole runs against a server whose LIST lines are written by ls under East Asian
// and European locales and ISO time styles, with numeric months, or padded after
// dates of other shapes: with
// delete-obsolete on, in every method, the files that exist on both sides stay on
// both sides, and the run is a success.

#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"
#include "ScriptedServerRun.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// Each file as both sides hold it, and the line the server lists it with.
struct Listed
{
    const char *path;
    QByteArray bytes;
    const char *line;
};

class ListingShapesRun : public ::testing::TestWithParam<const char *>, protected ScriptedServerRun
{
protected:
    void SetUp() override
    {
        setUpProfile(QStringLiteral("shapes"), QStringLiteral("Shapes"));
        ASSERT_NO_FATAL_FAILURE(startServer("listing_server.py", {"--mlsd", "off"}));
    }

    // Each file written with the same bytes and time on both sides.
    template <std::size_t N>
    void writeOnBothSides(const Listed (&files)[N])
    {
        for (const QString &side : {m_local, m_remote})
            for (const Listed &file : files)
                writeFileAt(side + QString::fromUtf8(file.path), file.bytes, recentMinute(30));
    }

    // Each file still on both sides, its bytes untouched.
    template <std::size_t N>
    void expectOnBothSides(const Listed (&files)[N])
    {
        for (const QString &side : {m_local, m_remote}) {
            const char *which = side == m_local ? "local " : "remote ";
            for (const Listed &file : files) {
                const QString path = side + QString::fromUtf8(file.path);
                EXPECT_TRUE(QFile::exists(path)) << which << file.path;
                EXPECT_EQ(readFile(path.toStdString()), file.bytes.toStdString()) << which << file.path;
            }
        }
    }
};

TEST_P(ListingShapesRun, DeletesNothingThatExists)
{
    m_profile.setSyncMethod(QString::fromUtf8(GetParam()));
    m_profile.setDeleteObsolete(true);
    const Listed files[] = {
        {"/zxbox", QByteArray(4096, 'z'), "-rw-r--r-- 1 user group 4096  3月  2 15:13 zxbox"},
        {"/試験.csv", QByteArray(4097, 'c'), "-rw-r--r-- 1 user group 4097 12月 25  2003 試験.csv"},
        {"/kor", QByteArray(4098, 'k'), "-rw-r--r-- 1 user group 4098  3월  2 15:13 kor"},
        {"/sub/試験ファイル.csv", QByteArray(), "-rw-rw---- 1 ep1adm sapsys 0 6月 3日 2003年 試験ファイル.csv"},
        {"/sub/name", QByteArray(531, 'n'), "-rw-r--r-- 1 user group 531 3 29 03:26 name"},
        {"/sub/inner.txt", QByteArray(14, 'i'), "-rw-r--r--   1 root  root  14 2004.07.15   inner.txt"},
        {"/sub/  two leading", QByteArray(5, 't'), "-rw-r--r-- 1 root root 5 12월  1일  08:05   two leading"},
    };
    writeOnBothSides(files);
    runToEnd();
    ASSERT_TRUE(m_profile.lastSyncSuccess()) << log();

    // The server now lists both folders in these shapes.
    QByteArray root, sub = "total 8\r\n";
    for (const Listed &file : files)
        (QString::fromUtf8(file.path).startsWith("/sub/") ? sub : root) += QByteArray(file.line) + "\r\n";
    root += "drwxr-xr-x 2 user group 4096  9月 29 03:26 sub\r\n";
    writeFileAt(m_remote + "/.listing", root);
    writeFileAt(m_remote + "/sub/.listing", sub);
    runToEnd();

    expectOnBothSides(files);
    EXPECT_TRUE(m_profile.lastSyncSuccess()) << log();
    EXPECT_EQ(m_profile.foldersNotListed(), 0) << log();
}

TEST_P(ListingShapesRun, LsUnderOtherLocalesDeletesNothingThatExists)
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
    writeOnBothSides(files);
    for (const QString &side : {m_local, m_remote})
        ASSERT_TRUE(QDir().mkpath(side + "/empty"));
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

    expectOnBothSides(files);
    for (const QString &side : {m_local, m_remote})
        EXPECT_TRUE(QDir(side + "/empty").exists()) << (side == m_local ? "local " : "remote ") << "/empty";
    EXPECT_TRUE(m_profile.lastSyncSuccess()) << log();
    EXPECT_EQ(m_profile.foldersNotListed(), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ListingShapesRun, everySyncMethod(), syncMethodTestName);

} // namespace
