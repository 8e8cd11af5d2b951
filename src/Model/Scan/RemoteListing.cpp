#include "Model/Scan/RemoteListing.h"

#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/Profile.h"
#include "Platform/SystemLog.h"

#include <QScopeGuard>
#include <algorithm>
#include <system_error>

RemoteListing::RemoteListing(const Profile &profile, qint64 connectionLimit, FTPClientDelegate *trace,
                             std::shared_ptr<FtpServerKnowledge> knowledge)
    : m_profile(profile), m_helperLimit(std::max<qint64>(1, connectionLimit) - 1), m_trace(trace),
      m_knowledge(std::move(knowledge)),
      m_lookahead(size_t(std::max<qint64>(1, connectionLimit)) * kFoldersAheadPerConnection)
{
}

void RemoteListing::append(FileItem *folder, bool remoteIsFolder)
{
    FolderListing listing;
    listing.remotePath = folder->remotePath();
    listing.result.folder = folder;
    listing.result.remoteIsFolder = remoteIsFolder;
    std::lock_guard guard(m_lock);
    m_folders.push_back(std::move(listing));
    m_changed.notify_all();
}

RemoteListing::Result RemoteListing::fetchFront(FTPClient &client)
{
    std::unique_lock guard(m_lock);
    FolderListing &front = m_folders.front();
    // A connection that is gone for good would fail each folder it takes
    // at once: it leaves them to the listing threads while any is left.
    const auto ownTurn = [this, &front] { return !front.taken && (m_ownUsable || m_liveListers == 0); };
    m_changed.wait(guard, [&] { return front.done || ownTurn(); });
    if (!front.done) {
        front.taken = true;
        ++m_nextUntaken;
        guard.unlock();
        const bool usable = fetch(client, front, m_ownUsable);
        guard.lock();
        m_ownUsable = usable;
        front.done = true;
        m_changed.notify_all();
    }
    return std::move(front.result);
}

void RemoteListing::popFront()
{
    std::lock_guard guard(m_lock);
    m_folders.pop_front();
    ++m_base;
    m_changed.notify_all();
}

void RemoteListing::startListersForWaitingFolders()
{
    std::lock_guard guard(m_lock);
    size_t waiting = m_base + m_folders.size() - m_nextUntaken;
    // The front folder, untaken, is the scanning thread's own next listing.
    if (waiting > 0 && m_nextUntaken == m_base)
        --waiting;
    waiting = std::min(waiting, m_lookahead);
    while (qint64(m_listers.size()) < m_helperLimit && !m_refused && m_idleListers < waiting) {
        ++m_idleListers;
        try {
            m_listers.emplace_back([this] { listerMain(); });
        } catch (const std::system_error &) {
            // No thread to be had: the connections open carry on.
            --m_idleListers;
            m_refused = true;
            break;
        }
    }
}

void RemoteListing::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_changed.notify_all();
    }
    for (std::thread &lister : m_listers)
        lister.join();
    m_listers.clear();
}

bool RemoteListing::fetch(FTPClient &client, FolderListing &listing, bool usable)
{
    Result &result = listing.result;
    result.listed = client.listDir(listing.remotePath, true, result.entries);
    if (!result.listed && usable && !client.IsConnected()) {
        // The server ended the session (vsftpd's session process dies when
        // it cannot bind a data port): one new log-in and one more try,
        // or every folder listed on this connection after it would fail.
        const QString error = client.LastErrorText();
        client.Disconnect();
        if (!client.Connect()) {
            result.error = error;
            return false;
        }
        result.listed = client.listDir(listing.remotePath, true, result.entries);
    }
    if (!result.listed)
        result.error = client.LastErrorText();
    return usable;
}

void RemoteListing::listerMain()
{
    std::unique_ptr<FTPClient> client = m_profile.newFTPClient();
    client->setServerKnowledge(m_knowledge);
    if (m_trace)
        client->setDelegate(m_trace);
    m_profile.abortOnCancel(client.get(), true);
    const auto forget = qScopeGuard([this, &client] { m_profile.forgetOnCancel(client.get()); });
    const bool connected = client->Connect();
    std::unique_lock guard(m_lock);
    if (!connected) {
        // Many servers limit connections per address; the connections
        // already open carry on with the folders.
        m_refused = true;
        --m_idleListers;
        guard.unlock();
        SystemLog::write(QStringLiteral("Connection for listing failed: %1").arg(client->LastErrorText()));
        return;
    }
    ++m_liveListers;
    for (;;) {
        m_changed.wait(guard, [this] {
            return m_stopping || m_profile.isCancelled() ||
                   (m_nextUntaken < m_base + m_folders.size() && m_nextUntaken < m_base + m_lookahead);
        });
        if (m_stopping || m_profile.isCancelled())
            break;
        FolderListing &listing = m_folders[m_nextUntaken - m_base];
        listing.taken = true;
        ++m_nextUntaken;
        --m_idleListers;
        guard.unlock();
        const bool usable = fetch(*client, listing, true);
        guard.lock();
        listing.done = true;
        m_changed.notify_all();
        if (!usable)
            break;
        ++m_idleListers;
    }
    --m_liveListers;
    m_changed.notify_all();
    guard.unlock();
    client->Disconnect();
}
