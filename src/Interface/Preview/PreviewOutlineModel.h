#pragma once

#include "Model/ItemTree/FileItem.h"

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <vector>

// The preview window's item list: the profile's item tree as an outline, one
// row per file or folder. The model shows the engine's own tree (the internal
// pointer of an index is the FileItem) and keeps no copy of it; it holds the
// roots it shows, so a run that replaces the profile's tree never leaves a row
// pointing into a freed one. The tree changes shape only while its profile is
// idle, and every change the window makes goes with a reset of the model.
//
// Two views: every item, or only the items that have something to do below
// them or themselves (the top level always shows every root).
class PreviewOutlineModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column {
        LocalName = 0,
        LocalSize = 1,
        Action = 2,
        RemoteName = 3,
        RemoteSize = 4,
        Progress = 5,
        ColumnCount = 6
    };
    // The row's FileItem *, for the cells that draw from the item itself.
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit PreviewOutlineModel(QObject *parent = nullptr);

    // Shows these roots (and the trees below them) from now on.
    void setRoots(const QList<FileItem::Ptr> &roots);
    // Shows nothing and lets the shown tree go.
    void clear() { setRoots({}); }
    const QList<FileItem::Ptr> &roots() const { return m_roots; }

    bool viewAll() const { return m_viewAll; }
    void setViewAll(bool viewAll);

    // Call around a change of the tree's shape or of the items' actions (the
    // changed-items view depends on them).
    void beginTreeChange() { beginResetModel(); }
    void endTreeChange();

    FileItem *itemAt(const QModelIndex &index) const;
    // The index of `item` in `column`; invalid when the item is not shown
    // (not in this tree, or hidden by the changed-items view).
    QModelIndex indexOf(const FileItem *item, int column = 0) const;
    // Redraws the row of `item`, if it is shown.
    void itemChanged(const FileItem *item);

    // Sorts every folder of the tree by the column's key (the names by the
    // local name, the sizes by the local size, the action by its value).
    void sortTree(int column, Qt::SortOrder order);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The children of a folder that the changed-items view shows, and each
    // one's row there; built once per folder and reset with the model.
    struct VisibleChildren
    {
        std::vector<FileItem *> rows;
        QHash<const FileItem *, int> rowOf;
    };
    const VisibleChildren &visibleChildren(const FileItem *folder) const;
    int shownChildCount(const FileItem *folder) const;
    FileItem *shownChild(const FileItem *folder, int row) const;
    int rowOfShown(const FileItem *item) const;
    bool isInShownTree(const FileItem *item) const;
    QIcon iconFor(const FileItem *item) const;

    QList<FileItem::Ptr> m_roots;
    bool m_viewAll = true;
    mutable QHash<const FileItem *, VisibleChildren> m_visible;
    mutable QHash<QString, QIcon> m_iconBySuffix;
    mutable QIcon m_folderIcon;
    QFileIconProvider m_iconProvider;
};
