#pragma once

#include "Model/Transfer/FTPClientDelegate.h"

#include <mutex>

// Every listing connection's trace goes to the profile's one trace, a whole
// line at a time: connections on several threads would otherwise interleave
// inside a line or lose appends to the shared text.
class ScanTraceDelegate : public FTPClientDelegate
{
public:
    explicit ScanTraceDelegate(FTPClientDelegate &trace) : m_trace(trace) {}

    void ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value) override
    {
        std::lock_guard guard(m_lock);
        m_trace.ftpclientProgressInfo(client, name, value);
    }
    std::optional<bool> ftpclientPercentChanged(FTPClient *client, int percent) override
    {
        return m_trace.ftpclientPercentChanged(client, percent);
    }

private:
    FTPClientDelegate &m_trace;
    std::mutex m_lock;
};
