#pragma once

#include "Model/ItemTree/FileItem.h"

#include <QList>
#include <mutex>

// Hands the items of a profile's synchronise phase to its transfer workers,
// one at a time, from the pending list, first to last, with two rules that
// keep a deletion from racing the transfers:
// - deletions run last: one taken off the pending list is held back until
//   every transfer handed out has finished;
// - the content of a folder before the folder: the held deletions go out
//   from the last to the first, and a folder waits until nothing below it is
//   still being deleted.
// A worker ends its phase (returnHeldDeletions) by putting what is still held
// back in front of the pending list, where a stopped phase leaves every item
// it did not take for the run that carries on with the plan.
//
// The pending list may be read and replaced from any thread (a window drops
// it, a worker looks ahead in it). handOutNext and returnHeldDeletions run on
// the main thread only: every worker takes its items there, so no item goes
// to two workers and the held deletions need no lock.
class TransferScheduler
{
public:
    // What a worker is to do next.
    enum class Take
    {
        Item, // an item was handed out
        Wait, // items are left, but none may start yet (a deletion waits for transfers)
        None, // nothing is left for this phase
    };
    struct Handout
    {
        Take take = Take::None;
        FileItem::Ptr item; // set with Take::Item, marked syncing
    };

    // The items that the transfer workers have still to take, first to last.
    [[nodiscard]] QList<FileItem::Ptr> pendingItems() const;
    void setPendingItems(const QList<FileItem::Ptr> &items);
    // Takes the first pending item out of the list; null when none is left.
    [[nodiscard]] FileItem::Ptr takeNextPendingItem();

    // On the main thread: the next item for a worker, by the rules above. An
    // item set to skip after it was queued is no longer part of the plan and
    // is passed over. The item handed out counts as running until its
    // isSyncing is cleared.
    [[nodiscard]] Handout handOutNext();
    // On the main thread, as a worker ends: the held deletions go back in
    // front of the pending list, in their order.
    void returnHeldDeletions();
    // From any thread: an item handed out that is still to do goes back to
    // the front of the pending list, behind the deletions held there.
    void putBack(FileItem::Ptr item);

private:
    // Drops what has finished from m_inFlight.
    void forgetFinished();

    mutable std::mutex m_pendingLock; // guards m_pendingItems
    QList<FileItem::Ptr> m_pendingItems;
    // Main thread only.
    // Handed out and not finished yet (isSyncing still set).
    QList<FileItem::Ptr> m_inFlight;
    // Deletions taken off the pending list in its order, held back until
    // every transfer has finished.
    QList<FileItem::Ptr> m_heldDeletions;
};
