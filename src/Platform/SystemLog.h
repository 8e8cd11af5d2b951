#pragma once

#include <QString>

// The stand-in for the system log: one line on standard error (qWarning).
class SystemLog
{
public:
    // Line breaks in the text become spaces, so an entry stays one line even
    // when it quotes a server's reply or a file name.
    static void write(const QString &line);
};
