#pragma once

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>

// Bytes per second over the last few seconds of a count that only grows. A
// rate from one progress step to the next reads 0 whenever the peer's
// acknowledgements come in bursts (a server with a large receive buffer opens
// its window half a megabyte at a time, every second or two), and a rate since
// the start keeps the first burst for the whole transfer, when the kernels
// took megabytes at once. So the rate is taken over a window of a few seconds,
// and once the count has first stood still (the buffers on the way are full,
// and it grows from then on at the pace of the other side) the window never
// reaches back before that moment. Until the count grows again after it, the
// average since the start is given: it says the bytes are moving, without a
// 0. Not thread-safe.
class SlidingRate
{
public:
    using Clock = std::chrono::steady_clock;
    // Longer than the gaps between two bursts of acknowledgements.
    static constexpr std::chrono::milliseconds kWindow{5000};
    // The shortest time a rate is taken over: over less, the burst with which
    // the kernels take the first megabytes would pass for the pace.
    static constexpr std::chrono::milliseconds kShortestSpan{2000};

    // The count is `total` from `now` on; the window's samples start from
    // this one (a transfer's start, a synchronise step's).
    void restart(qint64 total, Clock::time_point now = Clock::now())
    {
        m_samples.clear();
        m_samples.push_back({now, total});
        m_start = m_samples.front();
        m_firstStill.reset();
    }
    // The count is `total` at `now`.
    void add(qint64 total, Clock::time_point now = Clock::now())
    {
        if (m_samples.empty()) {
            restart(total, now);
            return;
        }
        const Sample last = m_samples.back();
        now = std::max(now, last.at);
        if (!m_firstStill && total == last.total && last.total > m_start.total)
            m_firstStill = last;
        m_samples.push_back({now, total});
        // Kept: the newest sample that is at least a window old, the base of
        // the rate at `now`.
        while (m_samples.size() > 2 && m_samples[1].at <= now - kWindow)
            m_samples.pop_front();
    }
    // Bytes per second up to the latest count, from the newest sample a
    // window before `now` (not before the count first stood still, nor
    // before the first sample), over kShortestSpan at least; 0 before any
    // time has passed.
    [[nodiscard]] qint64 rate(Clock::time_point now = Clock::now()) const
    {
        if (m_samples.empty())
            return 0;
        const Sample &latest = m_samples.back();
        now = std::max(now, latest.at);
        Sample base = m_samples.front();
        for (const Sample &sample : m_samples) {
            if (sample.at > now - kWindow)
                break;
            base = sample;
        }
        if (m_firstStill && m_firstStill->at > base.at)
            base = *m_firstStill;
        if (latest.total <= base.total && m_firstStill && base.at == m_firstStill->at)
            base = m_start;
        const qint64 elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - base.at).count();
        if (elapsedMs <= 0)
            return 0;
        return std::max<qint64>(0, latest.total - base.total) * 1000 /
               std::max<qint64>(elapsedMs, kShortestSpan.count());
    }

private:
    struct Sample
    {
        Clock::time_point at;
        qint64 total = 0;
    };
    std::deque<Sample> m_samples;
    Sample m_start;
    std::optional<Sample> m_firstStill;
};
