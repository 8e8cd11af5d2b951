/*
 * Tests PropertyList on files holding a QVariantMap. It covers a round trip of every value kind,
 * mode 0600 when writing over an existing file, and exchange with Python's plistlib in both
 * directions, XML and binary. It also checks that input which is not a dictionary document is
 * refused with an error. Python runs as a separate process through runPython, and its exit status
 * carries the result of its own asserts.
 */
#include "Platform/PropertyList.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

QString tempPath(const char *name)
{
    return QString::fromStdString(makeTempFolder("plist")) + "/" + name;
}

int runPython(const std::string &script)
{
    const std::string scriptPath = makeTempFolder("py") + "/script.py";
    writeFile(scriptPath, script);
    // std::system returns the shell's status, which is nonzero when Python fails an assert or
    // cannot start.
    return std::system((std::string(kPython) + " " + scriptPath).c_str());
}

QVariantMap sampleMap()
{
    // Non-ASCII text tests the encoding. The inner map appears both inside the array and as a
    // value, so nesting is tested both ways.
    QVariantMap inner{{"name", QStringLiteral("Grüße / 東京")}, {"flag", false}};
    return QVariantMap{
        {"string", QStringLiteral("plain & <escaped>")},
        {"integer", qint64(1) << 40},
        {"negative", qint64(-1)},
        {"real", 2.5},
        {"true", true},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC)},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"array", QVariantList{1, QStringLiteral("two"), inner}},
        {"dict", inner},
    };
}

} // namespace

TEST(PropertyList, roundTripsEveryKind)
{
    const QString path = tempPath("all.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, sampleMap()));
    const auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value("string").toString(), "plain & <escaped>");
    EXPECT_EQ(read->value("integer").toLongLong(), qint64(1) << 40);
    EXPECT_EQ(read->value("negative").toLongLong(), -1);
    EXPECT_DOUBLE_EQ(read->value("real").toDouble(), 2.5);
    EXPECT_TRUE(read->value("true").toBool());
    EXPECT_EQ(read->value("date").toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC));
    EXPECT_EQ(read->value("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
    const QVariantList array = read->value("array").toList();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[1].toString(), "two");
    EXPECT_EQ(array[2].toMap().value("name").toString(), QStringLiteral("Grüße / 東京"));
    EXPECT_FALSE(read->value("dict").toMap().value("flag").toBool());
}

TEST(PropertyList, writesOwnerOnlyAlsoOverAnExistingFile)
{
    const QString path = tempPath("secret.plist");
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    ::chmod(path.toLocal8Bit().constData(), 0644);

    // The file existed at 0644, yet the result must be 0600.
    ASSERT_TRUE(PropertyList::writeFile(path, {{"Password", "x"}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PropertyList, readsWhatPythonWritesAndPythonReadsWhatWeWrite)
{
    const QString ours = tempPath("ours.plist");
    ASSERT_TRUE(PropertyList::writeFile(ours, sampleMap()));
    const QString theirs = tempPath("theirs.plist");
    // Python first checks our file with asserts, so any mismatch makes the script exit nonzero at
    // the ASSERT below. Then it writes the same map in XML and in binary form.
    const std::string script =
        "import plistlib, datetime\n"
        "d = plistlib.load(open('" + ours.toStdString() + "', 'rb'))\n"
        "assert d['string'] == 'plain & <escaped>', d\n"
        "assert d['negative'] == -1, d['negative']\n"
        "assert d['integer'] == 1 << 40\n"
        "assert d['date'] == datetime.datetime(2024, 2, 29, 13, 14, 15), d['date']\n"
        "assert d['data'] == b'\\x00\\x01\\xff'\n"
        "assert d['array'][2]['name'] == 'Grüße / 東京'\n"
        "out = {'Port': 2121, 'Host': 'ftp.example.net', 'Neg': -5, 'Passive': True,\n"
        "       'When': datetime.datetime(2020, 1, 2, 3, 4, 5), 'Blob': b'ab'}\n"
        "plistlib.dump(out, open('" + theirs.toStdString() + "', 'wb'))\n"
        "plistlib.dump(out, open('" + theirs.toStdString() + ".bin', 'wb'), fmt=plistlib.FMT_BINARY)\n";
    ASSERT_EQ(runPython(script), 0);
    for (const QString &path : {theirs, theirs + ".bin"}) {
        const auto read = PropertyList::readFile(path);
        ASSERT_TRUE(read.has_value()) << path.toStdString();
        EXPECT_EQ(read->value("Port").toLongLong(), 2121);
        EXPECT_EQ(read->value("Neg").toLongLong(), -5);
        EXPECT_EQ(read->value("Host").toString(), "ftp.example.net");
        EXPECT_TRUE(read->value("Passive").toBool());
        // plistlib's datetimes carry no zone, and the reader is expected to take them as UTC.
        EXPECT_EQ(read->value("When").toDateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        EXPECT_EQ(read->value("Blob").toByteArray(), QByteArray("ab"));
    }
}

TEST(PropertyList, refusesWhatIsNotADictionaryDocument)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02garbage"},
        {"array at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
    };
    // Each case must both fail and set an error message.
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.bytes, &error).has_value()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // A missing file must yield no value.
    EXPECT_FALSE(PropertyList::readFile(tempPath("missing.plist")).has_value());
}
