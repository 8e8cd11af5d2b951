#include "Platform/ReplacedFileLock.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

bool ReplacedFileLock::lock(std::chrono::milliseconds timeout)
{
    unlock();
    m_error.clear();
    const QByteArray path = QFile::encodeName(m_path);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read and write where allowed: flock on a network file system is a
        // byte-range lock there, which wants a descriptor open for writing.
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return true;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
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
                // A file system without locks: the save goes on as before,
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
            m_error = QStringLiteral("another process has been writing it for too long");
            return false;
        }
        // The holder may have put a new file in place before it let go: the
        // lock on the old one guards nothing then.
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

void ReplacedFileLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }
}
