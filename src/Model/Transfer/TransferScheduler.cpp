#include "Model/Transfer/TransferScheduler.h"

#include <algorithm>
#include <utility>

namespace {

bool isDeletion(FileItemAction action)
{
    return action == FileItemAction::DeleteRemote || action == FileItemAction::DeleteLocal;
}

bool isBelow(const FileItem *item, const FileItem *folder)
{
    for (const FileItem *node = item->parent(); node; node = node->parent()) {
        if (node == folder)
            return true;
    }
    return false;
}

} // namespace

QList<FileItem::Ptr> TransferScheduler::pendingItems() const
{
    std::lock_guard guard(m_pendingLock);
    return m_pendingItems;
}

void TransferScheduler::setPendingItems(const QList<FileItem::Ptr> &items)
{
    QList<FileItem::Ptr> old;
    {
        std::lock_guard guard(m_pendingLock);
        old = std::exchange(m_pendingItems, items);
    }
    // A long list is let go outside the lock.
}

FileItem::Ptr TransferScheduler::takeNextPendingItem()
{
    std::lock_guard guard(m_pendingLock);
    if (m_pendingItems.isEmpty())
        return {};
    return m_pendingItems.takeFirst();
}

void TransferScheduler::forgetFinished()
{
    m_inFlight.removeIf([](const FileItem::Ptr &item) { return !item->isSyncing(); });
}

TransferScheduler::Handout TransferScheduler::handOutNext()
{
    forgetFinished();

    FileItem::Ptr next;
    while ((next = takeNextPendingItem())) {
        if (next->action() == FileItemAction::Skip)
            continue;
        if (!isDeletion(next->action()))
            break;
        m_heldDeletions.append(std::move(next));
    }

    // A held deletion may have been set to skip meanwhile, too.
    while (!next && !m_heldDeletions.isEmpty() && m_heldDeletions.last()->action() == FileItemAction::Skip)
        m_heldDeletions.removeLast();
    if (!next && !m_heldDeletions.isEmpty()) {
        const bool transferRunning = std::any_of(m_inFlight.cbegin(), m_inFlight.cend(),
                                                 [](const FileItem::Ptr &item) { return !isDeletion(item->action()); });
        if (transferRunning)
            return {Take::Wait, {}};
        // The pending list is in walk order (a folder before everything below
        // it), so from its end the content of a folder comes before the
        // folder: a remote folder cannot be removed while it holds entries,
        // and removing a local one first would make its files' items fail.
        const FileItem *last = m_heldDeletions.last().get();
        if (std::any_of(m_inFlight.cbegin(), m_inFlight.cend(),
                        [last](const FileItem::Ptr &item) { return isBelow(item.get(), last); }))
            return {Take::Wait, {}};
        next = m_heldDeletions.takeLast();
    }
    if (!next)
        return {Take::None, {}};

    next->setIsSyncing(true);
    m_inFlight.append(next);
    return {Take::Item, std::move(next)};
}

void TransferScheduler::returnHeldDeletions()
{
    forgetFinished();
    if (m_heldDeletions.isEmpty())
        return;
    std::lock_guard guard(m_pendingLock);
    m_pendingItems = std::exchange(m_heldDeletions, {}) + m_pendingItems;
}

void TransferScheduler::putBack(FileItem::Ptr item)
{
    std::lock_guard guard(m_pendingLock);
    // Behind the deletions a worker that ended already returned: those
    // keep their place at the front.
    qsizetype at = 0;
    while (at < m_pendingItems.size() && isDeletion(m_pendingItems.at(at)->action()))
        ++at;
    m_pendingItems.insert(at, std::move(item));
}
