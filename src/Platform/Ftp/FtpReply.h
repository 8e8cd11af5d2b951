#pragma once

#include <QByteArray>
#include <QList>

// One reply of an FTP server: its three-digit code and its lines as received
// (without CR LF). A multi-line reply ("211-" ... "211 ") keeps every line.
struct FtpReply
{
    int code = 0; // 0: no reply (time-out, closed connection, garbage)
    QList<QByteArray> lines;

    [[nodiscard]] bool isPreliminary() const { return code >= 100 && code < 200; }
    [[nodiscard]] bool isSuccess() const { return code >= 200 && code < 300; }
    [[nodiscard]] bool isIntermediate() const { return code >= 300 && code < 400; }
    // The text after the code on the last line ("Entering Passive Mode (...)").
    [[nodiscard]] QByteArray lastLineText() const
    {
        return lines.isEmpty() || lines.last().size() < 4 ? QByteArray() : lines.last().mid(4);
    }
    [[nodiscard]] QByteArray joined() const { return lines.join('\n'); }
};
