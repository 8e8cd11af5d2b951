/*
 * Wraps the argument in single quotes, writing each inner quote as '\'' so that it's becomes
 * 'it'\''s'.
 */
#include "Platform/ShellQuote.h"

QString shellQuote(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('\'');
    for (const QChar c : argument) {
        if (c == QLatin1Char('\''))
            quoted += QLatin1String("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}
