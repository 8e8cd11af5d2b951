#pragma once

#include <QtGlobal>
#include <chrono>

// The floor under a data stream's rate. A read time-out alone lets a server that
// sends one byte every few seconds hold a transfer (and the run) for hours: the
// stream fails once a whole window went by with fewer bytes than the floor asks
// for, as curl's low-speed limit does.
class LowSpeedGuard
{
public:
    LowSpeedGuard(qint64 bytesPerSecond, int windowMs)
        : m_floor(bytesPerSecond * windowMs / 1000), m_window(windowMs), m_windowStart(Clock::now())
    {
    }

    // Counts `bytes` more; false once the stream fell below the floor.
    [[nodiscard]] bool moved(qint64 bytes)
    {
        m_bytes += bytes;
        const auto now = Clock::now();
        if (now - m_windowStart < m_window)
            return true;
        if (m_bytes < m_floor)
            return false;
        m_windowStart = now;
        m_bytes = 0;
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    qint64 m_floor;
    std::chrono::milliseconds m_window;
    Clock::time_point m_windowStart;
    qint64 m_bytes = 0;
};
