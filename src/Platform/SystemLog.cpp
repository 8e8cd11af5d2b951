#include "SystemLog.h"

#include <QDebug>

void SystemLog::write(const QString &line)
{
    QString text = line;
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    qWarning().noquote() << text;
}
