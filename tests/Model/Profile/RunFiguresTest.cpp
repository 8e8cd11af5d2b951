/*
 * Checks how RunFigures turns planned counts (the scan fields) and done counts (the sync fields)
 * into a completion percent, a progress line with rate and time left, and a summary of totals.
 * Each test runs a table of cases through one member and compares exact numbers or text. Expected
 * progress texts build their byte sizes with formatByteCount, so the tests pin the wording around
 * the sizes and not the size format itself.
 */
#include "Model/Profile/RunFigures.h"

#include "Model/App/TextFormatting.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Bytes decide when any are planned, items otherwise: 50 of 200 bytes gives 25, 1 of 4 deletions
// gives 25, 2 of 3 bytes gives 66 (cut toward zero). Going past the plan, or having nothing
// planned at all, reads 100.
TEST(RunFigures, PercentByBytesOrByItems)
{
    struct Case
    {
        const char *name;
        RunFigures figures;
        qint64 expected;
    };
    const std::vector<Case> cases = {
        {"nothing planned, nothing done", {}, 100},
        {"50 of 200 bytes", {.scanAdded = 1, .bytesToSync = 200, .syncAdded = 0, .bytesSynced = 50}, 25},
        {"one of four deletes", {.scanDeleted = 4, .syncDeletd = 1}, 25},
        {"truncated toward zero", {.scanAdded = 1, .bytesToSync = 3, .bytesSynced = 2}, 66},
        {"more bytes than planned stops at 100", {.scanAdded = 1, .bytesToSync = 100, .bytesSynced = 150}, 100},
        {"more items than planned stops at 100", {.scanAdded = 2, .syncAdded = 3}, 100},
        {"done with nothing planned", {.syncDeletd = 2}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.figures.percent(), c.expected);
    }
}

TEST(RunFigures, ProgressWithRateAndRemainingTime)
{
    struct Case
    {
        const char *name;
        RunFigures figures;
        qint64 elapsedSeconds;
        QString expected;
    };
    const QDateTime started(QDate(2024, 3, 1), QTime(12, 0));
    // With 1000 bytes moved after 100 s the rate is 10 bytes/sec, so the time
    // left in seconds is (bytesToSync - 1000) / 10.
    const auto left = [&](qint64 seconds) {
        // At 100 s elapsed, bytesMoved 1000 gives 10 bytes/sec, and bytesToSync minus bytesSynced
        // is seconds * 10. So left(3725) must show 3725 s as 1 hour, 2 minutes, and left(-5), with
        // more synced than planned, must show 0 seconds.
        return RunFigures{.scanAdded = 10,
                          .bytesToSync = 1000 + seconds * 10,
                          .syncAdded = 2,
                          .bytesSynced = 1000,
                          .startDate = started,
                          .bytesMoved = 1000};
    };
    // A run that carries on after a stop: 4000 of its bytesSynced arrived in
    // the stopped run, 1000 in this one's 100 seconds.
    const RunFigures carriedOn{.scanAdded = 10,
                               .bytesToSync = 5300,
                               .syncAdded = 2,
                               .bytesSynced = 5000,
                               .startDate = started,
                               .bytesMoved = 1000};
    // Every withRate case moves 1000 bytes in 100 s, so they all share this rate.
    const QString rate = formatByteCount(10);
    const auto withRate = [&](const RunFigures &f, const QString &suffix) {
        // The percent is read back from the same figures, so these cases check only the text
        // around it.
        return QStringLiteral("2 of 10, %1%, %2/sec%3").arg(QString::number(f.percent()), rate, suffix);
    };
    // The 5-second case moves 500 bytes in 5 s, so it shows 100 bytes/sec but no time left, being
    // before the 11th second. Without a start date the rate reads 0.
    const std::vector<Case> cases = {
        {"no byte moved yet", {.scanAdded = 10, .bytesToSync = 5000, .startDate = started}, 100,
         QStringLiteral("0 of 10, 0%")},
        {"nothing in bytes", {.scanDeleted = 4, .syncDeletd = 1, .startDate = started}, 100,
         QStringLiteral("1 of 4, 25%")},
        {"5 seconds: rate only",
         {.scanAdded = 10,
          .bytesToSync = 1000,
          .syncAdded = 2,
          .bytesSynced = 500,
          .startDate = started,
          .bytesMoved = 500},
         5,
         QStringLiteral("2 of 10, 50%, %1/sec").arg(formatByteCount(100))},
        {"3725 seconds", left(3725), 100, withRate(left(3725), ", 1 hour, 2 minutes remining")},
        {"7200 seconds", left(7200), 100, withRate(left(7200), ", 2 hours, 0 minute remining")},
        {"3660 seconds", left(3660), 100, withRate(left(3660), ", 1 hour, 1 minute remining")},
        {"125 seconds", left(125), 100, withRate(left(125), ", 2 minutes, 5 seconds remining")},
        {"61 seconds", left(61), 100, withRate(left(61), ", 1 minute, 1 second remining")},
        {"1 second", left(1), 100, withRate(left(1), ", 1 second remining")},
        {"0 seconds", left(0), 100, withRate(left(0), ", 0 second remining")},
        {"more arrived than planned: none left", left(-5), 100, withRate(left(-5), ", 0 second remining")},
        {"carrying on after a stop: the rate of this run's bytes", carriedOn, 100,
         withRate(carriedOn, ", 30 seconds remining")},
        {"no start date: no rate", {.scanAdded = 10, .bytesToSync = 5000, .syncAdded = 2, .bytesSynced = 1000}, 100,
         QStringLiteral("2 of 10, 20%, %1/sec").arg(formatByteCount(0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's now is the shared start plus its elapsed seconds, and the rate divides by
        // that span.
        EXPECT_EQ(c.figures.progress(started.addSecs(c.elapsedSeconds)), c.expected);
    }
    // From the 11th second on the time left is shown.
    const RunFigures figures = left(30);
    // 10999 ms is still under the threshold, so only a full 11 seconds brings in the time left.
    EXPECT_FALSE(figures.progress(started.addMSecs(10999)).contains(QStringLiteral("remining")));
    EXPECT_TRUE(figures.progress(started.addSecs(11)).contains(QStringLiteral("remining")));
}

TEST(RunFigures, SyncSummaryCountsPlannedAndDone)
{
    // Total 10 is the planned items 2 + 1 + 0 + 7 skipped, with the failed one outside it. Added
    // and Updated read done/planned.
    const RunFigures figures{.scanAdded = 2, .scanUpdated = 1, .scanSkipped = 7, .syncAdded = 2, .syncFailed = 1};
    EXPECT_EQ(figures.syncSummary(),
              QStringLiteral("Total 10 (Added 2/2, Updated 0/1, Deleted 0/0, Skipped 7, Failed 1)"));
}

} // namespace
