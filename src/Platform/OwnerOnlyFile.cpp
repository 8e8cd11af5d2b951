#include "Platform/OwnerOnlyFile.h"

bool OwnerOnlyFile::open()
{
    if (!m_file.open(QIODevice::WriteOnly))
        return false;
    // Before a byte is written. QSaveFile would give the file the permissions
    // of the one it replaces, or those the umask leaves a new file.
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool OwnerOnlyFile::write(QByteArrayView bytes)
{
    if (m_ok && m_file.write(bytes.data(), bytes.size()) != bytes.size())
        m_ok = false;
    return m_ok;
}

bool OwnerOnlyFile::commit()
{
    if (!m_ok) {
        m_file.cancelWriting();
        return false;
    }
    return m_file.commit();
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
