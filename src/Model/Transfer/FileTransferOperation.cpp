#include "Model/Transfer/FileTransferOperation.h"

#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/MainThread.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OwnerOnlyFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// `own` and what `of` gives for the next pending items, up to `most` of them
// in all: recorded in one write, with one wait for the disk.
template <typename Entry, typename Of>
QList<Entry> recordedAhead(Entry own, const QList<FileItem::Ptr> &pending, qsizetype most, Of of)
{
    QList<Entry> batch{std::move(own)};
    for (qsizetype i = 0; i < pending.size() && i < 4 * most && batch.size() < most; ++i) {
        if (std::optional<Entry> next = of(*pending.at(i)))
            batch.append(std::move(*next));
    }
    return batch;
}

} // namespace

FileTransferOperation::FileTransferOperation() = default;

FileTransferOperation::~FileTransferOperation() = default;

FileItem::Ptr FileTransferOperation::item() const
{
    std::lock_guard lock(m_itemLock);
    return m_item;
}

bool FileTransferOperation::stopRequested() const
{
    return isCancelled() || (m_profile && m_profile->isCancelled());
}

void FileTransferOperation::cancel()
{
    Operation::cancel();
    // Taken so that a pause between its check and its wait still hears it.
    {
        std::lock_guard lock(m_pauseLock);
    }
    m_pauseWake.notify_all();
}

bool FileTransferOperation::pauseUnlessStopped(std::chrono::milliseconds pause)
{
    // A profile's cancelled flag raised without cancelling its workers is
    // seen within one slice.
    constexpr std::chrono::milliseconds kSlice{50};
    const auto until = std::chrono::steady_clock::now() + pause;
    std::unique_lock lock(m_pauseLock);
    while (!stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        m_pauseWake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
    }
    return false;
}

void FileTransferOperation::start()
{
    if (!m_profile)
        return;
    m_client = m_profile->newFTPClient();
    m_client->setDelegate(this);
    m_profile->abortOnCancel(m_client.get(), false);
    if (AppConfig::defaultConfig().debugMode())
        m_debugLogs = QString();

    while (!stopRequested() && !m_connectFailed) {
        const TransferScheduler::Take take = MainThread::runSyncResult([this] { return dequeueNextItem(); });
        if (take == TransferScheduler::Take::None)
            break;
        if (take == TransferScheduler::Take::Wait) {
            // What waits may be a deletion that waits for this worker's own
            // parked items, which count as transfers until they are ended.
            commitParked();
            readQueuedDates();
            // A deletion waits for the transfers still running elsewhere.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const FileItem::Ptr item = this->item();
        if (!m_parked.isEmpty() && item->parent() != m_commitFolder)
            commitParked();
        if (item->parent() != m_dateFolder)
            readQueuedDates();
        m_currentBytes.store(0);
        m_parkedUpload.reset();
        carryOut(item.get());
        if (m_parkedUpload) {
            m_parked.append({item, std::exchange(m_parkedUpload, std::nullopt)});
            m_commitFolder = item->parent();
        } else if (!m_parked.isEmpty()) {
            // Ended after the items taken before it.
            m_parked.append({item, std::nullopt, m_reason, m_stopped});
        } else {
            finishItem(item.get());
        }
        setItem({});
        // A lost connection is opened again for the batch now, while the
        // buffers are fresh, rather than after more items failed on it.
        if (m_parked.size() >= kCommitBatchLimit || (!m_parked.isEmpty() && !m_client->IsConnected()))
            commitParked();
        if (m_dateItems.size() >= kDateBatchLimit)
            readQueuedDates();
    }

    // Also after a cancel or a lost connection: the run's end records what
    // the items hold once every worker has returned.
    commitParked();
    readQueuedDates();
    readFolderDates();
    MainThread::runSync([this] { m_profile->transferScheduler().returnHeldDeletions(); });
    m_client->Disconnect();
    m_client->setDelegate(nullptr);
    m_profile->forgetOnCancel(m_client.get());
    if (m_debugLogs && !m_debugLogs->isEmpty())
        OwnerOnlyFile::writeAtomically(debugFolder() + QStringLiteral("/Working_%1.txt").arg(m_index),
                                       m_debugLogs->toUtf8());
}

TransferScheduler::Take FileTransferOperation::dequeueNextItem()
{
    setItem({});
    TransferScheduler::Handout handout = m_profile->transferScheduler().handOutNext();
    if (handout.item)
        setItem(std::move(handout.item));
    return handout.take;
}

void FileTransferOperation::setItem(FileItem::Ptr item)
{
    std::lock_guard lock(m_itemLock);
    m_item = std::move(item);
}

void FileTransferOperation::setBytesArrived(FileItem *item, qint64 bytes)
{
    // Only this worker writes the item's count while it holds the item.
    const qint64 before = item->bytesCopied();
    if (bytes == before)
        return;
    item->setBytesCopied(bytes);
    m_profile->addBytesSynced(bytes - before);
    // The windows show the new figure now, not at the next transfer's first
    // event: after a stop there is none, and the bar would keep what the
    // kernel had acknowledged, or a partial copy since removed.
    announceProgress(item);
}

void FileTransferOperation::announceProgress(FileItem *item)
{
    NotificationCenter::defaultCenter().post(SyncNotificationPercentChanged,
                                             QVariant::fromValue(FileItem::Ptr(item)),
                                             {{QStringLiteral("profile"), QVariant::fromValue(m_profile)}});
}

void FileTransferOperation::finishItem(FileItem *item)
{
    const bool stopped = !item->isCompleted() && m_stopped;
    const QString reason = item->isCompleted() ? QString() : stopped ? kStoppedByUser : m_reason;
    book(item, stopped);
    // Cut off by the stop, the item is still to do for the run that carries
    // on with the plan, which takes what is pending: ahead of the items this
    // phase did not reach, as it came before them.
    if (stopped)
        m_profile->transferScheduler().putBack(FileItem::Ptr(item));
    m_profile->logFile().writeFileItem(*item, reason, stopped);
    if (!item->isCompleted() && !stopped) {
        // The side the action reads from or removes.
        const FileItemAction action = item->action();
        const QString path = action == FileItemAction::AddRemote || action == FileItemAction::UpdateRemote ||
                                     action == FileItemAction::DeleteLocal
                                 ? item->localPath()
                                 : item->remotePath();
        m_profile->noteFailureReason(reason.isEmpty() ? QStringLiteral("\"%1\" failed").arg(path)
                                                      : QStringLiteral("\"%1\": %2").arg(path, reason));
    }
    NotificationCenter::defaultCenter().post(SyncNotificationFileEnd, QVariant::fromValue(FileItem::Ptr(item)),
                                             {{QStringLiteral("profile"), QVariant::fromValue(m_profile)},
                                              {QStringLiteral("reason"), reason},
                                              {QStringLiteral("stopped"), stopped}});
    item->setIsSyncing(false);
}

bool FileTransferOperation::refuse(const QString &reason)
{
    m_reason = reason;
    return false;
}

void FileTransferOperation::noteFailure()
{
    if (m_stopped || !m_reason.isEmpty())
        return;
    if (stopRequested())
        m_stopped = true;
    else if (m_client)
        m_reason = m_client->LastErrorText();
}

void FileTransferOperation::carryOut(FileItem *item)
{
    item->setIsCompleted(false);
    m_reason.clear();
    m_stopped = false;
    bool done = false;
    switch (item->action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
        done = upload(item);
        break;
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
        done = download(item);
        break;
    case FileItemAction::DeleteRemote:
        done = deleteRemote(item);
        break;
    case FileItemAction::DeleteLocal:
        done = deleteLocal(item);
        break;
    default:
        // An unknown action is never guessed at.
        break;
    }
    item->setIsCompleted(done);
    // A parked upload's end is decided at its folder's commit.
    if (!done && !m_parkedUpload)
        noteFailure();
}

void FileTransferOperation::book(FileItem *item, bool stopped)
{
    // An item the user's stop cut off is no failure: it stays to do for the
    // run that carries on with the plan.
    if (!item->isCompleted()) {
        if (!stopped)
            m_profile->addSyncFailed(1);
        return;
    }
    // A side that a post action removed stays absent, so the snapshot does not
    // record a file that is gone.
    const bool bothSides = item->existInLocal() && item->existInRemote();
    switch (item->action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::AddLocal:
        m_profile->addSyncAdded(1);
        if (bothSides)
            item->setLocalSize(item->remoteSize());
        break;
    case FileItemAction::UpdateRemote:
    case FileItemAction::UpdateLocal:
        m_profile->addSyncUpdated(1);
        if (bothSides)
            item->setRemoteSize(item->localSize());
        break;
    case FileItemAction::DeleteRemote:
    case FileItemAction::DeleteLocal:
        m_profile->addSyncDeletd(1);
        break;
    default:
        break;
    }
}

bool FileTransferOperation::connect()
{
    if (m_client->IsConnected())
        return true;
    if (m_connectFailed)
        return false;
    if (std::unique_ptr<FTPClient> scans = m_profile->takeScanConnection(*m_client)) {
        // The scan's connection, still logged in: one log-in less. Closed by
        // the server meanwhile, it logs in again as this one would.
        scans->setDelegate(this);
        m_profile->abortOnCancel(scans.get(), false);
        m_profile->forgetOnCancel(m_client.get());
        m_client = std::move(scans);
        if (m_client->IsConnected()) {
            m_hadConnection = true;
            return true;
        }
    }
    QElapsedTimer took;
    took.start();
    if (m_client->Connect()) {
        m_hadConnection = true;
        return true;
    }
    // A server that is down or stopped answering costs a time-out per try;
    // the items not taken yet stay pending for a later run. One that answered
    // a moment ago and refuses at once is likely restarting or full: the
    // transfer's next attempt, after its pause, tries again.
    constexpr qint64 kQuickRefusalMs = 5000;
    if (!m_hadConnection || !m_attemptsLeft || took.elapsed() >= kQuickRefusalMs)
        m_connectFailed = true;
    return false;
}

std::optional<bool> FileTransferOperation::ftpclientPercentChanged(FTPClient *client, int percent)
{
    Q_UNUSED(client);
    Q_UNUSED(percent);
    const FileItem::Ptr item = this->item();
    NotificationCenter::defaultCenter().post(SyncNotificationPercentChanged, QVariant::fromValue(item),
                                             {{QStringLiteral("profile"), QVariant::fromValue(m_profile)}});
    return stopRequested();
}

bool FileTransferOperation::retryTransfer(FileItem *item, const std::function<Attempt()> &attempt)
{
    while (true) {
        m_attemptsLeft = item->failedCount() + 1 < kMaxAttempts;
        m_reason.clear();
        const Attempt result = attempt();
        m_attemptsLeft = false;
        item->setFailedCount(item->failedCount() + 1);
        if (result == Attempt::Done)
            return true;
        // The last attempt's failure is the one the log gives, in the words
        // of the server or the system; read at once, before the clean-up
        // after the attempts asks the server anything else.
        if (result == Attempt::Failed && stopRequested())
            m_stopped = true;
        else if (m_reason.isEmpty())
            m_reason = m_client->LastErrorText();
        if (result == Attempt::GiveUp || stopRequested() || m_connectFailed || item->failedCount() >= kMaxAttempts)
            return false;
        // A session the server dropped (out of passive ports, restarting, too
        // many connections) is often back a moment later, while attempts made
        // at once would all fail with it. A refusal on a live connection
        // (550) is not helped by waiting.
        if (!m_client->IsConnected() && !pauseUnlessStopped(kFirstRetryPause * (1 << (item->failedCount() - 1)))) {
            m_stopped = true;
            return false;
        }
    }
}

void FileTransferOperation::ftpclientTransferRate(FTPClient *client, qint64 byteCount, qint64 bytesPerSec)
{
    Q_UNUSED(client);
    const FileItem::Ptr item = this->item();
    const qint64 delta = byteCount - m_currentBytes.load();
    if (item) {
        item->addBytesCopied(delta);
        item->setSpeed(bytesPerSec);
    }
    m_profile->addBytesSynced(delta);
    if (delta > 0)
        m_profile->addBytesMoved(delta);
    m_currentBytes.store(byteCount);
    m_profile->noteBytesMoved();
    NotificationCenter::defaultCenter().post(SyncNotificationPercentChanged, QVariant::fromValue(item),
                                             {{QStringLiteral("profile"), QVariant::fromValue(m_profile)}});
}

void FileTransferOperation::ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value)
{
    Q_UNUSED(client);
    if (m_debugLogs)
        m_debugLogs->append(FTPClient::traceLine(name, value));
}

std::optional<TransferJournal::Destination> FileTransferOperation::destinationOf(const FileItem &item) const
{
    if (item.isDirectory())
        return std::nullopt;
    const auto msecsOf = [](const QDateTime &date) { return date.isValid() ? date.toMSecsSinceEpoch() : -1; };
    switch (item.action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
        // Fast sync lists nothing remotely: what the server holds was never seen.
        return TransferJournal::Destination{TransferJournal::Remote, item.itemKey(),
                                            m_profile->fastSync() ? TransferJournal::kUnknownSize : item.remoteSize(),
                                            msecsOf(item.remoteModification())};
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
        return TransferJournal::Destination{TransferJournal::Local, item.itemKey(), item.localSize(),
                                            msecsOf(item.localModification())};
    default:
        return std::nullopt;
    }
}

bool FileTransferOperation::recordDestinations(const FileItem &item)
{
    TransferJournal &journal = m_profile->snapshot().journal();
    const std::optional<TransferJournal::Destination> own = destinationOf(item);
    if (!own || journal.isRecorded(own->side, own->key))
        return true;
    // Without the buffer every transfer writes its destination directly, so
    // the next pending ones are recorded now too. One that the run does not
    // reach is found untouched by the next comparison and let go.
    if (m_profile->useTempFile())
        return journal.record({*own});
    return journal.record(recordedAhead(*own, m_profile->pendingItems(), kRecordAhead,
                                        [this](const FileItem &next) { return destinationOf(next); }));
}

std::optional<TransferJournal::Buffer> FileTransferOperation::bufferOf(const FileItem &item)
{
    if (item.isDirectory())
        return std::nullopt;
    switch (item.action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
        return TransferJournal::Buffer{TransferJournal::Remote, item.remotePathTemp()};
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
        return TransferJournal::Buffer{TransferJournal::Local, item.localPathTemp()};
    default:
        return std::nullopt;
    }
}

bool FileTransferOperation::recordBuffers(const FileItem &item)
{
    TransferJournal &journal = m_profile->snapshot().journal();
    const std::optional<TransferJournal::Buffer> own = bufferOf(item);
    if (!own || journal.isBufferRecorded(*own))
        return true;
    // One wait for the disk for many small files; a buffer recorded ahead
    // that the run does not make is dropped at its end.
    return journal.recordBuffers(recordedAhead(*own, m_profile->pendingItems(), kRecordAhead, bufferOf));
}

bool FileTransferOperation::staysInsideRoot(const FileItem *item)
{
    for (const FileItem *node = item; node && !node->isRoot(); node = node->parent()) {
        if (!FTPClient::isUsableEntryName(node->localName()) || !FTPClient::isUsableEntryName(node->remoteName()))
            return false;
    }
    return true;
}

bool FileTransferOperation::localEntryUnchanged(const FileItem *item, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return !item->existInLocal();
    if (!item->existInLocal() || info.isDir() != item->isDirectory())
        return false;
    if (info.isDir())
        return true;
    if (info.size() != item->localSize())
        return false;
    const QDateTime scanned = item->localModification();
    const QDateTime now = info.lastModified();
    // The scan's date and this one come from the same clock; a second of
    // slack absorbs the rounding of dates kept in seconds.
    return !scanned.isValid() || !now.isValid() || qAbs(scanned.msecsTo(now)) < 1000;
}
