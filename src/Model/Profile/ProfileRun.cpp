#include "Model/Profile/Profile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/SyncNotifications.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/Transfer/FileTransferOperation.h"
#include "Platform/FileUpdateLock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OwnerOnlyFile.h"
#include "Platform/SystemLog.h"

#include <QFile>
#include <QLockFile>
#include <chrono>
#include <thread>

namespace {

// The trace holds the scan's FTP dialogue (user names, paths), so it is
// written owner-only, and atomically so a reader never sees half of it.
void writeTrace(const QString &path, const QString &text)
{
    OwnerOnlyFile::writeAtomically(path, text.toUtf8());
}

// Beside the profile file, so every process that runs the profile (the
// windows, a scheduled command line) sees the same lock.
QString runLockPath(const QString &profileID)
{
    return profilesFolder() + QLatin1Char('/') + profileID + QLatin1String(".lock");
}

} // namespace

bool Profile::start(RunType runType, QString *refusal)
{
    {
        // A cancel sees the profile idle before this block and running after
        // it, never a run whose flags are still those of the last one. The test
        // for a run in progress is made under the same lock as the change to
        // the started state, so of two starts at once one is refused.
        std::lock_guard guard(m_stateLock);
        if (isRunning()) {
            if (refusal)
                *refusal = QStringLiteral("The profile \"%1\" is running already.").arg(name());
            return false;
        }
        auto lockFile = std::make_unique<QLockFile>(runLockPath(profileID()));
        // A run may last for hours: only a lock whose process is gone is stale.
        lockFile->setStaleLockTime(0);
        if (!lockFile->tryLock(0)) {
            const QString message =
                lockFile->error() == QLockFile::LockFailedError
                    ? QStringLiteral("The profile \"%1\" is running in another Tidewell process.").arg(name())
                    : QStringLiteral("The profile \"%1\" cannot be run: its lock file %2 cannot be created.")
                          .arg(name(), runLockPath(profileID()));
            NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                                     {{QStringLiteral("profile"), QVariant::fromValue(this)}});
            if (refusal)
                *refusal = message;
            return false;
        }
        // QLockFile leaves the umask's mode (0644); the lock tells who runs what.
        QFile::setPermissions(runLockPath(profileID()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_runLockFile = std::move(lockFile);
        {
            std::lock_guard failureGuard(m_failureLock);
            m_failureReason.clear();
        }
        setMajorChanges(false);
        m_isCancelled.store(false);
        m_scanFailed.store(false);
        m_runType.store(runType);
        m_startMSecs.store(QDateTime::currentMSecsSinceEpoch());
        // A trace left by an earlier run must not be written again by this one.
        setDebugLogs(QString());
        m_serverKnowledge = std::make_shared<FtpServerKnowledge>();
        {
            std::lock_guard abortGuard(m_abortLock);
            m_abortedKinds = 0;
        }
        applyState(ProfileStateStarted);
    }
    emit stateChanged(ProfileStateStarted);

    const bool previews = runType == RunTypePreview || runType == RunTypePreviewAndSync;
    const bool syncs = runType == RunTypeSync || runType == RunTypePreviewAndSync;
    if ((previews || syncs) && folders().size() < 2)
        failWithoutFolderPair();
    if (previews)
        preview();
    if (syncs)
        sync();

    // The end of the run saves the profile file under the state lock, which a
    // Stop takes too: another process's save of that file is waited for here,
    // before that lock, so a Stop never waits on another process.
    if (runType != RunTypePreview) {
        m_endOfRunSaveLock = std::make_unique<FileUpdateLock>(lockedFilePath());
        if (!m_endOfRunSaveLock->lock(kSaveLockTimeout)) {
            m_endOfRunSaveLockFailure = m_endOfRunSaveLock->errorString();
            m_endOfRunSaveLock.reset();
        }
    }
    setState(ProfileStateIdle);
    return true;
}

// A profile without its folder pair cannot be scanned; the run fails as a run
// whose scan failed does, so it ends with lastSyncSuccess false and a line in
// the log instead of scanning a folder that nobody chose.
void Profile::failWithoutFolderPair()
{
    m_scanFailed.store(true);
    m_isCancelled.store(true);
    const QString message = QStringLiteral("Unable to sync: the profile has no local and remote folder");
    NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                             {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    logFile().writeLine(message);
    noteFailureReason(message);
}

QString Profile::failureReason() const
{
    std::lock_guard guard(m_failureLock);
    return m_failureReason;
}

void Profile::noteFailureReason(const QString &reason)
{
    std::lock_guard guard(m_failureLock);
    if (m_failureReason.isEmpty())
        m_failureReason = reason;
}

void Profile::reportRecordNotWritten(const QString &message)
{
    SystemLog::write(message);
    logFile().writeLine(message);
    NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                             {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    noteFailureReason(message);
}

void Profile::resetSyncCounters()
{
    m_syncAdded.store(0);
    m_syncDeletd.store(0);
    m_syncUpdated.store(0);
    m_syncFailed.store(0);
    m_bytesSynced.store(0);
}

void Profile::preview()
{
    resetSyncCounters();
    setRuntimeExclusion({});
    m_foldersNotListed.store(0);
    // The tree is about to be replaced; it counts as judged only once the
    // comparison has run over the new one to its end.
    m_fileListBuilt.store(false);
    m_planCarriedOut.store(false);
    setState(ProfileStatePreviewStarted);
    setPendingItems({});

    if (m_scanFailed.load()) {
        removePreview();
    } else {
        // The record of the last run is read while the scans go on; the
        // comparison reads it again only if the file changed meanwhile.
        m_snapshot.startLoading();
        refreshFilters();
        scanLocal();
        if (!m_isCancelled.load() && !m_scanFailed.load()) {
            scanRemote();
            if (!m_isCancelled.load() && !m_scanFailed.load())
                m_fileListBuilt.store(buildFileList());
        }
        // A preview that stopped before its comparison lets the record go.
        if (!m_snapshot.isKeptForSave())
            m_snapshot.unload();
    }
    setState(ProfileStatePreviewEnded);
}

void Profile::sync()
{
    // A RunTypeSync run carries on with the plan of the last preview, which an
    // earlier run may have carried out in part: the counters go on counting
    // what the whole plan did. Only its failures are counted afresh, since
    // the items that failed are tried again. A plan carried out already is
    // gone through once more, counted anew.
    const bool countedAfresh = runType() != RunTypeSync || m_planCarriedOut.load();
    if (countedAfresh)
        resetSyncCounters();
    else
        m_syncFailed.store(0);
    m_bytesMoved.store(0);
    {
        std::lock_guard guard(m_paceLock);
        m_pace.restart(0);
    }
    m_planCarriedOut.store(false);
    setState(ProfileStateSyncStarted);

    const bool stopped = m_isCancelled.load() || m_scanFailed.load();
    if (!stopped && pendingItems().isEmpty())
        queueUncompletedItems(countedAfresh);
    {
        std::lock_guard guard(m_runLock);
        if (!m_fileTransferQueue)
            m_fileTransferQueue = std::make_shared<OperationQueue>();
    }
    // Items that a cancelled phase left pending wait for the next RunTypeSync run;
    // a run that is cancelled already must not start transferring them.
    if (!stopped && !pendingItems().isEmpty() && !m_isCancelled.load())
        startTransferWorkers();

    // On the main thread (a command-line run) this wait keeps serving the
    // workers' requests to the main thread, through which they take their items.
    fileTransferQueue()->waitUntilAllOperationsAreFinished();
    const bool untried = !stopped && !m_isCancelled.load() && !pendingItems().isEmpty();
    if (untried)
        failUntriedItems();
    // Every item was taken and handled, done or failed: the next synchronise
    // has nothing of this plan left and previews afresh.
    else if (!stopped && !m_isCancelled.load() && pendingItems().isEmpty())
        m_planCarriedOut.store(true);
    // Not taken by any worker (nothing to transfer, or a cancel).
    closeScanConnection();
    setState(ProfileStateSyncEnded);

    // The configuration's recipients text always exists (empty at first), so the
    // report goes out whenever it is enabled; with no address at all the send fails.
    if (notificationEnabled()) {
        setState(ProfileStateSendingEmail);
        sendEmailNotification();
        setState(ProfileStateEmailSent);
    }
}

// Every item with an action still to carry out, in the order of the walk, so a
// folder comes before what it holds. Items that an earlier phase of this tree
// completed are not queued again: a delete or move done twice would fail and
// be counted as a failure of the run.
//
// bytesSynced is the sum of what the items of the plan have in place
// (bytesCopied), so that a file sent again after a stop or a failure replaces
// its own count instead of adding to it. Counted afresh, the bytes of an
// earlier phase go with the count.
void Profile::queueUncompletedItems(bool countedAfresh)
{
    QList<FileItem::Ptr> items;
    enumerateItemsUsingBlock(nullptr, [&items, countedAfresh](FileItem *item, bool *) {
        if (item->action() != FileItemAction::Skip && !item->isCompleted()) {
            if (countedAfresh)
                item->setBytesCopied(0);
            items.append(FileItem::Ptr(item));
        }
    });
    setPendingItems(items);
}

void Profile::failUntriedItems()
{
    // What a worker cannot take any more would otherwise vanish from the
    // run: no line, not counted, while the summary reads as if the plan were
    // smaller. They go back to the plan: the next synchronise queues every
    // item not done, these and the one the connection failed on.
    const QString reason = QStringLiteral("not tried: no connection to the server");
    const QList<FileItem::Ptr> untried = pendingItems();
    clearPendingItems();
    for (const FileItem::Ptr &item : untried) {
        if (item->action() == FileItemAction::Skip)
            continue;
        item->setIsCompleted(false);
        addSyncFailed(1);
        logFile().writeFileItem(*item, reason, false);
        NotificationCenter::defaultCenter().post(SyncNotificationFileEnd, QVariant::fromValue(item),
                                                 {{QStringLiteral("profile"), QVariant::fromValue(this)},
                                                  {QStringLiteral("reason"), reason},
                                                  {QStringLiteral("stopped"), false}});
    }
}

void Profile::startTransferWorkers()
{
    const std::shared_ptr<OperationQueue> queue = fileTransferQueue();
    // Two runs of one profile never overlap; workers left over here would take
    // this run's items.
    Q_ASSERT(queue->operationCount() == 0);
    setState(ProfileStateSyncStarted);

    TransferWorkerFactory factory;
    {
        std::lock_guard guard(m_runLock);
        factory = m_transferWorkerFactory;
    }
    // connectionNumber is read again before each worker, since the editor may
    // change it meanwhile; at least one worker runs, or nothing would be done
    // and the run would still end as a success.
    for (qint64 index = 0; index < connectionsToOpen(); ++index) {
        std::shared_ptr<Operation> worker;
        if (factory) {
            worker = factory(*this, index);
        } else {
            auto transfer = std::make_shared<FileTransferOperation>();
            transfer->setProfile(this);
            transfer->setIndex(index);
            worker = transfer;
        }
        queue->addOperation(std::move(worker));
    }
    // A cancel that came while the workers were being added may have missed
    // the last of them.
    if (m_isCancelled.load())
        queue->cancelAllOperations();
}

void Profile::cancel()
{
    {
        std::lock_guard guard(m_stateLock);
        // A stop that arrives after the run ended (or on an idle row) must not
        // leave the profile cancelling for good.
        if (!isRunning())
            return;
        m_isCancelled.store(true);
        applyState(ProfileStateCancelling);
        // Told under the lock: the end of the run, stored under it too, is
        // then told after this, so observers never see a cancel as the last word.
        emit stateChanged(ProfileStateCancelling);
    }
    // A listing that waits on a server that stopped answering would keep the
    // run going for the whole read time-out.
    abortConnections(false);
    if (const std::shared_ptr<OperationQueue> queue = fileTransferQueue()) {
        queue->cancelAllOperations();
        // Workers whose transfers move end between items or at their next
        // progress event; one still waiting after this is stalled.
        constexpr auto kGrace = std::chrono::milliseconds(500);
        const auto until = std::chrono::steady_clock::now() + kGrace;
        while (queue->operationCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (queue->operationCount() > 0)
            abortConnections(true);
        queue->waitUntilAllOperationsAreFinished();
    }
}

void Profile::setState(ProfileState state)
{
    {
        std::lock_guard guard(m_stateLock);
        applyState(state);
    }
    emit stateChanged(state);
}

void Profile::applyState(ProfileState state)
{
    if (state == ProfileStateIdle) {
        // The run's files are written before the profile counts as idle, so no
        // new run of it can begin while this one is still ending.
        endRun();
        // Let go before the profile counts as idle: a start in this process,
        // which tests the state under this lock, never finds its own lock file.
        m_runLockFile.reset();
        m_state.store(state);
        return;
    }
    m_state.store(state);
    if (state == ProfileStateStarted && runType() != RunTypePreview)
        logFile().beginWriteLog();
}

void Profile::endRun()
{
    closeScanConnection();
    m_serverKnowledge.reset();
    const QString trace = debugLogs();
    if (!trace.isEmpty())
        writeTrace(debugFolder() + QLatin1String("/debug.txt"), trace);
    if (runType() == RunTypePreview) {
        snapshot().unload();
        return;
    }
    // A record that could not be written (a full disk) leaves the old one in
    // place, and the next run compares against that: this run is then no
    // success, and says so.
    bool recorded = true;
    // A tree whose preview stopped before or during its comparison holds
    // items never judged; recorded, they would pass for in step, and later
    // runs would delete or bring back files on the strength of that.
    if (m_fileListBuilt.load() && !snapshot().save()) {
        recorded = false;
        reportRecordNotWritten(QStringLiteral("The snapshot %1 could not be written: %2")
                                   .arg(snapshot().path(), snapshot().saveError()));
    }
    // A record kept for a save that does not happen is let go with the run.
    snapshot().unload();
    // What the transfers wrote whole leaves the journal; what is still being
    // mended stays for the next run.
    QString journalError;
    if (!snapshot().journal().compact({}, &journalError)) {
        recorded = false;
        reportRecordNotWritten(QStringLiteral("The transfer journal %1 could not be written: %2")
                                   .arg(snapshot().journal().path(), journalError));
    }
    if (!logFile().endWriteLog()) {
        recorded = false;
        const QString message = logFile().writeError();
        SystemLog::write(message);
        NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                                 {{QStringLiteral("profile"), QVariant::fromValue(this)}});
        noteFailureReason(message);
    }
    setLastSyncDate(QDateTime::currentDateTime());
    setLastSyncSuccess(recorded && syncFailed() == 0 && !scanFailed() && foldersNotListed() == 0);
    {
        std::lock_guard lock(m_settingsLock);
        m_writeRunResult = true;
    }
    // A profile deleted while it ran must not come back with this save.
    const std::unique_ptr<FileUpdateLock> saveLock = std::move(m_endOfRunSaveLock);
    QString saveFailure;
    if (!isRemoved() &&
        !finishSave(saveLock != nullptr, std::exchange(m_endOfRunSaveLockFailure, QString()), &saveFailure)) {
        // The run's result is not on disk; a scheduled run must not pass
        // for a success all the same. The reason names the file written and
        // the system's error.
        setLastSyncSuccess(false);
        noteFailureReason(saveFailure);
    }
}

QDateTime Profile::startDate() const
{
    const qint64 msecs = m_startMSecs.load();
    return msecs == kNoStartDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
}

RunFigures Profile::figures() const
{
    RunFigures figures;
    figures.scanAdded = scanAdded();
    figures.scanUpdated = scanUpdated();
    figures.scanDeleted = scanDeleted();
    figures.scanSkipped = scanSkipped();
    figures.bytesToSync = bytesToSync();
    figures.syncAdded = syncAdded();
    figures.syncUpdated = syncUpdated();
    figures.syncDeletd = syncDeletd();
    figures.syncFailed = syncFailed();
    figures.bytesSynced = bytesSynced();
    figures.scannedLocalFiles = scannedLocalFiles();
    figures.scannedRemoteFiles = scannedRemoteFiles();
    figures.startDate = startDate();
    figures.bytesMoved = bytesMoved();
    {
        std::lock_guard guard(m_paceLock);
        figures.rate = m_pace.rate();
    }
    return figures;
}

void Profile::noteBytesMoved()
{
    std::lock_guard guard(m_paceLock);
    m_pace.add(bytesMoved());
}

void Profile::setRootItems(const QList<FileItem::Ptr> &items)
{
    QList<FileItem::Ptr> old;
    {
        std::lock_guard guard(m_rootItemsLock);
        old = std::exchange(m_rootItems, items);
    }
    emit rootItemsChanged();
    // The old tree goes here, outside the lock, unless a view still holds it.
}

QList<FileItem::Ptr> Profile::rootItemsCopy() const
{
    std::lock_guard guard(m_rootItemsLock);
    return m_rootItems;
}

void Profile::removePreview()
{
    m_fileListBuilt.store(false);
    m_planCarriedOut.store(false);
    clearPendingItems();
    setRootItems({});
}

std::shared_ptr<OperationQueue> Profile::fileTransferQueue() const
{
    std::lock_guard guard(m_runLock);
    return m_fileTransferQueue;
}

void Profile::setTransferWorkerFactory(TransferWorkerFactory factory)
{
    std::lock_guard guard(m_runLock);
    m_transferWorkerFactory = std::move(factory);
}
