#include "Model/Profile/RunFigures.h"

#include "Model/App/TextFormatting.h"

#include <algorithm>

namespace {

QString pluralS(bool plural)
{
    return plural ? QStringLiteral("s") : QString();
}

} // namespace

qint64 RunFigures::percent() const
{
    if (bytesToSync == 0 && done() == 0)
        return 100;
    // More can move than was planned (a file that grew while it was sent, a
    // recount after the preview window removed items): the bar stops at 100.
    const auto clamped = [](double value) { return std::clamp<qint64>(qint64(value), 0, 100); };
    if (bytesToSync > 0)
        return clamped(double(bytesSynced) * 100.0 / double(bytesToSync));
    // Done items with none planned: finished, not a division by zero.
    if (planned() <= 0)
        return 100;
    return clamped(double(done()) * 100.0 / double(planned()));
}

QString RunFigures::progress() const
{
    return progress(QDateTime::currentDateTime());
}

QString RunFigures::progress(const QDateTime &now) const
{
    const QString counts = QStringLiteral("%1 of %2, %3%")
                               .arg(QString::number(done()), QString::number(planned()), QString::number(percent()));
    if (bytesToSync <= 0 || bytesSynced <= 0)
        return counts;

    // The scans count too: the time runs from the start of the run.
    const qint64 elapsed = startDate.isValid() ? startDate.msecsTo(now) / 1000 : 0;
    const qint64 pace = rate >= 0 ? rate : elapsed > 0 ? std::max<qint64>(0, bytesMoved) / elapsed : 0;
    QString remainingText;
    if (elapsed >= 11 && pace > 0) {
        // More can arrive than was planned (a file that grew while it was
        // sent): nothing is left then, never a negative time.
        const qint64 remaining = std::max<qint64>(0, bytesToSync - bytesSynced) / pace;
        const qint64 belowHour = remaining % 3600;
        if (remaining >= 3600) {
            remainingText = QStringLiteral(", %1 hour%2, %3 minute%4 remining")
                                .arg(QString::number(remaining / 3600), pluralS(remaining >= 7200),
                                     QString::number(belowHour / 60), pluralS(belowHour >= 120));
        } else if (belowHour >= 60) {
            const qint64 seconds = remaining % 60;
            remainingText = QStringLiteral(", %1 minute%2, %3 second%4 remining")
                                .arg(QString::number(belowHour / 60), pluralS(belowHour >= 120),
                                     QString::number(seconds), pluralS(seconds >= 2));
        } else {
            const qint64 seconds = remaining % 60;
            remainingText =
                QStringLiteral(", %1 second%2 remining").arg(QString::number(seconds), pluralS(seconds >= 2));
        }
    }
    return QStringLiteral("%1, %2/sec%3").arg(counts, formatByteCount(pace), remainingText);
}

QString RunFigures::syncSummary() const
{
    const qint64 total = scanSkipped + planned();
    return QStringLiteral("Total %1 (Added %2/%3, Updated %4/%5, Deleted %6/%7, Skipped %8, Failed %9)")
        .arg(QString::number(total), QString::number(syncAdded), QString::number(scanAdded),
             QString::number(syncUpdated), QString::number(scanUpdated), QString::number(syncDeletd),
             QString::number(scanDeleted), QString::number(scanSkipped), QString::number(syncFailed));
}
