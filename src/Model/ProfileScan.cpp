#include "Model/Profile.h"

#include <deque>

// Filled by the scan code.
void Profile::refreshFilters() {}

// Filled by the scan code: until then the tree is only emptied, so a run
// never works on the tree of an earlier preview.
void Profile::scanLocal()
{
    setState(ProfileStateScanningLocal);
    m_scannedLocalFiles.store(0);
    m_rootItems.clear();
    setState(ProfileStateLocalScanned);
}

// Filled by the scan code. Until then the remote side cannot be listed, and a
// run that needs it fails rather than plan from half a picture.
void Profile::scanRemote()
{
    if (fastSync())
        return;
    setState(ProfileStateScanningRemote);
    m_scannedRemoteFiles.store(0);
    setScanFailed(true);
    setIsCancelled(true);
    setState(ProfileStateRemoteScanned);
}

void Profile::enumerateItemsUsingBlock(const ItemFilter &childFilter, const ItemBlock &itemBlock)
{
    // Folders wait in a queue rather than on the stack, so the depth of a tree
    // costs no stack. The queue holds references, so a folder stays valid
    // whatever a block does to the lists of the folders already visited.
    std::deque<FileItem::Ptr> folders;
    // A copy: a block may not change the list of roots, but the tree it
    // holds stays alive even if the list is replaced meanwhile.
    const QList<FileItem::Ptr> roots = m_rootItems;
    for (const FileItem::Ptr &root : roots) {
        if (!root)
            continue;
        bool stop = false;
        // A root is never filtered, and its stop flag ends nothing.
        itemBlock(root.get(), &stop);
        folders.push_back(root);
        while (!folders.empty()) {
            const FileItem::Ptr folder = std::move(folders.front());
            folders.pop_front();
            if (childFilter) {
                for (qsizetype i = folder->childCount() - 1; i >= 0; --i) {
                    FileItem *child = folder->childAt(i);
                    if (childFilter(child, &stop))
                        child->removeFromParent();
                }
            }
            stop = false;
            for (qsizetype i = 0; i < folder->childCount(); ++i) {
                FileItem *child = folder->childAt(i);
                itemBlock(child, &stop);
                if (stop)
                    break;
                if (child->isDirectory())
                    folders.emplace_back(child);
            }
        }
    }
}
