/*
 * Exercises the LogFile owned by a Profile: a run opens a temporary log under the system temp
 * folder named after the profile ID, writes a header, lines and a footer to it, and the run's text
 * is then added to a cumulative log in the logs folder named after the profile's name and ID. The
 * tests pin the exact header and footer text and the item line format. They also cover appending
 * across runs and across a rename, how the file name is formed, what happens with no open log, the
 * temporary file's permissions and what is planted at its path, and concurrent writers.
 */
#include "Model/Profile/LogFile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/Profile.h"
#include "Model/App/TextFormatting.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tidewell::test;

namespace {

// Reads the whole file into a QString, converting the bytes with fromStdString, which treats them
// as UTF-8.
QString read(const QString &path)
{
    return QString::fromStdString(readFile(path.toStdString()));
}

class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both are removed because several tests compare the temporary and cumulative logs whole,
        // so an earlier test's run must not be left in them.
        QDir(logsFolder()).removeRecursively();
        QFile::remove(tempPath());
        m_profile.setProfileID(QStringLiteral("1234"));
        m_profile.setName(QStringLiteral("Site"));
        m_profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    }

    // The path beginWriteLog is expected to open for profile ID 1234.
    QString tempPath() const { return QDir::tempPath() + QStringLiteral("/profile-1234.log"); }
    LogFile &log() { return m_profile.logFile(); }

    // One run's log: header, the lines, footer.
    void runWithLines(const QStringList &lines)
    {
        // Opens the temporary log and writes the header.
        log().beginWriteLog();
        for (const QString &line : lines)
            log().writeLine(line);
        log().endWriteLog();
    }

    Profile m_profile;
};

TEST_F(LogFileTest, RunLogHasHeaderLinesAndFooter)
{
    // With these counts the footer checked at index 9 reads Added 1/2 and Failed 1.
    m_profile.setScanAdded(2);
    m_profile.setSyncAdded(1);
    m_profile.setSyncFailed(1);
    log().beginWriteLog();
    // While the log is open, tempLog reports its path, which is what the report e-mail reads.
    EXPECT_EQ(log().tempLog(), tempPath());
    log().writeLine(QStringLiteral("Unable to connect to FTP server \"ftp.example.org\""));
    // The report e-mail reads the file before the footer: every line is in it at once.
    EXPECT_EQ(read(tempPath()),
              QStringLiteral("\n\nPROFILE: \"Site\"\n\nUnable to connect to FTP server \"ftp.example.org\"\n"));
    log().endWriteLog();

    // The 11 pieces are the two empty header lines, the PROFILE line, an empty line, the written
    // line, an empty line, method, start, end and totals, and the empty string after the final
    // newline.
    const QStringList lines = read(tempPath()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11) << read(tempPath()).toStdString();
    EXPECT_EQ(lines.at(5), QString());
    EXPECT_EQ(lines.at(6), QStringLiteral("Sync Method:\tUpload files to FTP server"));
    // The start time is compared exactly, but the end time is taken when the footer is written, so
    // only its prefix is checked; the prefix is 10 characters, so a size above 10 means something
    // follows the tab.
    EXPECT_EQ(lines.at(7), QStringLiteral("Start Time:\t") + formatDateTime(m_profile.startDate()));
    EXPECT_TRUE(lines.at(8).startsWith(QStringLiteral("End Time:\t")));
    EXPECT_GT(lines.at(8).size(), 10);
    EXPECT_EQ(lines.at(9),
              QStringLiteral("===== Total 2 (Added 1/2, Updated 0/0, Deleted 0/0, Skipped 0, Failed 1) ====="));
    EXPECT_EQ(lines.at(10), QString());
    EXPECT_FALSE(log().isOpen());
    // The first run creates the cumulative log with the same text.
    EXPECT_EQ(read(log().path()), read(tempPath()));
}

TEST_F(LogFileTest, ItemLineIsTimeActionOutcomeAndTarget)
{
    // The expected target /www/a.txt joins the root's remote name with the child's.
    const FileItem::Ptr root = FileItem::create();
    root->setLocalName(QStringLiteral("/home/me/Site"));
    root->setRemoteName(QStringLiteral("/www"));
    const FileItem::Ptr item = FileItem::create(root.get());
    root->addChild(item.get());
    item->setLocalName(QStringLiteral("a.txt"));
    item->setRemoteName(QStringLiteral("a.txt"));
    item->setAction(FileItemAction::UpdateRemote);

    log().beginWriteLog();
    // Times are taken before and after the write and either may match, so the test still passes if
    // the formatted time changes during the write.
    const QString before = formatDateTime(QDateTime::currentDateTime());
    log().writeFileItem(*item);
    const QString after = formatDateTime(QDateTime::currentDateTime());
    // Index 4 is the first line after the header's two empty lines, PROFILE line and empty line.
    const QString line = read(tempPath()).split(QLatin1Char('\n')).at(4);
    // No result is ever set on the item, and the line is expected to read [Failed].
    const QString rest = QStringLiteral(" [Update Remote] [Failed] /www/a.txt");
    EXPECT_TRUE(line == before + rest || line == after + rest) << line.toStdString();
    log().endWriteLog();
}

TEST_F(LogFileTest, CumulativeLogIsAppendedAndFollowsARename)
{
    runWithLines({QStringLiteral("first")});
    const QString firstRun = read(tempPath());
    runWithLines({QStringLiteral("second")});
    const QString secondRun = read(tempPath());
    // Each run empties the temporary log; the cumulative log keeps both, the
    // second beginning with the two empty lines of its header.
    EXPECT_FALSE(secondRun.contains(QStringLiteral("first")));
    // The cumulative log is named after the profile name and ID, and holds both runs' text in
    // order.
    EXPECT_EQ(read(logsFolder() + QStringLiteral("/Site (1234).log")), firstRun + secondRun);

    m_profile.setName(QStringLiteral("Renamed"));
    // After the rename, oldPath still gives the file under the old name; the next run is expected
    // to carry its contents to the new name and remove the old file.
    EXPECT_EQ(log().oldPath(), logsFolder() + QStringLiteral("/Site (1234).log"));
    runWithLines({QStringLiteral("third")});
    EXPECT_FALSE(QFile::exists(logsFolder() + QStringLiteral("/Site (1234).log")));
    EXPECT_EQ(read(logsFolder() + QStringLiteral("/Renamed (1234).log")), firstRun + secondRun + read(tempPath()));
}

TEST_F(LogFileTest, SlashInTheNameStaysInsideTheLogsFolder)
{
    // Slashes become underscores and the dots stay, so "../a/b" gives ".._a_b".
    m_profile.setName(QStringLiteral("../a/b"));
    runWithLines({});
    EXPECT_EQ(log().path(), logsFolder() + QStringLiteral("/.._a_b (1234).log"));
    EXPECT_TRUE(QFile::exists(log().path()));
    // Hidden is needed because the name begins with a dot; exactly one entry shows no other file
    // was made in the folder.
    EXPECT_EQ(QDir(logsFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".._a_b (1234).log")});
}

TEST_F(LogFileTest, LinesWithoutAnOpenLogAreDropped)
{
    // Without beginWriteLog, neither writeLine nor endWriteLog creates either file.
    log().writeLine(QStringLiteral("nobody reads this"));
    log().endWriteLog();
    EXPECT_FALSE(QFile::exists(tempPath()));
    EXPECT_FALSE(QFile::exists(log().path()));
}

TEST_F(LogFileTest, TemporaryLogIsOwnerOnlyAndNeverAForeignFile)
{
    // An earlier run's log, made readable by others: emptied and made owner-only.
    writeFile(tempPath().toStdString(), "old run\n");
    ::chmod(QFile::encodeName(tempPath()).constData(), 0644);
    log().beginWriteLog();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(tempPath()).constData(), &info), 0);
    // Only the permission bits are compared: the existing 0644 file must now be 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    log().endWriteLog();
    EXPECT_FALSE(read(tempPath()).contains(QStringLiteral("old run")));
    QFile::remove(tempPath());
    QFile::remove(log().path());

    const QString victim = QString::fromStdString(makeTempFolder("victim")) + QStringLiteral("/file");
    writeFile(victim.toStdString(), "precious\n");
    const QByteArray temp = QFile::encodeName(tempPath());
    struct Case
    {
        const char *name;
        std::function<void()> plant;
    };
    // Each case plants an entry at the temporary log's path that beginWriteLog must refuse to
    // open.
    std::vector<Case> cases = {
        {"symbolic link", [&] { ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), temp.constData()), 0); }},
        {"hard link", [&] { ASSERT_EQ(::link(QFile::encodeName(victim).constData(), temp.constData()), 0); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temp.constData(), 0600), 0); }},
    };
    // Only root can give a file away; CI runs as root.
    if (::geteuid() == 0) {
        // User ID 1 is someone other than root, which runs this branch.
        cases.push_back({"another user's file", [&] {
                             writeFile(temp.toStdString(), "theirs\n");
                             ASSERT_EQ(::chown(temp.constData(), 1, ::getegid()), 0);
                         }});
    }
    // The planted entry is unlinked after each case, which removes only that name and leaves the
    // victim, so the next case can plant at the same path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        log().beginWriteLog();
        EXPECT_FALSE(log().isOpen());
        // The report e-mail must not read what was planted there.
        EXPECT_EQ(log().tempLog(), QString());
        log().writeLine(QStringLiteral("secret"));
        log().endWriteLog();
        EXPECT_EQ(readFile(victim.toStdString()), "precious\n");
        // A run whose temporary log was refused leaves no cumulative log either.
        EXPECT_FALSE(QFile::exists(log().path()));
        ::unlink(temp.constData());
    }
}

TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole)
{
    log().beginWriteLog();
    // 8 threads writing 400 lines each, 3200 lines in all.
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each line ends in 1 to 300 copies of a non-ASCII character, so lines are long and
            // uneven, and a torn or interleaved write would show.
            for (int i = 0; i < kLines; ++i)
                log().writeLine(QStringLiteral("worker %1 line %2 ").arg(t).arg(i) +
                                QString(1 + (i * 37) % 300, QChar(u'é')));
        });
    }
    for (auto &thread : threads)
        thread.join();
    log().endWriteLog();

    // Anchored at both ends, so a line cut short or joined to another does not match.
    const QRegularExpression whole(QStringLiteral("^worker (\\d) line (\\d+) (é+)$"));
    std::vector<int> next(kThreads, 0);
    int matched = 0;
    // Header and footer lines do not match and are skipped.
    for (const QString &line : read(tempPath()).split(QLatin1Char('\n'))) {
        const auto m = whole.match(line);
        if (!m.hasMatch())
            continue;
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        // Each thread's lines in its own order, none cut or merged.
        EXPECT_EQ(i, next[t]);
        EXPECT_EQ(m.captured(3).size(), 1 + (i * 37) % 300);
        next[t] = i + 1;
        ++matched;
    }
    // Every line matched once, so none was lost.
    EXPECT_EQ(matched, kThreads * kLines);
}

} // namespace
