#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class FTPClient;

// Receives the events of an FTPClient. Every operation is optional: the
// defaults do nothing, and percentChanged's default answers "not handled", so a
// delegate that does not override it never touches the abort flag.
// Calls arrive synchronously on the thread that is inside the client's call.
class FTPClientDelegate
{
public:
    virtual ~FTPClientDelegate() = default;

    // Kept for delegates that decide about deletions; the client never asks.
    virtual bool canDeleteFile(const QString &path)
    {
        Q_UNUSED(path);
        return true;
    }
    // "FtpCmdSent" with each command sent, "FtpCmdResp" with each reply.
    virtual void ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value)
    {
        Q_UNUSED(client);
        Q_UNUSED(name);
        Q_UNUSED(value);
    }
    // Bytes moved so far by the current put or get, and the rate.
    virtual void ftpclientTransferRate(FTPClient *client, qint64 byteCount, qint64 bytesPerSec)
    {
        Q_UNUSED(client);
        Q_UNUSED(byteCount);
        Q_UNUSED(bytesPerSec);
    }
    // The whole percentage done of the current transfer. true aborts it, false
    // lets it go on; nothing leaves the component's own abort flag as it is.
    virtual std::optional<bool> ftpclientPercentChanged(FTPClient *client, int percent)
    {
        Q_UNUSED(client);
        Q_UNUSED(percent);
        return std::nullopt;
    }
};
