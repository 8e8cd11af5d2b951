#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/ConnectionRefusal.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/Profile.h"

namespace {

const QString kAnonymous = QStringLiteral("anonymous");

} // namespace

std::unique_ptr<FTPClient> Profile::newFTPClient() const
{
    std::unique_ptr<FTPClient> client = newFTPClient(settings());
    client->setServerKnowledge(m_serverKnowledge);
    return client;
}

std::unique_ptr<FTPClient> Profile::takeScanConnection(const FTPClient &like)
{
    std::unique_ptr<FTPClient> kept;
    {
        std::lock_guard guard(m_runLock);
        kept = std::move(m_scanConnection);
    }
    if (kept && !kept->HasSameSettingsAs(like)) {
        // The editor changed the connection since the scan.
        kept->Disconnect();
        kept.reset();
    }
    return kept;
}

void Profile::keepScanConnection(std::unique_ptr<FTPClient> client)
{
    // Only a run that goes on to its transfers has a use for it, and only
    // while it is logged in.
    const bool transfersFollow = runType() == RunTypePreviewAndSync && !isCancelled() && !scanFailed();
    if (!transfersFollow || !client->IsConnected()) {
        client->Disconnect();
        return;
    }
    // The scan's trace delegate ends with the scan; the worker sets its own.
    client->setDelegate(nullptr);
    std::unique_ptr<FTPClient> previous;
    {
        std::lock_guard guard(m_runLock);
        previous = std::exchange(m_scanConnection, std::move(client));
    }
    if (previous)
        previous->Disconnect();
}

void Profile::closeScanConnection()
{
    std::unique_ptr<FTPClient> kept;
    {
        std::lock_guard guard(m_runLock);
        kept = std::move(m_scanConnection);
    }
    if (kept)
        kept->Disconnect();
}

std::unique_ptr<FTPClient> Profile::newFTPClient(const ProfileSettings &stored)
{
    auto client = std::make_unique<FTPClient>();
    client->setConnectTimeout(20);
    client->setHostname(stored.address);
    client->setUsername(stored.anomymous ? kAnonymous : stored.userName);
    client->setPassive(stored.passive);
    client->setPassword(stored.anomymous ? kAnonymous : stored.password);
    client->setPort(static_cast<int>(stored.port));
    // Settings that no connection may use refuse every Connect, before a
    // socket is opened; the message names the stored value.
    if (const std::optional<QString> refusal = connectionRefusal(stored))
        client->refuseToConnect(*refusal);
    switch (protocolForConnection(stored.protocolType).value_or(Protocol::Ftp)) {
    case Protocol::AuthTls:
        client->setAuthTls(true);
        client->setSsl(false);
        break;
    case Protocol::Ssl:
        client->setAuthTls(false);
        client->setSsl(true);
        break;
    case Protocol::Ftp:
        break;
    }
    // Certificates that the system does not vouch for are trusted on first use
    // per host and port, and a changed one is refused from then on.
    client->setTrustStorePath(applicationSupportFolder() + QStringLiteral("/TrustedCertificates.plist"));
    return client;
}

std::optional<bool> Profile::ftpclientPercentChanged(FTPClient *client, int percent)
{
    Q_UNUSED(client);
    Q_UNUSED(percent);
    return isCancelled();
}

void Profile::ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value)
{
    Q_UNUSED(client);
    m_debugLogs += FTPClient::traceLine(name, value);
}

void Profile::abortOnCancel(FtpComponent *client, bool atOnce) const
{
    std::lock_guard guard(m_abortLock);
    m_abortable.emplace_back(client, atOnce);
    if (m_abortedKinds == 2 || (atOnce && m_abortedKinds == 1))
        client->Abort();
    else if (m_abortedKinds == 1)
        client->StopTransfer();
}

void Profile::forgetOnCancel(FtpComponent *client) const
{
    std::lock_guard guard(m_abortLock);
    std::erase_if(m_abortable, [client](const auto &entry) { return entry.first == client; });
}

void Profile::abortConnections(bool all)
{
    std::lock_guard guard(m_abortLock);
    m_abortedKinds = all ? 2 : std::max(m_abortedKinds, 1);
    for (const auto &[client, atOnce] : m_abortable) {
        if (all || atOnce)
            client->Abort();
        else
            client->StopTransfer();
    }
}
