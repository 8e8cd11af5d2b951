#pragma once

// Another process that holds the cross-process locks of a file's updates, as
// a save or a first-use record of another Tidewell process does while it
// reads and writes: flock on the file's lock file ("<file>.lock") and, when
// the file is there, on the file itself.

#include "TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace tidewell::test {

class FileLockHolder
{
public:
    ~FileLockHolder() { release(); }

    // True once the other process holds every lock.
    [[nodiscard]] bool hold(const QString &file)
    {
        QStringList paths{file + QStringLiteral(".lock")};
        if (QFileInfo::exists(file))
            paths.append(file);
        m_process.start(
            QString::fromLatin1(kPython),
            QStringList{QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys\n"
                                                             "fds = [os.open(p, os.O_RDWR | os.O_CREAT, 0o600) "
                                                             "for p in sys.argv[1:]]\n"
                                                             "for fd in fds: fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                                             "print('locked', flush=True)\n"
                                                             "sys.stdin.read()\n")} +
                paths);
        if (!m_process.waitForStarted(30000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return false;
        }
        return m_process.readLine().trimmed() == "locked";
    }

    // Lets go of the locks: the process ends when its input closes.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

} // namespace tidewell::test
