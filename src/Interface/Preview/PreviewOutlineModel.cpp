/*
 * Presents the engine's FileItem tree to Qt views without copying it: each index carries its
 * FileItem as the internal pointer, and rows map straight to a folder's children in the all-items
 * view. In the changed-items view they map to a per-folder list built lazily into m_visible. Every
 * path that resets the model (setRoots, setViewAll, endTreeChange, sortTree) clears m_visible
 * inside the reset, because cached rows go stale once the tree, its actions or its order change.
 * data() derives each cell's text, colour, font and icon from the item, caching icons by folder or
 * lowercase suffix.
 */
#include "Interface/Preview/PreviewOutlineModel.h"

#include "Interface/Shared/ImageAndTextCell.h"
#include "Model/App/TextFormatting.h"

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QStyle>
#include <algorithm>
#include <deque>
#include <functional>

namespace {

// Every row reports this one height through Qt::SizeHintRole, whatever its content.
constexpr int kRowHeight = 20;
// The outline of the conflict sign.
const QColor kConflictColour(0xb3, 0x6f, 0x00);

bool isSkip(const FileItem *item)
{
    return item->action() == FileItemAction::Skip;
}

// The order of the checks decides the colour: a root is black even when completed, and a completed
// conflict is gray rather than the conflict colour.
QColor textColour(const FileItem *item)
{
    if (item->isRoot())
        return Qt::black;
    if (item->isCompleted())
        return Qt::gray;
    // A conflict waiting for a decision is skipped for now, but it is not an
    // unchanged file: it keeps the colour of the conflict sign beside it.
    if (isSkip(item) && item->conflicted())
        return kConflictColour;
    if (isSkip(item))
        return Qt::gray;
    // Skip items have already returned above, so the Skip case only breaks to the black default.
    switch (item->action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::AddLocal:
        return Qt::blue;
    case FileItemAction::UpdateRemote:
    case FileItemAction::UpdateLocal:
        return QColor(0, 128, 0);
    case FileItemAction::DeleteRemote:
    case FileItemAction::DeleteLocal:
        return Qt::red;
    case FileItemAction::Skip:
        break;
    }
    return Qt::black;
}

// A side without the file (-1) has no size: a completed delete still shows
// the side it was deleted from, and "-1 bytes" would read as a file there.
QString sizeText(qint64 size)
{
    return size < 0 ? QString() : formatByteCount(size);
}

} // namespace

PreviewOutlineModel::PreviewOutlineModel(QObject *parent) : QAbstractItemModel(parent)
{
    // Folders get the generic folder icon rather than a folder's own custom one, which is what
    // lets a single cached m_folderIcon serve every folder.
    m_iconProvider.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
}

void PreviewOutlineModel::setRoots(const QList<FileItem::Ptr> &roots)
{
    beginResetModel();
    // The old tree may be let go here, once nothing refers to its rows.
    const QList<FileItem::Ptr> old = std::exchange(m_roots, roots);
    // The cached rows are keyed by items of the old tree, so they must go inside the same reset.
    m_visible.clear();
    endResetModel();
}

void PreviewOutlineModel::setViewAll(bool viewAll)
{
    beginResetModel();
    m_viewAll = viewAll;
    m_visible.clear();
    endResetModel();
}

void PreviewOutlineModel::endTreeChange()
{
    m_visible.clear();
    endResetModel();
}

const PreviewOutlineModel::VisibleChildren &PreviewOutlineModel::visibleChildren(const FileItem *folder) const
{
    auto found = m_visible.find(folder);
    if (found != m_visible.end())
        return found.value();
    VisibleChildren visible;
    for (FileItem *child : folder->children()) {
        // A child is kept only when validChildCountInAllSubdirs is above zero, in the folder's own
        // child order, with rowOf mirroring the position in rows. Example: children A (0), B (2),
        // C (1) give rows [B, C], with B at 0 and C at 1.
        if (child->validChildCountInAllSubdirs() > 0) {
            visible.rowOf.insert(child, int(visible.rows.size()));
            visible.rows.push_back(child);
        }
    }
    return m_visible.insert(folder, std::move(visible)).value();
}

int PreviewOutlineModel::shownChildCount(const FileItem *folder) const
{
    // In the all-items view a row is simply the child's index in the folder, so no cache is built.
    if (m_viewAll)
        return int(folder->childCount());
    return int(visibleChildren(folder).rows.size());
}

FileItem *PreviewOutlineModel::shownChild(const FileItem *folder, int row) const
{
    if (m_viewAll)
        return folder->childAt(row);
    const VisibleChildren &visible = visibleChildren(folder);
    // A row outside the list gives nullptr, which index() turns into an invalid index.
    return row >= 0 && size_t(row) < visible.rows.size() ? visible.rows[size_t(row)] : nullptr;
}

int PreviewOutlineModel::rowOfShown(const FileItem *item) const
{
    const FileItem *parent = item->parent();
    // An item without a parent is a root; it is found by pointer in m_roots, and -1 means it
    // belongs to a tree this model no longer shows.
    if (!parent) {
        for (qsizetype i = 0; i < m_roots.size(); ++i) {
            if (m_roots[i].get() == item)
                return int(i);
        }
        return -1;
    }
    if (m_viewAll)
        return int(parent->indexOfChild(item));
    return visibleChildren(parent).rowOf.value(item, -1);
}

bool PreviewOutlineModel::isInShownTree(const FileItem *item) const
{
    // Compares the item's root with the shown roots by pointer, so items from a tree replaced by
    // setRoots are refused before any row lookup.
    const FileItem *root = item->root();
    return std::any_of(m_roots.cbegin(), m_roots.cend(), [root](const FileItem::Ptr &r) { return r.get() == root; });
}

FileItem *PreviewOutlineModel::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<FileItem *>(index.internalPointer()) : nullptr;
}

QModelIndex PreviewOutlineModel::indexOf(const FileItem *item, int column) const
{
    if (!item || !isInShownTree(item))
        return {};
    // Every folder above must be shown too.
    for (const FileItem *node = item; node; node = node->parent()) {
        // Each ancestor's rowOfShown also builds its parent's cache, so the cost grows with the
        // item's depth.
        if (rowOfShown(node) < 0)
            return {};
    }
    return createIndex(rowOfShown(item), column, const_cast<FileItem *>(item));
}

void PreviewOutlineModel::itemChanged(const FileItem *item)
{
    const QModelIndex first = indexOf(item, 0);
    // Spans column 0 through the last column so every cell of the row repaints; an unshown item
    // emits nothing.
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
}

QModelIndex PreviewOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // Top-level rows come straight from m_roots in both views, so no root is ever hidden.
    if (!parent.isValid()) {
        if (row >= m_roots.size())
            return {};
        return createIndex(row, column, m_roots[row].get());
    }
    FileItem *child = shownChild(itemAt(parent), row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PreviewOutlineModel::parent(const QModelIndex &child) const
{
    const FileItem *item = itemAt(child);
    if (!item || !item->parent())
        return {};
    FileItem *parent = item->parent();
    const int row = rowOfShown(parent);
    // The parent's index is always made in column 0, with its row in its own parent's shown list.
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

int PreviewOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_roots.size());
    // Only the first column has children, so the tree hangs from the local name column.
    if (parent.column() != 0)
        return 0;
    return shownChildCount(itemAt(parent));
}

int PreviewOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool PreviewOutlineModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    if (parent.column() != 0)
        return false;
    const FileItem *item = itemAt(parent);
    if (m_viewAll)
        return item->childCount() > 0;
    // In the changed-items view this builds the folder's cache if it is not there yet.
    return !visibleChildren(item).rows.empty();
}

QIcon PreviewOutlineModel::iconFor(const FileItem *item) const
{
    // The file's type decides its icon; asking the provider for every row of
    // a large tree would cost a lookup per row, so icons are kept by type.
    if (item->isDirectory()) {
        // Fetched once on first use, falling back to the style's folder icon when the provider
        // gives none.
        if (m_folderIcon.isNull()) {
            m_folderIcon = m_iconProvider.icon(QFileIconProvider::Folder);
            if (m_folderIcon.isNull())
                m_folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        }
        return m_folderIcon;
    }
    // The lowercase suffix is the key, so "a.JPG" and "b.jpg" share one icon, and every file
    // without a suffix shares the icon of the first one seen.
    const QString suffix = QFileInfo(item->localName()).suffix().toLower();
    auto found = m_iconBySuffix.find(suffix);
    if (found != m_iconBySuffix.end())
        return found.value();
    QIcon icon = m_iconProvider.icon(QFileInfo(item->localPath()));
    if (icon.isNull())
        icon = m_iconProvider.icon(QFileIconProvider::File);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    m_iconBySuffix.insert(suffix, icon);
    return icon;
}

QVariant PreviewOutlineModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = itemAt(index);
    if (!item)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case LocalName:
            // A name shows only on a side where the item exists, or for a root or completed item.
            // Example: an AddRemote file present only locally has an empty remote name until its
            // run completes it.
            return item->existInLocal() || item->isRoot() || item->isCompleted() ? item->localName() : QString();
        case RemoteName:
            return item->existInRemote() || item->isRoot() || item->isCompleted() ? item->remoteName() : QString();
        case LocalSize:
            if (item->isDirectory())
                return QString();
            return item->existInLocal() || item->isCompleted() ? sizeText(item->localSize()) : QString();
        case RemoteSize:
            if (item->isDirectory())
                return QString();
            return item->existInRemote() || item->isCompleted() ? sizeText(item->remoteSize()) : QString();
        case Progress:
            // Progress text appears only for non-skipped items that are syncing or completed.
            if (!isSkip(item) && (item->isSyncing() || item->isCompleted()))
                return item->progress();
            return QString();
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (column == LocalName)
            return iconFor(item);
        if (column == RemoteName)
            return iconFor(item);
        return {};
    case Qt::ForegroundRole:
        // The Action column gets no colour, since its cell draws an image from the item instead of
        // text.
        return column == Action ? QVariant() : QVariant(textColour(item));
    case Qt::FontRole:
        if (item->isRoot()) {
            QFont bold = QApplication::font();
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Sizes are right-aligned so their digits line up; every other column is left-aligned.
        if (column == LocalSize || column == RemoteSize)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ToolTipRole:
        if (column == LocalName || column == RemoteName)
            return column == LocalName ? item->localPath() : item->remotePath();
        return {};
    case ImageAndTextCell::LevelRole:
        // The remote names repeat the tree's indentation themselves; the
        // first column is indented by the outline.
        return column == RemoteName ? QVariant(qint64(item->level())) : QVariant();
    case Qt::SizeHintRole:
        // The width of 0 leaves column widths to the window; only the height matters here.
        return QSize(0, kRowHeight);
    case ItemRole:
        // data() is const, so the pointer is cast back to non-const for the cells that need the
        // item itself.
        return QVariant::fromValue(const_cast<FileItem *>(item));
    default:
        return {};
    }
}

QVariant PreviewOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case LocalName:
        return tr("Local name");
    case LocalSize:
        return tr("Size");
    case Action:
        return tr("Action");
    case RemoteName:
        return tr("Remote name");
    case RemoteSize:
        return tr("Size");
    case Progress:
        return tr("Progress");
    default:
        return {};
    }
}

Qt::ItemFlags PreviewOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid row can be selected and nothing can be edited, dragged or checked.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void PreviewOutlineModel::sortTree(int column, Qt::SortOrder order)
{
    // Each comparator returns negative, zero or positive, like QString::compare, so one wrapper
    // can serve both directions.
    std::function<int(const FileItem &, const FileItem &)> compare;
    switch (column) {
    case LocalName:
    case RemoteName:
        // The platform's plain comparison: letter case counts, no locale.
        compare = [](const FileItem &a, const FileItem &b) { return a.localName().compare(b.localName()); };
        break;
    case LocalSize:
    case RemoteSize:
        compare = [](const FileItem &a, const FileItem &b) {
            return a.localSize() < b.localSize() ? -1 : a.localSize() > b.localSize() ? 1 : 0;
        };
        break;
    case Action:
        compare = [](const FileItem &a, const FileItem &b) {
            return int(a.action()) < int(b.action()) ? -1 : int(a.action()) > int(b.action()) ? 1 : 0;
        };
        break;
    default:
        // Progress or an unknown column returns before the reset, leaving the tree and the views
        // untouched.
        return;
    }
    const bool descending = order == Qt::DescendingOrder;
    // Descending puts a before b when compare is positive. Example: sizes 20 and 10 give
    // compare(20, 10) = 1, so 20 comes first.
    const auto lessThan = [&compare, descending](const FileItem &a, const FileItem &b) {
        const int result = compare(a, b);
        return descending ? result > 0 : result < 0;
    };
    beginResetModel();
    // Folders are visited breadth-first from each root, and every folder sorts its own children
    // once. The whole walk sits inside one reset, so views drop their indexes before the order
    // changes under them.
    std::deque<FileItem *> folders;
    for (const FileItem::Ptr &root : std::as_const(m_roots))
        folders.push_back(root.get());
    while (!folders.empty()) {
        FileItem *folder = folders.front();
        folders.pop_front();
        folder->sortChildren(lessThan);
        for (FileItem *child : folder->children()) {
            if (child->isDirectory())
                folders.push_back(child);
        }
    }
    m_visible.clear();
    endResetModel();
}
