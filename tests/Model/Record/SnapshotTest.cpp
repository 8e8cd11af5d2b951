/*
 * Tests Snapshot's record file from both ends: trees of FileItems go in through saveItems, and the
 * file that comes out is read by Python's plistlib, an independent reader, or read back through
 * load and getSnapshotInfo. Fixture files are written by plistlib too, in XML or binary form, so
 * the reader is tested on files it did not write. SetUp gives each test a profile with its record
 * file removed, so no test sees another's entries. Expected dumps list one entry per key in sorted
 * order, each as dates then sizes, with the root pair '/home/me/Site<>/www' recorded too.
 */
#include "Model/Record/Snapshot.h"

#include "ItemTreeSupport.h"
#include "Model/Profile/Profile.h"
#include "PythonScript.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

using Ptr = FileItem::Ptr;

QDateTime utc(const char *iso)
{
    // Every call passes a trailing Z, and toUTC makes the result compare equal to the dates the
    // reader gives back whatever the machine's zone.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// A side left as {} keeps size -1 and no date; the dumps below show such a side recorded as I-1
// with the date FileItem::defaultDate() reads back as, e.g. LocalOnly.txt's remote side.
struct Side
{
    qint64 size = -1;
    QDateTime date; // invalid: the item's default date stays
};

Ptr addNode(FileItem *parent, const QString &name, Side local, Side remote, bool folder = false)
{
    // Items are leaves unless folder is set; their keys are built by addItem from the name under
    // the makeRoot pair.
    return addItem(parent, name, local.size, local.date, remote.size, remote.date, folder);
}

// The file as plistlib reads it: one line per entry, "key|value,value,...",
// dates as ISO text, in key order.
std::string readWithPlistlib(const QString &path)
{
    const PythonResult result =
        runPython("import plistlib, sys, datetime\n"
                  "with open(sys.argv[1], 'rb') as f:\n"
                  "    d = plistlib.load(f)\n"
                  "for k in sorted(d):\n"
                  "    vals = []\n"
                  "    for v in d[k]:\n"
                  "        if isinstance(v, datetime.datetime): vals.append('D' + v.isoformat())\n"
                  "        elif isinstance(v, int): vals.append('I%d' % v)\n"
                  "        else: vals.append('?' + repr(v))\n"
                  "    sys.stdout.write(repr(k) + '|' + ','.join(vals) + '\\n')\n",
                  {path});
    // EXPECT rather than ASSERT, so a failing script still returns its output and the caller's
    // comparison shows it.
    EXPECT_EQ(result.exitCode, 0);
    return result.output.toStdString();
}

void writeWithPlistlib(const QString &path, const QString &dictionaryLiteral, const char *format = "FMT_XML")
{
    // dictionaryLiteral is Python source pasted in as %1, with D bound to datetime.datetime so
    // fixtures can write D(2025,1,1); format names a plistlib constant, FMT_XML or FMT_BINARY.
    const PythonResult result = runPython(QString("import plistlib, sys, datetime\n"
                                                  "D = datetime.datetime\n"
                                                  "with open(sys.argv[1], 'wb') as f:\n"
                                                  "    plistlib.dump(%1, f, fmt=plistlib.%2)\n")
                                              .arg(dictionaryLiteral, QString::fromLatin1(format)),
                                          {path});
    // An ASSERT in a void helper only returns from the helper; the test goes on and fails later on
    // what it reads.
    ASSERT_EQ(result.exitCode, 0);
}

mode_t permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    // A file that cannot be stat'ed gives 0, which fails the 0600 check instead of reading
    // garbage.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

class SnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record's path depends on the profile ID, so the removal must come after it is set.
        profile.setProfileID("P1");
        QFile::remove(snapshot.path());
    }

    Profile profile;
    // Declared after profile, so profile is constructed first and outlives the snapshot that
    // points at it.
    Snapshot snapshot{&profile};
};

} // namespace

TEST_F(SnapshotTest, RecordIsAPropertyListThatPlistlibReadsWithKeysAndValuesAsWritten)
{
    const QDateTime local = utc("2025-03-01T10:00:00Z");
    const QDateTime remote = utc("2025-03-01T09:59:30Z");
    Ptr root = makeRoot();
    addNode(root.get(), "Both.txt", {120, local}, {120, remote});
    // Markup characters, a carriage return, accents and a character outside
    // the basic plane all come back as they were; letter case is kept.
    addNode(root.get(), QString::fromUtf8("a&b <c> \r d \xC3\xA9 \xF0\x9F\x98\x80.txt"), {1, local}, {1, remote});
    addNode(root.get(), "LocalOnly.txt", {7, local}, {});
    // A link whose target is missing has no local date: an empty array.
    addNode(root.get(), "dangling", {0, {}}, {})->setLocalModification(QDateTime());
    // No remote date (the server did not give one back): the local date alone.
    Ptr noRemoteDate = addNode(root.get(), "nodate.txt", {5, local}, {5, {}});
    noRemoteDate->setRemoteModification(QDateTime());
    // Dates below the second are written down to the whole second.
    addNode(root.get(), "fraction.txt", {3, utc("2025-03-01T10:00:00.900Z")}, {3, remote});

    ASSERT_TRUE(snapshot.saveItems({root}, false));
    // Only the owner may read or write the record.
    EXPECT_EQ(permissionsOf(snapshot.path()), 0600u);
    // Sorting puts the root entry last: after "Site" the root key has '<' where the others have
    // '/', which sorts first. Dangling has neither date so its array is empty, nodate.txt keeps
    // its local date alone, and fraction.txt's 10:00:00.900 is written as 10:00:00.
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              std::string(
                  "'/home/me/Site/Both.txt<>/www/Both.txt'|D2025-03-01T10:00:00,D2025-03-01T09:59:30,I120,I120\n"
                  "'/home/me/Site/LocalOnly.txt<>/www/LocalOnly.txt'|D2025-03-01T10:00:00,D9999-09-09T00:09:09,I7,I-1\n"
                  "'/home/me/Site/a&b <c> \\r d \xC3\xA9 \xF0\x9F\x98\x80.txt<>/www/a&b <c> \\r d \xC3\xA9 "
                  "\xF0\x9F\x98\x80.txt'|D2025-03-01T10:00:00,D2025-03-01T09:59:30,I1,I1\n"
                  "'/home/me/Site/dangling<>/www/dangling'|\n"
                  "'/home/me/Site/fraction.txt<>/www/fraction.txt'|D2025-03-01T10:00:00,D2025-03-01T09:59:30,I3,I3\n"
                  "'/home/me/Site/nodate.txt<>/www/nodate.txt'|D2025-03-01T10:00:00\n"
                  "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n"));

    // Read back by our own reader: full entries only.
    snapshot.load();
    ASSERT_TRUE(snapshot.isLoaded());
    const std::optional<SnapshotItem> both = snapshot.getSnapshotInfo(u"/home/me/Site/Both.txt<>/www/Both.txt");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->localModification(), local);
    EXPECT_EQ(both->remoteModification(), remote);
    EXPECT_EQ(both->localSize(), 120);
    EXPECT_EQ(both->remoteSize(), 120);
    const std::optional<SnapshotItem> localOnly =
        snapshot.getSnapshotInfo(u"/home/me/Site/LocalOnly.txt<>/www/LocalOnly.txt");
    ASSERT_TRUE(localOnly);
    EXPECT_EQ(localOnly->remoteModification(), FileItem::defaultDate());
    EXPECT_EQ(localOnly->remoteSize(), -1);
    // childAt(1) is the item with markup and accents; its own key finds the entry, so the written
    // key round-trips through the reader.
    EXPECT_TRUE(snapshot.getSnapshotInfo(root->childAt(1)->itemKey()));
    // Arrays that are not two dates and two sizes are not loaded, though plistlib shows both in
    // the file.
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"/home/me/Site/dangling<>/www/dangling"));
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"/home/me/Site/nodate.txt<>/www/nodate.txt"));
    // Lookup is case-sensitive: the same path in lower case finds nothing.
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"/home/me/site/both.txt<>/www/both.txt"));
    // The date cut to the second now equals local, which has no fraction.
    EXPECT_EQ(snapshot.getSnapshotInfo(u"/home/me/Site/fraction.txt<>/www/fraction.txt")->localModification(), local);
    // After unload nothing is held and every lookup fails, even for keys the file has.
    snapshot.unload();
    EXPECT_FALSE(snapshot.isLoaded());
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"/home/me/Site/Both.txt<>/www/Both.txt"));
}

TEST_F(SnapshotTest, SaveRecordsWhatTheRunLeftAndKeepsTheRecordOfWhatDidNotHappen)
{
    const QDateTime old = utc("2025-01-01T00:00:00Z");
    const QDateTime now = utc("2025-06-01T12:00:00Z");
    writeWithPlistlib(snapshot.path(),
                      "{'/home/me/Site/failed.txt<>/www/failed.txt': [D(2025,1,1), D(2025,1,1), 10, 10],"
                      " '/home/me/Site/deleted.txt<>/www/deleted.txt': [D(2025,1,1), D(2025,1,1), 4, 4],"
                      " '/home/me/Site/gone.txt<>/www/gone.txt': [D(2025,1,1), D(2025,1,1), 8, 8],"
                      " '/home/me/Site/unlisted.txt<>/www/unlisted.txt': [D(2025,1,1), D(2025,1,1), 6, 6],"
                      " '/home/me/Site/pulled.txt<>/www/pulled.txt': [D(2025,1,1), D(2025,1,1), 2, 2]}");

    Ptr root = makeRoot();
    Ptr uploaded = addNode(root.get(), "uploaded.txt", {30, now}, {30, now});
    uploaded->setAction(FileItemAction::AddRemote);
    uploaded->setIsCompleted(true);
    addNode(root.get(), "skipped.txt", {9, now}, {11, old});
    // Remote 10 differs from local 12, so the update was pending; with no completed flag it failed
    // and its old entry 10,10 must survive.
    Ptr failed = addNode(root.get(), "failed.txt", {12, now}, {10, old});
    failed->setAction(FileItemAction::UpdateRemote);
    // Failed with no earlier entry: nothing is recorded for it.
    Ptr failedNew = addNode(root.get(), "failednew.txt", {5, now}, {});
    failedNew->setAction(FileItemAction::AddRemote);
    Ptr deleted = addNode(root.get(), "deleted.txt", {}, {4, old});
    deleted->setAction(FileItemAction::DeleteRemote);
    deleted->setIsCompleted(true);
    Ptr notDeleted = addNode(root.get(), "gone.txt", {8, old}, {});
    notDeleted->setAction(FileItemAction::DeleteLocal);
    // Fast sync: a skipped item whose remote side was never listed keeps the
    // recorded one; a downloaded item whose remote file a post action removed
    // stays absent on that side.
    addNode(root.get(), "unlisted.txt", {6, old}, {});
    Ptr pulled = addNode(root.get(), "pulled.txt", {2, now}, {});
    pulled->setAction(FileItemAction::UpdateLocal);
    pulled->setIsCompleted(true);

    // The second argument is true here, the fast-sync case the note above unlisted.txt describes.
    ASSERT_TRUE(snapshot.saveItems({root}, true));
    // uploaded.txt and skipped.txt are recorded as they stand, skipped with its differing sizes 9
    // and 11; deleted.txt's completed delete removes its entry while gone.txt's uncarried delete
    // keeps it; pulled.txt has no remote side, so it is recorded as I-1 with the default date.
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              "'/home/me/Site/failed.txt<>/www/failed.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I10,I10\n"
              "'/home/me/Site/gone.txt<>/www/gone.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I8,I8\n"
              "'/home/me/Site/pulled.txt<>/www/pulled.txt'|D2025-06-01T12:00:00,D9999-09-09T00:09:09,I2,I-1\n"
              "'/home/me/Site/skipped.txt<>/www/skipped.txt'|D2025-06-01T12:00:00,D2025-01-01T00:00:00,I9,I11\n"
              "'/home/me/Site/unlisted.txt<>/www/unlisted.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I6,I6\n"
              "'/home/me/Site/uploaded.txt<>/www/uploaded.txt'|D2025-06-01T12:00:00,D2025-06-01T12:00:00,I30,I30\n"
              "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n");
    // A save drops the record it loaded to merge with.
    EXPECT_FALSE(snapshot.isLoaded());
}

// A conflict skipped by the conflict action is undecided: recorded with its
// present sides it would pass for agreed, and the next one-sided change would
// overwrite the other side. A side that won, or the user's mark as unchanged,
// settles it.
TEST_F(SnapshotTest, ASkippedConflictKeepsTheEntryItHadUntilItIsSettled)
{
    const QDateTime now = utc("2025-06-01T12:00:00Z");
    writeWithPlistlib(snapshot.path(),
                      "{'/home/me/Site/undecided.txt<>/www/undecided.txt': [D(2025,1,1), D(2025,1,1), 4, 4],"
                      " '/home/me/Site/marked.txt<>/www/marked.txt': [D(2025,1,1), D(2025,1,1), 4, 4],"
                      " '/home/me/Site/won.txt<>/www/won.txt': [D(2025,1,1), D(2025,1,1), 4, 4]}");
    Ptr root = makeRoot();
    for (const char *name : {"undecided.txt", "unrecorded.txt", "marked.txt", "won.txt"}) {
        // Sizes 9 and 11 differ, so each side changed; unrecorded.txt has no earlier entry to
        // keep.
        Ptr item = addNode(root.get(), name, {9, now}, {11, now});
        item->setConflicted(true);
    }
    root->findChild("marked.txt")->setMarkedUnchanged(true);
    FileItem *won = root->findChild("won.txt");
    won->setAction(FileItemAction::UpdateRemote);
    won->setIsCompleted(true);

    ASSERT_TRUE(snapshot.saveItems({root}, false));
    // undecided.txt keeps its January entry and unrecorded.txt gets none, while marked.txt and
    // won.txt are settled and recorded with both present sides.
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              "'/home/me/Site/marked.txt<>/www/marked.txt'|D2025-06-01T12:00:00,D2025-06-01T12:00:00,I9,I11\n"
              "'/home/me/Site/undecided.txt<>/www/undecided.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I4,I4\n"
              "'/home/me/Site/won.txt<>/www/won.txt'|D2025-06-01T12:00:00,D2025-06-01T12:00:00,I9,I11\n"
              "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n");
}

TEST_F(SnapshotTest, ATreeWithNothingToRecordLeavesThePreviousFileUntouched)
{
    writeWithPlistlib(snapshot.path(), "{'k': [D(2025,1,1), D(2025,1,1), 1, 1]}");
    const QByteArray before = QByteArray::fromStdString(readFile(snapshot.path().toStdString()));
    Ptr root = makeRoot();
    // The root's own action is pending and not completed, so even the root pair gets no entry,
    // leaving nothing to write.
    root->setAction(FileItemAction::UpdateRemote); // not carried out, no recorded entry
    ASSERT_TRUE(snapshot.saveItems({root}, false));
    // An empty list of roots also records nothing and must not truncate the file.
    ASSERT_TRUE(snapshot.saveItems({}, false));
    // Byte for byte, so the file was not rewritten in any form.
    EXPECT_EQ(QByteArray::fromStdString(readFile(snapshot.path().toStdString())), before);
}

TEST_F(SnapshotTest, ItemsOfTheSameKeyUnderTwoRootsRecordTheLaterOne)
{
    Ptr first = makeRoot();
    addNode(first.get(), "a.txt", {1, utc("2025-01-01T00:00:00Z")}, {1, utc("2025-01-01T00:00:00Z")});
    Ptr second = makeRoot();
    addNode(second.get(), "a.txt", {2, utc("2025-02-01T00:00:00Z")}, {2, utc("2025-02-01T00:00:00Z")});
    addNode(second.get(), "b.txt", {3, utc("2025-02-01T00:00:00Z")}, {3, utc("2025-02-01T00:00:00Z")});
    // Both roots share the makeRoot pair, so a.txt has one key; the second root's sizes 2 replace
    // the first's 1, and b.txt is added alongside.
    ASSERT_TRUE(snapshot.saveItems({first, second}, false));
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              "'/home/me/Site/a.txt<>/www/a.txt'|D2025-02-01T00:00:00,D2025-02-01T00:00:00,I2,I2\n"
              "'/home/me/Site/b.txt<>/www/b.txt'|D2025-02-01T00:00:00,D2025-02-01T00:00:00,I3,I3\n"
              "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n");
}

TEST_F(SnapshotTest, AKeyThatXmlCannotCarryIsLeftOutAndTheRestIsWritten)
{
    Ptr root = makeRoot();
    // The bell character cannot appear in XML 1.0 text, so that one key is dropped instead of
    // failing the save.
    addNode(root.get(), QString("bell\x07.txt"), {1, utc("2025-01-01T00:00:00Z")}, {1, utc("2025-01-01T00:00:00Z")});
    addNode(root.get(), "fine.txt", {1, utc("2025-01-01T00:00:00Z")}, {1, utc("2025-01-01T00:00:00Z")});
    ASSERT_TRUE(snapshot.saveItems({root}, false));
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              "'/home/me/Site/fine.txt<>/www/fine.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I1,I1\n"
              "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n");
}

TEST_F(SnapshotTest, OnlyArraysOfTwoDatesAndTwoIntegersCountWhenRead)
{
    struct Case
    {
        const char *name;
        const char *value;
        bool counts;
    };
    // Each case's name is its key in the file, so a lookup by name checks whether that value was
    // accepted. A remote size of -1 still counts, as for an absent side.
    const Case cases[] = {
        {"four values", "[D(2025,1,1,8,30,5), D(2024,12,31), 10, -1]", true},
        {"three values", "[D(2025,1,1), D(2025,1,1), 10]", false},
        {"five values", "[D(2025,1,1), D(2025,1,1), 10, 10, 10]", false},
        {"sizes as text", "[D(2025,1,1), D(2025,1,1), '10', '10']", false},
        {"a date as a number", "[5, D(2025,1,1), 10, 10]", false},
        {"not an array", "{'a': 1}", false},
        {"empty array", "[]", false},
    };
    // Each format rewrites the file and loads it again, so the binary and XML readers face the
    // same cases.
    for (const char *format : {"FMT_XML", "FMT_BINARY"}) {
        QString literal = "{";
        for (const Case &c : cases)
            literal += QString("'%1': %2, ").arg(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        writeWithPlistlib(snapshot.path(), literal + "}", format);
        snapshot.load();
        ASSERT_TRUE(snapshot.isLoaded()) << format;
        for (const Case &c : cases)
            EXPECT_EQ(snapshot.getSnapshotInfo(QString::fromLatin1(c.name)).has_value(), c.counts)
                << format << ": " << c.name;
        const std::optional<SnapshotItem> entry = snapshot.getSnapshotInfo(u"four values");
        ASSERT_TRUE(entry);
        // Hours, minutes and seconds survive both formats.
        EXPECT_EQ(entry->localModification(), utc("2025-01-01T08:30:05Z"));
        EXPECT_EQ(entry->remoteModification(), utc("2024-12-31T00:00:00Z"));
        EXPECT_EQ(entry->localSize(), 10);
        EXPECT_EQ(entry->remoteSize(), -1);
    }
}

TEST_F(SnapshotTest, AMissingOrMalformedFileIsAnEmptyRecord)
{
    // Empty text means no file is written, so the first pass reads a missing file.
    const QStringList contents = {
        "",                                                        // no file at all (removed below)
        "not a property list",                                     // garbage
        "<?xml version=\"1.0\"?><plist><array></array></plist>",   // no dictionary at the top
        "<?xml version=\"1.0\"?><plist><dict><key>k</key><array>", // cut short
    };
    for (const QString &text : contents) {
        QFile::remove(snapshot.path());
        if (!text.isEmpty())
            writeFile(snapshot.path().toStdString(), text.toStdString());
        // load still reports success; the record is simply empty and not loaded.
        EXPECT_TRUE(snapshot.load());
        EXPECT_FALSE(snapshot.isLoaded()) << text.toStdString();
        EXPECT_FALSE(snapshot.getSnapshotInfo(u"k"));
    }
}

TEST_F(SnapshotTest, HandWrittenXmlIsReadWithItsReferencesCommentsAndSections)
{
    // CRLF line ends, character references, CDATA, comments between elements and spaces around
    // values all appear as a hand editor might leave them.
    writeFile(snapshot.path().toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\">\r\n"
              "<!-- edited by hand -->\r\n"
              "<plist version=\"1.0\"><dict>\r\n"
              "  <key>caf&#233; &amp; &#x1F600;</key>\r\n"
              "  <array><date> 2025-01-01T00:00:00Z </date><!-- note --><date>2025-01-02T00:00:00Z</date>\r\n"
              "    <integer> 0x10 </integer><integer>-1</integer></array>\r\n"
              "  <key><![CDATA[a<b>]]></key><array><date>2025-01-01T00:00:00Z</date><date>2025-01-01T00:00:00Z</date>"
              "<integer>1</integer><integer>2</integer></array>\r\n"
              "  <key>flag</key><true/>\r\n"
              "  <key>nested</key><array><array/><date>2025-01-01T00:00:00Z</date><integer>1</integer>"
              "<integer>1</integer></array>\r\n"
              "  <key>line\r\nend</key><array><date>2025-01-01T00:00:00Z</date><date>2025-01-01T00:00:00Z</date>"
              "<integer>3</integer><integer>3</integer></array>\r\n"
              "  <key>overflow</key><array><date>2025-01-01T00:00:00Z</date><date>2025-01-01T00:00:00Z</date>"
              "<integer>18446744073709551617</integer><integer>3</integer></array>\r\n"
              "</dict></plist>\r\n");
    snapshot.load();
    ASSERT_TRUE(snapshot.isLoaded());
    const std::optional<SnapshotItem> entry =
        snapshot.getSnapshotInfo(QString::fromUtf8("caf\xC3\xA9 & \xF0\x9F\x98\x80"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->localModification(), utc("2025-01-01T00:00:00Z"));
    EXPECT_EQ(entry->remoteModification(), utc("2025-01-02T00:00:00Z"));
    // The integer text " 0x10 " is read as hexadecimal, giving 16, and the space around it is
    // ignored.
    EXPECT_EQ(entry->localSize(), 16);
    EXPECT_EQ(entry->remoteSize(), -1);
    EXPECT_EQ(snapshot.getSnapshotInfo(u"a<b>")->remoteSize(), 2);
    // XML turns the CRLF inside the key into a single line feed, so the key is found as
    // "line\nend".
    EXPECT_EQ(snapshot.getSnapshotInfo(u"line\nend")->localSize(), 3);
    // A value that is not an array does not count.
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"flag"));
    // Four values, but the first is an array instead of a date, so the entry is rejected.
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"nested"));
    // A size larger than any 64-bit integer rejects the whole entry instead of wrapping.
    EXPECT_FALSE(snapshot.getSnapshotInfo(u"overflow"));
}

TEST_F(SnapshotTest, AFailedTransferThatLeftItsTargetGoneRecordsThatSideAbsent)
{
    // The old files on both sides were recorded present. The transfers failed
    // after their targets were removed; the record must say so, or the next
    // run would take the gone side for deleted by the user and delete the
    // other side, the only copy left.
    writeWithPlistlib(snapshot.path(),
                      "{'/home/me/Site/up.txt<>/www/up.txt': [D(2025,1,1), D(2025,1,1), 10, 10],"
                      " '/home/me/Site/down.txt<>/www/down.txt': [D(2025,1,1), D(2025,1,1), 7, 7],"
                      " '/home/me/Site/kept.txt<>/www/kept.txt': [D(2025,1,1), D(2025,1,1), 3, 3],"
                      " '/home/me/Site/del.txt<>/www/del.txt': [D(2025,1,1), D(2025,1,1), 4, 4]}");
    const QDateTime now = utc("2025-06-01T12:00:00Z");
    Ptr root = makeRoot();
    // up.txt has no remote side left, so its record keeps the old local 10 and marks the remote
    // absent with I-1.
    addNode(root.get(), "up.txt", {12, now}, {})->setAction(FileItemAction::UpdateRemote);
    // The mirror case: down.txt's local side is gone, so local becomes I-1 while remote keeps 7.
    addNode(root.get(), "down.txt", {}, {9, now})->setAction(FileItemAction::UpdateLocal);
    // A failure that left the target in place keeps the old record.
    addNode(root.get(), "kept.txt", {5, now}, {3, now})->setAction(FileItemAction::UpdateRemote);
    // A failed delete is not a transfer: its record stays as it was.
    addNode(root.get(), "del.txt", {4, now}, {})->setAction(FileItemAction::DeleteLocal);

    ASSERT_TRUE(snapshot.saveItems({root}, false));
    // kept.txt still has its target, so its old 3,3 entry stays; del.txt's failed delete leaves
    // 4,4 untouched.
    EXPECT_EQ(readWithPlistlib(snapshot.path()),
              "'/home/me/Site/del.txt<>/www/del.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I4,I4\n"
              "'/home/me/Site/down.txt<>/www/down.txt'|D9999-09-09T00:09:09,D2025-01-01T00:00:00,I-1,I7\n"
              "'/home/me/Site/kept.txt<>/www/kept.txt'|D2025-01-01T00:00:00,D2025-01-01T00:00:00,I3,I3\n"
              "'/home/me/Site/up.txt<>/www/up.txt'|D2025-01-01T00:00:00,D9999-09-09T00:09:09,I10,I-1\n"
              "'/home/me/Site<>/www'|D9999-09-09T00:09:09,D9999-09-09T00:09:09,I0,I0\n");
}
