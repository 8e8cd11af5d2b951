// Downloads, their post actions and local deletes of FileTransferOperation.

#include "Model/Transfer/FTPClient.h"
#include "Model/Transfer/FileTransferOperation.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Record/TransferJournal.h"
#include "Platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// rename(2) replaces the destination in one step, so no moment exists in
// which neither the old nor the new file is there.
bool renameReplacing(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

qint64 localFileSize(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return info.st_size;
}

// Removes what stands at `path` (a file, a link, a FIFO; never a folder) and
// creates an empty regular file there, failing when anything came back in
// between.
bool makeFreshBuffer(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode) || ::unlink(native.constData()) != 0)
            return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Told in the run log, where the item's failed line follows, and in the system log.
void reportSkipped(Profile &profile, const QString &message)
{
    SystemLog::write(message);
    profile.logFile().writeLine(message);
}

// The folder holding `item`, with every link resolved, is the root or lies
// below it (the root resolved too).
bool parentInsideRoot(const FileItem *item)
{
    const FileItem *parent = item->parent();
    if (!parent)
        return false;
    char root[PATH_MAX];
    char folder[PATH_MAX];
    if (!::realpath(QFile::encodeName(item->root()->localPath()).constData(), root) ||
        !::realpath(QFile::encodeName(parent->localPath()).constData(), folder))
        return false;
    const std::string_view rootPath(root);
    const std::string_view folderPath(folder);
    if (folderPath == rootPath)
        return true;
    const std::string_view prefix = rootPath == "/" ? std::string_view() : rootPath;
    return folderPath.size() > prefix.size() && folderPath.substr(0, prefix.size()) == prefix &&
           folderPath[prefix.size()] == '/';
}

bool setModificationTime(const QString &path, const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    // A link is not followed: the scan took the link's own place in the tree.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

bool FileTransferOperation::download(FileItem *item)
{
    item->setFailedCount(0);
    // Names come from the server: nothing may land outside the local folder.
    if (!staysInsideRoot(item))
        return refuse(kNotAFileName);
    bool done = false;
    if (item->isDirectory()) {
        item->setFailedCount(1);
        const QString path = item->localPath();
        done = (QDir().mkpath(path) && QFileInfo(path).isDir()) ||
               refuse(QStringLiteral("cannot make the folder %1").arg(path));
    } else {
        done = downloadFile(item);
    }
    if (done)
        afterDownload(item);
    return done;
}

bool FileTransferOperation::downloadFile(FileItem *item)
{
    const QString localPath = item->localPath();
    const QString remotePath = item->remotePath();
    const bool useBuffer = m_profile->useTempFile();
    const QString target = useBuffer ? item->localPathTemp() : localPath;

    // The local file is about to be replaced: only the one the plan saw.
    if (!localEntryUnchanged(item, localPath)) {
        item->setFailedCount(1);
        return refuse(kChangedSincePreview);
    }
    struct stat there
    {
    };
    const QByteArray nativePath = QFile::encodeName(localPath);
    const bool exists = ::lstat(nativePath.constData(), &there) == 0;
    // A FIFO would block the get for ever, a device would take the server's
    // bytes: only a regular file (or a link, replaced below) is replaced.
    if (exists && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
        item->setFailedCount(1);
        reportSkipped(*m_profile, QStringLiteral("Not downloaded: \"%1\" is not a regular file").arg(localPath));
        return refuse(QStringLiteral("not a regular file"));
    }
    // A link's target may lie anywhere: the link itself is replaced, as the
    // buffer's rename replaces it, and nothing is written through it.
    bool linkToReplace = exists && S_ISLNK(there.st_mode) && !useBuffer;
    // Folders and their files may be taken by different workers: the file
    // does not wait for its folder's item.
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    // The scan never shows buffers, so whatever has a buffer's name is a
    // leftover or was planted there (a link to a file elsewhere): it goes, and
    // the buffer is made anew, never through a link.
    TransferJournal &journal = m_profile->snapshot().journal();
    const TransferJournal::Buffer buffer{TransferJournal::Local, target};
    // A buffer that a killed run leaves is found by no scan; the next run
    // removes it by this record.
    if (useBuffer && !recordBuffers(*item)) {
        item->setFailedCount(1);
        refuse(QStringLiteral("Unable to record the download of \"%1\" in %2").arg(localPath, journal.path()));
        m_profile->logFile().writeLine(m_reason);
        return false;
    }
    if (useBuffer)
        journal.bufferMade(buffer);
    if (useBuffer && !makeFreshBuffer(target)) {
        item->setFailedCount(1);
        reportSkipped(*m_profile, QStringLiteral("Not downloaded: cannot make the transfer buffer \"%1\"").arg(target));
        return refuse(QStringLiteral("cannot make the transfer buffer"));
    }

    const QString key = item->itemKey();
    bool journaled = false;

    bool wroteTarget = false;
    // A get stops at the size the scan saw, so a server that never ends a RETR
    // cannot fill the disk; a file that grew since fails that attempt, and the
    // next one asks for its present size.
    qint64 sizeBound = item->remoteSize();
    bool firstAttempt = true;
    bool done = retryTransfer(item, [&] {
        m_currentBytes.store(0);
        bool ok = false;
        if (connect()) {
            // Written under its real name, the file is torn from the first
            // byte until the last; a run cut off meanwhile must leave word.
            if (!useBuffer && !journaled) {
                if (!recordDestinations(*item)) {
                    refuse(QStringLiteral("Unable to record the download of \"%1\" in %2").arg(localPath, journal.path()));
                    m_profile->logFile().writeLine(m_reason);
                    return Attempt::GiveUp;
                }
                journaled = true;
            }
            // Marked before the link goes: a run cut off right after the
            // unlink must not find the record untouched and take the missing
            // file for a deletion.
            if (journaled)
                journal.start(TransferJournal::Local, key);
            if (std::exchange(linkToReplace, false) && ::unlink(nativePath.constData()) != 0 && errno != ENOENT) {
                refuse(QString::fromLocal8Bit(std::strerror(errno)));
                return Attempt::GiveUp;
            }
            const bool resume = wroteTarget;
            const qint64 there = localFileSize(target);
            setBytesArrived(item, resume ? qMax<qint64>(0, there) : 0);
            if (!std::exchange(firstAttempt, false)) {
                const qint64 now = m_client->GetSizeByName64(remotePath);
                if (now >= 0)
                    sizeBound = now;
            }
            m_client->setProgressMonSize64(item->remoteSize());
            m_client->setRestartNext(resume);
            m_client->setMaxDownloadSize64(sizeBound);
            ok = m_client->GetFile(remotePath, target);
            if (m_currentBytes.load() > 0)
                wroteTarget = true;
            if (ok) {
                // A server that ends a cut-off download with a success reply
                // leaves fewer bytes than the scan listed. When the count
                // differs, the file may also have changed on the server since
                // the scan: only then is the server asked for its size now.
                const qint64 received = localFileSize(target);
                if (received != item->remoteSize()) {
                    qint64 expected = m_client->GetSizeByName64(remotePath);
                    if (expected < 0)
                        expected = item->remoteSize();
                    if (expected >= 0 && received != expected) {
                        ok = refuse(QStringLiteral("received %1 of %2 bytes").arg(received).arg(expected));
                        wroteTarget = true;
                    }
                }
            }
        }
        return ok ? Attempt::Done : Attempt::Failed;
    });

    bool untouched = false; // a failed transfer left the destination as it was
    if (done && useBuffer) {
        // Checked again just before the old file goes: it may have been
        // edited while the new one came in.
        done = localEntryUnchanged(item, localPath) && renameReplacing(target, localPath);
        if (!done && !localEntryUnchanged(item, localPath))
            refuse(kChangedSincePreview);
        if (!done && localEntryUnchanged(item, localPath) && QFileInfo(localPath).isFile()) {
            // Until the buffer takes its name the file is missing here; a run
            // cut off in between must not take that for a deletion.
            journaled = recordDestinations(*item);
            if (journaled) {
                journal.start(TransferJournal::Local, key);
                QFile::remove(localPath);
                done = renameReplacing(target, localPath);
            }
        }
        if (done) {
            journal.bufferGone(buffer);
        } else if (QFileInfo::exists(localPath)) {
            if (QFile::remove(target)) {
                journal.bufferGone(buffer);
                setBytesArrived(item, 0);
            }
        } else {
            // The buffer is the only complete copy and stays, and the old
            // file is gone: the item must not go on saying it is there.
            item->setLocalSize(-1);
        }
    } else if (!done) {
        if (useBuffer) {
            if (QFile::remove(target) || !QFileInfo::exists(target)) {
                journal.bufferGone(buffer);
                setBytesArrived(item, 0);
            }
        } else if (QFileInfo::exists(localPath) || QFileInfo(localPath).isSymLink()) {
            // The get opened the destination for writing: what is there now
            // is a part of the new file, or emptied old content.
            const qint64 there = localFileSize(localPath);
            if (wroteTarget || !item->existInLocal() || there != item->localSize()) {
                if (QFile::remove(localPath)) {
                    item->setLocalSize(-1);
                    setBytesArrived(item, 0);
                }
            } else {
                untouched = true;
            }
        } else {
            untouched = !item->existInLocal();
        }
    }
    // A destination that holds the whole file, or that the failed transfer
    // left as it was, is no longer in the making. Any other stays recorded:
    // the next run writes it again from the server's file.
    if (journaled && done)
        journal.end(TransferJournal::Local, key);
    else if (journaled && untouched)
        journal.release(TransferJournal::Local, key);
    return done;
}

void FileTransferOperation::afterDownload(FileItem *item)
{
    const QString localPath = item->localPath();
    if (m_profile->updateLocalTime() && item->remoteModification().isValid())
        setModificationTime(localPath, item->remoteModification().addSecs(m_profile->localTimeOffset()));
    if (m_profile->deleteRemoteFiles()) {
        if (connect() && m_client->DeleteRemoteFile(item->remotePath()))
            item->setRemoteSize(-1);
    }
    const QFileInfo info(localPath);
    if (info.exists()) {
        item->setLocalModification(info.lastModified());
        item->setLocalSize(info.size());
    }
}

bool FileTransferOperation::deleteLocal(FileItem *item)
{
    if (!staysInsideRoot(item) || item->isRoot())
        return false;
    const QString path = item->localPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true; // gone already, with its folder or by hand
    if (!localEntryUnchanged(item, path))
        return refuse(kChangedSincePreview);
    // The scan lists a linked folder through its target, which may lie
    // outside the local folder: nothing below such a link is deleted.
    if (!parentInsideRoot(item)) {
        reportSkipped(*m_profile, QStringLiteral("Not deleted: \"%1\" lies in a linked folder outside \"%2\"")
                                      .arg(path, item->root()->localPath()));
        return refuse(QStringLiteral("lies in a linked folder"));
    }
    // A linked folder is removed as a link: its target lies outside the
    // local folder. Its planned content went first. Whatever is still inside
    // a folder was never planned for deletion (a file the user set to skip,
    // a hidden or excluded file, one made since the scan): the folder stays
    // with it, like a remote folder that RMD will not remove while it holds
    // something.
    const QByteArray native = QFile::encodeName(path);
    const bool removed = info.isSymLink() || !info.isDir() ? ::unlink(native.constData()) == 0
                                                           : ::rmdir(native.constData()) == 0;
    const int error = errno;
    if (!removed && error == ENOTEMPTY && !info.isSymLink() && removeLocalFolderOfBuffers(path))
        return true;
    return removed || refuse(QString::fromLocal8Bit(std::strerror(error)));
}

bool FileTransferOperation::removeLocalFolderOfBuffers(const QString &path)
{
    // The scan never shows buffers, so a folder planned for deletion may
    // still hold one that a run cut off left: only those recorded as ours
    // go, and a folder holding anything else stays.
    TransferJournal &journal = m_profile->snapshot().journal();
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.isEmpty())
        return false;
    QList<TransferJournal::Buffer> buffers;
    for (const QString &name : names) {
        const TransferJournal::Buffer buffer{TransferJournal::Local, path + QLatin1Char('/') + name};
        const QFileInfo info(buffer.path);
        if ((info.isDir() && !info.isSymLink()) || !journal.isBufferRecorded(buffer))
            return false;
        buffers.append(buffer);
    }
    for (const TransferJournal::Buffer &buffer : std::as_const(buffers)) {
        if (::unlink(QFile::encodeName(buffer.path).constData()) != 0)
            return false;
        m_profile->staleBufferRemoved(buffer);
    }
    return ::rmdir(QFile::encodeName(path).constData()) == 0;
}
