#include "Model/Profile/Profile.h"

#include "Model/Profile/LogFile.h"
#include "Model/Scan/WildcardMatch.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// How an item changed on both sides since the last run is settled; the same
// table in every method, so a conflict may go against the method's direction.
FileItemAction conflictResolution(ConflictAction conflictAction)
{
    switch (conflictAction) {
    case ConflictAction::Download:
        return FileItemAction::UpdateLocal;
    case ConflictAction::Upload:
        return FileItemAction::UpdateRemote;
    default:
        return FileItemAction::Skip;
    }
}

// The local scan passes over hidden entries (names beginning with a dot), so
// for an item at or below such a name the local side is never seen, whatever
// the disk holds: its absence says nothing. Without this, a server's
// .htaccess would be deleted by every upload with delete-obsolete.
bool hiddenFromLocalScan(const FileItem &item)
{
    for (const FileItem *node = &item; node && !node->isRoot(); node = node->parent()) {
        if (node->localName().startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

// What the rules read of the profile, read once per walk: the editor may
// replace settings while a run compares.
struct Rules
{
    const Snapshot &snapshot;
    bool deleteObsolete;
    bool fastSync;
    ConflictAction conflictAction;
    // The post actions that take the source side away after a transfer: the
    // other side then holds the only copy, and the record's absent source
    // says the post action removed it, not the user.
    bool removesLocalAfterUpload = false;
    bool removesRemoteAfterDownload = false;
    // Destinations that a run cut off was writing; none in the usual run.
    const TransferJournal *journal = nullptr;

    std::optional<SnapshotItem> lookUp(const FileItem &item) const { return snapshot.getSnapshotInfo(item.itemKey()); }

    // Keys whose recorded sides the run that recorded them never wrote: it
    // ended before it started on them (known in the same boot), or they are
    // still exactly as they were recorded.
    QSet<QString> *untouchedKeys = nullptr;

    // The sides of the item that a transfer was writing when its run ended
    // (Local | Remote).
    int tornSides(const FileItem &item) const
    {
        if (!journal || item.isDirectory())
            return 0;
        const QString key = item.itemKey();
        int torn = journal->tornSides(key);
        if (!torn)
            return 0;
        const auto msecsOf = [](const QDateTime &date) { return date.isValid() ? date.toMSecsSinceEpoch() : -1; };
        for (const TransferJournal::Side side : {TransferJournal::Local, TransferJournal::Remote}) {
            if (journal->neverStarted(side, key)) {
                torn &= ~side;
                continue;
            }
            const std::optional<TransferJournal::Destination> was = journal->recorded(side, key);
            if (!was || was->size == TransferJournal::kUnknownSize)
                continue;
            const bool local = side == TransferJournal::Local;
            const qint64 size = local ? item.localSize() : item.remoteSize();
            const qint64 msecs = msecsOf(local ? item.localModification() : item.remoteModification());
            if (size == was->size && (size < 0 || msecs == was->msecs))
                torn &= ~side;
        }
        if (!torn && untouchedKeys)
            untouchedKeys->insert(key);
        return torn;
    }

    // A side that an interrupted transfer was writing holds part of a file,
    // or nothing where a failed transfer removed what it wrote: never a
    // version to judge by its date, nor a deletion by the user. It is
    // written again from the other side, in every method; with nothing on
    // the other side to write it from, it is left alone and stays marked.
    std::optional<FileItemAction> mendTorn(FileItem &item) const
    {
        const int torn = tornSides(item);
        if (!torn)
            return std::nullopt;
        item.setConflicted(false);
        // Said in the run's log: the file goes across again although nothing
        // changed since the run that was cut off.
        LogFile &log = snapshot.profile()->logFile();
        const QString tornPath = torn == TransferJournal::Remote ? item.remotePath() : item.localPath();
        if (torn == TransferJournal::Local && item.existInRemote()) {
            log.writeLine(QStringLiteral("Left incomplete by an interrupted transfer, copied again from the server: "
                                         "\"%1\"")
                              .arg(tornPath));
            return item.existInLocal() ? FileItemAction::UpdateLocal : FileItemAction::AddLocal;
        }
        if (torn == TransferJournal::Remote && item.existInLocal()) {
            log.writeLine(QStringLiteral("Left incomplete by an interrupted transfer, copied again from the local "
                                         "folder: \"%1\"")
                              .arg(tornPath));
            return item.existInRemote() ? FileItemAction::UpdateRemote : FileItemAction::AddRemote;
        }
        log.writeLine(QStringLiteral("Left incomplete by an interrupted transfer, with no whole copy to take: \"%1\"")
                          .arg(tornPath));
        return FileItemAction::Skip;
    }

    // Fast sync lists nothing remotely: items that the record knows take the
    // remote side it recorded, so that neither an add nor a delete is planned
    // on the strength of a side that was never listed.
    void takeRecordedRemoteSide(FileItem &item, const std::optional<SnapshotItem> &entry) const
    {
        if (fastSync && entry) {
            item.setRemoteModification(entry->remoteModification());
            item.setRemoteSize(entry->remoteSize());
        }
    }

    // The local side counts as deleted: it was listed and is absent, and the
    // last run saw it (or, without a record, the method mirrors by itself).
    // A side the record holds as absent was not deleted since, where
    // `recordedAbsenceKeeps`; an upload with delete-obsolete mirrors the local
    // folder, so there it keeps only what the post action took away after
    // its upload (a side a cut-off transfer removed was mended before).
    bool localDeleted(const FileItem &item, const std::optional<SnapshotItem> &entry, bool localRootListed,
                      bool recordedAbsenceKeeps = true) const
    {
        if (!localRootListed || hiddenFromLocalScan(item))
            return false;
        return !entry || entry->localSize() != -1 || !recordedAbsenceKeeps;
    }

    // The same for the remote side; under fast sync it was never listed.
    bool remoteDeleted(const std::optional<SnapshotItem> &entry, bool recordedAbsenceKeeps = true) const
    {
        if (fastSync)
            return false;
        return !entry || entry->remoteSize() != -1 || !recordedAbsenceKeeps;
    }

    FileItemAction conflictTest(FileItem &item, const SnapshotItem &entry, bool &conflict) const
    {
        conflict = item.localChanged(entry) && item.remoteChanged(entry);
        item.setConflicted(conflict);
        return conflictResolution(conflictAction);
    }

    // For the one-way methods, a side that the record holds as absent and
    // that is there now is new since the last run, hence changed: its recorded
    // date (the far-future default date, or the date the side had before a
    // post action removed it) says nothing of the file there now. Without
    // this, a file put again into a folder that "delete local files after
    // upload" emptied (the same report every day) would not be uploaded when
    // its date is not later, nor one put again on the server after "delete
    // remote files after download". Two-way keeps judging such a side by its
    // date: there a side taken as changed overwrites the other one.
    static bool localNewOrChanged(const FileItem &item, const SnapshotItem &entry)
    {
        return entry.localSize() == -1 || item.localChanged(entry);
    }
    static bool remoteNewOrChanged(const FileItem &item, const SnapshotItem &entry)
    {
        return entry.remoteSize() == -1 || item.remoteChanged(entry);
    }
    FileItemAction oneWayConflictTest(FileItem &item, const SnapshotItem &entry, bool &conflict) const
    {
        conflict = localNewOrChanged(item, entry) && remoteNewOrChanged(item, entry);
        item.setConflicted(conflict);
        return conflictResolution(conflictAction);
    }

    FileItemAction upload(FileItem &item, bool localRootListed) const
    {
        const std::optional<SnapshotItem> entry = lookUp(item);
        takeRecordedRemoteSide(item, entry);
        if (const std::optional<FileItemAction> mend = mendTorn(item))
            return *mend;
        if (!item.existInLocal()) {
            return deleteObsolete && localDeleted(item, entry, localRootListed, removesLocalAfterUpload)
                       ? FileItemAction::DeleteRemote
                       : FileItemAction::Skip;
        }
        if (!item.existInRemote())
            return FileItemAction::AddRemote;
        if (item.isDirectory())
            return FileItemAction::Skip;
        if (!entry)
            return item.possibleSame() ? FileItemAction::Skip : FileItemAction::UpdateRemote;
        bool conflict = false;
        const FileItemAction settled = oneWayConflictTest(item, *entry, conflict);
        if (conflict)
            return settled;
        return localNewOrChanged(item, *entry) ? FileItemAction::UpdateRemote : FileItemAction::Skip;
    }

    // `lookedUp`: the entry when the child filter already looked it up and
    // took the recorded remote side.
    FileItemAction download(FileItem &item, const std::optional<std::optional<SnapshotItem>> &lookedUp) const
    {
        const std::optional<SnapshotItem> entry = lookedUp ? *lookedUp : lookUp(item);
        if (!lookedUp)
            takeRecordedRemoteSide(item, entry);
        if (const std::optional<FileItemAction> mend = mendTorn(item))
            return *mend;
        if (!item.existInRemote()) {
            return deleteObsolete && remoteDeleted(entry, removesRemoteAfterDownload) ? FileItemAction::DeleteLocal
                                                                              : FileItemAction::Skip;
        }
        if (!item.existInLocal())
            return FileItemAction::AddLocal;
        if (item.isDirectory())
            return FileItemAction::Skip;
        if (!entry)
            return item.possibleSame() ? FileItemAction::Skip : FileItemAction::UpdateLocal;
        bool conflict = false;
        const FileItemAction settled = oneWayConflictTest(item, *entry, conflict);
        if (conflict)
            return settled;
        return remoteNewOrChanged(item, *entry) ? FileItemAction::UpdateLocal : FileItemAction::Skip;
    }

    FileItemAction twoWay(FileItem &item, bool localRootListed) const
    {
        const std::optional<SnapshotItem> entry = lookUp(item);
        takeRecordedRemoteSide(item, entry);
        if (const std::optional<FileItemAction> mend = mendTorn(item))
            return *mend;
        // One side absent: the record tells a deletion from an addition. A
        // side the record holds as absent was not deleted since; the item
        // stays as the last run left it.
        if (!item.existInRemote()) {
            if (!entry)
                return FileItemAction::AddRemote;
            return deleteObsolete && remoteDeleted(entry) ? FileItemAction::DeleteLocal : FileItemAction::Skip;
        }
        if (!item.existInLocal()) {
            if (!entry)
                return FileItemAction::AddLocal;
            return deleteObsolete && localDeleted(item, entry, localRootListed) ? FileItemAction::DeleteRemote
                                                                                : FileItemAction::Skip;
        }
        if (item.isDirectory())
            return FileItemAction::Skip;
        if (entry) {
            bool conflict = false;
            const FileItemAction settled = conflictTest(item, *entry, conflict);
            if (conflict)
                return settled;
            if (item.localChanged(*entry))
                return FileItemAction::UpdateRemote;
            if (item.remoteChanged(*entry))
                return FileItemAction::UpdateLocal;
            return FileItemAction::Skip;
        }
        if (item.possibleSame())
            return FileItemAction::Skip;
        // First sight of both sides: the later date wins, compared exactly. A
        // side without a date (a link whose target is missing) decides nothing.
        const QDateTime local = item.localModification();
        const QDateTime remote = item.remoteModification();
        if (!local.isValid() || !remote.isValid() || local == remote)
            return FileItemAction::Skip;
        return local < remote ? FileItemAction::UpdateLocal : FileItemAction::UpdateRemote;
    }
};

// The keys the last comparison found untouched in the journal; read and
// emptied by buildFileList on the run's thread.
QSet<QString> &untouchedJournalKeys()
{
    static thread_local QSet<QString> keys;
    return keys;
}

Rules rulesOf(Profile &profile)
{
    Snapshot &snapshot = profile.snapshot();
    const TransferJournal *journal = snapshot.journal().isEmpty() ? nullptr : &snapshot.journal();
    Rules rules{snapshot, profile.deleteObsolete(), profile.fastSync(), profile.conflictAction()};
    rules.removesLocalAfterUpload = profile.deleteLocalFiles() || profile.moveLocalFiles();
    rules.removesRemoteAfterDownload = profile.deleteRemoteFiles();
    rules.journal = journal;
    rules.untouchedKeys = journal ? &untouchedJournalKeys() : nullptr;
    return rules;
}

// Removing a folder removes everything in it, whatever the items below it
// were planned to do. A folder planned for deletion on a side stays when
// anything below it stays on that side (a file new since the last run, an add
// that was skipped, a change that wins): it is then made again on the other
// side when what it holds is to be sent there, else left alone. Children come
// before their folder (the folders are taken in reverse breadth-first order),
// so a kept folder keeps its own folder in turn.
void keepFoldersThatHoldWhatStays(const QList<FileItem::Ptr> &roots)
{
    std::vector<FileItem *> folders;
    for (const FileItem::Ptr &root : roots) {
        if (!root)
            continue;
        const size_t first = folders.size();
        folders.push_back(root.get());
        for (size_t i = first; i < folders.size(); ++i) {
            for (FileItem *child : folders[i]->children()) {
                if (child->isDirectory())
                    folders.push_back(child);
            }
        }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        FileItem *folder = *it;
        const FileItemAction action = folder->action();
        const bool localDelete = action == FileItemAction::DeleteLocal;
        if (!localDelete && action != FileItemAction::DeleteRemote)
            continue;
        bool keep = false;
        bool sendAcross = false;
        for (const FileItem *child : folder->children()) {
            const FileItemAction childAction = child->action();
            if (localDelete) {
                keep = keep || (childAction != FileItemAction::DeleteLocal && child->existInLocal());
                sendAcross = sendAcross || childAction == FileItemAction::AddRemote ||
                             childAction == FileItemAction::UpdateRemote;
            } else {
                keep = keep || (childAction != FileItemAction::DeleteRemote && child->existInRemote());
                sendAcross =
                    sendAcross || childAction == FileItemAction::AddLocal || childAction == FileItemAction::UpdateLocal;
            }
        }
        if (!keep)
            continue;
        if (sendAcross && localDelete && !folder->existInRemote())
            folder->setAction(FileItemAction::AddRemote);
        else if (sendAcross && !localDelete && !folder->existInLocal())
            folder->setAction(FileItemAction::AddLocal);
        else
            folder->setAction(FileItemAction::Skip);
    }
}

} // namespace

bool Profile::buildFileList()
{
    setState(ProfileStateBuildingFileList);

    // Folders whose listing failed on either side: what lies below them is
    // unknown, so they leave the tree before anything is planned for them.
    const QStringList excluded = runtimeExclusion();
    for (const QString &path : excluded) {
        for (const FileItem::Ptr &root : rootItems()) {
            // Said in the log, or the run would end well without a word on
            // them: a folder that is a file on the other side lands here too.
            const FileItem *folder = root->findChildRecursively(path);
            if (folder && !folder->isRoot()) {
                logFile().writeLine(
                    QStringLiteral("Unable to list the folder \"%1\" (\"%2\" on the server): left out of this run")
                        .arg(folder->localPath(), folder->remotePath()));
            }
            root->removeChild(path);
        }
    }

    m_snapshot.loadCurrent();
    TransferJournal &journal = m_snapshot.journal();
    journal.load();
    untouchedJournalKeys().clear();
    switch (syncMethodForRun()) {
    case SyncMethod::Upload:
        buildActionForUpload();
        break;
    case SyncMethod::Download:
        buildActionForDownload();
        break;
    case SyncMethod::TwoWay:
        buildActionForSync();
        break;
    }
    refreshSyncSummary();

    bool everyRootListed = true;
    for (const FileItem::Ptr &root : rootItems())
        everyRootListed = everyRootListed && root->existInLocal();
    const bool completed = !isCancelled() && everyRootListed;

    // The journal lets go of destinations found as they were recorded, and,
    // after a fully listed tree, of what it names outside the tree: gone from
    // both sides (or filtered out), nothing is left there to mend, and a file
    // made under that name later is a new one.
    QSet<QString> forget = std::exchange(untouchedJournalKeys(), {});
    if (completed && excluded.isEmpty() && !journal.isEmpty()) {
        const QList<QString> keys = journal.keys();
        QSet<QString> gone(keys.cbegin(), keys.cend());
        enumerateItemsUsingBlock(nullptr, [&gone](FileItem *item, bool *) {
            if (!item->isDirectory())
                gone.remove(item->itemKey());
        });
        forget.unite(gone);
    }
    if (!forget.isEmpty())
        journal.compact(forget);

    // A run that goes on to synchronise saves the record at its end: kept, it
    // is not read a second time. A preview alone lets it go, since its window
    // may stay open for hours and the record of a large tree weighs hundreds of
    // megabytes; the synchronising run that may follow reads it again.
    if (completed && runType() == RunTypePreviewAndSync)
        m_snapshot.keepForSave();
    else
        m_snapshot.unload();

    setState(ProfileStateFileListBuilt);
    return completed;
}

void Profile::buildActionForUpload()
{
    const Rules rules = rulesOf(*this);
    enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *stop) {
        *stop = isCancelled();
        item->setAction(rules.upload(*item, item->root()->existInLocal()));
    });
    keepFoldersThatHoldWhatStays(rootItems());
}

void Profile::buildActionForDownload()
{
    const Rules rules = rulesOf(*this);
    ItemFilter filter;
    // Under fast sync the filter looks the children up to take their recorded
    // remote side; the rules then use that entry rather than a second lookup.
    // The walk judges a folder's children right after filtering them.
    std::unordered_map<const FileItem *, std::optional<SnapshotItem>> lookedUp;
    if (!rules.deleteObsolete) {
        // Without delete-obsolete a local-only item is no business of the
        // download: it leaves the tree before it is judged.
        // A remote side that a failed upload took away is not local-only:
        // it is to be written again.
        const auto remoteToMend = [&rules](const FileItem &child) {
            return child.existInLocal() && (rules.tornSides(child) & TransferJournal::Remote);
        };
        // The filter outlives this block: it keeps its own copy of the test.
        filter = [&, remoteToMend](FileItem *child, bool *) {
            if (rules.fastSync) {
                std::optional<SnapshotItem> entry = rules.lookUp(*child);
                rules.takeRecordedRemoteSide(*child, entry);
                if (!child->existInRemote() && !remoteToMend(*child))
                    return true;
                lookedUp.emplace(child, std::move(entry));
            }
            return !child->existInRemote() && !remoteToMend(*child);
        };
    }
    enumerateItemsUsingBlock(filter, [&](FileItem *item, bool *stop) {
        *stop = isCancelled();
        const auto found = lookedUp.find(item);
        if (found == lookedUp.end()) {
            item->setAction(rules.download(*item, std::nullopt));
            return;
        }
        item->setAction(rules.download(*item, std::optional<std::optional<SnapshotItem>>(std::move(found->second))));
        lookedUp.erase(found);
    });
    keepFoldersThatHoldWhatStays(rootItems());
}

void Profile::buildActionForSync()
{
    const Rules rules = rulesOf(*this);
    enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *stop) {
        *stop = isCancelled();
        item->setAction(rules.twoWay(*item, item->root()->existInLocal()));
    });
    keepFoldersThatHoldWhatStays(rootItems());
}

void Profile::refreshSyncSummary()
{
    qint64 added = 0;
    qint64 updated = 0;
    qint64 deleted = 0;
    qint64 skipped = 0;
    qint64 bytes = 0;
    // The walk reaches a folder before anything below it, so each count is
    // reset before its descendants add to it.
    enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *) {
        item->setValidChildCountInAllSubdirs(0);
        item->updateValidChildCount();
        switch (item->action()) {
        case FileItemAction::AddRemote:
            ++added;
            bytes += item->localSize();
            break;
        case FileItemAction::UpdateRemote:
            ++updated;
            bytes += item->localSize();
            break;
        case FileItemAction::DeleteRemote:
        case FileItemAction::DeleteLocal:
            ++deleted;
            break;
        case FileItemAction::AddLocal:
            ++added;
            bytes += item->remoteSize();
            break;
        case FileItemAction::UpdateLocal:
            ++updated;
            bytes += item->remoteSize();
            break;
        case FileItemAction::Skip:
            ++skipped;
            break;
        }
    });
    setScanAdded(added);
    setScanUpdated(updated);
    setScanDeleted(deleted);
    setScanSkipped(skipped);
    setBytesToSync(bytes);
}

void Profile::refreshConflictAction()
{
    const ConflictAction conflict = conflictAction();
    if (conflict == ConflictAction::Skip || conflict == ConflictAction::Upload ||
        conflict == ConflictAction::Download) {
        const FileItemAction settled = conflictResolution(conflict);
        enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *) {
            if (item->conflicted()) {
                item->setAction(settled);
                // The later choice counts: a conflict skipped now is
                // undecided again, whatever it was marked as before.
                item->setMarkedUnchanged(false);
            }
        });
    }
    refreshSyncSummary();
}

void Profile::removeExcludedItems(const QStringList &patterns)
{
    const auto excluded = [&patterns](FileItem *child, bool *) {
        const QString path = child->localPath();
        return std::any_of(patterns.cbegin(), patterns.cend(),
                           [&](const QString &pattern) { return wildcardMatch(pattern, path, LetterCase::Ignored); });
    };
    enumerateItemsUsingBlock(excluded, [](FileItem *, bool *) {});
    refreshSyncSummary();
}
