#pragma once

#include <QString>
#include <chrono>

// An exclusive lock, across processes, on a file that is only ever replaced
// whole by a rename (OwnerOnlyFile): for a read, merge and write of that file
// that must be one step. It is taken on the file itself (flock), so it needs
// no file of its own, and a process that waited on a file that was replaced
// in the meantime takes it again on the new one. A file that does not exist
// has nothing to guard: lock() then succeeds without a lock.
//
// Advisory: only those who take it are held back. Readers need not: they
// see the old file or the new one.
class ReplacedFileLock
{
public:
    explicit ReplacedFileLock(QString path) : m_path(std::move(path)) {}
    ~ReplacedFileLock() { unlock(); }
    ReplacedFileLock(const ReplacedFileLock &) = delete;
    ReplacedFileLock &operator=(const ReplacedFileLock &) = delete;

    // Waits up to `timeout` for the lock. False, with the reason in
    // errorString(), when another holds it that long or the file cannot be
    // opened.
    [[nodiscard]] bool lock(std::chrono::milliseconds timeout);
    void unlock();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
