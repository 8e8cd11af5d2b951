#include "Platform/Ftp/FtpComponent.h"

#include "Platform/Ftp/ByteTransport.h"
#include "Platform/Ftp/FtpComponentProgress.h"
#include "Platform/Ftp/LowSpeedGuard.h"
#include "Platform/SlidingRate.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Large buffers keep the per-chunk costs (a system call, a TLS record batch, a
// progress check) small against the bytes moved.
constexpr size_t kBufferSize = 512 * 1024;
constexpr auto kRateInterval = std::chrono::milliseconds(250);

class LocalFile
{
public:
    ~LocalFile() { close(); }
    [[nodiscard]] bool open(const QString &path, int flags)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    [[nodiscard]] int fd() const { return m_fd; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd = -1;
};

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// "150 Opening BINARY mode data connection for a.bin (12345 bytes)." (vsftpd, wu-ftpd, IIS)
qint64 announcedSize(const QByteArray &reply)
{
    thread_local const QRegularExpression pattern(QStringLiteral(R"(\((\d+) bytes\))"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(reply));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// A download's file is written in pieces of this size, whatever the network
// delivered at once. Larger writes make Linux give the file large page-cache
// folios; under a hypervisor that takes freed guest memory back (a balloon with
// free page reporting, as cloud VMs have) those come back from the host a page
// at a time: a gibibyte written in 512 KiB pieces took 2.3 to 3.4 s there, in
// 16 KiB pieces 0.4 to 1.8 s. Where no memory was given back, the smaller pieces
// cost about 0.1 s of system calls per gibibyte.
constexpr size_t kFileWriteSize = 16 * 1024;

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kFileWriteSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool FtpComponent::drainUpload(ByteTransport &data, const std::function<qint64()> &delivered, qint64 moved,
                               const std::function<bool()> &reportProgress, QString &error)
{
    // The kernel holds what the server has not acknowledged yet: megabytes,
    // which a slow server takes longer to take in than one time-out. Until
    // it has, the upload's progress goes on, and the wait is bounded by the
    // time-out without progress. A short tail is left to the end of the
    // stream: waiting for its acknowledgement (delayed by up to 40 ms) would
    // cost each small file that much.
    constexpr qint64 kTail = 64 * 1024;
    qint64 last = delivered();
    auto lastProgress = std::chrono::steady_clock::now();
    // Fast servers take the rest within milliseconds: the first looks are soon.
    int pauseMs = 1;
    while (moved - last > kTail) {
        pollfd abortWait[2] = {{m_abortFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(abortWait, 2, pauseMs) > 0) {
            error = QStringLiteral("The upload was cancelled.");
            return false;
        }
        pauseMs = std::min(pauseMs * 2, static_cast<int>(kRateInterval.count()));
        if (!reportProgress())
            return false;
        if (data.peerHasClosed())
            return true; // the final reply says how it went
        const qint64 now = delivered();
        if (now > last) {
            last = now;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress >= std::chrono::milliseconds(timeoutMs())) {
            error = QStringLiteral("The upload was cut off: the server took nothing for %1 seconds.")
                        .arg(timeoutMs() / 1000);
            return false;
        }
    }
    return true;
}

bool FtpComponent::PutFile(const QString &localPath, const QString &remotePath)
{
    return transfer(Direction::Upload, localPath, remotePath);
}

bool FtpComponent::GetFile(const QString &remotePath, const QString &localPath)
{
    return transfer(Direction::Download, localPath, remotePath);
}

bool FtpComponent::transfer(Direction direction, const QString &localPath, const QString &remotePath)
{
    const bool restart = m_restartNext;
    const qint64 expected = m_progressSize;
    const qint64 maxSize = m_maxDownloadSize;
    m_restartNext = false;
    m_progressSize = 0;
    m_maxDownloadSize = -1;
    m_lastError.clear();
    // A stop that came between two transfers ends this one before it begins.
    if (takeStopRequest()) {
        fail(QStringLiteral("The transfer was aborted."));
        return false;
    }
    if (!ensureConnected())
        return false;
    const QString remote = ResolvePath(remotePath);
    if (remote.contains(QLatin1Char('\r')) || remote.contains(QLatin1Char('\n')) || remote.contains(QChar(0))) {
        fail(QStringLiteral("Refused a remote path with a line break or NUL."));
        return false;
    }
    const bool upload = direction == Direction::Upload;

    LocalFile file;
    bool createdLocal = false;
    // A failed download leaves no empty file where there was none.
    auto discardCreated = [&] {
        if (createdLocal) {
            file.close();
            ::unlink(QFile::encodeName(localPath).constData());
        }
        return false;
    };
    qint64 offset = 0;
    qint64 localSize = 0;
    QByteArray verb = upload ? "STOR" : "RETR";
    if (upload) {
        // Not blocking on a FIFO that no one writes to: the type check below refuses it.
        if (!file.open(localPath, O_RDONLY | O_NONBLOCK)) {
            fail(QStringLiteral("Cannot open the local file %1: %2").arg(localPath, systemError()));
            return false;
        }
        struct stat info
        {
        };
        if (fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
            fail(QStringLiteral("%1 is not a readable file.").arg(localPath));
            return false;
        }
        localSize = info.st_size;
        if (!ensureBinary())
            return false;
        if (restart) {
            const qint64 remoteSize = GetSizeByName64(remote);
            if (!m_control)
                return false;
            // A remote file longer than ours is no part of it: start over.
            if (remoteSize > 0 && remoteSize <= localSize)
                offset = remoteSize;
        }
    } else {
        struct stat info
        {
        };
        const bool existed = ::lstat(QFile::encodeName(localPath).constData(), &info) == 0;
        if (restart && existed && S_ISREG(info.st_mode))
            offset = info.st_size;
        // Opened before any command, so a REST is never left pending when the file
        // cannot be written; but emptied only once the server has begun to send, so a
        // refused RETR (the remote file vanished) leaves the local file as it was.
        // A symbolic link is never written through (its target may lie anywhere), and
        // nothing but a regular file is written into: a FIFO would block the get for
        // ever, a device would take the server's bytes.
        if (!file.open(localPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK)) {
            fail(QStringLiteral("Cannot write the local file %1: %2").arg(localPath, systemError()));
            return false;
        }
        createdLocal = !existed;
        if (fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
            fail(QStringLiteral("%1 is not a regular file; not written.").arg(localPath));
            return false;
        }
        if (!ensureBinary())
            return discardCreated();
        if (offset > 0) {
            // A local file longer than the remote one is no part of it (the remote file
            // changed since): start over instead of keeping a stale tail.
            const qint64 remoteSize = GetSizeByName64(remote);
            if (!m_control)
                return discardCreated();
            if (remoteSize < offset)
                offset = 0;
        }
    }
    if (offset > 0) {
        const FtpReply reply = command("REST", QString::number(offset));
        if (reply.code == 0)
            return discardCreated();
        // Without REST: an upload appends instead, a download starts over.
        if (reply.code != 350) {
            if (upload)
                verb = "APPE";
            else
                offset = 0;
        }
    }
    if (lseek(file.fd(), offset, SEEK_SET) < 0) {
        fail(QStringLiteral("Cannot seek in the local file %1: %2").arg(localPath, systemError()));
        return discardCreated();
    }

    FtpReply preliminary;
    std::unique_ptr<ByteTransport> data = openDataChannel(verb, remote, preliminary);
    if (!data)
        return discardCreated();
    data->setStopDescriptor(m_stopFd);

    qint64 total = expected;
    if (total <= 0)
        // An OpenVMS server announces its size in blocks of records, not in bytes.
        total = upload ? localSize : (LastListingFormat() == 3 ? 0 : announcedSize(preliminary.joined()));

    // Kept for the client's life and not cleared: a transfer of a small file
    // would otherwise spend more on filling half a megabyte than on its data.
    if (!m_transferBuffer)
        m_transferBuffer.reset(new char[kBufferSize]);
    char *const buffer = m_transferBuffer.get();
    qint64 moved = 0;
    int lastPercent = total > 0 ? static_cast<int>(std::min<qint64>(100, offset * 100 / total)) : 0;
    bool aborted = false;
    bool dataOk = true;
    QString dataError;
    // The local file is emptied (from the restart offset on) at the first byte of
    // data, or at a clean end of an empty file: a server that answers 150 and then
    // fails without sending anything leaves the user's file as it was.
    bool truncated = upload;
    auto truncateOnce = [&] {
        if (truncated)
            return true;
        truncated = true;
        // A file that already ends at the offset (a new or fresh buffer) is
        // left alone: on ext4 a truncation to nothing makes the close start
        // writing the file out at once, a wait for the disk per small file.
        struct stat info
        {
        };
        if (fstat(file.fd(), &info) == 0 && info.st_size == offset)
            return true;
        if (ftruncate(file.fd(), offset) == 0)
            return true;
        dataError = QStringLiteral("Cannot write the local file %1: %2").arg(localPath, systemError());
        dataOk = false;
        return false;
    };
    LowSpeedGuard lowSpeed(m_lowSpeedLimit, timeoutMs());
    // What an upload has delivered is what the server acknowledged: the kernel
    // takes megabytes into its send buffer at once, and counting those would
    // show a file done long before the server has it. Bytes of the chunk being
    // written count once acknowledged (the write returns only when the whole
    // chunk is in the kernel); TLS records are a little larger than the data,
    // so the acknowledged count is held to what was handed over.
    const qint64 acknowledgedAtStart = upload ? data->bytesAcknowledged() : -1;
    qint64 inFlight = 0;
    auto delivered = [&]() -> qint64 {
        if (acknowledgedAtStart < 0)
            return moved;
        const qint64 acknowledged = data ? data->bytesAcknowledged() : -1;
        if (acknowledged < 0)
            return moved;
        return std::clamp<qint64>(acknowledged - acknowledgedAtStart, 0, moved + inFlight);
    };
    const auto started = std::chrono::steady_clock::now();
    auto lastRate = started;
    SlidingRate pace;
    pace.restart(0, started);
    // The current rate, over the last few seconds: the acknowledgements of a
    // server with a large receive buffer come a megabyte at a time, so the
    // bytes since the previous event read 0 in most events and several times
    // the server's pace in the others.
    auto reportRate = [&](bool force, qint64 bytes) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_progress || (!force && now - lastRate < kRateInterval))
            return;
        lastRate = now;
        pace.add(bytes, now);
        const qint64 rate = pace.rate(now);
        if (upload)
            m_progress->UploadRate(bytes, rate);
        else
            m_progress->DownloadRate(bytes, rate);
    };
    // False once the event's answer aborts the transfer.
    auto reportPercent = [&](qint64 bytes) {
        if (total <= 0 || !m_progress)
            return true;
        const int percent = static_cast<int>(std::min<qint64>(100, (offset + bytes) * 100 / total));
        if (percent > lastPercent) {
            lastPercent = percent;
            m_progress->PercentDone(percent, aborted);
        }
        return !aborted;
    };
    // The percentage events follow what was handed over: they are the
    // delegate's moment to abort, which must come before the rest of the file
    // is in the kernel. The bytes shown are those of the rate events.
    auto reportProgress = [&] {
        if (m_stopRequested.load()) {
            aborted = true;
            return false;
        }
        const qint64 bytes = delivered();
        reportRate(false, bytes);
        return reportPercent(std::max(moved, bytes));
    };
    // A slow server holds a read or a write for seconds at a time: its
    // progress is told while it waits too, and a stop asked for meanwhile
    // ends the wait.
    data->setWaitTick(reportProgress, static_cast<int>(kRateInterval.count()));

    while (dataOk) {
        size_t chunk = 0;
        if (upload) {
            const ssize_t n = ::read(file.fd(), buffer, kBufferSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                dataError = QStringLiteral("Cannot read the local file %1: %2").arg(localPath, systemError());
                dataOk = false;
                break;
            }
            if (n == 0)
                break;
            chunk = static_cast<size_t>(n);
            inFlight = static_cast<qint64>(chunk);
            const IoStatus written = data->write(buffer, chunk, timeoutMs());
            inFlight = 0;
            if (aborted || m_stopRequested.load()) {
                aborted = true;
                break;
            }
            if (written != IoStatus::Ok) {
                dataError = QStringLiteral("The upload was cut off: %1").arg(data->errorText());
                dataOk = false;
                break;
            }
        } else {
            const IoStatus status = data->read(buffer, kBufferSize, chunk, timeoutMs());
            if (aborted || m_stopRequested.load()) {
                aborted = true;
                break;
            }
            if (status == IoStatus::Closed)
                break;
            if (status != IoStatus::Ok) {
                dataError = QStringLiteral("The download was cut off: %1").arg(data->errorText());
                dataOk = false;
                break;
            }
            if (maxSize >= 0 && offset + moved + static_cast<qint64>(chunk) > maxSize) {
                dataError = QStringLiteral("The server sent more than the %1 bytes of the file.").arg(maxSize);
                dataOk = false;
                break;
            }
            if (!truncateOnce())
                break;
            if (!writeAll(file.fd(), buffer, chunk)) {
                dataError = QStringLiteral("Cannot write the local file %1: %2").arg(localPath, systemError());
                dataOk = false;
                break;
            }
        }
        moved += static_cast<qint64>(chunk);
        // An upload is held by a server that reads slowly just as a download is by one
        // that sends slowly (the kernel's send buffer only delays it).
        if (!lowSpeed.moved(static_cast<qint64>(chunk))) {
            dataError = upload ? QStringLiteral("The upload was given up: the server took less than %1 bytes per "
                                                "second.")
                                     .arg(m_lowSpeedLimit)
                               : QStringLiteral("The download was given up: the server sent less than %1 bytes per "
                                                "second.")
                                     .arg(m_lowSpeedLimit);
            dataOk = false;
            break;
        }
        if (!reportProgress())
            break;
    }
    if (upload && dataOk && !aborted && !drainUpload(*data, delivered, moved, reportProgress, dataError))
        dataOk = false;

    // What the server took of a transfer that is cut off, read before the
    // close drops the connection's figures: the bytes still in the kernel's
    // buffer never arrive.
    const qint64 arrived = delivered();
    m_lastReplyCode = 0;
    // A stop that came while the last bytes were on their way stops the transfer all the same.
    if (m_stopRequested.load())
        aborted = true;
    bool ok = false;
    if (upload && !aborted && dataOk) {
        // A server that reads slowly through what its kernel acknowledged
        // ends its side seconds later; a stop that comes meanwhile is served
        // as one that came during the data.
        const bool closedCleanly = data->finish(timeoutMs());
        if (!closedCleanly && (aborted || m_stopRequested.load()))
            aborted = true;
        else
            ok = readFinalReply(closedCleanly, false);
    } else if (!(upload && aborted)) {
        ok = finishTransfer(*data, aborted, dataOk);
    }
    if (upload && aborted)
        endStoppedUpload(*data);
    if (aborted)
        (void)takeStopRequest();
    if (ok && dataOk && !truncateOnce())
        ok = false;
    // The server usually knows better why the data connection broke ("452 Disk full").
    if (!dataError.isEmpty() && m_lastReplyCode >= 400)
        dataError += QStringLiteral(" (the server: %1)").arg(m_lastReplyText);
    data.reset();
    if (!file.close() && ok && !upload) {
        dataError = QStringLiteral("Cannot write the local file %1: %2").arg(localPath, systemError());
        ok = false;
    }
    // Every byte the server took, whatever the acknowledgements said last.
    if (ok && dataOk)
        (void)reportPercent(moved);
    // Of a stopped upload, what was acknowledged: more than the server kept
    // when its receive buffer is large, so its caller asks the server
    // (GetSizeByName64 within kAnswerAfterStopMs).
    reportRate(true, ok && dataOk ? moved : arrived);
    if (aborted) {
        fail(QStringLiteral("The transfer was aborted."));
        return false;
    }
    if (!dataError.isEmpty())
        fail(dataError);
    return ok && dataOk;
}
