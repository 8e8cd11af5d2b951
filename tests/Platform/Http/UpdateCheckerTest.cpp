/*
 * Runs UpdateChecker::fetchVersionFile against the suite's shared HTTPS and plain HTTP servers,
 * plus integerValue on its own. Each fetch case starts from the suite's settings and then replaces
 * only the address and the CA file. A case that holds a build number expects a dictionary with
 * that value under BuildNumber. A case holding nullopt expects no dictionary and a non-empty error
 * text. After all the cases, the plain server must have logged no request, which covers both a
 * direct plain address and a redirect to one.
 */
#include "Platform/Http/UpdateChecker.h"

#include "UpdateCheckServers.h"

#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using tidewell::test::UpdateCheckServers;

namespace {

using UpdateCheckerTest = UpdateCheckServers;

TEST_F(UpdateCheckerTest, fetchAcceptsOnlyAVerifiedHttpsPropertyListDictionary)
{
    // One fetch case. An empty caFile leaves nothing but the system store to verify the test
    // server's certificate.
    struct Case
    {
        const char *name;
        QString url;
        std::optional<QVariant> buildNumber; // nothing: the fetch must fail
        QString caFile;
    };
    const QString ca = s_https->caFile();
    const QString plainTarget = s_plain->url("/int/150");
    const QString encodedPlain = QString::fromLatin1(QUrl::toPercentEncoding(plainTarget));
    // The "no build number" case expects an invalid QVariant: the dictionary is fetched, and
    // QVariantMap::value gives a default QVariant for an absent key. Redirect targets are
    // percent-encoded so that each one travels as a single query value.
    const QList<Case> cases = {
        {"integer", s_https->url("/int/150"), QVariant(qint64(150)), ca},
        {"text", s_https->url("/text/150"), QVariant(QStringLiteral("150")), ca},
        {"binary property list", s_https->url("/binary/150"), QVariant(qint64(150)), ca},
        {"no build number", s_https->url("/missing"), QVariant(), ca},
        {"redirect to https", s_https->url("/redirect?to=" + QUrl::toPercentEncoding(s_https->url("/int/7"))),
         QVariant(qint64(7)), ca},
        {"not found", s_https->url("/nothing-here"), std::nullopt, ca},
        {"not a property list", s_https->url("/notplist"), std::nullopt, ca},
        {"server error with a property list", s_https->url("/failing"), std::nullopt, ca},
        {"array at the top", s_https->url("/array"), std::nullopt, ca},
        {"larger than the cap", s_https->url("/large"), std::nullopt, ca},
        {"plain http address", plainTarget, std::nullopt, ca},
        {"redirect to plain http", s_https->url("/redirect?to=" + encodedPlain), std::nullopt, ca},
        {"certificate not trusted", s_https->url("/int/150"), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the build number and the 5-second time-outs from the suite, then overwrites the
        // address and CA file for this case.
        UpdateChecker::Settings s = settings(QString());
        s.versionUrl = c.url;
        s.caFile = c.caFile;
        QString error;
        const std::optional<QVariantMap> dictionary = UpdateChecker::fetchVersionFile(s, &error);
        if (!c.buildNumber) {
            EXPECT_FALSE(dictionary.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(dictionary.has_value()) << error.toStdString();
        EXPECT_EQ(dictionary->value(QStringLiteral("BuildNumber")), *c.buildNumber);
    }
    // Neither the address nor the redirect reached the plain server.
    EXPECT_TRUE(s_plain->requests().isEmpty()) << s_plain->requests().join(' ').toStdString();
}

// The /hang path never answers. With the total time-out at 2 seconds, the fetch must give up well
// inside the 15-second bound, which also leaves room for a slow machine.
TEST_F(UpdateCheckerTest, fetchOfAServerThatNeverAnswersEndsWithItsTimeOut)
{
    UpdateChecker::Settings s = settings(QStringLiteral("/hang"));
    s.totalTimeout = std::chrono::seconds(2);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(UpdateChecker::fetchVersionFile(s, nullptr).has_value());
    EXPECT_LT(timer.elapsed(), 15000);
}

// integerValue reads leading digits: " 42b7" skips the blank and stops at "b" to give 42, "1.2"
// stops at the dot to give 1, and "v9" gives 0. An over-long number clamps to the qint64 maximum,
// and the double 7.9 truncates to 7.
TEST(UpdateChecker, numbersAreReadByTheirLeadingDigits)
{
    const QList<std::pair<QVariant, qint64>> cases = {
        {QVariant(qint64(12)), 12},
        {QVariant(QStringLiteral("12")), 12},
        {QVariant(QStringLiteral("1.2")), 1},
        {QVariant(QStringLiteral(" 42b7")), 42},
        {QVariant(QStringLiteral("-3")), -3},
        {QVariant(QStringLiteral("v9")), 0},
        {QVariant(QStringLiteral("")), 0},
        {QVariant(), 0},
        {QVariant(QStringLiteral("99999999999999999999999")), std::numeric_limits<qint64>::max()},
        {QVariant(7.9), 7},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(UpdateChecker::integerValue(value), expected) << value.toString().toStdString();
}

} // namespace
