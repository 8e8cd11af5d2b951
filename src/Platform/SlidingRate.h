#pragma once

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <deque>

// Bytes per second over the last few seconds of a count that only grows. A
// rate from one progress step to the next reads 0 whenever the peer's
// acknowledgements arrive in bursts (a server with a large receive buffer
// opens its window a megabyte at a time, every second or so), and a rate
// since the start keeps the first second's burst for the whole transfer, when
// the kernels took megabytes at once; over a window of a few seconds the rate
// is the pace at which the count really grows. Not thread-safe.
class SlidingRate
{
public:
    using Clock = std::chrono::steady_clock;
    // Long enough to hold two bursts of acknowledgements, short enough that
    // the first second's leaves the window by the third.
    static constexpr std::chrono::milliseconds kWindow{2500};

    // The count is `total` from `now` on; the window's samples start from
    // this one (a transfer's start, a synchronise step's).
    void restart(qint64 total, Clock::time_point now = Clock::now())
    {
        m_samples.clear();
        m_samples.push_back({now, total});
    }
    // The count is `total` at `now`.
    void add(qint64 total, Clock::time_point now = Clock::now())
    {
        if (m_samples.empty()) {
            m_samples.push_back({now, total});
            return;
        }
        if (now < m_samples.back().at)
            now = m_samples.back().at;
        m_samples.push_back({now, total});
        // Kept: the newest sample that is at least a window old, the base of
        // the rate at `now`.
        while (m_samples.size() > 2 && m_samples[1].at <= now - kWindow)
            m_samples.pop_front();
    }
    // Bytes per second from the newest sample a window before `now` (or the
    // first one, within the first window) to the latest count; 0 before any
    // time has passed.
    [[nodiscard]] qint64 rate(Clock::time_point now = Clock::now()) const
    {
        if (m_samples.empty())
            return 0;
        const Sample *base = &m_samples.front();
        for (const Sample &sample : m_samples) {
            if (sample.at > now - kWindow)
                break;
            base = &sample;
        }
        const qint64 elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::max(now, m_samples.back().at) - base->at).count();
        if (elapsedMs <= 0)
            return 0;
        return std::max<qint64>(0, m_samples.back().total - base->total) * 1000 / elapsedMs;
    }

private:
    struct Sample
    {
        Clock::time_point at;
        qint64 total = 0;
    };
    std::deque<Sample> m_samples;
};
