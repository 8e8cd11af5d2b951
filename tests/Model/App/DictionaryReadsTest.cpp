/*
 * Checks the typed readers over a QVariantMap. A default is used only when the key is missing, and
 * a value of another type is converted when its meaning is plain and otherwise falls back to the
 * default. Dates come from a QDateTime or ISO 8601 text, and a string list is returned only when
 * every element is text. Each map holds the single key kKey.
 */
#include "Model/App/DictionaryReads.h"

#include <QDateTime>
#include <QVariantList>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kKey = QStringLiteral("key");

QVariantMap with(const QVariant &value)
{
    return QVariantMap{{kKey, value}};
}

} // namespace

TEST(DictionaryReads, OnlyAMissingKeyGivesTheDefault)
{
    const QVariantMap none;
    EXPECT_EQ(stringValueForKey(none, kKey, "fallback"), "fallback");
    EXPECT_EQ(boolValueForKey(none, kKey, true), true);
    EXPECT_EQ(integerValueForKey(none, kKey, 21), 21);
    EXPECT_FALSE(optionalStringValueForKey(none, kKey).has_value());
    EXPECT_FALSE(dateValueForKey(none, kKey).isValid());
    EXPECT_FALSE(stringListValueForKey(none, kKey).has_value());

    // A key that is present wins even when it holds an empty string, false or zero.
    EXPECT_EQ(stringValueForKey(with(QString("")), kKey, "fallback"), "");
    EXPECT_EQ(boolValueForKey(with(false), kKey, true), false);
    EXPECT_EQ(integerValueForKey(with(qint64(0)), kKey, 21), 0);
    // An empty list gives an engaged optional holding no strings, unlike a missing key, which
    // gives no value at all.
    ASSERT_TRUE(stringListValueForKey(with(QVariantList{}), kKey).has_value());
    EXPECT_TRUE(stringListValueForKey(with(QVariantList{}), kKey)->isEmpty());
}

TEST(DictionaryReads, ValuesOfAnotherKindAreReadWhereTheirMeaningIsPlain)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        qint64 integer; // with the default 7
        bool boolean;   // with the default true
        QString text;   // with the default "d"
    };
    // Rows whose expected value equals the default show a value that was not read: 1e300 and the
    // twenty-digit text lie outside the qint64 range, and the date, data, array and dictionary
    // rows are converted by none of the three readers. A real drops its fraction (2.75 gives 2),
    // and decimal text may carry spaces (" 21 " gives 21) while the text reading keeps them. Among
    // these rows, only zero, false, "0", "false" and "No" read as false.
    const Case cases[] = {
        {"integer", qint64(21), 21, true, "21"},
        {"negative integer", qint64(-5), -5, true, "-5"},
        {"zero", qint64(0), 0, false, "0"},
        {"true", true, 1, true, "d"},
        {"false", false, 0, false, "d"},
        {"real", 2.75, 2, true, "2.75"},
        {"huge real", 1e300, 7, true, "1e+300"},
        {"decimal string", QString(" 21 "), 21, true, " 21 "},
        {"string zero", QString("0"), 0, false, "0"},
        {"string yes", QString("YES"), 7, true, "YES"},
        {"string false", QString("false"), 7, false, "false"},
        {"string no", QString("No"), 7, false, "No"},
        {"word", QString("twenty-one"), 7, true, "twenty-one"},
        {"string past 64 bits", QString("99999999999999999999"), 7, true, "99999999999999999999"},
        {"date", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), 7, true, "d"},
        {"data", QByteArray("21"), 7, true, "d"},
        {"array", QVariantList{qint64(1)}, 7, true, "d"},
        {"dictionary", QVariantMap{{"a", qint64(1)}}, 7, true, "d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(integerValueForKey(with(c.stored), kKey, 7), c.integer);
        EXPECT_EQ(boolValueForKey(with(c.stored), kKey, true), c.boolean);
        EXPECT_EQ(stringValueForKey(with(c.stored), kKey, "d").toStdString(), c.text.toStdString());
    }
    // A false default shows that "false" and "no" are read, not defaulted.
    EXPECT_TRUE(boolValueForKey(with(QString("true")), kKey, false));
    // Unrecognised text such as "word" keeps the default either way, so it is not read as true.
    EXPECT_FALSE(boolValueForKey(with(QString("word")), kKey, false));
}

TEST(DictionaryReads, DatesAndListsOfText)
{
    const QDateTime moment(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC);
    EXPECT_EQ(dateValueForKey(with(moment), kKey), moment);
    EXPECT_EQ(dateValueForKey(with(QString("2024-02-29T13:14:15Z")), kKey), moment);
    EXPECT_FALSE(dateValueForKey(with(QString("yesterday")), kKey).isValid());
    // A number of seconds is not taken as a date.
    EXPECT_FALSE(dateValueForKey(with(qint64(1700000000)), kKey).isValid());

    EXPECT_EQ(stringListValueForKey(with(QVariantList{"/local", "/remote"}), kKey), QStringList({"/local", "/remote"}));
    // One element that is no text spoils the list rather than shifting the pairs.
    EXPECT_FALSE(stringListValueForKey(with(QVariantList{"/local", QVariantMap{}, "/l2", "/r2"}), kKey).has_value());
    // A single string is not turned into a one-element list.
    EXPECT_FALSE(stringListValueForKey(with(QString("/local")), kKey).has_value());
}
