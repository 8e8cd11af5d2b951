#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <utility>

// One entry of a profile's snapshot: the dates and sizes an item had on both
// sides when the last synchronising run ended. A size of -1 records that the
// side was absent; the date of an absent side is then the item's default date.
class SnapshotItem
{
public:
    SnapshotItem() = default;
    SnapshotItem(QDateTime localModification, QDateTime remoteModification, qint64 localSize, qint64 remoteSize)
        : m_localModification(std::move(localModification)), m_remoteModification(std::move(remoteModification)),
          m_localSize(localSize), m_remoteSize(remoteSize)
    {
    }

    QDateTime localModification() const { return m_localModification; }
    void setLocalModification(const QDateTime &value) { m_localModification = value; }
    QDateTime remoteModification() const { return m_remoteModification; }
    void setRemoteModification(const QDateTime &value) { m_remoteModification = value; }
    qint64 localSize() const { return m_localSize; }
    void setLocalSize(qint64 value) { m_localSize = value; }
    qint64 remoteSize() const { return m_remoteSize; }
    void setRemoteSize(qint64 value) { m_remoteSize = value; }

private:
    QDateTime m_localModification;
    QDateTime m_remoteModification;
    qint64 m_localSize = -1;
    qint64 m_remoteSize = -1;
};
