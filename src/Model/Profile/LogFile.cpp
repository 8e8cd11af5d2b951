#include "Model/Profile/LogFile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/Profile.h"
#include "Model/App/TextFormatting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the last failed system call left in errno, in words.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The temporary folder is shared with other users, and the log's name is
// predictable, so whatever is found at the path is distrusted: a symbolic link
// is never followed, and only a regular file of ours with no other name is
// reused, emptied and made owner-only. A FIFO or device is refused without
// blocking on it.
int openTemporaryLog(const QString &path, QString &error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("Cannot open the run log %1: %2").arg(path, systemError());
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        error = QStringLiteral("Refusing the run log %1: not a regular file of this user").arg(path);
        ::close(fd);
        return -1;
    }
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        error =
            QStringLiteral("Cannot prepare the run log %1: %2").arg(path, systemError());
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole content of an open file, read from its start.
QByteArray readWhole(int fd)
{
    QByteArray content;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, got);
        offset += got;
    }
    return content;
}

} // namespace

LogFile::LogFile(Profile *profile) : m_profile(profile)
{
}

LogFile::~LogFile()
{
    closeLog();
}

QString LogFile::tempLogPath(const QString &profileID)
{
    return QDir::tempPath() + QLatin1String("/profile-") + profileID + QLatin1String(".log");
}

QString LogFile::cumulativeFileName(const QString &name, const QString &profileID)
{
    QString safeName = name;
    safeName.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A file name holds at most NAME_MAX bytes: a longer profile name is cut
    // (never inside a character) so the log is still written, and the id,
    // by which an earlier log is found again, stays whole.
    const QString suffix = QStringLiteral(" (%1).log").arg(profileID);
    const qsizetype room = qsizetype(NAME_MAX) - QFile::encodeName(suffix).size();
    if (QFile::encodeName(safeName).size() > room) {
        qsizetype end = 0;
        qsizetype bytes = 0;
        while (end < safeName.size()) {
            const qsizetype width = safeName.at(end).isHighSurrogate() && end + 1 < safeName.size() ? 2 : 1;
            const qsizetype size = QFile::encodeName(safeName.mid(end, width)).size();
            if (bytes + size > room)
                break;
            bytes += size;
            end += width;
        }
        safeName.truncate(end);
    }
    return safeName + suffix;
}

QString LogFile::path() const
{
    return logsFolder() + QLatin1Char('/') + cumulativeFileName(m_profile->name(), m_profile->profileID());
}

QString LogFile::oldPath() const
{
    const QString folder = logsFolder();
    const QString suffix = QStringLiteral("(%1).log").arg(m_profile->profileID());
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name.endsWith(suffix))
            return folder + QLatin1Char('/') + name;
    }
    return QString();
}

QString LogFile::tempLog() const
{
    std::shared_lock guard(m_lock);
    return m_tempLog;
}

bool LogFile::isOpen() const
{
    std::shared_lock guard(m_lock);
    return m_log >= 0;
}

QString LogFile::writeError() const
{
    std::lock_guard guard(m_errorLock);
    return m_writeError;
}

void LogFile::noteWriteError(const QString &error)
{
    qWarning("%s", qUtf8Printable(error));
    std::lock_guard guard(m_errorLock);
    if (m_writeError.isEmpty())
        m_writeError = error;
}

void LogFile::beginWriteLog()
{
    const QString path = tempLogPath(m_profile->profileID());
    {
        std::lock_guard guard(m_errorLock);
        m_writeError.clear();
    }
    QString error;
    {
        std::unique_lock guard(m_lock);
        if (m_log >= 0)
            ::close(m_log);
        m_log = openTemporaryLog(path, error);
        // Without a log of our own the report e-mail must not read whatever
        // another user left at that path.
        m_tempLog = m_log >= 0 ? path : QString();
    }
    // A run without its log leaves no word of what it did: no success.
    if (!error.isEmpty())
        noteWriteError(error);
    writeLine(QStringLiteral("\n\nPROFILE: \"%1\"\n").arg(m_profile->name()));
}

void LogFile::writeLine(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::shared_lock guard(m_lock);
    if (m_log < 0)
        return;
    // A full disk or a file-size limit: the lines that follow may fit, but
    // the log is no longer whole, and the run says so at its end.
    if (!writeAll(m_log, line.constData(), line.size()))
        noteWriteError(QStringLiteral("The run log %1 could not be written: %2").arg(m_tempLog, systemError()));
}

void LogFile::writeFileItem(const FileItem &item, const QString &reason, bool stopped)
{
    writeLine(QStringLiteral("%1 %2").arg(formatDateTime(QDateTime::currentDateTime()),
                                          item.description(reason, stopped)));
}

bool LogFile::endWriteLog()
{
    if (!isOpen())
        return writeError().isEmpty();
    writeLine(QString());
    writeLine(QStringLiteral("Sync Method:\t%1").arg(m_profile->syncMethod()));
    writeLine(QStringLiteral("Start Time:\t%1").arg(formatDateTime(m_profile->startDate())));
    writeLine(QStringLiteral("End Time:\t%1").arg(formatDateTime(QDateTime::currentDateTime())));
    writeLine(QStringLiteral("===== %1 =====").arg(m_profile->syncSummary()));

    int fd = -1;
    {
        std::unique_lock guard(m_lock);
        std::swap(fd, m_log);
    }
    ::fsync(fd);
    // Read back through the descriptor we wrote, not the path, which another
    // user could have replaced meanwhile.
    const QByteArray content = readWhole(fd);
    ::close(fd);

    const QString target = path();
    if (!QFile::exists(target)) {
        const QString previous = oldPath();
        if (!previous.isEmpty())
            QFile::rename(previous, target);
    }
    appendWhole(target, content);
    return writeError().isEmpty();
}

void LogFile::appendWhole(const QString &target, const QByteArray &content)
{
    const QByteArray native = QFile::encodeName(target);
    bool created = false;
    int out = ::open(native.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0 && errno == ENOENT) {
        out = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = out >= 0;
    }
    struct stat before
    {
    };
    if (out < 0 || ::fstat(out, &before) != 0) {
        noteWriteError(QStringLiteral("The log %1 could not be written: %2").arg(target, systemError()));
        if (out >= 0)
            ::close(out);
        return;
    }
    if (!writeAll(out, content.constData(), content.size())) {
        const QString error = systemError();
        // A full disk or a file-size limit takes part of the run and then
        // refuses the rest: a run cut off mid-line would read as the end of
        // the log. The log goes back to what it held; this run's lines stay
        // in the temporary log.
        noteWriteError(QStringLiteral("The log %1 could not be written: %2").arg(target, error));
        if (created)
            (void)::unlink(native.constData());
        else if (::ftruncate(out, before.st_size) != 0)
            noteWriteError(
                QStringLiteral("The log %1 could not be cut back to its old end: %2").arg(target, systemError()));
    }
    ::close(out);
}

void LogFile::closeLog()
{
    std::unique_lock guard(m_lock);
    if (m_log >= 0)
        ::close(m_log);
    m_log = -1;
}
