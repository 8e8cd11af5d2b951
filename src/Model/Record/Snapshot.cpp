#include "Model/Record/Snapshot.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Record/SnapshotReader.h"
#include "Model/Record/SnapshotWriter.h"

#include <QDateTime>
#include <QFile>
#include <QHashSeed>
#include <algorithm>
#include <deque>
#include <string_view>
#include <sys/stat.h>

namespace {

using Values = SnapshotWriter::Values;

// What an item that was carried out or skipped records: its present dates and
// sizes.
Values presentValues(const FileItem &item)
{
    Values values;
    values.v[2] = item.localSize();
    values.v[3] = item.remoteSize();
    const std::optional<qint64> local = SnapshotWriter::writableDate(item.localModification());
    if (!local)
        return values;
    values.v[0] = *local;
    values.count = 1;
    const std::optional<qint64> remote = SnapshotWriter::writableDate(item.remoteModification());
    if (!remote)
        return values;
    values.v[1] = *remote;
    values.count = 4;
    return values;
}

// Breadth-first over every item of the tree, roots included, a folder before
// its children: the order of the profile's walk without a child filter. A
// visit that answers false ends the walk; so does the walk's answer.
template <typename Visit> bool visitTree(const QList<FileItem::Ptr> &roots, Visit &&visit)
{
    std::deque<const FileItem *> queue;
    for (const FileItem::Ptr &root : roots) {
        if (!root)
            continue;
        if (!visit(*root))
            return false;
        queue.push_back(root.get());
        while (!queue.empty()) {
            const FileItem *folder = queue.front();
            queue.pop_front();
            for (const FileItem *child : folder->children()) {
                if (!visit(*child))
                    return false;
                if (child->isDirectory())
                    queue.push_back(child);
            }
        }
    }
    return true;
}

} // namespace

Snapshot::Snapshot(Profile *profile)
    : m_profile(profile),
      m_journal([profile] {
          return snapshotFolder() + QLatin1Char('/') + profile->profileID() + QLatin1String(".journal");
      })
{
}

Snapshot::~Snapshot()
{
    waitForLoading();
}

void Snapshot::startLoading()
{
    waitForLoading();
    m_loading = std::thread([this] { read(); });
}

void Snapshot::waitForLoading()
{
    if (m_loading.joinable())
        m_loading.join();
}

bool Snapshot::isCurrent() const
{
    if (m_loadedPath.isEmpty())
        return false;
    const QString file = path();
    return file == m_loadedPath && stampOf(file, -1) == m_loadedStamp;
}

bool Snapshot::loadCurrent()
{
    waitForLoading();
    if (!isCurrent())
        load();
    return true;
}

QString Snapshot::path() const
{
    return snapshotFolder() + QLatin1Char('/') + m_profile->profileID() + QLatin1String(".snapshot");
}

bool Snapshot::load()
{
    waitForLoading();
    read();
    return true;
}

void Snapshot::read()
{
    // Dropped without waiting: this may be the reading-ahead thread itself.
    m_loaded = false;
    m_keptForSave = false;
    m_loadedPath.clear();
    m_loadedStamp = {};
    std::vector<Entry>().swap(m_entries);
    std::vector<char>().swap(m_keyText);
    std::vector<quint32>().swap(m_index);
    const QString file = path();
    m_hashSeed = QHashSeed::globalSeed();
    m_loadedPath = file;
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        m_loadedStamp = stampOf(file, -1);
        return;
    }
    // Taken from the open file, so it describes the bytes read below even
    // when the file is replaced meanwhile.
    m_loadedStamp = stampOf(file, device.handle());
    // Mapped, not read: the file of a large tree stays in the page cache
    // rather than in a second copy on the heap.
    const qint64 size = device.size();
    const uchar *mapped = size > 0 ? device.map(0, size) : nullptr;
    QByteArray contents;
    std::string_view text;
    if (mapped) {
        text = std::string_view(reinterpret_cast<const char *>(mapped), size_t(size));
    } else {
        contents = device.readAll();
        text = std::string_view(contents.constData(), size_t(contents.size()));
    }
    const bool xmlForm = text.substr(0, 6) != "bplist";
    m_loaded = xmlForm ? SnapshotReader(text).read(*this) : SnapshotReader::readOtherForm(file, *this);
    if (!m_loaded) {
        // A malformed file holds nothing, but it was read: kept as read, so
        // that the file is not read again while it stays as it is.
        std::vector<Entry>().swap(m_entries);
        std::vector<char>().swap(m_keyText);
        std::vector<quint32>().swap(m_index);
    }
}

Snapshot::FileStamp Snapshot::stampOf(const QString &path, int fd)
{
    struct stat attributes
    {
    };
    const int result = fd >= 0 ? ::fstat(fd, &attributes) : ::stat(QFile::encodeName(path).constData(), &attributes);
    if (result != 0)
        return {};
    return {true,
            quint64(attributes.st_dev),
            quint64(attributes.st_ino),
            qint64(attributes.st_size),
            qint64(attributes.st_mtim.tv_sec) * 1000000000 + attributes.st_mtim.tv_nsec,
            qint64(attributes.st_ctim.tv_sec) * 1000000000 + attributes.st_ctim.tv_nsec};
}

void Snapshot::keepForSave()
{
    m_keptForSave = true;
}

void Snapshot::unload()
{
    waitForLoading();
    m_loaded = false;
    m_keptForSave = false;
    m_loadedPath.clear();
    m_loadedStamp = {};
    std::vector<Entry>().swap(m_entries);
    std::vector<char>().swap(m_keyText);
    std::vector<quint32>().swap(m_index);
}

std::string_view Snapshot::keyOf(const Entry &entry) const
{
    return std::string_view(m_keyText.data() + entry.keyOffset, size_t(entry.keyLength));
}

const Snapshot::Entry *Snapshot::find(std::string_view key) const
{
    if (m_index.empty())
        return nullptr;
    const size_t mask = m_index.size() - 1;
    for (size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_index[i];
        if (slot == 0)
            return nullptr;
        const Entry &entry = m_entries[slot - 1];
        if (keyOf(entry) == key)
            return &entry;
    }
}

const Snapshot::Entry *Snapshot::find(QStringView key) const
{
    if (m_index.empty())
        return nullptr;
    const QByteArray utf8 = key.toUtf8();
    return find(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void Snapshot::reserve(size_t entries, size_t keyBytes)
{
    m_entries.reserve(entries);
    m_keyText.reserve(keyBytes);
    growIndex(entries);
}

void Snapshot::insert(std::string_view key, const qint64 (&values)[4], bool valid)
{
    // A dictionary keeps the last value of a key that appears twice.
    if (const Entry *existing = find(key)) {
        Entry &entry = m_entries[size_t(existing - m_entries.data())];
        std::copy(std::begin(values), std::end(values), entry.values);
        entry.valid = valid;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_index.size())
        growIndex(m_entries.size() + 1);
    Entry entry{};
    std::copy(std::begin(values), std::end(values), entry.values);
    entry.keyOffset = qint64(m_keyText.size());
    entry.keyLength = qint32(key.size());
    entry.valid = valid;
    m_keyText.insert(m_keyText.end(), key.begin(), key.end());
    m_entries.push_back(entry);
    const size_t mask = m_index.size() - 1;
    size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;
    while (m_index[i] != 0)
        i = (i + 1) & mask;
    m_index[i] = quint32(m_entries.size());
}

// At most half the slots in use, so that a probe ends after a slot or two.
void Snapshot::growIndex(size_t minimumEntries)
{
    size_t slotCount = std::max<size_t>(1024, m_index.size());
    while (slotCount < minimumEntries * 2)
        slotCount *= 2;
    if (slotCount == m_index.size())
        slotCount *= 2;
    std::vector<quint32> index(slotCount, 0);
    const size_t mask = index.size() - 1;
    for (size_t n = 0; n < m_entries.size(); ++n) {
        const std::string_view key = keyOf(m_entries[n]);
        size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;
        while (index[i] != 0)
            i = (i + 1) & mask;
        index[i] = quint32(n + 1);
    }
    m_index.swap(index);
}

std::optional<SnapshotItem> Snapshot::getSnapshotInfo(QStringView itemKey) const
{
    const Entry *entry = find(itemKey);
    if (!entry || !entry->valid)
        return std::nullopt;
    return SnapshotItem(QDateTime::fromMSecsSinceEpoch(entry->values[0], Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(entry->values[1], Qt::UTC), entry->values[2], entry->values[3]);
}

bool Snapshot::save()
{
    return saveItems(m_profile->rootItems(), m_profile->fastSync());
}

bool Snapshot::saveItems(const QList<FileItem::Ptr> &roots, bool remoteSideUnlisted)
{
    // The record merged below must be what the file holds now: another run of
    // this profile (the command line beside the window) may have saved since.
    waitForLoading();
    if (!m_keptForSave || !isCurrent())
        load();
    m_keptForSave = false;

    // What an item records, or false for no entry.
    const auto recordOf = [&](const FileItem &item, const QString &key, Values &values) {
        const FileItemAction action = item.action();
        const bool completed = item.isCompleted();
        if (completed && (action == FileItemAction::DeleteRemote || action == FileItemAction::DeleteLocal))
            return false;
        // A conflict that the conflict action skipped was decided by no one.
        // Recorded as it is now, it would pass for agreed, and the next change
        // on one side would overwrite the other side's change. It keeps the
        // entry it had (the rules find a conflict only against one), so every
        // later run finds it again, until a side wins or the user marks it as
        // unchanged.
        const bool undecided =
            !completed && action == FileItemAction::Skip && item.conflicted() && !item.markedUnchanged();
        if (!undecided && (completed || action == FileItemAction::Skip)) {
            values = presentValues(item);
            // Only a skipped item can still lack a remote side that was never
            // listed: a carried-out one holds what the transfer left, and a
            // remote side that a post action removed must stay absent.
            if (remoteSideUnlisted && !completed && item.remoteSize() == -1 && values.count == 4) {
                if (const Entry *entry = find(key); entry && entry->valid) {
                    values.v[1] = entry->values[1];
                    values.v[3] = entry->values[3];
                }
            }
            return true;
        }
        const Entry *entry = find(key);
        if (!entry || !entry->valid)
            return false;
        std::copy(std::begin(entry->values), std::end(entry->values), values.v);
        values.count = 4;
        // A transfer that failed after its target was removed (a server that
        // would not rename the buffer over the old file, a part file taken
        // away) leaves that side gone. Kept as present, the record would make
        // the next run take it for deleted by the user and delete the other,
        // only remaining, side.
        const bool towardRemote = action == FileItemAction::AddRemote || action == FileItemAction::UpdateRemote;
        const bool towardLocal = action == FileItemAction::AddLocal || action == FileItemAction::UpdateLocal;
        const std::optional<qint64> absentDate = SnapshotWriter::writableDate(FileItem::defaultDate());
        if (towardRemote && item.remoteSize() == -1 && absentDate) {
            values.v[1] = *absentDate;
            values.v[3] = -1;
        }
        if (towardLocal && item.localSize() == -1 && absentDate) {
            values.v[0] = *absentDate;
            values.v[2] = -1;
        }
        return true;
    };

    // A run that changed nothing (the usual re-run) would write what the file
    // holds already: every key of the record once, each with the values it
    // has. Checked first, without formatting anything, and the file is then
    // left as it is. The first difference ends the check.
    if (m_loaded) {
        std::vector<bool> matched(m_entries.size(), false);
        size_t matchedCount = 0;
        const bool same = visitTree(roots, [&](const FileItem &item) {
            const QString key = item.itemKey();
            Values values;
            const Entry *entry = find(key);
            if (!recordOf(item, key, values))
                return entry == nullptr;
            if (values.count != 4 || !entry || !entry->valid ||
                SnapshotWriter::asWritten(values.v[0]) != entry->values[0] ||
                SnapshotWriter::asWritten(values.v[1]) != entry->values[1] || values.v[2] != entry->values[2] ||
                values.v[3] != entry->values[3])
                return false;
            const size_t index = size_t(entry - m_entries.data());
            if (!matched[index]) {
                matched[index] = true;
                ++matchedCount;
            }
            return true;
        });
        if (same && matchedCount == m_entries.size()) {
            unload();
            return true;
        }
    }

    // Keys of one tree are unique (a folder's entries have distinct names);
    // only several roots over the same folders repeat one. A repeated key is
    // written again, and every property-list reader keeps the last value of a
    // key, so the later item wins.
    SnapshotWriter writer(path());
    m_saveError.clear();
    if (!writer.open()) {
        m_saveError = writer.errorString();
        unload();
        return false;
    }
    visitTree(roots, [&](const FileItem &item) {
        const QString key = item.itemKey();
        Values values;
        if (recordOf(item, key, values))
            writer.write(key, values);
        return true;
    });
    unload();
    if (writer.written() == 0) {
        // Nothing to record: the previous file stays as it is.
        writer.cancel();
        return true;
    }
    if (writer.commit())
        return true;
    m_saveError = writer.errorString();
    return false;
}
