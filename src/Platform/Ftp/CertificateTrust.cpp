#include "Platform/Ftp/CertificateTrust.h"

#include "Platform/FileUpdateLock.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <mutex>
#include <optional>

namespace {

// Several transfer workers may meet a new server at once; the read-modify-write of
// the record file is one step for the whole process, and, under a lock on the
// file's updates, across processes (two scheduled runs, a run beside the windows).
// Readers need neither: the file is replaced whole, so they see the old one or the
// new one.
std::mutex &recordLock()
{
    static std::mutex lock;
    return lock;
}

// A first use waits this long for another process's record, which takes a read
// and a write of a few kilobytes.
constexpr std::chrono::seconds kRecordLockTimeout{10};

} // namespace

QString CertificateTrust::key(const QString &host, int port)
{
    return QStringLiteral("%1:%2").arg(host.trimmed().toLower()).arg(port);
}

QString CertificateTrust::recorded(const QString &host, int port) const
{
    if (m_path.isEmpty())
        return {};
    const auto map = PropertyList::readFile(m_path);
    return map ? map->value(key(host, port)).toString() : QString();
}

CertificateTrust::Verdict CertificateTrust::decide(const QString &host, int port, const QString &fingerprint,
                                                   bool systemVerified, bool record)
{
    if (fingerprint.isEmpty())
        return Verdict::Untrusted;
    if (m_path.isEmpty())
        return systemVerified ? Verdict::Trusted : Verdict::Untrusted;
    const QString name = key(host, port);
    // What the record says now. A record that is not there yet is empty; one
    // that cannot be read is not: read as empty, a damaged record would accept a
    // changed certificate as a first use, and rewriting it would lose every other
    // host's entry.
    // Looked for before it is read: another process may put the first record
    // in place between a read that found nothing and a look afterwards, and
    // the file would pass for damaged. (It is only ever replaced by a rename,
    // so a read of a file that is there gets the old one or the new one.)
    const auto readRecord = [this](std::optional<QVariantMap> *map) {
        if (!QFileInfo::exists(m_path)) {
            *map = QVariantMap();
            return true;
        }
        *map = PropertyList::readFile(m_path);
        return map->has_value();
    };
    std::optional<QVariantMap> map;
    if (!readRecord(&map))
        return systemVerified ? Verdict::Trusted : Verdict::Unreadable;
    // A certificate on record is known without any lock, so a connection never
    // waits for another process that is adding a server of its own.
    QString known = map->value(name).toString();
    if (known == fingerprint)
        return Verdict::Trusted;
    if (!known.isEmpty() && !systemVerified)
        return Verdict::Changed;
    if (!record)
        return systemVerified ? Verdict::Trusted : Verdict::FirstUse;

    std::lock_guard guard(recordLock());
    // Written without the lock, another process's record could be lost: a
    // later connection to that server would be a first use again.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    FileUpdateLock fileLock(m_path);
    if (!fileLock.lock(kRecordLockTimeout)) {
        if (systemVerified)
            return Verdict::Trusted;
        return fileLock.isBusy() ? Verdict::Busy : Verdict::Untrusted;
    }
    // Another process may have recorded this server, or others, meanwhile.
    if (!readRecord(&map))
        return systemVerified ? Verdict::Trusted : Verdict::Unreadable;
    known = map->value(name).toString();
    if (known == fingerprint)
        return Verdict::Trusted;
    if (!known.isEmpty() && !systemVerified)
        return Verdict::Changed;
    map->insert(name, fingerprint);
    const bool stored = PropertyList::writeFile(m_path, *map);
    if (systemVerified)
        return Verdict::Trusted;
    return stored ? Verdict::FirstUse : Verdict::Untrusted;
}
