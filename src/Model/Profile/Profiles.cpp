#include "Model/Profile/Profiles.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr qint64 kFirstID = 1000;
constexpr qint64 kLastID = 9999;

QString extensionLess(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

// Ids that files on disk still carry: profile files that did not load (a broken
// file the user may mend), and the snapshots and cumulative logs of deleted
// profiles. A new profile with one of these ids would overwrite the file, or
// compare against another profile's snapshot and delete what it never saw.
QSet<QString> idsInUseOnDisk()
{
    QSet<QString> ids;
    const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
    for (const QString &entry : QDir(profilesFolder()).entryList(filter)) {
        if (QFileInfo(entry).suffix().compare(QLatin1String("profile"), Qt::CaseInsensitive) == 0)
            ids.insert(extensionLess(entry));
    }
    for (const QString &entry : QDir(snapshotFolder()).entryList(filter)) {
        if (entry.endsWith(QLatin1String(".snapshot")))
            ids.insert(extensionLess(entry));
    }
    // Cumulative logs are named "<name> (<id>).log".
    static const QRegularExpression logName(QStringLiteral("\\((\\d+)\\)\\.log$"));
    for (const QString &entry : QDir(logsFolder()).entryList(filter)) {
        const QRegularExpressionMatch match = logName.match(entry);
        if (match.hasMatch())
            ids.insert(match.captured(1));
    }
    return ids;
}

} // namespace

Profiles &Profiles::sharedProfiles()
{
    static Profiles *shared = new Profiles; // lives until the process ends, as runs may still hold profiles
    return *shared;
}

Profiles::Profiles() = default;
Profiles::~Profiles() = default;

bool Profiles::load()
{
    const QDir folder(profilesFolder());
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (QFileInfo(entry).suffix().compare(QLatin1String("profile"), Qt::CaseInsensitive) != 0)
            continue;
        auto profile = std::make_shared<Profile>();
        profile->setProfileID(extensionLess(entry));
        if (profile->load())
            m_items.push_back(std::move(profile));
    }
    sort();
    return true;
}

void Profiles::sort()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const ProfilePtr &a, const ProfilePtr &b) {
        return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
    });
}

qint64 Profiles::count() const
{
    return static_cast<qint64>(m_items.size());
}

Profiles::ProfilePtr Profiles::profileAtIndex(qint64 index) const
{
    Q_ASSERT(index >= 0 && index < count());
    return m_items.at(static_cast<size_t>(index));
}

Profiles::ProfilePtr Profiles::find(const QString &nameOrID) const
{
    for (const ProfilePtr &profile : m_items) {
        if ((profile->hasName() && profile->name() == nameOrID) || profile->profileID() == nameOrID)
            return profile;
    }
    return nullptr;
}

std::optional<qint64> Profiles::newid() const
{
    QSet<QString> taken = idsInUseOnDisk();
    for (const ProfilePtr &profile : m_items) {
        taken.insert(profile->profileID());
        if (profile->hasName())
            taken.insert(profile->name());
    }
    qint64 free = 0;
    for (qint64 id = kFirstID; id <= kLastID; ++id) {
        if (!taken.contains(QString::number(id)))
            ++free;
    }
    if (free == 0)
        return std::nullopt;
    // Only raw draws in the range count; reducing a draw into the range would
    // change the sequence of ids that earlier versions handed out.
    for (;;) {
        const qint64 draw = ::random();
        if (draw < kFirstID || draw > kLastID)
            continue;
        if (!taken.contains(QString::number(draw)))
            return draw;
    }
}

QString Profiles::newname(const QString &base) const
{
    for (int n = 1; n <= 999; ++n) {
        // Concatenated, not arg(): a base holding "%1" would take the number itself.
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!find(candidate))
            return candidate;
    }
    return QStringLiteral("New Profile x");
}

Profiles::ProfilePtr Profiles::newProfile(const QString &base)
{
    const std::optional<qint64> id = newid();
    if (!id)
        return nullptr;
    auto profile = std::make_shared<Profile>();
    profile->setProfileID(QString::number(*id));
    profile->setName(newname(base.isEmpty() ? QStringLiteral("New Profile") : base));
    m_items.push_back(profile);
    sort();
    return profile;
}

void Profiles::removeProfile(const Profile *profile)
{
    std::erase_if(m_items, [profile](const ProfilePtr &item) { return item.get() == profile; });
}

Profiles::ProfilePtr Profiles::lastSyncProfile() const
{
    if (m_items.empty())
        return nullptr;
    ProfilePtr choice = m_items.front();
    QDateTime choiceDate = choice->lastSyncDate();
    for (auto it = m_items.begin() + 1; it != m_items.end(); ++it) {
        const QDateTime date = (*it)->lastSyncDate();
        if (date.isValid() && (!choiceDate.isValid() || date > choiceDate)) {
            choice = *it;
            choiceDate = date;
        }
    }
    return choice;
}
