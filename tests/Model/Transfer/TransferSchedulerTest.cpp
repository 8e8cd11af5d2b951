#include "Model/Transfer/TransferScheduler.h"

#include "ItemTreeSupport.h"

#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// What the next worker to ask is given: the item's name, "wait" or "none".
QString handOut(TransferScheduler &scheduler)
{
    const TransferScheduler::Handout handout = scheduler.handOutNext();
    switch (handout.take) {
    case TransferScheduler::Take::Item:
        EXPECT_TRUE(handout.item->isSyncing());
        return handout.item->localName();
    case TransferScheduler::Take::Wait:
        return QStringLiteral("wait");
    case TransferScheduler::Take::None:
        return QStringLiteral("none");
    }
    return {};
}

// A worker is done with the item.
void finish(const FileItem::Ptr &item)
{
    item->setIsSyncing(false);
}

QStringList namesOf(const QList<FileItem::Ptr> &items)
{
    QStringList names;
    for (const FileItem::Ptr &item : items)
        names << item->localName();
    return names;
}

} // namespace

TEST(TransferScheduler, DeletionsWaitForEveryTransferAndGoFromAFoldersContentToTheFolder)
{
    const FileItem::Ptr root = makeRoot();
    const FileItem::Ptr old = makeItem(root.get(), "old", FileItemAction::DeleteRemote, true);
    const FileItem::Ptr upload = makeItem(root.get(), "new.bin", FileItemAction::AddRemote);
    const FileItem::Ptr a = makeItem(old.get(), "a.txt", FileItemAction::DeleteRemote);
    const FileItem::Ptr sub = makeItem(old.get(), "sub", FileItemAction::DeleteRemote, true);
    const FileItem::Ptr b = makeItem(sub.get(), "b.txt", FileItemAction::DeleteRemote);
    TransferScheduler scheduler;
    // The walk's order: a folder before its content, deletions among transfers.
    scheduler.setPendingItems({old, upload, a, sub, b});

    EXPECT_EQ(handOut(scheduler), "new.bin");
    EXPECT_EQ(handOut(scheduler), "wait");
    EXPECT_TRUE(scheduler.pendingItems().isEmpty());
    finish(upload);
    EXPECT_EQ(handOut(scheduler), "b.txt");
    // Its folder waits for it; a worker that asks meanwhile waits too.
    EXPECT_EQ(handOut(scheduler), "wait");
    finish(b);
    EXPECT_EQ(handOut(scheduler), "sub");
    // Not below the folder being deleted: no need to wait for it.
    EXPECT_EQ(handOut(scheduler), "a.txt");
    EXPECT_EQ(handOut(scheduler), "wait");
    finish(sub);
    EXPECT_EQ(handOut(scheduler), "wait");
    finish(a);
    EXPECT_EQ(handOut(scheduler), "old");
    EXPECT_EQ(handOut(scheduler), "none");
}

TEST(TransferScheduler, ItemsSetToSkipAfterQueueingArePassedOverWhetherPendingOrHeld)
{
    const FileItem::Ptr root = makeRoot();
    const FileItem::Ptr first = makeItem(root.get(), "first.txt", FileItemAction::DeleteLocal);
    const FileItem::Ptr second = makeItem(root.get(), "second.txt", FileItemAction::DeleteLocal);
    const FileItem::Ptr skipped = makeItem(root.get(), "skipped.txt", FileItemAction::AddLocal);
    const FileItem::Ptr download = makeItem(root.get(), "download.txt", FileItemAction::AddLocal);
    TransferScheduler scheduler;
    scheduler.setPendingItems({first, second, skipped, download});
    skipped->setAction(FileItemAction::Skip);

    EXPECT_EQ(handOut(scheduler), "download.txt");
    // Held back already when the preview changes its mind.
    second->setAction(FileItemAction::Skip);
    finish(download);
    EXPECT_EQ(handOut(scheduler), "first.txt");
    EXPECT_EQ(handOut(scheduler), "none");
    EXPECT_FALSE(second->isSyncing() || skipped->isSyncing());
}

TEST(TransferScheduler, AWorkerThatEndsPutsTheHeldDeletionsBackInFrontOfTheUntakenItemsInTheirOrder)
{
    const FileItem::Ptr root = makeRoot();
    const FileItem::Ptr first = makeItem(root.get(), "first.txt", FileItemAction::DeleteRemote);
    const FileItem::Ptr second = makeItem(root.get(), "second.txt", FileItemAction::DeleteLocal);
    const FileItem::Ptr taken = makeItem(root.get(), "taken.txt", FileItemAction::UpdateRemote);
    const FileItem::Ptr untaken = makeItem(root.get(), "untaken.txt", FileItemAction::UpdateLocal);
    TransferScheduler scheduler;
    scheduler.setPendingItems({first, second, taken, untaken});

    EXPECT_EQ(handOut(scheduler), "taken.txt");
    // A stop: the run that carries on with the plan finds every item not done.
    finish(taken);
    scheduler.returnHeldDeletions();
    EXPECT_EQ(namesOf(scheduler.pendingItems()), QStringList({"first.txt", "second.txt", "untaken.txt"}));
    // The other workers end the same way and give back nothing twice.
    scheduler.returnHeldDeletions();
    EXPECT_EQ(namesOf(scheduler.pendingItems()), QStringList({"first.txt", "second.txt", "untaken.txt"}));
}
