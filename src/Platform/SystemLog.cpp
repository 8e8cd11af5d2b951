/*
 * Sends each line to syslog or, while a Capture lives, appends it to the newest Capture instead.
 * Captures stack through m_previous, each restoring the one before it when it dies. A single mutex
 * guards both the active pointer and every capture's lines, so writes from any thread and reads
 * through lines() never overlap.
 */
#include "SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace {

std::mutex &captureLock()
{
    static std::mutex lock;
    return lock;
}

SystemLog::Capture *&activeCapture()
{
    static SystemLog::Capture *capture = nullptr;
    return capture;
}

} // namespace

void SystemLog::write(const QString &line)
{
    QString text = line;
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    {
        // Checking and appending under one lock keeps a Capture from being destroyed on another
        // thread between finding it and appending to it.
        std::lock_guard guard(captureLock());
        if (Capture *capture = activeCapture()) {
            capture->m_lines.append(text);
            return;
        }
    }
    // openlog runs once, on the first line that actually reaches syslog; captured lines never open
    // it.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("tidewell", LOG_PID, LOG_USER); });
    // The text is an argument, never the format: it may hold a '%'.
    syslog(LOG_INFO, "%s", text.toUtf8().constData());
}

SystemLog::Capture::Capture()
{
    std::lock_guard guard(captureLock());
    m_previous = activeCapture();
    activeCapture() = this;
}

SystemLog::Capture::~Capture()
{
    std::lock_guard guard(captureLock());
    activeCapture() = m_previous;
}

QStringList SystemLog::Capture::lines() const
{
    std::lock_guard guard(captureLock());
    return m_lines;
}
