#pragma once

#include <QString>
#include <QStringList>

// The system log: syslog(3), facility user, under the name "tidewell" (the
// journal collects it). Standard error stays for what the command line must
// tell its caller, so a scheduled run that went well writes nothing there.
class SystemLog
{
public:
    // Line breaks in the text become spaces, so an entry stays one line even
    // when it quotes a server's reply or a file name.
    static void write(const QString &line);

    // While one lives, the lines of every thread go to it instead of the
    // system log, which a test cannot read back. The latest one made takes them.
    class Capture
    {
    public:
        Capture();
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;
        [[nodiscard]] QStringList lines() const;

    private:
        friend class SystemLog;
        QStringList m_lines;
        Capture *m_previous = nullptr;
    };
};
