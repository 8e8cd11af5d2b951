#pragma once

#include <QString>
#include <chrono>

// An exclusive lock, across processes, on the updates of one file that is
// only ever replaced whole by a rename (OwnerOnlyFile): for a read, merge and
// write of that file that must be one step. It is taken (flock) on a lock
// file beside it, "<file>.lock", created owner-only and never replaced or
// removed, so it guards the very first write, when the file does not exist
// yet, and a write after another process removed the file, as well as any
// other. A lock file that someone removes by hand while it is held is made
// again by the next taker, who then waits for nobody: the holder checks,
// once it has the lock, that its lock file is still the one in place.
//
// Advisory: only those who take it are held back. Readers need not: they
// see the old file or the new one.
class FileUpdateLock
{
public:
    explicit FileUpdateLock(const QString &filePath) : m_lockPath(lockPathFor(filePath)) {}
    ~FileUpdateLock() { unlock(); }
    FileUpdateLock(const FileUpdateLock &) = delete;
    FileUpdateLock &operator=(const FileUpdateLock &) = delete;

    [[nodiscard]] static QString lockPathFor(const QString &filePath) { return filePath + QLatin1String(".lock"); }

    // Waits up to `timeout` for the lock. False, with the reason in
    // errorString(), when another holds it that long (isBusy() then) or the
    // lock file cannot be made or opened. On a file system without locks it
    // succeeds without one, guarded within the process only.
    [[nodiscard]] bool lock(std::chrono::milliseconds timeout);
    void unlock();
    // For a file that is gone for good (a deleted profile): removes its lock
    // file unless another process holds it now. One that was waiting for it
    // then takes its lock on a new one, as for a lock file removed by hand.
    void removeLockFileIfUnused();
    [[nodiscard]] bool isBusy() const { return m_busy; }
    QString errorString() const { return m_error; }

private:
    QString m_lockPath;
    QString m_error;
    bool m_busy = false;
    int m_fd = -1;
};
