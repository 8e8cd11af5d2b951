// Uploads, their post actions and remote deletes of FileTransferOperation.

#include "Model/Transfer/FTPClient.h"
#include "Model/Transfer/FileTransferOperation.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Record/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

// A commit's listing replaces one SIZE per buffer with two commands (EPSV and
// the listing) sent together: it pays from three buffers on, and as long as
// the folder holds not many more entries than the batch has buffers.
constexpr qsizetype kFewestForCommitListing = 3;
constexpr qsizetype kFewestForMlsdCommitListing = 8;
constexpr qsizetype kEntriesPerCommitListing = 16;

} // namespace

bool FileTransferOperation::upload(FileItem *item)
{
    item->setFailedCount(0);
    m_remoteTimeSet = false;
    if (!staysInsideRoot(item))
        return refuse(kNotAFileName);
    bool done = false;
    if (item->isDirectory()) {
        // A folder gets one try; one that is already there (made by another
        // worker for a file inside it) counts as made.
        item->setFailedCount(1);
        done = connect() && ensureRemoteParents(item) && ensureRemoteFolder(item);
    } else {
        done = uploadFile(item);
    }
    if (done)
        afterUpload(item);
    return done;
}

bool FileTransferOperation::ensureRemoteFolder(const FileItem *folder)
{
    const QString path = folder->remotePath();
    if (m_remoteFolders.contains(path))
        return true;
    if (m_client->CreateRemoteDir(path)) {
        m_remoteFolders.insert(path);
        return true;
    }
    const QString refusal = m_client->LastErrorText();
    if (!m_client->ChangeRemoteDir(path))
        return refuse(refusal);
    m_remoteFolders.insert(path);
    return true;
}

bool FileTransferOperation::ensureRemoteParents(const FileItem *item)
{
    // Another worker may still be making a folder that this item goes into,
    // or the folder's own item failed: make what is missing, top down.
    QList<const FileItem *> missing;
    for (const FileItem *node = item->parent(); node; node = node->parent()) {
        if (node->existInRemote() || m_remoteFolders.contains(node->remotePath()))
            break;
        missing.prepend(node);
    }
    for (const FileItem *folder : missing) {
        if (!ensureRemoteFolder(folder))
            return false;
    }
    return true;
}

bool FileTransferOperation::uploadFile(FileItem *item)
{
    UploadState state;
    // Every file goes through the buffer, new ones too: a transfer cut off
    // under the real name would look like a newer version to the next run.
    // A buffer the server took whole waits for its folder's commit, where
    // one listing checks the sizes of many.
    const bool done = sendFile(item, state, m_profile->useTempFile());
    if (state.parked) {
        m_parkedUpload = state;
        return false;
    }
    return finishUpload(item, state, done);
}

bool FileTransferOperation::sendFile(FileItem *item, UploadState &state, bool mayPark)
{
    const QString localPath = item->localPath();
    const QString remotePath = item->remotePath();
    const bool useBuffer = m_profile->useTempFile();
    const QString target = useBuffer ? item->remotePathTemp() : remotePath;

    TransferJournal &journal = m_profile->snapshot().journal();
    const QString key = item->itemKey();

    return retryTransfer(item, [&] {
        const QFileInfo source(localPath);
        if (!source.isFile()) {
            // The file went away since the scan: nothing to retry.
            refuse(kChangedSincePreview);
            return Attempt::GiveUp;
        }
        const qint64 sourceSize = source.size();
        m_currentBytes.store(0);
        bool ok = false;
        if (connect() && ensureRemoteParents(item)) {
            // Resume only onto what this item wrote: a first attempt that
            // failed before its first byte leaves an old destination whose
            // bytes are no part of this file.
            const bool resume = state.wroteTarget;
            if (resume) {
                const qint64 there = m_client->GetSizeByName64(target);
                setBytesArrived(item, qMax<qint64>(0, there));
            } else {
                setBytesArrived(item, 0);
            }
            // Written under its real name, the file is torn from the first
            // byte until the last; a run cut off meanwhile must leave word.
            if (!useBuffer && !state.journaled) {
                if (!recordDestinations(*item)) {
                    refuse(QStringLiteral("Unable to record the upload of \"%1\" in %2").arg(localPath, journal.path()));
                    m_profile->logFile().writeLine(m_reason);
                    return Attempt::GiveUp;
                }
                state.journaled = true;
            }
            if (state.journaled)
                journal.start(TransferJournal::Remote, key);
            // A buffer that a killed run leaves on the server is found by
            // no scan; the next run removes it by this record.
            if (useBuffer) {
                if (!recordBuffers(*item)) {
                    refuse(QStringLiteral("Unable to record the upload of \"%1\" in %2").arg(localPath, journal.path()));
                    m_profile->logFile().writeLine(m_reason);
                    return Attempt::GiveUp;
                }
                journal.bufferMade({TransferJournal::Remote, target});
            }
            m_client->setProgressMonSize64(sourceSize);
            m_client->setRestartNext(resume);
            ok = m_client->PutFile(localPath, target);
            if (m_currentBytes.load() > 0)
                state.wroteTarget = true;
            if (!ok && stopRequested())
                countWhatTheServerKept(item, target);
            if (ok && useBuffer && mayPark) {
                // What the buffer must hold at the commit: the file may
                // change meanwhile, and a resume onto the buffer would then
                // join two versions.
                state.parked = true;
                state.sentSize = QFileInfo(localPath).size();
            } else if (ok && useBuffer) {
                // The buffer replaces the destination only once the server
                // holds all of it: a server that reports success for a short
                // file (a full disk on some servers) is caught here. The
                // remote time is set on the buffer on the way, where the
                // server takes that ahead of the replies; a rename keeps it.
                const FtpComponent::BufferCommit commit =
                    m_client->CommitBuffer(target, remotePath, QFileInfo(localPath).size(), remoteTimeFor(item));
                if (commit.sizeDiffers) {
                    ok = refuse(kServerHoldsLess);
                    state.wroteTarget = true;
                }
                state.renamed = commit.renamed;
                m_remoteTimeSet = commit.renamed && commit.timeSet;
            } else if (ok) {
                // A server that reports success for a short file (a full disk
                // on some servers) is caught here.
                const qint64 stored = m_client->GetSizeByName64(target);
                if (stored >= 0 && stored != QFileInfo(localPath).size()) {
                    ok = refuse(kServerHoldsLess);
                    state.wroteTarget = true;
                }
            }
        }
        return ok ? Attempt::Done : Attempt::Failed;
    });
}

void FileTransferOperation::countWhatTheServerKept(FileItem *item, const QString &target)
{
    // The count so far followed what the server's kernel acknowledged: with
    // a large receive buffer, megabytes more than the server had written when
    // the stop came. The stopped transfer leaves its connection open, and
    // the server's own size of the file is the figure; a server that cannot
    // say at once, or a connection gone with the stop, counts nothing.
    const qint64 held =
        m_client->IsConnected() ? m_client->GetSizeByName64(target, FtpComponent::kAnswerAfterStopMs) : -1;
    setBytesArrived(item, qMax<qint64>(0, held));
}

bool FileTransferOperation::commitBuffer(FileItem *item, UploadState &state)
{
    const QString target = item->remotePathTemp();
    const qint64 expected = state.sentSize >= 0 ? state.sentSize : QFileInfo(item->localPath()).size();
    const FtpComponent::BufferCommit commit =
        m_client->CommitBuffer(target, item->remotePath(), expected, remoteTimeFor(item));
    state.renamed = commit.renamed;
    m_remoteTimeSet = commit.renamed && commit.timeSet;
    if (!commit.sizeDiffers)
        return true;
    // The server holds less than was sent: the attempts the item has left
    // resume onto its own buffer, each checked at once.
    refuse(kServerHoldsLess);
    state.wroteTarget = true;
    if (stopRequested() || m_connectFailed || item->failedCount() >= kMaxAttempts)
        return false;
    return sendFile(item, state, false);
}

bool FileTransferOperation::finishUpload(FileItem *item, UploadState &state, bool done)
{
    const QString remotePath = item->remotePath();
    const bool useBuffer = m_profile->useTempFile();
    const QString target = useBuffer ? item->remotePathTemp() : remotePath;
    TransferJournal &journal = m_profile->snapshot().journal();
    const QString key = item->itemKey();

    if (done && useBuffer && !state.renamed) {
        done = replaceRemoteWithBuffer(item, target, state.journaled);
        // A server that would not rename over the old file may have lost it
        // in the swap; the item must not go on saying the file is there.
        if (!done && m_client->IsConnected() && m_client->GetSizeByName64(remotePath) < 0)
            item->setRemoteSize(-1);
    }
    bool untouched = false; // a failed transfer left the destination as it was
    if (!done && m_client->IsConnected()) {
        if (useBuffer) {
            // Kept only where it is the server's one copy of the file, the
            // old one deleted ahead of a rename that then failed; the next
            // run sends the file again (the journal holds the side as
            // missing) and the buffer is written over. Anywhere else (a
            // folder in the way, a transfer that failed) it would only lie
            // on the server for good.
            if (!(state.journaled && m_client->GetSizeByName64(remotePath) < 0) && m_client->DeleteRemoteFile(target)) {
                journal.bufferGone({TransferJournal::Remote, target});
                setBytesArrived(item, 0);
            }
        } else {
            // The transfer wrote (or emptied) the destination under its real
            // name; a truncated file there would pass for a newer version.
            const qint64 there = m_client->GetSizeByName64(remotePath);
            if (state.wroteTarget || (there >= 0 && there != item->remoteSize())) {
                if (m_client->DeleteRemoteFile(remotePath)) {
                    item->setRemoteSize(-1);
                    setBytesArrived(item, 0);
                }
            } else {
                untouched = there == item->remoteSize();
            }
        }
    }
    // Renamed over the destination.
    if (useBuffer && done)
        journal.bufferGone({TransferJournal::Remote, target});
    // A destination that holds the whole file, or that the failed transfer
    // left as it was, is no longer in the making. Any other stays recorded:
    // the next run writes it again from the local file.
    if (state.journaled && done)
        journal.end(TransferJournal::Remote, key);
    else if (state.journaled && untouched)
        journal.release(TransferJournal::Remote, key);
    return done;
}

bool FileTransferOperation::commitWorthOneListing(const FileItem *folder, qsizetype count) const
{
    // One SIZE each goes out with the buffer's RNFR and costs no round trip
    // of its own; a listing costs a data connection and grows with the
    // folder, whose entries are listed beside the buffers.
    if (!folder)
        return false;
    // Where MLST is offered the server lists with MLSD, which some servers
    // serve slowly (on pyftpdlib one of 25 entries costs as much as 17
    // commands): there a listing has to replace more SIZEs to pay.
    if (count < (m_client->OffersFeature("MLST") ? kFewestForMlsdCommitListing : kFewestForCommitListing))
        return false;
    return folder->childCount() + count <= count * kEntriesPerCommitListing;
}

void FileTransferOperation::commitParked()
{
    if (m_parked.isEmpty())
        return;
    const QList<Parked> batch = std::exchange(m_parked, {});
    const FileItem *folder = std::exchange(m_commitFolder, nullptr);
    qsizetype uploads = 0;
    for (const Parked &parked : batch)
        uploads += parked.upload ? 1 : 0;

    // A connection lost since the uploads is opened again, but not in a run
    // being stopped nor after a failed log-in: the items then fail, their
    // buffers left where they are (the next run writes them over).
    const bool connected = uploads > 0 && (m_client->IsConnected() || (!stopRequested() && connect()));

    // The sizes of the buffers from one listing of their folder. Taken after
    // the renames of this folder's previous batch, it also gives their dates.
    QHash<QString, qint64> listedSizes;
    if (connected && commitWorthOneListing(folder, uploads)) {
        QList<FileItem::Ptr> entries;
        if (m_client->listDir(folder->remotePath(), true, entries)) {
            for (const FileItem::Ptr &entry : std::as_const(entries)) {
                if (!entry->isDirectory())
                    listedSizes.insert(entry->remoteName(), entry->remoteSize());
            }
            if (m_dateFolder == folder && !m_dateItems.isEmpty()) {
                QStringList names;
                for (const FileItem::Ptr &item : std::as_const(m_dateItems))
                    names.append(item->remoteName());
                const QList<std::optional<QDateTime>> dates = FTPClient::datesIn(entries, names);
                QList<FileItem::Ptr> unread;
                for (qsizetype i = 0; i < m_dateItems.size(); ++i) {
                    if (dates.at(i))
                        m_dateItems.at(i)->setRemoteModification(*dates.at(i));
                    else
                        unread.append(m_dateItems.at(i));
                }
                m_dateItems = unread;
            }
        }
    }

    // A buffer listed with exactly the size its file had when it was stored
    // is renamed with the others; any other (missing from the listing, of
    // another size, no listing) is checked on its own with SIZE, as without
    // a batch.
    QList<FtpComponent::BufferRename> renames;
    QHash<const FileItem *, qsizetype> renameOf;
    for (const Parked &parked : batch) {
        if (!parked.upload)
            continue;
        FileItem *item = parked.item.get();
        const QString buffer = item->remotePathTemp();
        const auto listed = listedSizes.constFind(buffer.mid(buffer.lastIndexOf(QLatin1Char('/')) + 1));
        if (listed == listedSizes.cend() || *listed != parked.upload->sentSize)
            continue;
        renameOf.insert(item, renames.size());
        renames.append({buffer, item->remotePath(), remoteTimeFor(item)});
    }
    if (!renames.isEmpty())
        m_client->RenameBuffers(renames);

    for (const Parked &parked : batch) {
        FileItem *item = parked.item.get();
        m_reason = parked.reason;
        m_stopped = parked.stopped;
        if (parked.upload) {
            setItem(parked.item);
            m_currentBytes.store(0);
            UploadState state = *parked.upload;
            state.parked = false;
            m_remoteTimeSet = false;
            bool done = false;
            if (const auto found = renameOf.constFind(item); found != renameOf.cend()) {
                // A rename that failed is tried again on its own, after a
                // SIZE, as when the rename follows the size check.
                const FtpComponent::BufferRename &rename = renames.at(*found);
                state.renamed = rename.renamed;
                m_remoteTimeSet = rename.renamed && rename.timeSet;
                done = true;
            } else if (connected) {
                done = commitBuffer(item, state);
            }
            // The reason is read before the clean-up of the buffer asks the
            // server anything else.
            if (!done)
                noteFailure();
            done = finishUpload(item, state, done);
            item->setIsCompleted(done);
            if (done)
                afterUpload(item);
            else
                noteFailure();
        }
        finishItem(item);
        setItem({});
    }
}

bool FileTransferOperation::replaceRemoteWithBuffer(FileItem *item, const QString &buffer, bool &journaled)
{
    // Renaming over the destination replaces it in one step on the servers we
    // know (rename(2) underneath). Only a server that refuses to replace gets
    // the destination deleted first.
    const QString destination = item->remotePath();
    if (m_client->RenameRemoteFile(buffer, destination))
        return true;
    // The old file goes only for a buffer known to hold the whole new one: a
    // server that answered 226 to the buffer's STOR and kept nothing (or a
    // part) would otherwise lose the old file without a replacement.
    if (m_client->GetSizeByName64(buffer) != QFileInfo(item->localPath()).size())
        return false;
    if (m_client->GetSizeByName64(destination) >= 0) {
        // From here until the rename the file is missing on the server; a run
        // cut off in between must not take that for a deletion.
        if (!recordDestinations(*item))
            return false;
        journaled = true;
        m_profile->snapshot().journal().start(TransferJournal::Remote, item->itemKey());
        m_client->DeleteRemoteFile(destination);
    }
    if (m_client->RenameRemoteFile(buffer, destination))
        return true;
    // A folder of that name (a local folder that became a file) is not
    // replaced by a file, whatever the server says to a rename onto it.
    if (m_client->IsConnected() && m_client->ChangeRemoteDir(destination)) {
        m_profile->logFile().writeLine(QStringLiteral("Unable to upload \"%1\": \"%2\" is a folder on the server")
                                           .arg(item->localPath(), destination));
    }
    return false;
}

QDateTime FileTransferOperation::remoteTimeFor(const FileItem *item) const
{
    if (!m_profile->updateRemoteTime() || !item->localModification().isValid())
        return {};
    return item->localModification().addSecs(m_profile->remoteTimeOffset());
}

void FileTransferOperation::afterUpload(FileItem *item)
{
    const QString remotePath = item->remotePath();
    if (remoteTimeFor(item).isValid() && !m_remoteTimeSet && !(item->isDirectory() && m_folderTimesRefused)) {
        const bool set = m_client->SetRemoteFileDateTime(remoteTimeFor(item), remotePath);
        if (!set && item->isDirectory() && m_client->IsConnected())
            m_folderTimesRefused = true;
    }
    queueDateRead(item);
    item->setRemoteSize(item->localSize());
    if (item->isDirectory())
        return; // local folders stay: their files are sent after them

    const QString localPath = item->localPath();
    if (m_profile->deleteLocalFiles()) {
        // Only the file that was sent: one changed meanwhile is kept.
        if (localEntryUnchanged(item, localPath) && QFile::remove(localPath))
            item->setLocalSize(-1);
    }
    if (m_profile->moveLocalFiles() && item->existInLocal()) {
        const QString rootPath = item->root()->localPath();
        const QString folder = m_profile->moveLocalFilesFolder();
        const QString rootPrefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
        if (!folder.isEmpty() && localPath.startsWith(rootPrefix)) {
            const QString destination = QDir::cleanPath(folder) + QLatin1Char('/') + localPath.mid(rootPrefix.size());
            QDir().mkpath(QFileInfo(destination).absolutePath());
            if (localEntryUnchanged(item, localPath) && !QFileInfo::exists(destination) &&
                QFile::rename(localPath, destination))
                item->setLocalSize(-1);
        }
    }
}

void FileTransferOperation::queueDateRead(FileItem *item)
{
    // The date the scan saw belongs to the file just replaced; recorded after
    // a date read that fails, it would hide a later change on the server.
    item->setRemoteModification(QDateTime());
    if (item->isDirectory()) {
        // Its files are sent into it next, which changes its date on most
        // servers: read once they are in, and without a listing of the
        // parent each time the worker enters a folder it made.
        m_folderDateItems.append(FileItem::Ptr(item));
        return;
    }
    const FileItem *folder = item->parent();
    if (folder != m_dateFolder)
        readQueuedDates();
    m_dateFolder = folder;
    m_dateItems.append(FileItem::Ptr(item));
}

bool FileTransferOperation::datesWorthOneListing(const FileItem *folder, qsizetype count) const
{
    if (!folder)
        return false;
    const qsizetype entries = folder->childCount();
    if (m_client->OffersFeature("MLST")) {
        // An MLST is one command without a data connection. A listing opens
        // one, which costs as much as several commands over a network and
        // far more on some servers (on pyftpdlib an MLSD of 25 entries takes
        // as long as 17 MLSTs), and every entry listed adds to it.
        constexpr qsizetype kFewestForListing = 8;
        constexpr qsizetype kEntriesPerMlst = 8;
        return count >= kFewestForListing && entries <= count * kEntriesPerMlst;
    }
    // On a LIST server a date read alone is a listing too, with its own data
    // connection. Only a folder of far more entries than dates wanted
    // (100,000 files, 3 of them sent) is listed slower than its few entries
    // are one by one; a listing of a thousand entries costs about one.
    constexpr qsizetype kEntriesPerLookup = 64;
    constexpr qsizetype kSmallFolder = 1000;
    return entries <= qMax(kSmallFolder, count * kEntriesPerLookup);
}

void FileTransferOperation::readQueuedDates()
{
    if (m_dateItems.isEmpty())
        return;
    const QList<FileItem::Ptr> items = std::exchange(m_dateItems, {});
    readDates(std::exchange(m_dateFolder, nullptr), items);
}

void FileTransferOperation::readFolderDates()
{
    QList<FileItem::Ptr> folders = std::exchange(m_folderDateItems, {});
    // By parent, in the order the folders were made within each.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FileItem::Ptr &a, const FileItem::Ptr &b) { return a->parent() < b->parent(); });
    qsizetype begin = 0;
    while (begin < folders.size()) {
        qsizetype end = begin + 1;
        while (end < folders.size() && folders.at(end)->parent() == folders.at(begin)->parent())
            ++end;
        readDates(folders.at(begin)->parent(), folders.mid(begin, end - begin));
        begin = end;
    }
}

void FileTransferOperation::readDates(const FileItem *folder, const QList<FileItem::Ptr> &items)
{
    // A connection lost since the uploads is opened again for their dates,
    // but not in a run being stopped nor after a failed log-in: the dates
    // then stay none, as after any date read that fails.
    if (!m_client->IsConnected() && (stopRequested() || !connect()))
        return;

    QList<std::optional<QDateTime>> dates(items.size());
    if (datesWorthOneListing(folder, items.size())) {
        QStringList names;
        names.reserve(items.size());
        for (const FileItem::Ptr &item : items)
            names.append(item->remoteName());
        dates = m_client->getModifications(folder->remotePath(), names);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // A name the listing lacked (a server that hides dot files from a
        // plain LIST) or a listing not understood: the lookup of the one name.
        if (!dates.at(i) && m_client->IsConnected())
            dates[i] = m_client->getModification(items.at(i)->remotePath());
        items.at(i)->setRemoteModification(dates.at(i).value_or(QDateTime()));
    }
}

bool FileTransferOperation::deleteRemote(FileItem *item)
{
    if (!staysInsideRoot(item) || !connect())
        return false;
    const QString path = item->remotePath();
    if (!item->isDirectory()) {
        // A file that changed on the server since the scan is not the one the
        // plan meant to delete.
        const qint64 size = m_client->GetSizeByName64(path);
        if (size >= 0 && item->existInRemote() && size != item->remoteSize())
            return refuse(kChangedSincePreview);
    }
    if (item->isDirectory() ? m_client->RemoveRemoteDir(path) : m_client->DeleteRemoteFile(path))
        return true;
    // The server's refusal, before the look for the entry replaces it.
    const QString refusal = m_client->LastErrorText();
    if (item->isDirectory() && removeRemoteFolderOfBuffers(path))
        return true;
    return remoteEntryIsGone(path) || refuse(refusal);
}

bool FileTransferOperation::removeRemoteFolderOfBuffers(const QString &path)
{
    // The scan never shows buffers, so a folder planned for deletion may
    // still hold one that a run cut off left: only those recorded as ours
    // go, and a folder holding anything else stays.
    TransferJournal &journal = m_profile->snapshot().journal();
    QList<FileItem::Ptr> entries;
    if (!m_client->IsConnected() || !m_client->listDir(path, true, entries) || entries.isEmpty())
        return false;
    QList<TransferJournal::Buffer> buffers;
    for (const FileItem::Ptr &entry : std::as_const(entries)) {
        const TransferJournal::Buffer buffer{TransferJournal::Remote, path + QLatin1Char('/') + entry->remoteName()};
        if (entry->isDirectory() || !journal.isBufferRecorded(buffer))
            return false;
        buffers.append(buffer);
    }
    for (const TransferJournal::Buffer &buffer : std::as_const(buffers)) {
        if (!m_client->DeleteRemoteFile(buffer.path))
            return false;
        m_profile->staleBufferRemoved(buffer);
    }
    return m_client->RemoveRemoteDir(path);
}

bool FileTransferOperation::remoteEntryIsGone(const QString &path)
{
    // Asked only after a failed delete: an entry removed with its folder, or
    // by someone else, is what the delete wanted.
    if (!m_client->IsConnected())
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    QList<FileItem::Ptr> entries;
    if (!m_client->listDir(parent, true, entries))
        return m_client->IsConnected() && !m_client->ChangeRemoteDir(parent);
    return std::none_of(entries.cbegin(), entries.cend(),
                        [&name](const FileItem::Ptr &entry) { return entry->remoteName() == name; });
}
