#include "Platform/OwnerOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// What is gathered before it goes to the file in one checked write: a
// snapshot or a journal is written line by line.
constexpr qsizetype kChunk = 64 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool OwnerOnlyFile::open()
{
    // Unbuffered: QSaveFile's own buffer reports a write that fails only at
    // the flush inside commit(), and commit() then puts the short file in
    // place all the same (a full disk emptied the profile file that way).
    // Every byte goes through write() below, which checks it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Before a byte is written. QSaveFile would give the file the permissions
    // of the one it replaces, or those the umask leaves a new file.
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool OwnerOnlyFile::write(QByteArrayView bytes)
{
    if (!m_ok)
        return false;
    // A large piece (a snapshot writes its own chunks) goes as it is.
    if (m_pending.isEmpty() && bytes.size() >= kChunk) {
        writeChecked(bytes);
        return m_ok;
    }
    m_pending.append(bytes.data(), bytes.size());
    if (m_pending.size() >= kChunk)
        writePending();
    return m_ok;
}

void OwnerOnlyFile::writePending()
{
    if (!m_pending.isEmpty())
        writeChecked(m_pending);
    m_pending.clear();
}

void OwnerOnlyFile::writeChecked(QByteArrayView bytes)
{
    if (!m_ok)
        return;
    errno = 0;
    const qint64 written = m_file.write(bytes.data(), bytes.size());
    const int error = errno;
    if (written == bytes.size())
        return;
    // A short count comes with no error of the file's own (the limit on a
    // file's size, a disk that fills in the middle): the system's says why.
    if (m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
    else if (error != 0)
        fail(systemError(error));
    else
        fail(QStringLiteral("only %1 of %2 bytes could be written").arg(qMax<qint64>(written, 0)).arg(bytes.size()));
}

void OwnerOnlyFile::fail(const QString &reason)
{
    m_ok = false;
    if (m_error.isEmpty())
        m_error = reason;
}

bool OwnerOnlyFile::commit()
{
    writePending();
    // A file system that reserves space late (delayed allocation, a network
    // file system) reports a full disk only here.
    if (m_ok && ::fdatasync(m_file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        fail(systemError(errno));
    if (!m_ok) {
        m_file.cancelWriting();
        return false;
    }
    if (!m_file.commit()) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

QString OwnerOnlyFile::errorString() const
{
    return m_error.isEmpty() ? m_file.errorString() : m_error;
}

bool OwnerOnlyFile::writeAtomically(const QString &path, QByteArrayView contents, QString *error)
{
    OwnerOnlyFile file(path);
    if (file.open() && file.write(contents) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
