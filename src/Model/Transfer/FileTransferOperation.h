#pragma once

#include "Model/Transfer/FTPClientDelegate.h"
#include "Model/ItemTree/FileItem.h"
#include "Model/Record/TransferJournal.h"
#include "Model/Transfer/TransferScheduler.h"
#include "Platform/Operation.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FTPClient;
class Profile;

// One transfer connection of a run's synchronise phase. The run driver makes
// one per connection (index 0 .. connectionNumber - 1), sets the profile and
// the index and adds it to the profile's transfer queue. start() opens its own
// FTP connection on first use, takes items one at a time from the profile's
// TransferScheduler (through the main thread, so no item goes to two workers)
// and carries out each item's action until nothing is left or the run is
// cancelled.
//
// On its own thread it posts SyncNotificationPercentChanged for each event of
// a put or get (object: the FileItem *; user info {"profile": the Profile *}
// for a percentage event, none for a rate event) and SyncNotificationFileEnd
// once per item taken, after the item's log line, completed or not.
//
// What it guarantees beyond the plain actions:
// - with useTempFile every file is written to "<destination>.tidewell_buffer"
//   and renamed over the destination only once complete and of the right
//   size; a destination is never left truncated under its real name. Without
//   it, a transfer that finally fails removes what it wrote;
// - an upload's buffer that the server took whole waits in the worker's
//   batch for its folder, and the batch's buffers are renamed together after
//   one listing of the folder shows each of the right size (any other is
//   checked on its own, and a short one gets the item's remaining attempts).
//   The batch is committed before the worker takes an item of another
//   folder, waits, ends (stopped or not) or finds its connection lost, and
//   once it holds kCommitBatchLimit items; its items are booked, logged and
//   announced then, in the order taken, and stay syncing until then, so a
//   deletion that waits for transfers waits for them too;
// - a destination written under its real name (no buffer), or removed ahead
//   of the buffer's rename, is recorded in the profile's TransferJournal
//   before its first byte and let go once it is whole again: a run cut off
//   (killed, a server that died) leaves word, and the next run writes that
//   side again from the other one instead of taking it for a version;
// - a buffer is recorded in the journal before it is made and let go once
//   renamed or removed, so a run cut off leaves word of the buffers it left;
// - a retry resumes only onto bytes that this item's own attempts wrote;
// - deletions are handed out after every transfer has finished, the content
//   of a folder before the folder itself (the TransferScheduler's rules);
// - nothing is written outside the profile's local folder;
// - a server that cannot be reached ends the worker after one failed log-in,
//   leaving the items it did not take pending;
// - an uploaded file's remoteModification is the date the next scan lists for
//   it (a folder made: its date once this worker's files are in it), or none
//   when it could not be read (a cancelled run, a lost server): never the
//   date of the entry it replaced. Dates are read per folder, after the
//   item's log line and notification, and always before start() returns.
class FileTransferOperation : public Operation, public FTPClientDelegate
{
public:
    FileTransferOperation();
    ~FileTransferOperation() override;

    void start() override;
    // Also ends a pause between two attempts at once.
    void cancel() override;
    [[nodiscard]] bool isConcurrent() const { return true; }

    Profile *profile() const { return m_profile; }
    void setProfile(Profile *profile) { m_profile = profile; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }

    // The item being worked on; none between items.
    FileItem::Ptr item() const;
    // Bytes of the current put or get at its last rate event.
    qint64 currentBytes() const { return m_currentBytes.load(); }

    // Takes the next item of the profile's transfer scheduler into item(), or
    // learns that this worker is to wait or has nothing left. Runs on the main
    // thread: start() calls it there synchronously.
    TransferScheduler::Take dequeueNextItem();

    // The client's delegate, called on this worker's thread inside a put or get.
    std::optional<bool> ftpclientPercentChanged(FTPClient *client, int percent) override;
    void ftpclientTransferRate(FTPClient *client, qint64 byteCount, qint64 bytesPerSec) override;
    void ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value) override;

    // A file transfer gets this many attempts in all.
    static constexpr int kMaxAttempts = 4;
    // The pause before the second attempt of a transfer that lost its
    // connection; it doubles for each further one.
    static constexpr std::chrono::milliseconds kFirstRetryPause{250};
    // Uploaded items whose dates one listing reads at most: a run of uploads
    // into one large folder still gets its dates on the way.
    static constexpr qsizetype kDateBatchLimit = 256;
    // Items whose buffers one commit renames at most: their log lines and
    // notifications wait for it.
    static constexpr qsizetype kCommitBatchLimit = 64;

private:
    // Why an item did not complete, as its log line gives it (besides the
    // server's or the system's own words).
    static inline const QString kStoppedByUser = QStringLiteral("stopped by the user");
    static inline const QString kChangedSincePreview = QStringLiteral("changed since the preview");
    static inline const QString kServerHoldsLess = QStringLiteral("the server kept fewer bytes than were sent");
    static inline const QString kNotAFileName = QStringLiteral("a name that cannot be a file name here");

    void carryOut(FileItem *item);
    void book(FileItem *item, bool stopped);
    // Gives the reason why the item being worked on does not complete; false.
    bool refuse(const QString &reason);
    // After an item's action did not complete: the user's stop when that cut
    // it off, else the connection's own word on the last failure unless a
    // reason was given already.
    void noteFailure();
    // The end of an item: booked, logged, announced, no longer syncing.
    void finishItem(FileItem *item);
    void setItem(FileItem::Ptr item);
    // Sets the bytes of the item that are in place at its target, and the
    // run's bytesSynced with them: the run counts each file once, with what
    // really arrived, however often it was sent.
    void setBytesArrived(FileItem *item, qint64 bytes);
    // Posts SyncNotificationPercentChanged for the item, as a rate event does.
    void announceProgress(FileItem *item);
    // After a stop cut off the upload of `item` to `target`: counts what the
    // server holds of it, as it says at once, or nothing.
    void countWhatTheServerKept(FileItem *item, const QString &target);
    [[nodiscard]] bool stopRequested() const;
    // Connects when not connected. A failed log-in ends the worker: every
    // later item would wait through the same time-outs. Only a log-in that a
    // server this worker was using refused at once, while the transfer has
    // attempts left, leaves it to the next attempt (a restart, "421 Too many
    // connections").
    [[nodiscard]] bool connect();
    // How one attempt at a file transfer ended: GiveUp when another try
    // cannot help (the source went away).
    enum class Attempt
    {
        Done,
        Failed,
        GiveUp,
    };
    // Runs `attempt` until it is done or given up, the run stops, the server
    // cannot be reached, or kMaxAttempts have been made. Every attempt counts
    // in the item's failedCount, which the log reports. An attempt that lost
    // its connection is followed by a pause (kFirstRetryPause, doubling).
    [[nodiscard]] bool retryTransfer(FileItem *item, const std::function<Attempt()> &attempt);
    // Waits `pause` or until the run stops; false when it stopped.
    [[nodiscard]] bool pauseUnlessStopped(std::chrono::milliseconds pause);

    // Uploads (FileTransferUpload.cpp)
    // What the attempts at one file upload know of its target.
    struct UploadState
    {
        bool wroteTarget = false; // this item's own attempts put bytes into the target
        bool journaled = false;   // the destination is recorded as missing or torn
        bool renamed = false;     // the buffer has taken the destination's name
        bool parked = false;      // the buffer is complete; its commit waits for the folder's
        qint64 sentSize = -1;     // the local file's size when its parked buffer was stored
    };
    // An item taken while a commit batch is open, in the order taken: an
    // upload whose buffer waits for its rename, or an item carried out
    // already whose end must not come before those taken ahead of it.
    struct Parked
    {
        FileItem::Ptr item;
        std::optional<UploadState> upload;
        // How an item carried out already ended, for its log line.
        QString reason;
        bool stopped = false;
    };
    [[nodiscard]] bool upload(FileItem *item);
    [[nodiscard]] bool uploadFile(FileItem *item);
    // The attempts at sending the file: with `mayPark`, a buffer the server
    // took whole is left for the folder's commit (state.parked); without, it
    // is committed at once as each attempt ends.
    [[nodiscard]] bool sendFile(FileItem *item, UploadState &state, bool mayPark);
    // What follows the attempts: the buffer put in place when not yet, or
    // cleared away; the journal told.
    [[nodiscard]] bool finishUpload(FileItem *item, UploadState &state, bool done);
    // The size check, time and rename of one buffer on its own (SIZE), with
    // the item's remaining attempts when the server holds it short.
    [[nodiscard]] bool commitBuffer(FileItem *item, UploadState &state);
    // Renames the buffers of the batch after one listing of their folder
    // that gives every buffer's size (and the dates of the previous batch),
    // then ends every item of the batch in the order it was taken.
    void commitParked();
    [[nodiscard]] bool commitWorthOneListing(const FileItem *folder, qsizetype count) const;
    [[nodiscard]] bool ensureRemoteFolder(const FileItem *folder);
    [[nodiscard]] bool ensureRemoteParents(const FileItem *item);
    // Puts the uploaded buffer in the item's place. `journaled` is set when
    // the destination was recorded as missing (deleted ahead of the rename).
    [[nodiscard]] bool replaceRemoteWithBuffer(FileItem *item, const QString &buffer, bool &journaled);
    void afterUpload(FileItem *item);
    // The remote time an upload of `item` is to get; invalid when none.
    [[nodiscard]] QDateTime remoteTimeFor(const FileItem *item) const;
    // The remote date of an uploaded item is read back per folder: a file
    // joins the worker's batch of its remote folder, and the batch is read
    // with one listing (readQueuedDates) when the worker moves on to another
    // folder, waits, grows to kDateBatchLimit items, or ends. Folders made
    // are read when the worker ends (readFolderDates), by parent. Until then
    // the item holds no remote date, never the one of the entry it replaced.
    void queueDateRead(FileItem *item);
    void readQueuedDates();
    void readFolderDates();
    void readDates(const FileItem *folder, const QList<FileItem::Ptr> &items);
    [[nodiscard]] bool datesWorthOneListing(const FileItem *folder, qsizetype count) const;
    [[nodiscard]] bool deleteRemote(FileItem *item);
    [[nodiscard]] bool remoteEntryIsGone(const QString &path);

    // Downloads and local deletes (FileTransferDownload.cpp)
    [[nodiscard]] bool download(FileItem *item);
    [[nodiscard]] bool downloadFile(FileItem *item);
    void afterDownload(FileItem *item);
    [[nodiscard]] bool deleteLocal(FileItem *item);

    // Records in the profile's journal the destination the item's transfer
    // is about to write under its real name, together with those of the next
    // pending transfers: one wait for the disk for many small files. False
    // when the journal cannot be written.
    [[nodiscard]] bool recordDestinations(const FileItem &item);
    [[nodiscard]] std::optional<TransferJournal::Destination> destinationOf(const FileItem &item) const;
    // Records in the profile's journal the buffer the item's transfer is
    // about to make, together with those of the next pending transfers. False
    // when the journal cannot be written: the buffer is not made then, or a
    // run killed meanwhile would leave it behind unknown.
    [[nodiscard]] bool recordBuffers(const FileItem &item);
    [[nodiscard]] static std::optional<TransferJournal::Buffer> bufferOf(const FileItem &item);
    // A folder that would not go is emptied of the buffers that earlier runs
    // left in it (and that the journal knows of), and removed again; false
    // when it held anything else or still would not go.
    [[nodiscard]] bool removeRemoteFolderOfBuffers(const QString &path);
    [[nodiscard]] bool removeLocalFolderOfBuffers(const QString &path);
    // Pending items that one record covers at most.
    static constexpr qsizetype kRecordAhead = 256;

    // Every name from below the root down to the item can be a file name
    // here, so the item's local path lies inside the profile's local folder.
    [[nodiscard]] static bool staysInsideRoot(const FileItem *item);
    // The local entry is still what the scan saw (same kind, size and date):
    // a destructive step acts only then.
    [[nodiscard]] static bool localEntryUnchanged(const FileItem *item, const QString &path);

    Profile *m_profile = nullptr;
    qint64 m_index = 0;
    std::unique_ptr<FTPClient> m_client;
    mutable std::mutex m_itemLock; // m_item is read by other threads
    FileItem::Ptr m_item;
    std::atomic<qint64> m_currentBytes{0};
    // The protocol trace while the debug flag is on.
    std::optional<QString> m_debugLogs;
    bool m_connectFailed = false;
    // This worker has been logged in once.
    bool m_hadConnection = false;
    // The transfer being tried has attempts left after this one.
    bool m_attemptsLeft = false;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    // Remote folders known to exist on this connection.
    QSet<QString> m_remoteFolders;
    // Uploaded items whose remote date is still to be read, all children of
    // m_dateFolder.
    const FileItem *m_dateFolder = nullptr;
    QList<FileItem::Ptr> m_dateItems;
    // Folders this worker made whose remote date is still to be read.
    QList<FileItem::Ptr> m_folderDateItems;
    // The server refused to set a folder's time: it refuses it for every
    // folder, and each try costs up to three refused commands.
    bool m_folderTimesRefused = false;
    // The current upload's remote time was set on its buffer before the rename.
    bool m_remoteTimeSet = false;
    // Why the item being worked on did not complete ("" while it may), and
    // whether the user's stop cut it off: the log line tells either.
    QString m_reason;
    bool m_stopped = false;
    // Set by an upload that left its buffer for the folder's commit.
    std::optional<UploadState> m_parkedUpload;
    // The commit batch: items of m_commitFolder, in the order taken.
    const FileItem *m_commitFolder = nullptr;
    QList<Parked> m_parked;
};
