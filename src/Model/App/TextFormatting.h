#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The only two places where a byte count or a point in time becomes text for
// the user (log lines, progress texts, the windows), so they all agree.

// In the file-size style: decimal units chosen by magnitude ("0 bytes", "1.5 kB", "12.35 MB").
QString formatByteCount(qint64 byteCount);

// In the user's locale and time zone: the short date and a time with seconds,
// in the locale's order. An absent (invalid) point in time gives "".
QString formatDateTime(const QDateTime &dateTime);
