#include "Platform/FileUpdateLock.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

bool FileUpdateLock::lock(std::chrono::milliseconds timeout)
{
    unlock();
    m_error.clear();
    m_busy = false;
    const QByteArray path = QFile::encodeName(m_lockPath);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read and write where allowed: flock on a network file system is a
        // byte-range lock there, which wants a descriptor open for writing.
        // Never through a symbolic link: the lock file is ours alone.
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            m_error = QStringLiteral("its lock file %1 cannot be opened: %2")
                          .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        bool held = false;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                // A file system without locks: the update goes on as before,
                // guarded within this process only.
                ::close(fd);
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!held) {
            ::close(fd);
            m_busy = true;
            m_error = QStringLiteral("another process has been writing it for too long");
            return false;
        }
        // A lock file removed (by hand) while another held it guards nothing:
        // the next taker makes a new one. Take the lock on the one in place.
        struct stat opened
        {
        };
        struct stat now
        {
        };
        if (::fstat(fd, &opened) == 0 && ::stat(path.constData(), &now) == 0 && opened.st_dev == now.st_dev &&
            opened.st_ino == now.st_ino) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
}

void FileUpdateLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }
}

void FileUpdateLock::removeLockFileIfUnused()
{
    if (!lock(std::chrono::milliseconds(0)))
        return;
    ::unlink(QFile::encodeName(m_lockPath).constData());
    unlock();
}
