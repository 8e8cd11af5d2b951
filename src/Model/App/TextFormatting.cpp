#include "Model/App/TextFormatting.h"

#include <QLocale>

QString formatByteCount(qint64 byteCount)
{
    return QLocale().formattedDataSize(byteCount, 2, QLocale::DataSizeSIFormat);
}

namespace {

// The locale's short date-and-time pattern, with seconds added after the
// minutes when the short time style has none (most locales), so the order of
// date and time and the separators stay the locale's own.
QString dateTimePatternWithSeconds(const QLocale &locale)
{
    QString pattern = locale.dateTimeFormat(QLocale::ShortFormat);
    if (pattern.contains(QLatin1Char('s')))
        return pattern;
    // Minutes are "mm" (or "m"); months are upper case, so this cannot hit them.
    // Text between quotes is literal and is skipped.
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || c != QLatin1Char('m'))
            continue;
        qsizetype end = i;
        while (end < pattern.size() && pattern.at(end) == QLatin1Char('m'))
            ++end;
        pattern.insert(end, QLatin1String(":ss"));
        return pattern;
    }
    return pattern + QLatin1String(":ss");
}

} // namespace

QString formatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QLocale locale;
    return locale.toString(dateTime.toLocalTime(), dateTimePatternWithSeconds(locale));
}
