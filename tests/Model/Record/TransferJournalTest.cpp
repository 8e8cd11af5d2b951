// The journal file on its own: what a reader makes of lines that a run cut
// off, of keys that are odd paths, and of a side recorded twice.

#include "Model/Record/TransferJournal.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QString>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace tidewell::test;

namespace {

using Side = TransferJournal::Side;

class TransferJournalTest : public ::testing::Test
{
protected:
    void SetUp() override { m_path = QString::fromStdString(makeTempFolder("journal")) + "/1.journal"; }

    TransferJournal journal() const
    {
        return TransferJournal([path = m_path] { return path; });
    }

    QString m_path;
};

} // namespace

TEST_F(TransferJournalTest, KeepsTheFirstRecordOfASideUntilItsTransferEnds)
{
    const QString key = QStringLiteral("/l/a\nb.txt<>/r/a\nb.txt"); // a newline in a file name
    TransferJournal writer = journal();
    ASSERT_TRUE(writer.record({{Side::Local, key, 10, 1000}}));
    writer.start(Side::Local, key);
    // A later run finds the side torn and records it again before mending it
    // (without having read the file itself).
    TransferJournal later = journal();
    ASSERT_TRUE(later.record({{Side::Local, key, 4, 2000}, {Side::Remote, "other", -1, -1}}));

    TransferJournal reader = journal();
    reader.load();
    EXPECT_EQ(reader.tornSides(key), Side::Local);
    ASSERT_TRUE(reader.recorded(Side::Local, key));
    EXPECT_EQ(reader.recorded(Side::Local, key)->size, 10);
    EXPECT_EQ(reader.recorded(Side::Local, key)->msecs, 1000);
    EXPECT_FALSE(reader.neverStarted(Side::Local, key));
    EXPECT_TRUE(reader.neverStarted(Side::Remote, "other"));

    // A failed transfer that left its destination alone drops only a record
    // of its own run; one an earlier run left stays.
    later.release(Side::Local, key);
    later.release(Side::Remote, "other");
    reader.load();
    EXPECT_EQ(reader.tornSides(key), Side::Local);
    EXPECT_EQ(reader.tornSides("other"), 0);

    later.end(Side::Local, key);
    reader.load();
    EXPECT_TRUE(reader.isEmpty());
    reader.compact();
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(TransferJournalTest, ALineCutOffAtItsEndNeverCountedAndCompactionKeepsWhatDoes)
{
    writeFile(m_path.toStdString(), "B -\n"
                                    "+R 5 7 a\n"
                                    "*R a\n"
                                    "+R 9 9 a\n" // recorded again by a later run: the first stands
                                    "+L -1 -1 b\n"
                                    "garbage line\n"
                                    "+R 5 7 c"); // the run died while this was written
    TransferJournal reader = journal();
    reader.load();
    EXPECT_EQ(reader.tornSides("a"), Side::Remote);
    EXPECT_EQ(reader.tornSides("b"), Side::Local);
    EXPECT_EQ(reader.tornSides("c"), 0);
    // Recorded without a boot to compare with: never taken as unstarted.
    EXPECT_FALSE(reader.neverStarted(Side::Local, "b"));

    reader.compact({QStringLiteral("b")});
    TransferJournal after = journal();
    after.load();
    EXPECT_EQ(after.keys(), QList<QString>{QStringLiteral("a")});
    EXPECT_EQ(after.recorded(Side::Remote, "a")->size, 5);
    EXPECT_FALSE(after.neverStarted(Side::Remote, "a"));
}

// The disk fills (a file-size limit here) while the journal is rewritten:
// the old file stays whole and the caller learns why, so the run that
// compacts it does not pass for one whose record is on disk.
TEST_F(TransferJournalTest, ACompactionThatCannotBeWrittenLeavesTheOldFileAndSaysWhy)
{
    TransferJournal writer = journal();
    QList<TransferJournal::Destination> destinations;
    for (int i = 0; i < 100; ++i)
        destinations.append({Side::Remote, QStringLiteral("/folder/file-%1.txt").arg(i), 10, 1000});
    ASSERT_TRUE(writer.record(destinations));
    writer.end(Side::Remote, QStringLiteral("/folder/file-0.txt"));
    const std::string before = readFile(m_path.toStdString());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{512, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString error;
    const bool compacted = journal().compact({}, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(compacted);
    EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << error.toStdString();
    EXPECT_EQ(readFile(m_path.toStdString()), before);
    TransferJournal reader = journal();
    reader.load();
    EXPECT_EQ(reader.keys().size(), 99);
}
