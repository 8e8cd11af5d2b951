#pragma once

#include "FtpTestServers.h"
#include "QtText.h"
#include "Platform/Ftp/FtpComponent.h"
#include "Platform/Ftp/FtpComponentProgress.h"
#include "TestEnvironment.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace tidewell::test {

// Records every event of a client; can abort a transfer at a chosen percentage.
class EventRecorder : public FtpComponentProgress
{
public:
    void PercentDone(int percent, bool &abort) override
    {
        percents.push_back(percent);
        if (abortAt >= 0 && percent >= abortAt)
            abort = true;
    }
    void UploadRate(qint64 byteCount, qint64 bytesPerSec) override
    {
        uploads.push_back(byteCount);
        rates.push_back(bytesPerSec);
    }
    void DownloadRate(qint64 byteCount, qint64 bytesPerSec) override
    {
        downloads.push_back(byteCount);
        rates.push_back(bytesPerSec);
    }
    void ProgressInfo(const QString &name, const QString &value) override
    {
        trace << (name == QLatin1String("FtpCmdSent") ? QStringLiteral("> ") : QStringLiteral("< ")) + value;
    }

    // Commands sent that begin with `verb` ("TYPE", "CWD /x").
    [[nodiscard]] int sent(const QString &verb) const
    {
        int count = 0;
        for (const QString &line : trace)
            count += line.startsWith(QStringLiteral("> ") + verb) ? 1 : 0;
        return count;
    }

    int abortAt = -1;
    std::vector<int> percents;
    std::vector<qint64> uploads;
    std::vector<qint64> downloads;
    std::vector<qint64> rates;
    QStringList trace;
};

inline std::string randomBytes(size_t size, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A client set up for `server`, with the recorder installed and certificates
// trusted on first use in a record below the test's folder. Every server
// makes a certificate of its own and a later one may get an earlier one's
// port, so each server has its own record, which its clients share.
inline void configureClient(FtpComponent &client, const FtpTestServer &server, EventRecorder &recorder)
{
    client.setHostname(q(server.host()));
    client.setPort(server.port());
    client.setUsername(q(server.user()));
    client.setPassword(q(server.password()));
    client.setAuthTls(server.options().tls == FtpTestServer::Tls::Explicit);
    client.setSsl(server.options().tls == FtpTestServer::Tls::Implicit);
    client.setConnectTimeout(10);
    client.setReadTimeout(10);
    client.setTrustStorePath(q(server.root() + "-trusted-certificates.plist"));
    client.setEventCallbackObject(&recorder);
}

// A test server started with `options` and a client set up for it by
// configureClient; the test connects when it is ready to.
struct ServerAndClient
{
    explicit ServerAndClient(const FtpTestServer::Options &options = {})
    {
        started = server.start(options);
        if (started)
            configureClient(client, server, recorder);
    }
    // Connects the client; false when the server did not start or the log-in failed.
    bool connect()
    {
        connected = started && client.Connect();
        return connected;
    }

    FtpTestServer server;
    EventRecorder recorder;
    FtpComponent client;
    bool started = false;
    bool connected = false;
};

#define ASSERT_STARTED(s) ASSERT_TRUE((s).started) << (s).server.process().log()
#define ASSERT_CONNECTED(s)                                                                                            \
    ASSERT_STARTED(s);                                                                                                 \
    ASSERT_TRUE((s).connected) << (s).client.LastErrorText().toStdString() << "\n" << (s).server.process().log()

} // namespace tidewell::test
