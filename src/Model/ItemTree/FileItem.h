#pragma once

#include "Model/Record/SnapshotItem.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <utility>

// What a run does with an item. Stored as a plain 32-bit value: the preview
// window and old callers may hold any integer, and values outside 0..6 are
// shown as "Unknown Action" rather than rejected.
enum class FileItemAction : qint32
{
    AddRemote = 0,
    UpdateRemote = 1,
    DeleteRemote = 2,
    AddLocal = 3,
    UpdateLocal = 4,
    DeleteLocal = 5,
    Skip = 6,
};

// One node of a run's item tree: a file or folder present locally, remotely or
// on both sides. Paths are never stored; they are derived from the names of
// the node's ancestors on every call.
//
// Ownership. Nodes live on the heap and are held through FileItem::Ptr. A
// folder owns the nodes in its children list; a node that is held by a Ptr
// keeps its whole chain of ancestors alive (it "pins" them), so an item left in
// a pending list still has its paths after the profile dropped the tree. A node
// is destroyed, with the nodes listed below it, when no Ptr holds it or any of
// its descendants and it is in no children list. Navigation (parent, root,
// children, findChild, ...) hands out borrowed pointers: the upward ones stay
// valid as long as the node is held, the downward ones until that children list
// changes or the tree is let go. Make a Ptr of a node to keep it.
//
// Threads. The tree has no lock: its shape and names are changed by one thread
// at a time (the scans, the comparison, the preview window between runs). Every
// number, flag and date is a relaxed atomic, so transfer workers may update
// progress, sizes, dates and flags of their node while the main thread reads
// them for display; a reader sees the old or the new value, never a mixture.
// Ptrs may be copied and dropped on any thread; work that runs later on another
// thread (a notification handled on the main thread) should carry a Ptr, since
// a borrowed pointer may outlive the tree it points into.
class FileItem
{
public:
    class Ptr;

    // RGB components from 0 to 1. The windows turn it into their own colour
    // type (QColor::fromRgbF), so the engine does not link the GUI library.
    struct Color
    {
        float red = 0;
        float green = 0;
        float blue = 0;
        float alpha = 1;
        friend bool operator==(const Color &, const Color &) = default;
    };

    // A node with the defaults of a new item, below `parent` (none for a root).
    // It is not put in the parent's children list: the creator appends it with
    // addChild when it keeps the node.
    [[nodiscard]] static Ptr create(FileItem *parent = nullptr);

    FileItem(const FileItem &) = delete;
    FileItem &operator=(const FileItem &) = delete;

    // 9 September 9999, 09:09:09 at UTC+09:00: the date of a side that has no entry.
    [[nodiscard]] static QDateTime defaultDate();

    // Nodes alive in the process; for tests and benchmarks.
    [[nodiscard]] static qint64 instanceCount();

    // --- Fields -------------------------------------------------------------

    bool isDirectory() const { return m_isDirectory.load(std::memory_order_relaxed); }
    void setIsDirectory(bool value) { m_isDirectory.store(value, std::memory_order_relaxed); }
    bool isCompleted() const { return m_isCompleted.load(std::memory_order_relaxed); }
    void setIsCompleted(bool value) { m_isCompleted.store(value, std::memory_order_relaxed); }
    bool isSyncing() const { return m_isSyncing.load(std::memory_order_relaxed); }
    void setIsSyncing(bool value) { m_isSyncing.store(value, std::memory_order_relaxed); }
    bool conflicted() const { return m_conflicted.load(std::memory_order_relaxed); }
    void setConflicted(bool value) { m_conflicted.store(value, std::memory_order_relaxed); }
    FileItemAction action() const { return FileItemAction(m_action.load(std::memory_order_relaxed)); }
    void setAction(FileItemAction value) { m_action.store(qint32(value), std::memory_order_relaxed); }
    // The user marked the item as unchanged in the preview: the record takes
    // both sides as they are, which settles a conflict too. A conflict skipped
    // without this mark is left undecided.
    bool markedUnchanged() const { return m_markedUnchanged.load(std::memory_order_relaxed); }
    void setMarkedUnchanged(bool value) { m_markedUnchanged.store(value, std::memory_order_relaxed); }

    // The folder above; none for a root. A node taken out of its parent's
    // children list keeps this reference.
    FileItem *parent() const { return m_parent; }
    // Makes `parent` the node's parent. A node that is in another folder's
    // children list leaves that list first (keep a Ptr to it, or it is gone).
    // A parent that is the node itself or lies below it is refused, since the
    // paths of such a loop would never end.
    void setParent(FileItem *parent);

    // The entries of a folder in the order they were added (or sorted).
    std::span<FileItem *const> children() const;
    qsizetype childCount() const;
    FileItem *childAt(qsizetype index) const;
    // The position of `child` in this folder's list; -1 when it is not there.
    // Large folders answer from an index built on first use and dropped when
    // the list changes, so a view that asks for every row's position (an item
    // model's parent()) does not walk the list each time.
    qsizetype indexOfChild(const FileItem *child) const;
    // Appends `child`, which becomes the child's parent. A child that is in
    // another list leaves it; one already in this list, this node itself or an
    // ancestor of it is refused.
    void addChild(FileItem *child);
    // Replaces the list with `children` (nodes, in their new order). Nodes that
    // are not in the new list leave it as with removeFromParent.
    void setChildren(const QList<Ptr> &children);
    // Reorders the list; `lessThan` is a strict weak order, equal nodes keep
    // their relative order. This is how the preview window sorts a folder.
    void sortChildren(const std::function<bool(const FileItem &, const FileItem &)> &lessThan);
    // Asks `remove` about every child, from the last to the first, and takes
    // those it answers true for out of the list (as removeFromParent would),
    // in one pass however many go; the others keep their order. `remove` must
    // not change this list. Returns how many children left.
    qsizetype removeChildrenIf(const std::function<bool(FileItem &)> &remove);

    QString localName() const { return m_localName; }
    void setLocalName(const QString &value);
    QString remoteName() const { return m_remoteName; }
    void setRemoteName(const QString &value) { m_remoteName = value; }
    // Invalid (none) when the side's date is unknown, e.g. a link whose target
    // is missing. Kept to the millisecond and read back in UTC: the same point
    // in time, which formatDateTime shows in local time.
    QDateTime localModification() const { return dateFromStorage(m_localModification); }
    void setLocalModification(const QDateTime &value)
    {
        m_localModification.store(dateToStorage(value), std::memory_order_relaxed);
    }
    QDateTime remoteModification() const { return dateFromStorage(m_remoteModification); }
    void setRemoteModification(const QDateTime &value)
    {
        m_remoteModification.store(dateToStorage(value), std::memory_order_relaxed);
    }
    // -1: no entry on that side.
    qint64 localSize() const { return m_localSize.load(std::memory_order_relaxed); }
    void setLocalSize(qint64 value) { m_localSize.store(value, std::memory_order_relaxed); }
    qint64 remoteSize() const { return m_remoteSize.load(std::memory_order_relaxed); }
    void setRemoteSize(qint64 value) { m_remoteSize.store(value, std::memory_order_relaxed); }
    QString permission() const;
    void setPermission(const QString &value);
    qint64 bytesCopied() const { return m_bytesCopied.load(std::memory_order_relaxed); }
    void setBytesCopied(qint64 value) { m_bytesCopied.store(value, std::memory_order_relaxed); }
    // Adds in one indivisible step; returns the new value.
    qint64 addBytesCopied(qint64 delta) { return m_bytesCopied.fetch_add(delta, std::memory_order_relaxed) + delta; }
    qint64 speed() const { return m_speed.load(std::memory_order_relaxed); }
    void setSpeed(qint64 value) { m_speed.store(value, std::memory_order_relaxed); }
    qint64 validChildCountInAllSubdirs() const { return m_validChildCountInAllSubdirs.load(std::memory_order_relaxed); }
    void setValidChildCountInAllSubdirs(qint64 value)
    {
        m_validChildCountInAllSubdirs.store(value, std::memory_order_relaxed);
    }
    qint64 failedCount() const { return m_failedCount.load(std::memory_order_relaxed); }
    void setFailedCount(qint64 value) { m_failedCount.store(value, std::memory_order_relaxed); }
    // For a local link to a folder: the resolved path the local scan lists.
    QString resolvedSymlinks() const;
    void setResolvedSymlinks(const QString &value);

    // --- Derived values (computed on every call) -----------------------------

    QString localPath() const;
    QString remotePath() const;
    QStringList splitLocalPath() const;
    // "<local path><><remote path>", the snapshot's key. Letter case is kept:
    // on case-sensitive disks and servers "A.txt" and "a.txt" are two items,
    // and one shared key would let a new file pass for one deleted since the
    // last run.
    QString itemKey() const;
    QString localPathTemp() const;
    QString remotePathTemp() const;
    bool existInLocal() const { return localSize() != -1; }
    bool existInRemote() const { return remoteSize() != -1; }
    bool possibleSame() const { return localSize() == remoteSize(); }
    bool isRoot() const { return m_parent == nullptr; }
    // The topmost ancestor; the node itself for a root.
    FileItem *root() const;
    int level() const;
    // The side's date is at least one second later than the recorded one. A
    // date that is unknown on either hand is no change.
    bool localChanged(const SnapshotItem &entry) const;
    bool remoteChanged(const SnapshotItem &entry) const;
    qint64 bytesToCopy() const;
    QString progress() const;
    Color color() const;
    QString actionDesc() const;
    QString targetPath() const;
    // "<actionDesc> [OK]|[Failed] <targetPath>", the line of the run log.
    QString description() const;
    // The same for an item whose action did not complete, with why in
    // parentheses after it; "[Stopped]" in place of "[Failed]" when the
    // user's stop interrupted it, which is no failure of the item.
    QString description(const QString &reason, bool stopped) const;

    // --- Tree operations ------------------------------------------------------

    // The first child, in list order, whose local name equals `name`: letter
    // case counts, composed and decomposed forms of the same text are equal.
    FileItem *findChild(const QString &name) const;
    // The node of this subtree whose local path is `path`; none when there is none.
    FileItem *findChildRecursively(const QString &path) const;
    // Takes the node at `path` out of its parent's list; whether one was found
    // (a root is found but stays).
    bool removeChild(const QString &path);
    // Leaves the parent's children list; the node keeps its parent reference.
    // A node that nothing holds is destroyed here, with everything below it.
    void removeFromParent();

    // --- Counting of changed items --------------------------------------------

    // When the action is not skip, or the item is a conflict, adds 1 to the
    // count of this node and of every ancestor.
    void updateValidChildCount();
    // Direct children whose subtree holds at least one action.
    qsizetype validChildCount() const;
    // The n-th (from 0) of those children in list order; none past the end.
    FileItem *validChildAtIndex(qsizetype index) const;

private:
    struct ChildIndex;
    struct PositionIndex;
    struct Extension;

    FileItem();
    ~FileItem();

    static qint64 dateToStorage(const QDateTime &date);
    static QDateTime dateFromStorage(const std::atomic<qint64> &stored);

    // Handles and pins. m_refState holds (pins << 1) | inList, where pins
    // counts the Ptrs on the node plus its pinned children, so that "nothing
    // holds it and no list owns it" is one atomic transition to 0.
    void retain();
    void release();
    void enterList();
    void leaveList();
    bool isInList() const { return m_refState.load(std::memory_order_relaxed) & 1u; }
    static void destroySubtree(FileItem *top);

    Extension &extension();
    void eraseFromList(FileItem *child);
    void dropIndex() const;
    void dropPositions() const;
    bool isSelfOrAncestorOf(const FileItem *node) const;
    qsizetype pathLength(QString FileItem::*name) const;
    void appendPath(QString &out, QString FileItem::*name) const;

    std::atomic<quint32> m_refState{0};
    std::atomic<qint32> m_action{qint32(FileItemAction::Skip)};
    std::atomic<bool> m_isDirectory{false};
    std::atomic<bool> m_isCompleted{false};
    std::atomic<bool> m_isSyncing{false};
    std::atomic<bool> m_conflicted{false};
    std::atomic<bool> m_markedUnchanged{false};
    FileItem *m_parent = nullptr;
    // Children, their name index and the rarely set texts: only folders and
    // odd nodes pay for them.
    std::unique_ptr<Extension> m_extension;
    QString m_localName;
    QString m_remoteName;
    std::atomic<qint64> m_localModification;
    std::atomic<qint64> m_remoteModification;
    std::atomic<qint64> m_localSize{-1};
    std::atomic<qint64> m_remoteSize{-1};
    std::atomic<qint64> m_bytesCopied{0};
    std::atomic<qint64> m_speed{0};
    std::atomic<qint64> m_validChildCountInAllSubdirs{0};
    std::atomic<qint64> m_failedCount{0};
};

// A counted reference to a FileItem (see ownership above). Equality is the
// identity of the node.
class FileItem::Ptr
{
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    explicit Ptr(FileItem *item) noexcept : m_item(item)
    {
        if (m_item)
            m_item->retain();
    }
    Ptr(const Ptr &other) noexcept : Ptr(other.m_item) {}
    Ptr(Ptr &&other) noexcept : m_item(std::exchange(other.m_item, nullptr)) {}
    Ptr &operator=(const Ptr &other) noexcept
    {
        Ptr copy(other);
        std::swap(m_item, copy.m_item);
        return *this;
    }
    Ptr &operator=(Ptr &&other) noexcept
    {
        Ptr moved(std::move(other));
        std::swap(m_item, moved.m_item);
        return *this;
    }
    ~Ptr()
    {
        if (m_item)
            m_item->release();
    }

    FileItem *get() const noexcept { return m_item; }
    FileItem *operator->() const noexcept { return m_item; }
    FileItem &operator*() const noexcept { return *m_item; }
    explicit operator bool() const noexcept { return m_item != nullptr; }
    void reset() noexcept { *this = Ptr(); }

    friend bool operator==(const Ptr &a, const Ptr &b) noexcept { return a.m_item == b.m_item; }
    friend bool operator==(const Ptr &a, const FileItem *b) noexcept { return a.m_item == b; }
    friend bool operator==(const Ptr &a, std::nullptr_t) noexcept { return a.m_item == nullptr; }
    friend size_t qHash(const Ptr &p, size_t seed = 0) noexcept { return ::qHash(p.m_item, seed); }

private:
    FileItem *m_item = nullptr;
};

template <> struct std::hash<FileItem::Ptr>
{
    size_t operator()(const FileItem::Ptr &p) const noexcept { return std::hash<FileItem *>()(p.get()); }
};

Q_DECLARE_METATYPE(FileItem::Ptr)
