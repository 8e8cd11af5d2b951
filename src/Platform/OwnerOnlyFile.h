#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

// A file that only its owner may read, replaced whole or not at all: written
// under a temporary name beside it, made owner-only (0600) before a byte is
// written, and renamed over the old file once complete. A reader sees the old
// file or the new one, never a part, and a write that fails leaves the old one
// (or none) in place. For what holds passwords, paths and protocol traces.
//
// As QSaveFile, it replaces the target of a symbolic link, not the link.
// Files that are appended to as a run goes (the run log, the transfer
// journal) are not written this way.
class OwnerOnlyFile
{
public:
    explicit OwnerOnlyFile(const QString &path) : m_file(path) {}

    // Creates the temporary file; false when it cannot (errorString says why).
    bool open();
    // Adds to what the file will hold. A failed write is remembered: commit
    // then fails. Bytes may be gathered and written later; every one of them
    // is checked before the commit.
    bool write(QByteArrayView bytes);
    // Puts what was written in place of the file once every byte is written
    // and on the disk (fdatasync); false when a write or the sync failed or
    // the file could not be replaced, and the old file then stays.
    [[nodiscard]] bool commit();
    // Drops what was written; the old file stays.
    void cancel() { m_file.cancelWriting(); }
    // Why open, a write or the commit failed.
    QString errorString() const;

    // `contents` as the whole of the file at `path`. False, with the reason in
    // `error` when given, when it could not be written; the old file then stays.
    static bool writeAtomically(const QString &path, QByteArrayView contents, QString *error = nullptr);

private:
    void writePending();
    void writeChecked(QByteArrayView bytes);
    void fail(const QString &reason);

    QSaveFile m_file;
    QByteArray m_pending;
    QString m_error;
    bool m_ok = true;
};
