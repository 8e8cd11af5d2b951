#include "Platform/Ftp/CertificateTrust.h"

#include "Platform/PropertyList.h"
#include "Platform/ReplacedFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace {

// Several transfer workers may meet a new server at once; the read-modify-write of
// the record file is one step for the whole process, and, under a lock on the
// file, across processes (two scheduled runs, a run beside the windows).
std::mutex &recordLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

QString CertificateTrust::key(const QString &host, int port)
{
    return QStringLiteral("%1:%2").arg(host.trimmed().toLower()).arg(port);
}

QString CertificateTrust::recorded(const QString &host, int port) const
{
    if (m_path.isEmpty())
        return {};
    std::lock_guard guard(recordLock());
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
    std::lock_guard guard(recordLock());
    // Written without the lock, another process's record could be lost: a
    // later connection to that server would be a first use again.
    ReplacedFileLock fileLock(m_path);
    const bool mayWrite = record && fileLock.lock(std::chrono::seconds(10));
    const std::optional<QVariantMap> read = PropertyList::readFile(m_path);
    if (!read && QFileInfo::exists(m_path)) {
        // Read as empty, a damaged record would accept a changed certificate as
        // a first use, and rewriting it would lose every other host's entry.
        return systemVerified ? Verdict::Trusted : Verdict::Unreadable;
    }
    QVariantMap map = read.value_or(QVariantMap());
    const QString name = key(host, port);
    const QString known = map.value(name).toString();
    if (known == fingerprint)
        return Verdict::Trusted;
    if (!known.isEmpty() && !systemVerified)
        return Verdict::Changed;
    if (!record)
        return systemVerified ? Verdict::Trusted : Verdict::FirstUse;
    if (!mayWrite)
        return systemVerified ? Verdict::Trusted : Verdict::Untrusted;
    map.insert(name, fingerprint);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const bool stored = PropertyList::writeFile(m_path, map);
    if (systemVerified)
        return Verdict::Trusted;
    return stored ? Verdict::FirstUse : Verdict::Untrusted;
}
