#pragma once

#include <QString>
#include <QtGlobal>

// The events of an FtpComponent, raised synchronously on the thread that is inside
// the component's call. Subclasses override what they need; the defaults do nothing.
class FtpComponentProgress
{
public:
    virtual ~FtpComponentProgress() = default;

    // During a put or get, each time the whole percentage done grows (its base is
    // setProgressMonSize64, else the file's size). Setting `abort` to true ends the
    // transfer, which then fails.
    virtual void PercentDone(int percent, bool &abort) {}
    // During a put / get: bytes moved so far by this call (from 0 for every call) and
    // the rate over the last few seconds (SlidingRate). The last event of a transfer
    // carries every byte it moved; of a stopped upload, what the server's kernel
    // acknowledged, which can be more than the server kept.
    virtual void UploadRate(qint64 byteCount, qint64 bytesPerSec) {}
    virtual void DownloadRate(qint64 byteCount, qint64 bytesPerSec) {}
    // "FtpCmdSent" with every command sent (a password as "****"), "FtpCmdResp" with
    // every reply received (multi-line replies joined by LF).
    virtual void ProgressInfo(const QString &name, const QString &value) {}
};
