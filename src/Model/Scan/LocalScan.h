#pragma once

#include "Model/ItemTree/FileItem.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <sys/types.h>
#include <vector>

// The local side of a scan, read one folder at a time: the folder's entries
// in the order the file system gives them (without "." and ".." and without
// hidden names), and for each entry an item with its local size, date and
// kind. A folder is listed once however many links lead to it. The caller
// walks the tree, filters the paths and decides what an unreadable folder
// means; nothing here touches a profile.
class LocalScan
{
public:
    struct Entry
    {
        QString name;
        QByteArray encodedName;
    };

    enum class FolderOutcome
    {
        Listed,
        // The folder cannot be opened or read.
        Unreadable,
        // Listed already under another path: a link to an ancestor (or two
        // links to one folder) would otherwise be listed again and again.
        ListedAlready,
    };

    LocalScan() = default;
    LocalScan(const LocalScan &) = delete;
    LocalScan &operator=(const LocalScan &) = delete;
    ~LocalScan() { closeFolder(); }

    // Lists the folder at `path`; its entries stay readable until the next
    // folder is opened or closeFolder.
    [[nodiscard]] FolderOutcome openFolder(const QString &path);
    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }
    // A new child of `folder` for one entry of the open folder, whose full
    // path is `path`, with the local side read from the disk (a link to a
    // folder is followed and its target kept as the item's resolved path, a
    // dangling link is a file of no size and no known date); not yet added
    // to `folder`. Null when the entry is gone since the listing.
    [[nodiscard]] FileItem::Ptr itemFor(FileItem *folder, const Entry &entry, const QString &path) const;
    void closeFolder();

private:
    struct FolderId
    {
        dev_t device;
        ino_t inode;
        friend bool operator==(const FolderId &, const FolderId &) = default;
        friend size_t qHash(const FolderId &id, size_t seed = 0)
        {
            return qHashMulti(seed, quint64(id.device), quint64(id.inode));
        }
    };

    int m_folderFd = -1;
    std::vector<Entry> m_entries;
    QSet<FolderId> m_listed;
};
