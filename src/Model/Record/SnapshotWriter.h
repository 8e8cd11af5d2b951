#pragma once

#include "Platform/OwnerOnlyFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// Writes a snapshot file as a stream: header, entries, footer, in chunks, so
// that the record of a large tree is never held whole. The file is replaced
// atomically and is owner-only.
class SnapshotWriter
{
public:
    // What one item records: `count` values of the four (local date, remote
    // date in milliseconds since the epoch, local size, remote size), the
    // array ending at the first date the item does not have.
    struct Values
    {
        qint64 v[4] = {0, 0, -1, -1};
        int count = 0;
    };

    // The date in milliseconds since the epoch, or none when it is invalid or
    // outside the years the file can hold.
    [[nodiscard]] static std::optional<qint64> writableDate(const QDateTime &date);
    // A date as the file gives it back: whole seconds, rounded down as written.
    [[nodiscard]] static qint64 asWritten(qint64 ms);

    explicit SnapshotWriter(const QString &path) : m_file(path) {}

    bool open();
    // False when the key cannot be written (nothing is written then).
    bool write(QStringView key, const Values &values);
    qint64 written() const { return m_written; }
    // Replaces the file with what was written; false when a write failed or
    // the file could not be replaced (the old one then stays).
    bool commit();
    // Leaves the old file as it is.
    void cancel() { m_file.cancel(); }
    // Why open or commit failed: the first write's own error when one failed
    // (the commit that follows only says it was cancelled).
    [[nodiscard]] QString errorString() const { return m_file.errorString(); }

private:
    void flush();

    OwnerOnlyFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
};
