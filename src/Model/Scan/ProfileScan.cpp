#include "Model/App/AppConfig.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/ItemTree/ItemTreeWalk.h"
#include "Model/Scan/LocalScan.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Scan/RemoteListing.h"
#include "Model/Scan/ScanTraceDelegate.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SystemLog.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <climits>
#include <deque>

// ---------------------------------------------------------------------------
// Filters

void Profile::refreshFilters()
{
    m_pathFilters = PathFilters(inclusionExts(), exclusionExts());
}

// ---------------------------------------------------------------------------
// Local scan

void Profile::scanLocal()
{
    setState(ProfileStateScanningLocal);
    m_scannedLocalFiles.store(0);

    const QStringList pair = folders();
    FileItem::Ptr root = FileItem::create();
    root->setLocalName(pair.value(0));
    root->setRemoteName(pair.value(1));
    root->setIsDirectory(true);
    setRootItems({root});

    if (pair.size() < 2 || pair.at(0).isEmpty()) {
        failScan(QStringLiteral("The profile has no local and remote folder pair"));
        setState(ProfileStateLocalScanned);
        return;
    }

    LocalScan scan;
    std::deque<FileItem *> queue{root.get()};
    while (!queue.empty() && !isCancelled()) {
        FileItem *folder = queue.front();
        queue.pop_front();
        const QString resolved = folder->resolvedSymlinks();
        const QString listingPath = resolved.isEmpty() ? folder->localPath() : resolved;

        const LocalScan::FolderOutcome outcome = scan.openFolder(listingPath);
        if (outcome == LocalScan::FolderOutcome::Unreadable) {
            m_runtimeExclusion.append(folder->localPath());
            const QString message = QStringLiteral("Unable to read local folder \"%1\"").arg(folder->localPath());
            if (folder->isRoot()) {
                // An empty tree on this side would read as "everything was
                // deleted here": nothing may be planned from it.
                failScan(message);
                break;
            }
            reportFolderNotListed(message);
            continue;
        }
        if (outcome == LocalScan::FolderOutcome::ListedAlready) {
            // Taken out of the comparison like a folder that cannot be read, so
            // neither side is changed below it.
            SystemLog::write(QStringLiteral("Not listing \"%1\" again: it is \"%2\", listed already")
                                 .arg(folder->localPath(), listingPath));
            m_runtimeExclusion.append(folder->localPath());
            continue;
        }
        folder->setLocalSize(0);

        for (const LocalScan::Entry &entry : scan.entries()) {
            if (isCancelled())
                break;
            const QString path = listingPath + QLatin1Char('/') + entry.name;
            if (matchExclusion(path) || !matchInclusion(path))
                continue;
            const FileItem::Ptr item = scan.itemFor(folder, entry, path);
            if (!item)
                continue;
            folder->addChild(item.get());
            m_scannedLocalFiles.fetch_add(1);
            if (item->isDirectory())
                queue.push_back(item.get());
        }
        scan.closeFolder();
    }
    setState(ProfileStateLocalScanned);
}

// ---------------------------------------------------------------------------
// Remote scan

void Profile::scanRemote()
{
    if (fastSync()) {
        // Nothing is listed, but a folder that the comparison plans to delete
        // remotely may hold a buffer that a killed run left.
        TransferJournal &journal = m_snapshot.journal();
        journal.load();
        const QList<TransferJournal::Buffer> stale = journal.staleBuffers();
        const bool remoteOnes = std::any_of(stale.cbegin(), stale.cend(), [](const TransferJournal::Buffer &buffer) {
            return buffer.side == TransferJournal::Remote;
        });
        std::unique_ptr<FTPClient> client = remoteOnes ? newFTPClient() : nullptr;
        if (client) {
            abortOnCancel(client.get(), true);
            if (!client->Connect())
                SystemLog::write(QStringLiteral("Connection failed: %1").arg(client->LastErrorText()));
        }
        removeStaleBuffers(client.get());
        if (client) {
            forgetOnCancel(client.get());
            client->Disconnect();
        }
        return;
    }
    setState(ProfileStateScanningRemote);
    m_scannedRemoteFiles.store(0);

    // Declared before the connections, which it outlives.
    ScanTraceDelegate trace(*this);
    std::unique_ptr<FTPClient> client = newFTPClient();
    // A scan outside a run shares what its connections learn among them only.
    const std::shared_ptr<FtpServerKnowledge> knowledge =
        m_serverKnowledge ? m_serverKnowledge : std::make_shared<FtpServerKnowledge>();
    client->setServerKnowledge(knowledge);
    const bool debugMode = AppConfig::defaultConfig().debugMode();
    if (debugMode) {
        m_debugLogs = QStringLiteral("");
        client->setDelegate(&trace);
    }
    const bool uploadMethod = syncMethodForRun() == SyncMethod::Upload;
    const bool addIfNotExist = uploadMethod ? deleteObsolete() : true;
    // A local file that a failed download took away is to come back, in the
    // upload method too, which otherwise leaves remote-only entries out.
    TransferJournal &journal = m_snapshot.journal();
    journal.load();
    const bool mendLocalSides = !addIfNotExist && !journal.isEmpty();
    const auto localSideToMend = [&](const FileItem &entry) {
        return mendLocalSides && !entry.isDirectory() && (journal.tornSides(entry.itemKey()) & TransferJournal::Local);
    };

    RemoteListing listing(*this, connectionsToOpen(), debugMode ? &trace : nullptr, knowledge);
    for (const FileItem::Ptr &root : std::as_const(m_rootItems))
        listing.append(root.get());

    // A stop aborts what the scan's connections wait for; what then fails
    // is the stop, not the server.
    abortOnCancel(client.get(), true);
    const bool connected = client->IsConnected() || client->Connect();
    removeStaleBuffers(connected ? client.get() : nullptr);
    if (!connected && !isCancelled()) {
        SystemLog::write(QStringLiteral("Connection failed: %1").arg(client->LastErrorText()));
        // The reason tells a wrong password from a server that is down; a
        // scheduled run has no one to ask.
        failScan(QStringLiteral("Unable to connect to FTP server \"%1\": %2")
                     .arg(client->Hostname(), client->LastErrorText()));
    }

    while (connected && !listing.isEmpty()) {
        if (isCancelled())
            break;
        const RemoteListing::Result result = listing.fetchFront(*client);
        FileItem *folder = result.folder;
        if (!result.listed && isCancelled())
            break;
        if (!result.listed) {
            SystemLog::write(QStringLiteral("listdir error: %1").arg(result.error));
            m_runtimeExclusion.append(folder->localPath());
            const QString message = QStringLiteral("Failed to list remote folder \"%1\"").arg(folder->remotePath());
            if (folder->isRoot() && !uploadMethod) {
                setScanFailed(true);
                setIsCancelled(true);
                NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                                         {{QStringLiteral("profile"), QVariant::fromValue(this)}});
                // The log is all that a scheduled run leaves: it says why.
                const QString withReason = QStringLiteral("%1: %2").arg(message, result.error);
                logFile().writeLine(withReason);
                noteFailureReason(withReason);
                break;
            }
            // A root in the upload method is usually not made yet; a folder
            // that is a file on the server is no listing that failed.
            if (!folder->isRoot() && result.remoteIsFolder)
                reportFolderNotListed(QStringLiteral("%1: %2").arg(message, result.error));
            listing.popFront();
            continue;
        }
        folder->setRemoteSize(0);
        for (const FileItem::Ptr &entry : std::as_const(result.entries)) {
            if (isCancelled())
                break;
            if (PathFilters::isHiddenName(entry->remoteName()))
                continue;
            entry->setParent(folder);
            const QString path = entry->localPath();
            if (matchExclusion(path) || !matchInclusion(path))
                continue;
            if (FileItem *node = updateExistingItemWith(entry, addIfNotExist || localSideToMend(*entry))) {
                m_scannedRemoteFiles.fetch_add(1);
                if (!node->isDirectory())
                    continue;
                // A server whose folder lists itself as its own child would
                // send the scan down for ever; a path longer than the local
                // file system takes could not be synced anyway.
                if (QFile::encodeName(node->localPath()).size() >= PATH_MAX) {
                    m_runtimeExclusion.append(node->localPath());
                    reportFolderNotListed(
                        QStringLiteral("Not listing remote folder \"%1\": its local path would be too long")
                            .arg(node->remotePath()));
                    continue;
                }
                listing.append(node, entry->isDirectory());
            }
        }
        listing.popFront();
        // Found out before further connections log in, so they take the
        // answer rather than each checking for itself.
        if (!listing.isEmpty())
            client->CheckPathListing();
        listing.startListersForWaitingFolders();
        NotificationCenter::defaultCenter().post(SyncNotificationFolderListed,
                                                 QVariant::fromValue(FileItem::Ptr(folder)),
                                                 {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    }
    // Every listing connection is closed before the transfer workers open
    // theirs: a server may limit connections per address. The scan's own
    // becomes the first worker's.
    listing.stop();
    forgetOnCancel(client.get());
    keepScanConnection(std::move(client));
    setState(ProfileStateRemoteScanned);
}

FileItem *Profile::updateExistingItemWith(const FileItem::Ptr &entry, bool addIfNotExist)
{
    // The entry's parent is the folder being listed, a node of the tree, so
    // one indexed lookup there finds the node the path from the root names.
    FileItem *folder = entry->parent();
    if (!folder)
        return nullptr;
    if (FileItem *node = folder->findChild(entry->localName())) {
        node->setRemoteModification(entry->remoteModification());
        node->setRemoteSize(entry->remoteSize());
        return node;
    }
    if (!addIfNotExist)
        return nullptr;
    folder->addChild(entry.get());
    return entry.get();
}

void Profile::reportFolderNotListed(const QString &message)
{
    m_foldersNotListed.fetch_add(1);
    SystemLog::write(message);
    logFile().writeLine(message);
    noteFailureReason(message);
}

void Profile::failScan(const QString &message)
{
    setScanFailed(true);
    setIsCancelled(true);
    NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                             {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    // Reaches the log only in runs that opened one (not in a preview).
    logFile().writeLine(message);
    noteFailureReason(message);
}

void Profile::staleBufferRemoved(const TransferJournal::Buffer &buffer)
{
    m_snapshot.journal().bufferGone(buffer);
    const QString message =
        QStringLiteral("Removed \"%1\", a transfer buffer that an interrupted run left").arg(buffer.path);
    SystemLog::write(message);
    logFile().writeLine(message);
}

void Profile::removeStaleBuffers(FTPClient *client)
{
    TransferJournal &journal = m_snapshot.journal();
    for (const TransferJournal::Buffer &buffer : journal.staleBuffers()) {
        // Only what has a buffer's name can be one of ours.
        if (!buffer.path.endsWith(QLatin1String(".tidewell_buffer"))) {
            journal.bufferGone(buffer);
            continue;
        }
        if (buffer.side == TransferJournal::Local) {
            const QByteArray native = QFile::encodeName(buffer.path);
            struct stat info
            {
            };
            if (::lstat(native.constData(), &info) != 0) {
                if (errno == ENOENT)
                    journal.bufferGone(buffer); // renamed before the run was cut off
                continue;
            }
            // A folder of that name was never a buffer of ours.
            if (S_ISDIR(info.st_mode))
                journal.bufferGone(buffer);
            else if (::unlink(native.constData()) == 0)
                staleBufferRemoved(buffer);
            continue;
        }
        if (!client || !client->IsConnected())
            continue;
        if (client->DeleteRemoteFile(buffer.path))
            staleBufferRemoved(buffer);
        else if (client->IsConnected() && client->GetSizeByName64(buffer.path) < 0)
            journal.bufferGone(buffer); // not there, or no file
    }
}

// ---------------------------------------------------------------------------
// The walk

void Profile::enumerateItemsUsingBlock(const ItemFilter &filter, const ItemBlock &itemBlock)
{
    // The filter's stop flag ends nothing, nor does the root's.
    bool unusedStop = false;
    const auto visit = [&itemBlock](FileItem *item) {
        bool stop = false;
        itemBlock(item, &stop);
        return stop ? WalkStep::EndFolder : WalkStep::Continue;
    };
    const auto takeOutFiltered = [&](FileItem *folder) {
        if (!filter)
            return;
        for (qsizetype i = folder->childCount() - 1; i >= 0; --i) {
            FileItem *child = folder->childAt(i);
            if (filter(child, &unusedStop))
                child->removeFromParent();
        }
    };
    const QList<FileItem::Ptr> roots = m_rootItems;
    for (const FileItem::Ptr &root : roots)
        walkItemTree(root.get(), visit, takeOutFiltered);
}
