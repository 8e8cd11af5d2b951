#pragma once

#include "Model/Transfer/FTPClientDelegate.h"
#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/LogFile.h"
#include "Model/Scan/PathFilters.h"
#include "Model/Profile/ProfileSettings.h"
#include "Model/Profile/ProfileState.h"
#include "Model/Profile/RunFigures.h"
#include "Model/Record/Snapshot.h"
#include "Model/Transfer/TransferScheduler.h"
#include "Platform/Operation.h"
#include "Platform/OperationQueue.h"
#include "Platform/SlidingRate.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// One synchronisation job: one FTP server, one local and one remote folder, a
// sync method and the options of a run. Its members are grouped by job, and
// each group's implementation lives in its own file (Profile.cpp for the
// settings and the profile file, ProfileRun.cpp for the run driver, ...).
class FTPClient;
class FtpComponent;
class FtpServerKnowledge;
class QLockFile;
class FileUpdateLock;

class Profile : public QObject, public FTPClientDelegate
{
    Q_OBJECT

public:
    explicit Profile(QObject *parent = nullptr);
    ~Profile() override;

    // ---------------------------------------------------------------------
    // Settings and the profile file (Profile.cpp)
    //
    // The profile file is <profilesFolder>/<profileID>.profile, an XML property
    // list written atomically and owner-only (it holds the password in the
    // clear). Settings are read and replaced whole under a small lock: the
    // editor may replace one on the main thread while a run reads it.

    // Sets isNew to false and writes the file under the profile's own name and
    // id. Another process (a command-line run) may have written the file since
    // this profile read it: the file is read again, and only the settings
    // changed here since then replace its values; the rest keeps what the file
    // holds (keys this version does not know and values it could not read
    // included) and is taken into the profile too. The read, merge and write
    // is one step across processes: a save of the same file in another
    // process waits for it, up to 10 s, holding no lock of this profile
    // meanwhile. A setting this profile did not change is written as the file
    // holds it now: one the file lacks stays out of it. A profile that never
    // read or wrote its file writes every setting it knows. A file that is
    // there but cannot be read is never written over. False, with the reason
    // (the path written and the system's error) in `error` and on standard
    // error, when nothing was written (the old file stays as it was); the
    // profile then holds again what the file held when it last read or wrote
    // it, so the windows never show a setting that was not saved. A profile
    // removed meanwhile writes nothing and counts as saved.
    bool save(QString *error = nullptr);
    enum class SaveOutcome
    {
        Saved,
        Failed,
        Busy, // another process is saving the file: nothing was done
    };
    // As save(), but without waiting for another process's save of the file:
    // for a window, which must never wait on another process; it then saves
    // off its thread with save().
    [[nodiscard]] SaveOutcome saveUnlessBusy(QString *error = nullptr);
    // Why the last save failed, and forgets it; empty when the last save
    // wrote the file. For a window that learns only when a run has ended
    // that the run's save did not happen.
    QString takeSaveFailure();
    // Takes in what another process wrote to the profile file since this
    // profile read or wrote it, keeping the settings changed here since then.
    // True when a setting changed; false also when the file cannot be read.
    bool refreshFromFile();
    // Writes every stored setting, with `name` as the name (left out when
    // absent), to the file of `newID`; changes nothing in the profile, not even
    // isNew. False, with a message on standard error, when the file could not
    // be written (the old file, if any, then stays as it was).
    bool saveAs(const std::optional<QString> &name, const QString &newID) const;
    // Replaces every stored setting by those of the file of profileID. False,
    // and the profile unchanged, when the file is missing, unreadable, not a
    // dictionary or an empty one (with a message on standard error for a file
    // that is there but cannot be used; the file is never touched).
    [[nodiscard]] bool load();
    // Deletes the profile file and marks the profile removed, so that the end
    // of a run still going on does not write the file again. True when the file
    // was deleted; false when there was none (the mark stays: the profile is
    // gone all the same) or when it could not be deleted, with the reason in
    // `error` (the mark is then taken back).
    bool remove(QString *error = nullptr);
    [[nodiscard]] bool isRemoved() const { return m_isRemoved.load(); }

    // The whole set of stored settings at once, for an editor that works on a copy.
    ProfileSettings settings() const;
    void setSettings(const ProfileSettings &settings);

    // Identity and editing flags; none of them is stored in the file.
    QString profileID() const;
    void setProfileID(const QString &profileID);
    bool isNew() const { return m_isNew; }
    void setIsNew(bool isNew) { m_isNew = isNew; }
    bool majorChanges() const { return m_majorChanges; }
    void setMajorChanges(bool majorChanges) { m_majorChanges = majorChanges; }

    // The name, or a null text while it is absent.
    QString name() const;
    bool hasName() const;
    void setName(const QString &name);
    // The sync method, or a null text while it is absent (counts as two-way).
    QString syncMethod() const;
    void setSyncMethod(const QString &syncMethod);
    // The method a run follows: every stored text but the upload and the
    // download ones, an absent one included, runs as two-way.
    [[nodiscard]] SyncMethod syncMethodForRun() const
    {
        return syncMethodFromText(syncMethod()).value_or(SyncMethod::TwoWay);
    }
    bool deleteObsolete() const { return read(&ProfileSettings::deleteObsolete); }
    void setDeleteObsolete(bool value) { write(&ProfileSettings::deleteObsolete, value); }
    QString address() const { return read(&ProfileSettings::address); }
    void setAddress(const QString &value) { writeConnection(&ProfileSettings::address, value, ConnectionKey::address); }
    QString userName() const { return read(&ProfileSettings::userName); }
    void setUserName(const QString &value)
    {
        writeConnection(&ProfileSettings::userName, value, ConnectionKey::userName);
    }
    QString password() const { return read(&ProfileSettings::password); }
    void setPassword(const QString &value)
    {
        writeConnection(&ProfileSettings::password, value, ConnectionKey::password);
    }
    bool anomymous() const { return read(&ProfileSettings::anomymous); }
    void setAnomymous(bool value) { writeConnection(&ProfileSettings::anomymous, value, ConnectionKey::anomymous); }
    QString protocolType() const { return read(&ProfileSettings::protocolType); }
    void setProtocolType(const QString &value)
    {
        writeConnection(&ProfileSettings::protocolType, value, ConnectionKey::protocolType);
    }
    qint64 port() const { return read(&ProfileSettings::port); }
    void setPort(qint64 value) { writeConnection(&ProfileSettings::port, value, ConnectionKey::port); }
    bool passive() const { return read(&ProfileSettings::passive); }
    void setPassive(bool value) { writeConnection(&ProfileSettings::passive, value, ConnectionKey::passive); }
    QStringList folders() const { return read(&ProfileSettings::folders); }
    void setFolders(const QStringList &value) { write(&ProfileSettings::folders, value); }
    qint64 connectionNumber() const { return read(&ProfileSettings::connectionNumber); }
    void setConnectionNumber(qint64 value) { write(&ProfileSettings::connectionNumber, value); }
    // The connections a run opens at once: connectionNumber within 1 ..
    // kMaxConnections. A stored 100000 would otherwise ask for as many threads.
    static constexpr qint64 kMaxConnections = 32;
    qint64 connectionsToOpen() const { return std::clamp<qint64>(connectionNumber(), 1, kMaxConnections); }
    bool useTempFile() const { return read(&ProfileSettings::useTempFile); }
    void setUseTempFile(bool value) { write(&ProfileSettings::useTempFile, value); }
    bool fastSync() const { return read(&ProfileSettings::fastSync); }
    void setFastSync(bool value) { write(&ProfileSettings::fastSync, value); }
    ConflictAction conflictAction() const { return read(&ProfileSettings::conflictAction); }
    void setConflictAction(ConflictAction value) { write(&ProfileSettings::conflictAction, value); }
    QString exclusionExts() const { return read(&ProfileSettings::exclusionExts); }
    void setExclusionExts(const QString &value) { write(&ProfileSettings::exclusionExts, value); }
    QString inclusionExts() const { return read(&ProfileSettings::inclusionExts); }
    void setInclusionExts(const QString &value) { write(&ProfileSettings::inclusionExts, value); }
    bool updateRemoteTime() const { return read(&ProfileSettings::updateRemoteTime); }
    void setUpdateRemoteTime(bool value) { write(&ProfileSettings::updateRemoteTime, value); }
    qint64 remoteTimeOffset() const { return read(&ProfileSettings::remoteTimeOffset); }
    void setRemoteTimeOffset(qint64 value) { write(&ProfileSettings::remoteTimeOffset, value); }
    bool deleteLocalFiles() const { return read(&ProfileSettings::deleteLocalFiles); }
    void setDeleteLocalFiles(bool value) { write(&ProfileSettings::deleteLocalFiles, value); }
    bool moveLocalFiles() const { return read(&ProfileSettings::moveLocalFiles); }
    void setMoveLocalFiles(bool value) { write(&ProfileSettings::moveLocalFiles, value); }
    QString moveLocalFilesFolder() const { return read(&ProfileSettings::moveLocalFilesFolder); }
    void setMoveLocalFilesFolder(const QString &value) { write(&ProfileSettings::moveLocalFilesFolder, value); }
    bool updateLocalTime() const { return read(&ProfileSettings::updateLocalTime); }
    void setUpdateLocalTime(bool value) { write(&ProfileSettings::updateLocalTime, value); }
    qint64 localTimeOffset() const { return read(&ProfileSettings::localTimeOffset); }
    void setLocalTimeOffset(qint64 value) { write(&ProfileSettings::localTimeOffset, value); }
    bool deleteRemoteFiles() const { return read(&ProfileSettings::deleteRemoteFiles); }
    void setDeleteRemoteFiles(bool value) { write(&ProfileSettings::deleteRemoteFiles, value); }
    QString recipients() const { return read(&ProfileSettings::recipients); }
    void setRecipients(const QString &value) { write(&ProfileSettings::recipients, value); }
    bool notificationEnabled() const { return read(&ProfileSettings::notificationEnabled); }
    void setNotificationEnabled(bool value) { write(&ProfileSettings::notificationEnabled, value); }
    // Invalid while absent (the profile never synchronised).
    QDateTime lastSyncDate() const { return read(&ProfileSettings::lastSyncDate); }
    void setLastSyncDate(const QDateTime &value) { write(&ProfileSettings::lastSyncDate, value); }
    bool lastSyncSuccess() const { return read(&ProfileSettings::lastSyncSuccess); }
    void setLastSyncSuccess(bool value) { write(&ProfileSettings::lastSyncSuccess, value); }

    // ---------------------------------------------------------------------
    // The run (ProfileRun.cpp)

    //
    // A run is one synchronous start() on one thread: a window's operation
    // queue, or the main thread in a command-line run. Everything but the
    // transfers happens on that thread; the transfer workers run on the
    // profile's transfer queue. Flags and counters that other threads read or
    // add to are atomics; the pending list is guarded by a small lock.

    // Performs one whole run of the given type on the calling thread and
    // returns true when it is over. Refuses, at once and changing nothing, a
    // profile that is running in this process already (two quick clicks must
    // not start two runs) or in another one (a window run and a scheduled
    // command-line run of one profile would write the same snapshot, log and
    // folders): false, with the reason in `refusal`. A refusal because of
    // another process is also posted as SyncErrorMessage.
    bool start(RunType runType, QString *refusal = nullptr);

    // Asks the running run to stop between items and waits until its transfer
    // workers have ended (from a thread other than the run's and, while a
    // command-line run waits there, other than the main thread). A profile
    // that is not running is left as it is.
    void cancel();
    // Stores the state with its side effects (started: the run log begins;
    // idle: the run ends: trace, snapshot, log, last-sync fields, profile
    // file, all written before the profile counts as idle) and then emits
    // stateChanged on the calling thread.
    void setState(ProfileState state);
    [[nodiscard]] ProfileState state() const { return m_state.load(); }
    [[nodiscard]] bool isRunning() const { return state() != ProfileStateIdle; }
    [[nodiscard]] RunType runType() const { return m_runType.load(); }
    void setRunType(RunType value) { m_runType.store(value); }

    // Raised by a cancel on any thread and polled by the run, its scans and its
    // workers between items.
    bool isCancelled() const { return m_isCancelled.load(); }
    void setIsCancelled(bool value) { m_isCancelled.store(value); }
    // The scan could not give a trustworthy tree: nothing may be planned.
    bool scanFailed() const { return m_scanFailed.load(); }
    void setScanFailed(bool value) { m_scanFailed.store(value); }
    // Folders below a root that the last preview could not list (a dropped
    // connection, a refusal, an unreadable local folder, a path too long):
    // left untouched, but the run does not count as a success.
    qint64 foldersNotListed() const { return m_foldersNotListed.load(); }
    // Whether the comparison judged every item of the present tree (see
    // buildFileList). Only such a tree may move the snapshot forward.
    [[nodiscard]] bool fileListBuilt() const { return m_fileListBuilt.load(); }
    // Whether the synchronise steps of the present tree's plan carried out
    // everything it queued, in one run or in several (a stop, or a server that
    // could not be reached, leaves it unfinished). A preview starts a new plan.
    [[nodiscard]] bool planCarriedOut() const { return m_planCarriedOut.load(); }
    // When the running or last run began; invalid before the first run.
    [[nodiscard]] QDateTime startDate() const;

    // Replaces the tree of the last preview (the local scan makes it) and
    // tells rootItemsChanged.
    void setRootItems(const QList<FileItem::Ptr> &items);
    // Empties the tree of the last preview and the pending list that was
    // taken from it: a plan made under settings that changed since, or from
    // a tree a window no longer shows, must never be carried out.
    void removePreview();
    // The items that the transfer workers have still to take, first to last.
    [[nodiscard]] QList<FileItem::Ptr> pendingItems() const { return m_transferScheduler.pendingItems(); }
    void setPendingItems(const QList<FileItem::Ptr> &items) { m_transferScheduler.setPendingItems(items); }
    // Drops what a stopped run left to do, so the next synchronise plans
    // afresh from the tree (after the tree was edited, say).
    void clearPendingItems() { setPendingItems({}); }
    // Takes the first pending item out of the list; null when none is left.
    [[nodiscard]] FileItem::Ptr takeNextPendingItem() { return m_transferScheduler.takeNextPendingItem(); }
    // Hands the pending items to the transfer workers: deletions last, a
    // folder's content before the folder.
    [[nodiscard]] TransferScheduler &transferScheduler() { return m_transferScheduler; }
    // The queue of the transfer workers; null until the first synchronise step.
    [[nodiscard]] std::shared_ptr<OperationQueue> fileTransferQueue() const;
    // Makes the transfer worker with the given index; by default a
    // FileTransferOperation. Tests put workers of their own here.
    using TransferWorkerFactory = std::function<std::shared_ptr<Operation>(Profile &profile, qint64 index)>;
    void setTransferWorkerFactory(TransferWorkerFactory factory);

    // The first thing that went wrong in the run now going or last ended (a
    // failed connection or listing with its reason, an item's failure with
    // the server's or the system's words, a record that could not be
    // written), "" when nothing did. Cleared when a run starts; only the first
    // reason noted stays. A command-line run names it on standard error.
    [[nodiscard]] QString failureReason() const;
    void noteFailureReason(const QString &reason);
    // A transfer buffer that an interrupted run left is removed: the journal
    // lets go of it, and the run log and the system log say so.
    void staleBufferRemoved(const TransferJournal::Buffer &buffer);

    // Counters of the transfers. The workers add to them from several threads
    // at once, each addition one indivisible step.
    [[nodiscard]] qint64 syncAdded() const { return m_syncAdded.load(); }
    void setSyncAdded(qint64 value) { m_syncAdded.store(value); }
    void addSyncAdded(qint64 delta) { m_syncAdded.fetch_add(delta); }
    [[nodiscard]] qint64 syncUpdated() const { return m_syncUpdated.load(); }
    void setSyncUpdated(qint64 value) { m_syncUpdated.store(value); }
    void addSyncUpdated(qint64 delta) { m_syncUpdated.fetch_add(delta); }
    [[nodiscard]] qint64 syncDeletd() const { return m_syncDeletd.load(); } // spelt so
    void setSyncDeletd(qint64 value) { m_syncDeletd.store(value); }
    void addSyncDeletd(qint64 delta) { m_syncDeletd.fetch_add(delta); }
    [[nodiscard]] qint64 syncFailed() const { return m_syncFailed.load(); }
    void setSyncFailed(qint64 value) { m_syncFailed.store(value); }
    void addSyncFailed(qint64 delta) { m_syncFailed.fetch_add(delta); }
    [[nodiscard]] qint64 bytesSynced() const { return m_bytesSynced.load(); }
    void setBytesSynced(qint64 value) { m_bytesSynced.store(value); }
    void addBytesSynced(qint64 delta) { m_bytesSynced.fetch_add(delta); }
    // Bytes the transfers of the running or last synchronise step moved, the
    // rate's measure (bytesSynced also holds what an earlier, stopped run of
    // the same plan left, and gives back the bytes of a file sent again).
    [[nodiscard]] qint64 bytesMoved() const { return m_bytesMoved.load(); }
    void addBytesMoved(qint64 delta) { m_bytesMoved.fetch_add(delta); }
    // Takes the bytes moved now into the run's rate, which is measured over
    // the last few seconds (SlidingRate); a worker calls it at each rate event.
    void noteBytesMoved();

    // The run's counters and start date as they are now, each read once, in
    // one place; a window shows a percent, a progress text and a summary that
    // agree by making them from one such snapshot.
    [[nodiscard]] RunFigures figures() const;
    // The same figures' texts (see RunFigures), each from a snapshot of its own.
    [[nodiscard]] qint64 percent() const { return figures().percent(); }
    [[nodiscard]] QString progress() const { return figures().progress(); }
    [[nodiscard]] QString syncSummary() const { return figures().syncSummary(); }

    // The run's log, made with the profile.
    [[nodiscard]] LogFile &logFile() { return m_logFile; }

    // ---------------------------------------------------------------------
    // FTP connection (ProfileFtp.cpp)

    // A client with the profile's connection settings (connect time-out 20 s),
    // not connected yet and without a delegate. Its certificates trusted on
    // first use are kept in the application folder.
    [[nodiscard]] std::unique_ptr<FTPClient> newFTPClient() const;
    // The same from settings that no profile holds yet (the editor's unsaved copy).
    [[nodiscard]] static std::unique_ptr<FTPClient> newFTPClient(const ProfileSettings &settings);
    // The scan's connection, kept logged in for the transfers of a run that
    // previews and syncs: the first worker that needs a connection takes it
    // rather than logging in again. None when the scan kept none or another
    // worker took it, and none (the kept one closed) when `like`, a client
    // made from the profile's present settings, would connect otherwise.
    [[nodiscard]] std::unique_ptr<FTPClient> takeScanConnection(const FTPClient &like);
    // What the scan's connections tell (only in debug mode): a cancelled run
    // aborts whatever a connection is transferring, and every command and
    // reply goes to debugLogs. The scan calls these under its own lock, one
    // connection at a time.
    std::optional<bool> ftpclientPercentChanged(FTPClient *client, int percent) override;
    void ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value) override;
    // A connection of the running run that a stop aborts, so that a call
    // waiting on a server that stopped answering (a listing, a transfer)
    // ends at once instead of after the read time-out. `atOnce`: the scan's
    // connections, aborted as the stop comes. A transfer's has only its put
    // or get stopped as the stop comes (StopTransfer), so that the worker can
    // still ask the server what it kept, clear away a partial copy and put
    // its finished uploads in place; it is aborted only when its worker has
    // not ended shortly after. One registered after the stop reached its kind
    // is stopped or aborted at once. The caller forgets it before it
    // destroys it.
    void abortOnCancel(FtpComponent *client, bool atOnce) const;
    void forgetOnCancel(FtpComponent *client) const;

    // ---------------------------------------------------------------------
    // Filters, scans and the walk over the item tree (ProfileScan.cpp)
    //
    // The scans drive the pieces that do the reading, PathFilters (which paths
    // count), LocalScan (the local folders) and RemoteListing (the remote
    // folders, over several connections), and merge what these give into the
    // tree. Both scans and the walk run on the calling thread (the run's thread);
    // nothing here takes a lock. A cancel is seen before each folder and each
    // entry; the tree built so far stays.

    // Rebuilds inclExts and exclExts from the stored ";"-separated texts.
    void refreshFilters();
    // Whether a full local path is excluded / included by the current filters.
    [[nodiscard]] bool matchExclusion(const QString &path) const { return m_pathFilters.matchExclusion(path); }
    // The exclusion entry that takes exactly `path`, and whatever lies below
    // it, out of later scans: "path:" and the path. A plain entry is a
    // fragment that excludes every path containing it, so "/a/b" would also
    // take out "/a/bc" and "/x/a/b". Null when the path holds ";", which
    // separates the entries of the stored list.
    [[nodiscard]] static QString exclusionEntryForPath(const QString &path)
    {
        return PathFilters::exclusionEntryForPath(path);
    }
    [[nodiscard]] bool matchInclusion(const QString &path) const { return m_pathFilters.matchInclusion(path); }
    // Builds a new tree from the local folder (ProfileStateScanningLocal,
    // then ProfileStateLocalScanned).
    void scanLocal();
    // Merges the remote folder into the tree (ProfileStateScanningRemote,
    // then ProfileStateRemoteScanned); does nothing under fastSync. Folders
    // are listed over up to connectionNumber connections at once (extra ones
    // only while folders wait for one, all closed on return), and merged one
    // by one on the calling thread in the order of a breadth-first walk, so
    // the tree, the notifications and the runtime exclusions are those of a
    // walk over one connection.
    void scanRemote();
    // The node that now stands for a remote entry (whose parent is the folder
    // being listed): a known node takes the entry's remote size and date, an
    // unknown entry is added when `addIfNotExist`; none otherwise.
    FileItem *updateExistingItemWith(const FileItem::Ptr &entry, bool addIfNotExist);
    // Breadth-first walk over every root: a root, its children, then the
    // children of each queued folder. The child filter (may be empty) removes
    // a child, with its subtree, when it answers true; an item callback that
    // sets the stop flag ends the current folder only.
    using ItemFilter = std::function<bool(FileItem *item, bool *stop)>;
    using ItemBlock = std::function<void(FileItem *item, bool *stop)>;
    void enumerateItemsUsingBlock(const ItemFilter &filter, const ItemBlock &itemBlock);

    QStringList inclExts() const { return m_pathFilters.inclusionEntries(); }
    QStringList exclExts() const { return m_pathFilters.exclusionEntries(); }
    // Local paths of the folders whose listing failed in this preview.
    QStringList runtimeExclusion() const { return m_runtimeExclusion; }
    void setRuntimeExclusion(const QStringList &paths) { m_runtimeExclusion = paths; }
    // The roots of the tree (one after a local scan), for the run's own
    // thread and for a profile that is idle.
    const QList<FileItem::Ptr> &rootItems() const { return m_rootItems; }
    // The roots as they are now, taken under the lock that guards their
    // replacement: any thread may call it while a run replaces the tree. The
    // copies keep the tree they belong to alive, but only an idle profile's
    // tree holds still.
    [[nodiscard]] QList<FileItem::Ptr> rootItemsCopy() const;
    qint64 scannedLocalFiles() const { return m_scannedLocalFiles.load(); }
    qint64 scannedRemoteFiles() const { return m_scannedRemoteFiles.load(); }
    // The scan connection's protocol trace in debug mode; null otherwise.
    QString debugLogs() const { return m_debugLogs; }
    void setDebugLogs(const QString &text) { m_debugLogs = text; }

    // ---------------------------------------------------------------------
    // The comparison (ProfileCompare.cpp)
    //
    // Gives every item of the tree its action against the snapshot of the last
    // run, by the rules of the sync method, and counts the planned work. A
    // deletion is planned only on the strength of a side that was listed and
    // that the snapshot recorded as present: a side that fast sync did not
    // list, that the local scan cannot see (hidden names), whose root could
    // not be listed, or that the last run recorded as absent (an add that was
    // skipped, a file a post action removed) is never taken as deleted. An
    // upload or download with delete-obsolete mirrors its source, so there
    // only the absence a post action left keeps the other side.

    // The comparison step of a preview (ProfileStateBuildingFileList, then
    // ProfileStateFileListBuilt): takes the folders whose listing failed out
    // of the tree, loads the snapshot, applies the rules of the sync method,
    // counts, and drops the snapshot (a completed comparison of a
    // preview-and-sync run keeps it for the save at the end of the run, which
    // drops it). Whether every item was judged on fully listed sides: only
    // then may the snapshot move forward at the end of the run (false when
    // the run was cancelled during the rules, or a root's local folder could
    // not be listed).
    [[nodiscard]] bool buildFileList();
    // The rules of one method over the whole tree; the snapshot must be loaded.
    void buildActionForUpload();
    void buildActionForDownload();
    void buildActionForSync();
    // Recounts the planned work from the actions in the tree, cancelled or not.
    void refreshSyncSummary();
    // Gives every conflicted item the action of the present conflict action
    // (None leaves them as they are), then recounts.
    void refreshConflictAction();
    // Removes every item below a root whose local path matches one of the
    // wildcard patterns ("*", "?", letter case ignored), then recounts.
    void removeExcludedItems(const QStringList &patterns);

    // The record of the last run: read while a preview scans, held until its
    // comparison ends, or in a run that goes on to synchronise until its save.
    Snapshot &snapshot() { return m_snapshot; }

    // Planned work, written by the summary count.
    qint64 scanAdded() const { return m_scanAdded.load(); }
    void setScanAdded(qint64 value) { m_scanAdded.store(value); }
    qint64 scanUpdated() const { return m_scanUpdated.load(); }
    void setScanUpdated(qint64 value) { m_scanUpdated.store(value); }
    qint64 scanDeleted() const { return m_scanDeleted.load(); }
    void setScanDeleted(qint64 value) { m_scanDeleted.store(value); }
    qint64 scanSkipped() const { return m_scanSkipped.load(); }
    void setScanSkipped(qint64 value) { m_scanSkipped.store(value); }
    qint64 bytesToSync() const { return m_bytesToSync.load(); }
    void setBytesToSync(qint64 value) { m_bytesToSync.store(value); }

    // ---------------------------------------------------------------------
    // Run report e-mail (ProfileReport.cpp)

    // Mails the report of the run whose transfers have just ended (its subject
    // tells the outcome, its body is the run's log so far) through the SMTP
    // server of the application configuration, to the configuration's
    // recipients and then the profile's own. Called by the synchronise step on
    // the run's thread, which it blocks at most for the mail client's
    // time-outs. A failure is one line in the system log and changes nothing.
    void sendEmailNotification();

    // What the report tells of one run and where it goes besides the
    // configuration's recipients; sendEmailNotification fills it from the run.
    struct RunReport
    {
        QString name;
        bool cancelled = false;
        qint64 percent = 0;
        qint64 failed = 0;
        QString logPath;    // the run's temporary log, read as the body
        QString recipients; // the profile's own list, ";"-separated
    };
    static void sendRunReport(const RunReport &report);

signals:
    // Told synchronously on the thread that set the state: observers connect
    // with Qt::DirectConnection and hop to the main thread themselves.
    void stateChanged(ProfileState state);
    // The tree of the last preview was replaced or emptied (setRootItems,
    // removePreview). Told on the thread that did it, a run's or the main
    // one: a view of the old tree lets it go, and reads the new one only once
    // the profile has finished building it.
    void rootItemsChanged();

private:
    template <typename T> T read(T ProfileSettings::*field) const
    {
        std::lock_guard lock(m_settingsLock);
        return m_settings.*field;
    }
    template <typename T> void write(T ProfileSettings::*field, const T &value)
    {
        std::lock_guard lock(m_settingsLock);
        m_settings.*field = value;
    }
    // A connection setting given a value anew no longer holds what the file
    // held in its place.
    template <typename T> void writeConnection(T ProfileSettings::*field, const T &value, const QString &key)
    {
        std::lock_guard lock(m_settingsLock);
        m_settings.*field = value;
        m_settings.unreadableConnectionValues.remove(key);
    }

    // Settings and identity
    // Merges the file with the settings changed since m_fileBaseline; writes
    // the result when `write`. Under m_settingsLock, so no setter comes between
    // the reading and the writing.
    bool mergeWithFile(bool write, QString *error);
    // The save, once the lock on the file's updates is held (`locked`) or
    // could not be taken (`lockFailure` says why).
    bool finishSave(bool locked, const QString &lockFailure, QString *error);
    // The file whose lock every save of this profile takes.
    QString lockedFilePath() const;
    // A save waits this long for another process's save of the same file,
    // which takes a read and a write of a few kilobytes.
    static constexpr std::chrono::seconds kSaveLockTimeout{10};
    mutable std::mutex m_settingsLock; // guards m_settings, m_fileBaseline and m_profileID
    ProfileSettings m_settings;
    // The file's dictionary as this profile last read or wrote it (written
    // from the settings, so comparable with the settings now).
    std::optional<QVariantMap> m_fileBaseline;
    // The end of a run set its result (LastSyncDate, LastSyncSuccess): the
    // next save writes them whatever they were.
    bool m_writeRunResult = false;
    QString m_saveFailure;
    QString m_profileID;
    std::atomic<bool> m_isNew{true};
    std::atomic<bool> m_majorChanges{false};
    std::atomic<bool> m_isRemoved{false};

    // Run
    void applyState(ProfileState state);
    void preview();
    void sync();
    void endRun();
    // Tells that one of the run's own files could not be written: the run
    // log, the window's log pane, the failure reason.
    void reportRecordNotWritten(const QString &message);
    void resetSyncCounters();
    void failWithoutFolderPair();
    void queueUncompletedItems(bool countedAfresh);
    // Items the workers left pending without a cancel: every connection was
    // lost or refused. Each gets its failure line and counts as failed.
    void failUntriedItems();
    void startTransferWorkers();
    // Keeps the scan's connection for the transfers, or closes it when this
    // run transfers nothing after its scan.
    void keepScanConnection(std::unique_ptr<FTPClient> client);
    void closeScanConnection();

    // Serialises each state change and its side effects with a cancel, so a
    // cancel that races with the end of a run never leaves the cancelling state
    // behind, and the end is told after the cancel. Recursive: an observer of
    // the cancelling state may set a state from within its handler.
    std::recursive_mutex m_stateLock;
    // Held from the start of a run to its end (taken and let go under the
    // state lock), so that other processes see the profile running.
    std::unique_ptr<QLockFile> m_runLockFile;
    // The lock on the profile file's updates for the save at the end of the
    // run, taken before the state lock so that a Stop never waits on another
    // process; why it could not be taken. The run's thread alone uses them.
    std::unique_ptr<FileUpdateLock> m_endOfRunSaveLock;
    QString m_endOfRunSaveLockFailure;
    std::atomic<ProfileState> m_state{ProfileStateIdle};
    std::atomic<RunType> m_runType{RunTypePreview};
    std::atomic<bool> m_isCancelled{false};
    std::atomic<bool> m_scanFailed{false};
    std::atomic<qint64> m_foldersNotListed{0};
    std::atomic<bool> m_fileListBuilt{false};
    std::atomic<bool> m_planCarriedOut{false};
    mutable std::mutex m_failureLock;
    QString m_failureReason;
    // The connections a stop aborts, and how far the stop of this run went:
    // 0 not stopped, 1 the scan's aborted, 2 all aborted.
    mutable std::mutex m_abortLock;
    mutable std::vector<std::pair<FtpComponent *, bool>> m_abortable;
    int m_abortedKinds = 0;
    void abortConnections(bool all);
    static constexpr qint64 kNoStartDate = std::numeric_limits<qint64>::min();
    std::atomic<qint64> m_startMSecs{kNoStartDate}; // milliseconds since the epoch

    mutable std::mutex m_runLock; // guards the queue and the worker factory
    // The pending list and what the workers hold of it, for the profile's life.
    TransferScheduler m_transferScheduler;
    std::shared_ptr<OperationQueue> m_fileTransferQueue;
    TransferWorkerFactory m_transferWorkerFactory;
    // The scan's connection until a worker takes it or the transfers end.
    std::unique_ptr<FTPClient> m_scanConnection;
    // What the run's connections learned about the server, from the start of
    // a run to its end (none outside runs); set and dropped while no other
    // thread of the run makes clients.
    std::shared_ptr<FtpServerKnowledge> m_serverKnowledge;

    std::atomic<qint64> m_syncAdded{0};
    std::atomic<qint64> m_syncUpdated{0};
    std::atomic<qint64> m_syncDeletd{0};
    std::atomic<qint64> m_syncFailed{0};
    std::atomic<qint64> m_bytesSynced{0};
    std::atomic<qint64> m_bytesMoved{0};
    mutable std::mutex m_paceLock;
    SlidingRate m_pace; // of m_bytesMoved, from the synchronise step's start

    LogFile m_logFile{this};

    // Filters, scans and the tree
    PathFilters m_pathFilters;
    QStringList m_runtimeExclusion;
    // Written only under m_rootItemsLock; the run's thread, its only writer,
    // reads it without the lock.
    QList<FileItem::Ptr> m_rootItems;
    mutable std::mutex m_rootItemsLock;
    std::atomic<qint64> m_scannedLocalFiles{0};
    std::atomic<qint64> m_scannedRemoteFiles{0};
    QString m_debugLogs;
    // Ends the preview: the scan cannot give a tree that may be compared.
    void failScan(const QString &message);
    // Removes the transfer buffers that earlier runs recorded in the journal
    // (just loaded) and never saw gone: the local ones, and with a client
    // logged in the remote ones. Never anything the journal does not name.
    void removeStaleBuffers(FTPClient *client);
    // A folder below a root whose listing failed: a line in the run log, and
    // the run is not a success.
    void reportFolderNotListed(const QString &message);

    // The comparison
    Snapshot m_snapshot{this};
    std::atomic<qint64> m_scanAdded{0};
    std::atomic<qint64> m_scanUpdated{0};
    std::atomic<qint64> m_scanDeleted{0};
    std::atomic<qint64> m_scanSkipped{0};
    std::atomic<qint64> m_bytesToSync{0};
};
