#include "Model/ItemTree/FileItem.h"

#include "Listing/KeyedHash.h"
#include "Model/App/TextFormatting.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Below this many children a folder is searched in order; the index costs
// more than it saves there, and most folders are small.
constexpr size_t kIndexThreshold = 16;

// Stored in place of a date that is none.
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

std::atomic<qint64> s_instanceCount{0};

// Serialises the lazy building of name indexes, which readers on two threads
// could otherwise start at once. Changes of the tree never run concurrently
// with lookups, so they need no lock.
std::mutex s_indexBuildLock;

// Names are matched by canonical equivalence: a name read from a disk that
// stores decomposed forms must find the entry a server listed composed.
QString matchForm(const QString &name)
{
    // Below U+0300 (the first combining mark) every text is its own composed
    // form: most names need no normalisation, which costs a copy and a table
    // walk on every lookup.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return name;
    return name.normalized(QString::NormalizationForm_C);
}

QStringList pathComponents(const QString &path)
{
    QStringList parts;
    if (path.isEmpty())
        return parts;
    const QChar slash(u'/');
    if (path.startsWith(slash))
        parts.append(QString(slash));
    for (const QStringView part : QStringView(path).split(slash, Qt::SkipEmptyParts))
        parts.append(part.toString());
    if (path.size() > 1 && path.endsWith(slash))
        parts.append(QString(slash));
    return parts;
}

// A name in its matching form, hashed with the listing's keyed hash. Not Qt's
// own string hash: QtCore 6.4's AES variant, which it picks on processors that
// have AES, leaves the upper halves of the vector registers dirty, and every SSE
// string routine of QtCore then runs several times slower until something
// clears them (measured: keys of a million-item tree took eight times longer
// after its folders were indexed). Names come from servers, so the hash stays
// keyed, and colliding names cannot be made to pile up in one bucket.
struct NameKey
{
    QString name;
    friend bool operator==(const NameKey &, const NameKey &) = default;
    // The hash's key is drawn once per process; QHash's seed would add nothing to it.
    friend size_t qHash(const NameKey &key, size_t) noexcept
    {
        return size_t(KeyedHash::of(key.name.constData(), size_t(key.name.size()) * sizeof(QChar)));
    }
};

NameKey matchKey(const QString &name)
{
    return NameKey{matchForm(name)};
}

bool laterByASecondOrMore(qint64 node, qint64 recorded)
{
    if (node == kNoDate || recorded == kNoDate || node <= recorded)
        return false;
    // Unsigned, so the difference of two far-apart dates cannot overflow.
    return quint64(node) - quint64(recorded) >= 1000;
}

} // namespace

struct FileItem::ChildIndex
{
    // Match key -> the first child in list order with that key.
    QHash<NameKey, FileItem *> byName;
    // Two children share a key, so removing or reordering must rebuild.
    bool hasDuplicates = false;
};

struct FileItem::PositionIndex
{
    QHash<const FileItem *, qsizetype> byNode;
};

struct FileItem::Extension
{
    ~Extension()
    {
        delete index.load(std::memory_order_relaxed);
        delete positions.load(std::memory_order_relaxed);
    }

    std::vector<FileItem *> children;
    mutable std::atomic<ChildIndex *> index{nullptr};
    mutable std::atomic<PositionIndex *> positions{nullptr};
    QString permission;
    QString resolvedSymlinks;
};

// --- Creation and lifetime ---------------------------------------------------

FileItem::FileItem()
{
    const qint64 defaultDateStorage = dateToStorage(defaultDate());
    m_localModification.store(defaultDateStorage, std::memory_order_relaxed);
    m_remoteModification.store(defaultDateStorage, std::memory_order_relaxed);
    s_instanceCount.fetch_add(1, std::memory_order_relaxed);
}

FileItem::~FileItem()
{
    s_instanceCount.fetch_sub(1, std::memory_order_relaxed);
}

FileItem::Ptr FileItem::create(FileItem *parent)
{
    Ptr item(new FileItem);
    item->setParent(parent);
    return item;
}

qint64 FileItem::instanceCount()
{
    return s_instanceCount.load(std::memory_order_relaxed);
}

QDateTime FileItem::defaultDate()
{
    static const QDateTime date(QDate(9999, 9, 9), QTime(9, 9, 9), Qt::OffsetFromUTC, 9 * 3600);
    return date;
}

void FileItem::retain()
{
    // A node that becomes pinned pins its parent, and so on up to the first
    // ancestor that already was.
    for (FileItem *node = this; node;) {
        const quint32 old = node->m_refState.fetch_add(2, std::memory_order_relaxed);
        if ((old >> 1) != 0)
            return;
        node = node->m_parent;
    }
}

void FileItem::release()
{
    for (FileItem *node = this; node;) {
        const quint32 old = node->m_refState.fetch_sub(2, std::memory_order_acq_rel);
        if ((old >> 1) != 1)
            return;
        FileItem *parent = node->m_parent;
        if (old == 2)
            destroySubtree(node);
        node = parent;
    }
}

void FileItem::enterList()
{
    m_refState.fetch_add(1, std::memory_order_relaxed);
}

void FileItem::leaveList()
{
    if (m_refState.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroySubtree(this);
}

void FileItem::destroySubtree(FileItem *top)
{
    // Iterative, so a deep tree costs no stack. Every node listed below an
    // unpinned node is unpinned too: a pinned child would pin its parent.
    std::vector<FileItem *> pending{top};
    while (!pending.empty()) {
        FileItem *node = pending.back();
        pending.pop_back();
        if (node->m_extension)
            pending.insert(pending.end(), node->m_extension->children.begin(), node->m_extension->children.end());
        delete node;
    }
}

// --- Fields ------------------------------------------------------------------

qint64 FileItem::dateToStorage(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : kNoDate;
}

QDateTime FileItem::dateFromStorage(const std::atomic<qint64> &stored)
{
    const qint64 value = stored.load(std::memory_order_relaxed);
    if (value == kNoDate)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(value, Qt::UTC);
}

FileItem::Extension &FileItem::extension()
{
    if (!m_extension)
        m_extension = std::make_unique<Extension>();
    return *m_extension;
}

QString FileItem::permission() const
{
    return m_extension ? m_extension->permission : QString();
}

void FileItem::setPermission(const QString &value)
{
    if (value.isNull() && !m_extension)
        return;
    extension().permission = value;
}

QString FileItem::resolvedSymlinks() const
{
    return m_extension ? m_extension->resolvedSymlinks : QString();
}

void FileItem::setResolvedSymlinks(const QString &value)
{
    if (value.isNull() && !m_extension)
        return;
    extension().resolvedSymlinks = value;
}

void FileItem::setLocalName(const QString &value)
{
    m_localName = value;
    // The parent's index is keyed by the old name.
    if (m_parent && isInList())
        m_parent->dropIndex();
}

bool FileItem::isSelfOrAncestorOf(const FileItem *node) const
{
    for (; node; node = node->m_parent) {
        if (node == this)
            return true;
    }
    return false;
}

void FileItem::setParent(FileItem *parent)
{
    if (parent == m_parent || isSelfOrAncestorOf(parent))
        return;
    // Held for the move, so a node that leaves a list is not destroyed half way.
    Ptr self(this);
    if (isInList()) {
        m_parent->eraseFromList(this);
        leaveList();
    }
    // The pin that `self` (and any other holder) keeps moves to the new parent.
    FileItem *oldParent = m_parent;
    if (parent)
        parent->retain();
    m_parent = parent;
    if (oldParent)
        oldParent->release();
}

// --- Children ------------------------------------------------------------------

std::span<FileItem *const> FileItem::children() const
{
    if (!m_extension)
        return {};
    return m_extension->children;
}

qsizetype FileItem::childCount() const
{
    return m_extension ? qsizetype(m_extension->children.size()) : 0;
}

FileItem *FileItem::childAt(qsizetype index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return m_extension->children[size_t(index)];
}

void FileItem::addChild(FileItem *child)
{
    if (!child || child->isSelfOrAncestorOf(this))
        return;
    if (child->m_parent == this && child->isInList())
        return;
    Ptr keep(child);
    child->setParent(this);
    Extension &ext = extension();
    ext.children.push_back(child);
    child->enterList();
    if (PositionIndex *positions = ext.positions.load(std::memory_order_relaxed))
        positions->byNode.insert(child, qsizetype(ext.children.size()) - 1);
    if (ChildIndex *index = ext.index.load(std::memory_order_relaxed)) {
        // Appended last, so an earlier child with the same key still wins.
        FileItem *&slot = index->byName[matchKey(child->m_localName)];
        if (slot)
            index->hasDuplicates = true;
        else
            slot = child;
    }
}

void FileItem::eraseFromList(FileItem *child)
{
    std::vector<FileItem *> &list = m_extension->children;
    // From the end: callers that take children out from the last to the
    // first find each one at once and move nothing behind it.
    const auto found = std::find(list.rbegin(), list.rend(), child);
    if (found == list.rend())
        return;
    list.erase(std::next(found).base());
    dropPositions();
    if (ChildIndex *index = m_extension->index.load(std::memory_order_relaxed)) {
        const auto entry = index->byName.find(matchKey(child->m_localName));
        if (entry != index->byName.end() && entry.value() == child) {
            // With duplicates the next child with this key would take its
            // place; finding it costs a rebuild, which is rare.
            if (index->hasDuplicates)
                dropIndex();
            else
                index->byName.erase(entry);
        }
    }
}

void FileItem::setChildren(const QList<Ptr> &children)
{
    std::vector<FileItem *> list;
    list.reserve(size_t(children.size()));
    QSet<FileItem *> kept;
    kept.reserve(children.size());
    for (const Ptr &child : children) {
        FileItem *node = child.get();
        if (!node || kept.contains(node) || node->isSelfOrAncestorOf(this))
            continue;
        kept.insert(node);
        list.push_back(node);
    }
    // The old children are held until the new list is in place, so those that
    // stay never pass through "in no list".
    std::vector<Ptr> previous;
    for (FileItem *node : this->children())
        previous.emplace_back(node);
    for (FileItem *node : list) {
        if (node->m_parent == this && node->isInList())
            continue;
        node->setParent(this);
        node->enterList();
    }
    Extension &ext = extension();
    std::swap(ext.children, list);
    dropIndex();
    dropPositions();
    for (const Ptr &node : previous) {
        if (!kept.contains(node.get()))
            node->leaveList();
    }
}

void FileItem::sortChildren(const std::function<bool(const FileItem &, const FileItem &)> &lessThan)
{
    if (!m_extension)
        return;
    std::stable_sort(m_extension->children.begin(), m_extension->children.end(),
                     [&lessThan](const FileItem *a, const FileItem *b) { return lessThan(*a, *b); });
    dropPositions();
    // Without two children of one key, the index maps the same names to the
    // same nodes in any order; with them, the first in the new order must win.
    const ChildIndex *index = m_extension->index.load(std::memory_order_relaxed);
    if (index && index->hasDuplicates)
        dropIndex();
}

qsizetype FileItem::removeChildrenIf(const std::function<bool(FileItem &)> &remove)
{
    if (!m_extension)
        return 0;
    std::vector<FileItem *> &list = m_extension->children;
    std::vector<char> leaving(list.size(), 0);
    qsizetype count = 0;
    for (size_t i = list.size(); i-- > 0;) {
        if (remove(*list[i])) {
            leaving[i] = 1;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    std::vector<FileItem *> removed;
    removed.reserve(size_t(count));
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (leaving[i])
            removed.push_back(list[i]);
        else
            list[kept++] = list[i];
    }
    list.resize(kept);
    dropIndex();
    dropPositions();
    // Last, since a child that nothing holds is destroyed as it leaves.
    for (FileItem *child : removed)
        child->leaveList();
    return count;
}

void FileItem::dropIndex() const
{
    if (m_extension)
        delete m_extension->index.exchange(nullptr, std::memory_order_acq_rel);
}

void FileItem::dropPositions() const
{
    if (m_extension)
        delete m_extension->positions.exchange(nullptr, std::memory_order_acq_rel);
}

qsizetype FileItem::indexOfChild(const FileItem *child) const
{
    if (!child || child->m_parent != this || !m_extension)
        return -1;
    const std::vector<FileItem *> &list = m_extension->children;
    if (list.size() < kIndexThreshold) {
        const auto found = std::find(list.begin(), list.end(), child);
        return found == list.end() ? -1 : qsizetype(found - list.begin());
    }
    const PositionIndex *positions = m_extension->positions.load(std::memory_order_acquire);
    if (!positions) {
        std::lock_guard guard(s_indexBuildLock);
        positions = m_extension->positions.load(std::memory_order_acquire);
        if (!positions) {
            auto built = new PositionIndex;
            built->byNode.reserve(qsizetype(list.size()));
            for (size_t i = 0; i < list.size(); ++i)
                built->byNode.insert(list[i], qsizetype(i));
            m_extension->positions.store(built, std::memory_order_release);
            positions = built;
        }
    }
    return positions->byNode.value(child, -1);
}

// --- Derived values ------------------------------------------------------------

qsizetype FileItem::pathLength(QString FileItem::*name) const
{
    qsizetype length = -1;
    for (const FileItem *node = this; node; node = node->m_parent)
        length += (node->*name).size() + 1;
    return length;
}

void FileItem::appendPath(QString &out, QString FileItem::*name) const
{
    QVarLengthArray<const FileItem *, 32> chain;
    for (const FileItem *node = this; node; node = node->m_parent)
        chain.append(node);
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        out.append(QStringView(chain[i]->*name));
        // A root given with its trailing separator ("/", the server's top
        // folder, is the usual one) takes no second one.
        if (i > 0 && !out.endsWith(u'/'))
            out.append(u'/');
    }
}

QString FileItem::localPath() const
{
    // Measured first, so the text is allocated once at its final length:
    // paths and keys are rebuilt for every item of every walk.
    QString path;
    path.reserve(pathLength(&FileItem::m_localName));
    appendPath(path, &FileItem::m_localName);
    return path;
}

QString FileItem::remotePath() const
{
    QString path;
    path.reserve(pathLength(&FileItem::m_remoteName));
    appendPath(path, &FileItem::m_remoteName);
    return path;
}

QStringList FileItem::splitLocalPath() const
{
    QStringList names;
    names.reserve(level() + 1);
    for (const FileItem *node = this; node; node = node->m_parent)
        names.append(node->m_localName);
    std::reverse(names.begin(), names.end());
    return names;
}

QString FileItem::itemKey() const
{
    QString key;
    key.reserve(pathLength(&FileItem::m_localName) + 2 + pathLength(&FileItem::m_remoteName));
    appendPath(key, &FileItem::m_localName);
    key.append(QLatin1String("<>"));
    appendPath(key, &FileItem::m_remoteName);
    return key;
}

QString FileItem::localPathTemp() const
{
    return localPath() + QLatin1String(".tidewell_buffer");
}

QString FileItem::remotePathTemp() const
{
    return remotePath() + QLatin1String(".tidewell_buffer");
}

FileItem *FileItem::root() const
{
    const FileItem *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return const_cast<FileItem *>(node);
}

int FileItem::level() const
{
    int level = 0;
    for (const FileItem *node = m_parent; node; node = node->m_parent)
        ++level;
    return level;
}

bool FileItem::localChanged(const SnapshotItem &entry) const
{
    return laterByASecondOrMore(m_localModification.load(std::memory_order_relaxed),
                                dateToStorage(entry.localModification()));
}

bool FileItem::remoteChanged(const SnapshotItem &entry) const
{
    return laterByASecondOrMore(m_remoteModification.load(std::memory_order_relaxed),
                                dateToStorage(entry.remoteModification()));
}

qint64 FileItem::bytesToCopy() const
{
    switch (action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
        return localSize();
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
        return remoteSize();
    default:
        return 0;
    }
}

QString FileItem::progress() const
{
    const QString done = QStringLiteral("100% completed successfully!");
    const qint64 total = bytesToCopy();
    const bool completed = isCompleted();
    if (total == 0)
        return completed ? done : QStringLiteral("Synchronizing...");
    if (completed)
        return done;
    const qint64 copied = bytesCopied();
    const double share = std::trunc(double(copied) * 100.0 / double(total));
    // A size that does not fit the action (a -1 of an absent side) must not
    // make the conversion overflow.
    const qint64 percent = qint64(std::clamp(share, -1e15, 1e15));
    return QStringLiteral("%1%, %2 left, %3/sec")
        .arg(QString::number(percent), formatByteCount(total - copied), formatByteCount(speed()));
}

FileItem::Color FileItem::color() const
{
    switch (action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::AddLocal:
        return {0, 0, 1, 1};
    case FileItemAction::UpdateRemote:
    case FileItemAction::UpdateLocal:
        return {0, 128.0f / 255.0f, 0, 1};
    case FileItemAction::DeleteRemote:
    case FileItemAction::DeleteLocal:
        return {1, 0, 0, 1};
    case FileItemAction::Skip:
        return {0.5f, 0.5f, 0.5f, 1};
    }
    return {0, 0, 0, 1};
}

QString FileItem::actionDesc() const
{
    switch (action()) {
    case FileItemAction::AddRemote:
        return QStringLiteral("[Add Remote]");
    case FileItemAction::UpdateRemote:
        return QStringLiteral("[Update Remote]");
    case FileItemAction::DeleteRemote:
        return QStringLiteral("[Delete Remote]");
    case FileItemAction::AddLocal:
        return QStringLiteral("[Add Local]");
    case FileItemAction::UpdateLocal:
        return QStringLiteral("[Update Local]");
    case FileItemAction::DeleteLocal:
        return QStringLiteral("[Delete Local]");
    case FileItemAction::Skip:
        return QStringLiteral("[Skip");
    }
    return QStringLiteral("Unknown Action");
}

QString FileItem::targetPath() const
{
    switch (action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
    case FileItemAction::DeleteRemote:
        return remotePath();
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
    case FileItemAction::DeleteLocal:
        return localPath();
    case FileItemAction::Skip:
        return QStringLiteral("No action");
    }
    return QString();
}

QString FileItem::description() const
{
    return QStringLiteral("%1 %2 %3")
        .arg(actionDesc(), isCompleted() ? QStringLiteral("[OK]") : QStringLiteral("[Failed]"), targetPath());
}

QString FileItem::description(const QString &reason, bool stopped) const
{
    if (isCompleted())
        return description();
    const QString line = stopped ? QStringLiteral("%1 [Stopped] %2").arg(actionDesc(), targetPath()) : description();
    return reason.isEmpty() ? line : QStringLiteral("%1 (%2)").arg(line, reason);
}

// --- Tree operations -------------------------------------------------------------

FileItem *FileItem::findChild(const QString &name) const
{
    if (!m_extension || m_extension->children.empty())
        return nullptr;
    const std::vector<FileItem *> &list = m_extension->children;
    if (list.size() < kIndexThreshold) {
        const QString wanted = matchForm(name);
        for (FileItem *child : list) {
            if (child->m_localName == name || matchForm(child->m_localName) == wanted)
                return child;
        }
        return nullptr;
    }
    const ChildIndex *index = m_extension->index.load(std::memory_order_acquire);
    if (!index) {
        std::lock_guard guard(s_indexBuildLock);
        index = m_extension->index.load(std::memory_order_acquire);
        if (!index) {
            auto built = new ChildIndex;
            built->byName.reserve(qsizetype(list.size()));
            for (FileItem *child : list) {
                FileItem *&slot = built->byName[matchKey(child->m_localName)];
                if (slot)
                    built->hasDuplicates = true;
                else
                    slot = child;
            }
            m_extension->index.store(built, std::memory_order_release);
            index = built;
        }
    }
    return index->byName.value(matchKey(name), nullptr);
}

FileItem *FileItem::findChildRecursively(const QString &path) const
{
    const QStringList wanted = pathComponents(path);
    const QStringList own = pathComponents(localPath());
    if (wanted.size() < own.size())
        return nullptr;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (wanted[i] != own[i])
            return nullptr;
    }
    const FileItem *node = this;
    for (qsizetype i = own.size(); i < wanted.size() && node; ++i)
        node = node->findChild(wanted[i]);
    return const_cast<FileItem *>(node);
}

bool FileItem::removeChild(const QString &path)
{
    const Ptr found(findChildRecursively(path));
    if (!found)
        return false;
    found->removeFromParent();
    return true;
}

void FileItem::removeFromParent()
{
    if (!m_parent || !isInList())
        return;
    m_parent->eraseFromList(this);
    // Last: a node that nothing holds is destroyed here.
    leaveList();
}

// --- Counting of changed items ---------------------------------------------------

void FileItem::updateValidChildCount()
{
    // A conflict left for the user to settle is skipped until then, yet it is
    // the one thing the changed-items view must not leave out.
    if (action() == FileItemAction::Skip && !conflicted())
        return;
    for (FileItem *node = this; node; node = node->m_parent)
        node->m_validChildCountInAllSubdirs.fetch_add(1, std::memory_order_relaxed);
}

qsizetype FileItem::validChildCount() const
{
    qsizetype count = 0;
    for (const FileItem *child : children()) {
        if (child->validChildCountInAllSubdirs() > 0)
            ++count;
    }
    return count;
}

FileItem *FileItem::validChildAtIndex(qsizetype index) const
{
    if (index < 0)
        return nullptr;
    for (FileItem *child : children()) {
        if (child->validChildCountInAllSubdirs() > 0 && index-- == 0)
            return child;
    }
    return nullptr;
}
