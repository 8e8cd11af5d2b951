#pragma once

#include "Platform/Ftp/FtpComponentProgress.h"

class FTPClient;

// The event object an FTPClient installs in its component: forwards each event
// to the client's delegate, when there is one, and does nothing otherwise.
class FTPClientProgress : public FtpComponentProgress
{
public:
    explicit FTPClientProgress(FTPClient *client) : m_client(client) {}

    // Not owned: the client owns its progress object.
    FTPClient *client() const { return m_client; }

    void PercentDone(int percent, bool &abort) override;
    void UploadRate(qint64 byteCount, qint64 bytesPerSec) override;
    // Also writes "DownloadRate=<bytes>" to the system log.
    void DownloadRate(qint64 byteCount, qint64 bytesPerSec) override;
    void ProgressInfo(const QString &name, const QString &value) override;

private:
    FTPClient *m_client;
};
