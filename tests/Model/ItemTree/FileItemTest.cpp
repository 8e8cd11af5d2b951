/*
 * Unit tests for FileItem, a tree node that pairs a local and a remote name for one file or
 * folder. Each test builds a small tree by hand with create, the name setters and addChild, then
 * checks what the node derives from it: paths joined from the root down, item keys, the text,
 * colour, target and byte count chosen by the action, change detection against a SnapshotItem,
 * child lookup and removal, and the counts of changed items. A parameterised suite repeats the
 * lookup tests with 0 and with 100 filler children, so both the in-order search and the indexed
 * search run. The lifetime tests read FileItem::instanceCount to check that Ptr handles keep a
 * node and its ancestors alive and that unheld subtrees are freed, including when the handles are
 * released on several threads.
 */
#include "Model/ItemTree/FileItem.h"

#include <QDateTime>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using Ptr = FileItem::Ptr;

// A kept child: made below `parent`, named the same on both sides, appended.
Ptr addNode(FileItem *parent, const QString &name, bool isDirectory = false)
{
    // create(parent) only links the node upward. It joins the parent's list at addChild below; the
    // test at 503 relies on a node that was created but never added.
    Ptr node = FileItem::create(parent);
    node->setLocalName(name);
    node->setRemoteName(name);
    node->setIsDirectory(isDirectory);
    // addChild takes the raw pointer, so the returned Ptr is what lets a test keep holding the
    // node.
    parent->addChild(node.get());
    return node;
}

// The default root names are plain absolute folders with no trailing separator; the path tests use
// them to show a single "/" inserted between names.
Ptr makeRoot(const QString &localFolder = "/Users/me/Site", const QString &remoteFolder = "/www")
{
    Ptr root = FileItem::create();
    root->setLocalName(localFolder);
    root->setRemoteName(remoteFolder);
    root->setIsDirectory(true);
    return root;
}

// Names come out in the children list's own order, so comparisons also check ordering.
QStringList localNames(const FileItem &folder)
{
    QStringList names;
    for (const FileItem *child : folder.children())
        names.append(child->localName());
    return names;
}

// These two strings are two encodings of one name. findChild is expected to match either one
// against the other, while letter case still has to match exactly.
const QString composedResume = QString::fromUtf8("R\xC3\xA9sum\xC3\xA9.txt");
const QString decomposedResume = QString::fromUtf8("Re\xCC\x81sume\xCC\x81.txt");

} // namespace

TEST(FileItem, NewItemHasTheDefaultsOfAnItemWithNoSideAndSkip)
{
    const Ptr item = FileItem::create();
    // A size of -1 and no existence flag on either side are the state of a node that no scan has
    // filled in yet.
    EXPECT_EQ(item->localSize(), -1);
    EXPECT_EQ(item->remoteSize(), -1);
    EXPECT_FALSE(item->existInLocal());
    EXPECT_FALSE(item->existInRemote());
    EXPECT_TRUE(item->possibleSame());
    EXPECT_EQ(item->action(), FileItemAction::Skip);
    EXPECT_EQ(item->actionDesc(), "[Skip");
    EXPECT_EQ(item->targetPath(), "No action");
    EXPECT_EQ(item->color(), (FileItem::Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(item->progress(), "Synchronizing...");
    EXPECT_FALSE(item->isDirectory() || item->isCompleted() || item->isSyncing() || item->conflicted());
    // The sum is zero only because none of these counters can be negative in a new item; each one
    // is expected to start at 0.
    EXPECT_EQ(item->bytesCopied() + item->speed() + item->validChildCountInAllSubdirs() + item->failedCount(), 0);
    EXPECT_TRUE(item->localName().isNull());
    EXPECT_TRUE(item->permission().isNull());
    EXPECT_TRUE(item->resolvedSymlinks().isNull());
    EXPECT_EQ(item->childCount(), 0);

    // The assertion guards the comparisons below: an unparsed string would give an invalid
    // QDateTime, and an invalid date would not test the default at all.
    const QDateTime expected = QDateTime::fromString("9999-09-09T09:09:09+09:00", Qt::ISODate);
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(FileItem::defaultDate(), expected);
    EXPECT_EQ(item->localModification(), expected);
    EXPECT_EQ(item->remoteModification(), expected);
}

TEST(FileItem, FieldsReadBackWhatWasWritten)
{
    const Ptr item = FileItem::create();
    const QDateTime date = QDateTime::fromString("2024-03-31T02:30:00.250+02:00", Qt::ISODate);
    item->setLocalModification(date);
    // An invalid date is stored as given and is not replaced by defaultDate.
    item->setRemoteModification(QDateTime());
    item->setPermission("rwxr-x---");
    item->setResolvedSymlinks("/Volumes/Data/site");
    // The action is built from its integer value; 4 is expected to read back as UpdateLocal, the
    // same mapping the table in the next test uses.
    item->setAction(FileItemAction(4));
    item->setFailedCount(3);
    EXPECT_EQ(item->localModification(), date);
    EXPECT_FALSE(item->remoteModification().isValid()) << "a date that is none stays none";
    EXPECT_EQ(item->permission(), "rwxr-x---");
    EXPECT_EQ(item->resolvedSymlinks(), "/Volumes/Data/site");
    EXPECT_EQ(item->action(), FileItemAction::UpdateLocal);
    EXPECT_EQ(item->failedCount(), 3);
}

TEST(FileItem, ActionDecidesTextColourTargetAndBytes)
{
    const Ptr root = makeRoot();
    const Ptr folder = addNode(root.get(), "docs", true);
    const Ptr item = addNode(folder.get(), "a.txt");
    item->setLocalSize(100);
    item->setRemoteSize(200);

    // Green is 128 on a 0 to 255 scale, written as a float fraction so that Color compares
    // exactly.
    const FileItem::Color blue{0, 0, 1, 1}, green{0, 128.0f / 255.0f, 0, 1}, red{1, 0, 0, 1}, gray{0.5f, 0.5f, 0.5f, 1},
        black{0, 0, 0, 1};
    // Remote actions target the remote path and copy the local size (100); local actions target
    // the local path and copy the remote size (200). Deletions copy 0 bytes, and the values 7 and
    // -1, which lie outside the enum, fall to "Unknown Action" in black with an empty target.
    struct Row
    {
        qint32 action;
        const char *desc;
        FileItem::Color color;
        const char *target;
        qint64 bytes;
    } rows[] = {
        {0, "[Add Remote]", blue, "/www/docs/a.txt", 100},
        {1, "[Update Remote]", green, "/www/docs/a.txt", 100},
        {2, "[Delete Remote]", red, "/www/docs/a.txt", 0},
        {3, "[Add Local]", blue, "/Users/me/Site/docs/a.txt", 200},
        {4, "[Update Local]", green, "/Users/me/Site/docs/a.txt", 200},
        {5, "[Delete Local]", red, "/Users/me/Site/docs/a.txt", 0},
        {6, "[Skip", gray, "No action", 0},
        {7, "Unknown Action", black, "", 0},
        {-1, "Unknown Action", black, "", 0},
    };
    for (const Row &row : rows) {
        // Tags any failure inside the loop with the action number of its row.
        SCOPED_TRACE(row.action);
        item->setAction(FileItemAction(row.action));
        EXPECT_EQ(item->actionDesc(), row.desc);
        EXPECT_EQ(item->color(), row.color);
        EXPECT_EQ(item->targetPath(), row.target);
        EXPECT_EQ(item->bytesToCopy(), row.bytes);
    }
}

TEST(FileItem, PathsAreTheNamesFromTheRootDown)
{
    const Ptr root = makeRoot();
    EXPECT_EQ(root->localPath(), "/Users/me/Site");
    EXPECT_EQ(root->remotePath(), "/www");
    EXPECT_EQ(root->level(), 0);
    EXPECT_EQ(root->root(), root.get());
    EXPECT_TRUE(root->isRoot());

    const Ptr child = addNode(root.get(), "a.txt");
    EXPECT_EQ(child->localPath(), "/Users/me/Site/a.txt");

    const Ptr folder = addNode(root.get(), "img", true);
    const Ptr deep = addNode(folder.get(), "b.png");
    EXPECT_EQ(deep->localPath(), "/Users/me/Site/img/b.png");
    EXPECT_EQ(deep->remotePath(), "/www/img/b.png");
    // The root's whole name stays one element; it is not split at its own separators.
    EXPECT_EQ(deep->splitLocalPath(), QStringList({"/Users/me/Site", "img", "b.png"}));
    // The temporary path is the item's path with a buffer suffix appended after the full file
    // name, extension included.
    EXPECT_EQ(deep->localPathTemp(), "/Users/me/Site/img/b.png.tidewell_buffer");
    EXPECT_EQ(deep->remotePathTemp(), "/www/img/b.png.tidewell_buffer");
    EXPECT_EQ(deep->level(), 2);
    EXPECT_EQ(deep->root(), root.get());
    EXPECT_EQ(deep->parent(), folder.get());
    EXPECT_FALSE(deep->isRoot());

    // Nothing is cached: a renamed folder gives new paths below it at once.
    folder->setLocalName("images");
    EXPECT_EQ(deep->localPath(), "/Users/me/Site/images/b.png");
}

TEST(FileItem, ARootWithItsTrailingSeparatorTakesNoSecondOne)
{
    // The server's top folder "/" is the usual remote root: "//a.txt" would be
    // sent to servers that do not all read it as "/a.txt".
    const Ptr root = makeRoot();
    // The local root also ends in a separator here, and the expected local path below shows that
    // no double "/" appears on that side either.
    root->setLocalName("/Users/me/Site/");
    root->setRemoteName("/");
    const Ptr folder = addNode(root.get(), "img", true);
    const Ptr deep = addNode(folder.get(), "b.png");
    EXPECT_EQ(deep->remotePath(), "/img/b.png");
    EXPECT_EQ(deep->localPath(), "/Users/me/Site/img/b.png");
    // An item key is the local path, then "<>", then the remote path, each built by the same
    // joining rule.
    EXPECT_EQ(deep->itemKey(), "/Users/me/Site/img/b.png<>/img/b.png");
    // The root itself keeps its name unchanged, so a bare "/" stays "/".
    EXPECT_EQ(root->remotePath(), "/");
}

TEST(FileItem, ItemKeyKeepsLetterCaseSoTwoNamesThatDifferInCaseAreTwoItems)
{
    const Ptr root = makeRoot("/Users/Me/Site", "/www");
    const Ptr upper = addNode(root.get(), "A.txt");
    const Ptr lower = addNode(root.get(), "a.txt");
    EXPECT_EQ(upper->itemKey(), "/Users/Me/Site/A.txt<>/www/A.txt");
    EXPECT_EQ(lower->itemKey(), "/Users/Me/Site/a.txt<>/www/a.txt");
    // Two children whose names differ only in case get different keys, so a key-based map holds
    // both.
    EXPECT_NE(upper->itemKey(), lower->itemKey());
}

TEST(FileItem, ASideChangedWhenItsDateIsAtLeastOneSecondLater)
{
    const QDateTime recorded = QDateTime::fromString("2025-06-01T12:00:00Z", Qt::ISODate);
    struct Row
    {
        qint64 laterByMs;
        bool changed;
    } rows[] = {{-5000, false}, {0, false}, {500, false}, {999, false}, {1000, true}, {86400000, true}};
    const Ptr item = FileItem::create();
    // The first date is the one localChanged compares against; 209 passes an invalid date in that
    // position.
    const SnapshotItem entry(recorded, recorded, 10, 10);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.laterByMs);
        item->setLocalModification(recorded.addMSecs(row.laterByMs));
        // The remote date is reset to the recorded one on every row, so remoteChanged starts each
        // row unchanged before the remote date is moved.
        item->setRemoteModification(recorded);
        EXPECT_EQ(item->localChanged(entry), row.changed);
        EXPECT_FALSE(item->remoteChanged(entry));
        item->setRemoteModification(recorded.addMSecs(row.laterByMs));
        EXPECT_EQ(item->remoteChanged(entry), row.changed);
    }

    // A side with no known date (a link whose target is missing) is no change,
    // and neither is a record without a date.
    item->setLocalModification(QDateTime());
    EXPECT_FALSE(item->localChanged(entry));
    item->setLocalModification(recorded.addDays(1));
    EXPECT_FALSE(item->localChanged(SnapshotItem(QDateTime(), recorded, 1, 1)));
}

// The same lookups in a folder searched in order and in one large enough to be
// searched through its index.
class FileItemFindChild : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        // Every filler has a distinct name that no lookup asks for, so the fillers only change how
        // wide the folder is.
        for (int i = 0; i < GetParam(); ++i)
            fillers.push_back(addNode(root.get(), QString("filler-%1").arg(i)));
    }

    Ptr root;
    // The fillers are held here so that setChildren in a test can hand them back into the list.
    std::vector<Ptr> fillers;
};

TEST_P(FileItemFindChild, ComposedAndDecomposedFormsMatchButLetterCaseCounts)
{
    const Ptr composed = addNode(root.get(), composedResume);
    const Ptr readme = addNode(root.get(), "README.txt");
    EXPECT_EQ(root->findChild(decomposedResume), composed.get());
    EXPECT_EQ(root->findChild(composedResume), composed.get());
    EXPECT_EQ(root->findChild("README.txt"), readme.get());
    EXPECT_EQ(root->findChild("readme.txt"), nullptr);
    EXPECT_EQ(root->findChild("missing"), nullptr);

    // A fresh root with no fillers stores the other encoding, so the match is checked in both
    // directions.
    const Ptr other = makeRoot();
    const Ptr decomposed = addNode(other.get(), decomposedResume);
    EXPECT_EQ(other->findChild(composedResume), decomposed.get());
}

TEST_P(FileItemFindChild, TheFirstEqualChildInListOrderWins)
{
    const Ptr first = addNode(root.get(), decomposedResume);
    const Ptr second = addNode(root.get(), composedResume);
    // The child added first wins even though the second one equals the query byte for byte.
    EXPECT_EQ(root->findChild(composedResume), first.get());
}

TEST_P(FileItemFindChild, LookupsFollowAddingRemovingRenamingAndSorting)
{
    const Ptr first = addNode(root.get(), "twin");
    const Ptr second = addNode(root.get(), "twin");
    const Ptr single = addNode(root.get(), "single");
    // Two children share the name "twin"; the earlier one in the list is found.
    ASSERT_EQ(root->findChild("twin"), first.get());

    const Ptr late = addNode(root.get(), "late");
    EXPECT_EQ(root->findChild("late"), late.get());

    // Once the first twin leaves, the index has to fall back to the remaining twin and not return
    // nothing.
    first->removeFromParent();
    EXPECT_EQ(root->findChild("twin"), second.get());
    single->removeFromParent();
    EXPECT_EQ(root->findChild("single"), nullptr);

    // Renaming a child must move it in the lookup: the old name finds nothing and the new one
    // finds it.
    late->setLocalName("renamed");
    EXPECT_EQ(root->findChild("late"), nullptr);
    EXPECT_EQ(root->findChild("renamed"), late.get());

    // Sorting puts the other twin first, which must now win.
    const Ptr third = addNode(root.get(), "twin");
    // The comparator ranks third before every other child and leaves the rest unordered, so third
    // is moved to position 0.
    root->sortChildren([&](const FileItem &a, const FileItem &b) { return &a == third.get() && &b != third.get(); });
    EXPECT_EQ(root->childAt(0), third.get());
    EXPECT_EQ(root->findChild("twin"), third.get());

    // A replacement list that leaves the twins out.
    QList<Ptr> kept{late};
    for (const Ptr &filler : fillers)
        kept.append(filler);
    // setChildren drops every twin from the list; lookups must forget them and still find the
    // child that was kept.
    root->setChildren(kept);
    EXPECT_EQ(root->findChild("twin"), nullptr);
    EXPECT_EQ(root->findChild("renamed"), late.get());
    EXPECT_EQ(root->childCount(), kept.size());
}

// Every child's position must be where childAt finds it, through every change
// of the list, in small folders and in indexed ones alike.
TEST_P(FileItemFindChild, PositionsFollowAddingRemovingSortingAndReplacing)
{
    // Checks that indexOfChild inverts childAt for every position in the current list.
    const auto positionsAgree = [this] {
        for (qsizetype i = 0; i < root->childCount(); ++i) {
            if (root->indexOfChild(root->childAt(i)) != i)
                return false;
        }
        return true;
    };
    const Ptr a = addNode(root.get(), "a");
    const Ptr b = addNode(root.get(), "b");
    EXPECT_TRUE(positionsAgree());
    const Ptr c = addNode(root.get(), "c");
    // An appended child takes the last position.
    EXPECT_EQ(root->indexOfChild(c.get()), root->childCount() - 1);
    a->removeFromParent();
    EXPECT_EQ(root->indexOfChild(a.get()), -1);
    EXPECT_TRUE(positionsAgree());
    // The sort is by descending local name, so every remaining position changes.
    root->sortChildren([](const FileItem &x, const FileItem &y) { return x.localName() > y.localName(); });
    EXPECT_TRUE(positionsAgree());
    root->removeChildrenIf([&](FileItem &node) { return &node == b.get(); });
    EXPECT_EQ(root->indexOfChild(b.get()), -1);
    EXPECT_TRUE(positionsAgree());
    // a had left the list at 301; setChildren brings it back and the new order alone decides the
    // positions.
    root->setChildren({c, a});
    EXPECT_EQ(root->indexOfChild(c.get()), 0);
    EXPECT_EQ(root->indexOfChild(a.get()), 1);
    const Ptr elsewhere = makeRoot();
    EXPECT_EQ(root->indexOfChild(elsewhere.get()), -1);
    // A node from another tree and a null pointer both give -1.
    EXPECT_EQ(root->indexOfChild(nullptr), -1);
}

// Runs each parameterised test with 0 filler children and with 100.
INSTANTIATE_TEST_SUITE_P(FolderWidths, FileItemFindChild, testing::Values(0, 100));

// The start node's own path must match exactly, with case and separators as stored. The remainder
// is looked up name by name, so doubled separators are tolerated, while a wrong case, a trailing
// separator, a relative path or an empty string finds nothing.
TEST(FileItem, FindChildRecursivelyComparesItsOwnPathExactlyThenLooksUpTheRest)
{
    const Ptr root = makeRoot();
    const Ptr folder = addNode(root.get(), "img", true);
    const Ptr file = addNode(folder.get(), "b.png");

    struct Row
    {
        const FileItem *from;
        const char *path;
        const FileItem *expected;
    } rows[] = {
        {root.get(), "/Users/me/Site", root.get()},
        {root.get(), "/Users/me/Site/img/b.png", file.get()},
        {root.get(), "/Users//me/Site/img//b.png", file.get()},
        {folder.get(), "/Users/me/Site/img", folder.get()},
        {folder.get(), "/Users/me/Site/img/b.png", file.get()},
        {folder.get(), "/Users/me/Site", nullptr},
        {folder.get(), "/Users/me/Other/img/b.png", nullptr},
        {root.get(), "/users/me/Site/img/b.png", nullptr},
        {root.get(), "/Users/me/Site/img/c.png", nullptr},
        {root.get(), "/Users/me/Site/img/b.png/", nullptr},
        {root.get(), "Users/me/Site/img", nullptr},
        {root.get(), "", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.from->findChildRecursively(row.path), row.expected);
    }
}

TEST(FileItem, RemoveChildTakesTheNodeOutButARootStays)
{
    const Ptr root = makeRoot();
    const Ptr folder = addNode(root.get(), "img", true);
    const Ptr file = addNode(folder.get(), "b.png");
    const Ptr other = addNode(root.get(), "c.txt");

    // Naming the root's own path reports success but removes nothing: the root has no list to
    // leave, so the count stays 2.
    EXPECT_TRUE(root->removeChild("/Users/me/Site"));
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_FALSE(root->removeChild("/Users/me/Site/nothing"));
    EXPECT_EQ(root->childCount(), 2);

    EXPECT_TRUE(root->removeChild("/Users/me/Site/img"));
    // Removing the folder also takes its subtree out of lookups, as the next line shows.
    EXPECT_EQ(localNames(*root), QStringList({"c.txt"}));
    EXPECT_EQ(root->findChildRecursively("/Users/me/Site/img/b.png"), nullptr);
    // The removed folder keeps its parent, its paths and its own children.
    EXPECT_EQ(folder->parent(), root.get());
    EXPECT_EQ(file->localPath(), "/Users/me/Site/img/b.png");
    EXPECT_EQ(folder->childCount(), 1);
    // Removing it again finds nothing to remove.
    folder->removeFromParent();
    // Only c.txt is left, so the second removal changed nothing.
    EXPECT_EQ(root->childCount(), 1);
}

TEST(FileItem, RemoveFromParentFindsTheNodeByIdentity)
{
    const Ptr root = makeRoot();
    const Ptr first = addNode(root.get(), "same");
    const Ptr second = addNode(root.get(), "same");
    // Both children are named "same"; the one removed is the node itself, found by identity and
    // not by name.
    second->removeFromParent();
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->childAt(0), first.get());
    // A root has no parent, so this leaves it unchanged.
    root->removeFromParent();
    EXPECT_EQ(root->parent(), nullptr);
}

TEST(FileItem, RemoveChildrenIfAsksFromTheLastToTheFirstAndKeepsTheRestInOrder)
{
    // The count is read before the tree is built, so each check below counts only this test's
    // nodes.
    const qint64 before = FileItem::instanceCount();
    const Ptr root = makeRoot();
    for (int i = 0; i < 40; ++i)
        addNode(root.get(), QString("f%1").arg(i));
    // A second handle built from the raw pointer keeps f3 alive after it leaves the list.
    const Ptr held(root->childAt(3));
    ASSERT_EQ(root->findChild("f3"), held.get()); // the folder is indexed now

    QStringList asked;
    // Names ending in 3 or 7 are f3, f7, f13, f17, f23, f27, f33 and f37, which is 8 removals out
    // of 40, and the predicate is asked once per child.
    const qsizetype removed = root->removeChildrenIf([&](FileItem &child) {
        asked.append(child.localName());
        return child.localName().endsWith('3') || child.localName().endsWith('7');
    });
    EXPECT_EQ(removed, 8);
    EXPECT_EQ(asked.first(), "f39");
    EXPECT_EQ(asked.last(), "f0");
    EXPECT_EQ(asked.size(), 40);
    const QStringList left = localNames(*root);
    EXPECT_EQ(left.size(), 32);
    EXPECT_EQ(left.mid(0, 5), QStringList({"f0", "f1", "f2", "f4", "f5"}));
    EXPECT_EQ(root->findChild("f3"), nullptr);
    EXPECT_EQ(root->findChild("f17"), nullptr);
    // Of the 38 children before f38 (f0 to f37), 8 were removed, so f38 now sits at position 30.
    EXPECT_EQ(root->findChild("f38"), root->childAt(30));
    // The removed children that nothing held are gone; the held one stays, with its parent.
    EXPECT_EQ(FileItem::instanceCount(), before + 1 + 32 + 1);
    EXPECT_EQ(held->parent(), root.get());
    EXPECT_EQ(root->removeChildrenIf([](FileItem &) { return false; }), 0);
}

TEST(FileItem, ProgressAndDescriptionFollowTheTransfer)
{
    const Ptr root = makeRoot();
    const Ptr item = addNode(root.get(), "a.txt");
    item->setAction(FileItemAction::AddRemote);
    item->setLocalSize(1000);
    item->setBytesCopied(999);
    item->setSpeed(250);
    // 999 of 1000 bytes shows as 99%, so the percentage is cut off and not rounded up.
    EXPECT_TRUE(item->progress().startsWith("99%, ")) << item->progress().toStdString();
    EXPECT_TRUE(item->progress().endsWith("/sec"));
    EXPECT_TRUE(item->progress().contains(" left, "));
    // An item that is not marked completed is described as failed.
    EXPECT_EQ(item->description(), "[Add Remote] [Failed] /www/a.txt");

    item->setIsCompleted(true);
    EXPECT_EQ(item->progress(), "100% completed successfully!");
    EXPECT_EQ(item->description(), "[Add Remote] [OK] /www/a.txt");

    // Nothing to copy: a deletion.
    item->setAction(FileItemAction::DeleteLocal);
    // A deletion copies no bytes, so once it is completed it reads as fully done.
    EXPECT_EQ(item->progress(), "100% completed successfully!");
    item->setIsCompleted(false);
    // Clearing completion goes back to the plain in-progress text and not to a percentage.
    EXPECT_EQ(item->progress(), "Synchronizing...");
    EXPECT_EQ(item->description(), "[Delete Local] [Failed] /Users/me/Site/a.txt");
}

TEST(FileItem, ChangedItemsAreCountedUpToTheRoot)
{
    const Ptr root = makeRoot();
    const Ptr skipped = addNode(root.get(), "skipped", true);
    const Ptr folder = addNode(root.get(), "docs", true);
    const Ptr quiet = addNode(folder.get(), "quiet.txt");
    const Ptr changed = addNode(folder.get(), "changed.txt");
    const Ptr another = addNode(root.get(), "new.txt");
    changed->setAction(FileItemAction::UpdateRemote);
    another->setAction(FileItemAction::AddLocal);
    for (const Ptr &node : {root, skipped, folder, quiet, changed, another})
        node->updateValidChildCount();

    // Only actions other than Skip count: changed.txt and new.txt under the root, and changed.txt
    // alone under docs.
    EXPECT_EQ(root->validChildCountInAllSubdirs(), 2);
    EXPECT_EQ(folder->validChildCountInAllSubdirs(), 1);
    EXPECT_EQ(quiet->validChildCountInAllSubdirs(), 0);
    EXPECT_EQ(skipped->validChildCountInAllSubdirs(), 0);

    EXPECT_EQ(root->validChildCount(), 2);
    // Valid children keep list order and leave out children with nothing changed below them, such
    // as the skipped folder.
    EXPECT_EQ(root->validChildAtIndex(0), folder.get());
    EXPECT_EQ(root->validChildAtIndex(1), another.get());
    EXPECT_EQ(root->validChildAtIndex(2), nullptr);
    // Indices outside the range, negative ones included, give null.
    EXPECT_EQ(root->validChildAtIndex(-1), nullptr);
    EXPECT_EQ(folder->validChildCount(), 1);
    EXPECT_EQ(folder->validChildAtIndex(0), changed.get());
    EXPECT_EQ(changed->validChildCount(), 0);
}

TEST(FileItem, ChildrenCanBeReplacedAndMovedButNeverFormALoop)
{
    const Ptr root = makeRoot();
    const Ptr a = addNode(root.get(), "a", true);
    const Ptr b = addNode(root.get(), "b");
    const Ptr c = addNode(a.get(), "c");

    // c is moved out of a into the root's list, so joining a new list detaches a node from its old
    // parent.
    root->setChildren({b, c, a});
    EXPECT_EQ(localNames(*root), QStringList({"b", "c", "a"}));
    EXPECT_EQ(a->childCount(), 0) << "a node that joins a list leaves its old one";
    EXPECT_EQ(c->parent(), root.get());

    // Each of these three calls would make the root its own ancestor; all are expected to leave
    // the tree as it was.
    a->addChild(root.get());
    root->setParent(a.get());
    root->addChild(root.get());
    EXPECT_TRUE(root->isRoot());
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(root->childCount(), 3);

    root->addChild(b.get());
    // A child already in the list is not added a second time.
    EXPECT_EQ(root->childCount(), 3) << "a child already in the list is not added twice";
}

TEST(FileItem, AHeldNodeKeepsItsAncestorsAndAnUnheldTreeIsFreed)
{
    const qint64 before = FileItem::instanceCount();
    Ptr kept;
    {
        Ptr root = makeRoot();
        const Ptr folder = addNode(root.get(), "img", true);
        for (int i = 0; i < 50; ++i)
            addNode(folder.get(), QString("f%1").arg(i));
        kept = Ptr(folder->childAt(7));
        // A listing entry that the merge did not keep.
        Ptr dropped = FileItem::create(folder.get());
        dropped->setLocalName("remote-only");
        // 53 nodes are alive: the root, the folder, its 50 children and the created but unadded
        // node.
        EXPECT_EQ(FileItem::instanceCount(), before + 53);
    }
    // The profile let the tree go; the pending item still has its paths.
    EXPECT_EQ(kept->localPath(), "/Users/me/Site/img/f7");
    EXPECT_EQ(kept->parent()->childCount(), 50);
    // The unadded node is freed when its handle goes, while the held child keeps its folder, the
    // root and the 49 others alive: 52 nodes.
    EXPECT_EQ(FileItem::instanceCount(), before + 52);
    kept.reset();
    // Dropping the last handle frees the whole tree.
    EXPECT_EQ(FileItem::instanceCount(), before);

    // A removed subtree that nothing holds goes at once; a replaced list frees
    // what it left out.
    Ptr root = makeRoot();
    Ptr folder = addNode(root.get(), "img", true);
    addNode(folder.get(), "x");
    const Ptr stays = addNode(root.get(), "stays");
    folder.reset();
    // root, img, x and stays are alive: 4 nodes.
    EXPECT_EQ(FileItem::instanceCount(), before + 4);
    EXPECT_TRUE(root->removeChild("/Users/me/Site/img"));
    // Removing img frees it and x, since nothing else holds them.
    EXPECT_EQ(FileItem::instanceCount(), before + 2);
    addNode(root.get(), "gone");
    // childAt(1) is "gone", which no handle holds, so it is freed as it leaves.
    root->childAt(1)->removeFromParent();
    EXPECT_EQ(FileItem::instanceCount(), before + 2) << "an unheld node that leaves its list is gone";
    addNode(root.get(), "goes");
    // "goes" is left out of the new list and freed.
    root->setChildren({stays});
    EXPECT_EQ(FileItem::instanceCount(), before + 2);
    root.reset();
    // The held child keeps its parent alive after the root's own handle is reset.
    EXPECT_EQ(stays->parent()->localName(), "/Users/me/Site");
}

TEST(FileItem, HandlesOnManyThreadsReleaseTheTreeOnceAtTheEnd)
{
    const qint64 before = FileItem::instanceCount();
    std::vector<Ptr> leaves;
    {
        Ptr root = makeRoot();
        for (int f = 0; f < 8; ++f) {
            const Ptr folder = addNode(root.get(), QString("d%1").arg(f), true);
            for (int i = 0; i < 200; ++i)
                leaves.push_back(addNode(folder.get(), QString("f%1").arg(i)));
        }
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        std::vector<Ptr> mine;
        // Each leaf goes to exactly one worker (every fourth one), so no two threads write the
        // same leaf.
        for (size_t i = size_t(t); i < leaves.size(); i += 4)
            mine.push_back(leaves[i]);
        // Each worker owns its vector by move, so its handles are released on that thread.
        workers.emplace_back([&go, mine = std::move(mine)]() mutable {
            // Workers spin until the flag is set so that all four start their rounds together.
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < 50; ++round) {
                for (const Ptr &leaf : mine) {
                    Ptr copy = leaf;
                    // Every copy of a leaf handle or of a folder handle changes the shared counts
                    // from many threads at once.
                    Ptr parent(copy->parent());
                    copy->setBytesCopied(copy->bytesCopied() + 1);
                }
            }
            mine.clear();
        });
    }
    // The main thread drops all its handles before starting the workers, so the last releases of
    // the tree happen on worker threads.
    leaves.clear();
    go.store(true);
    for (std::thread &worker : workers)
        worker.join();
    // Every node, root and folders included, must be freed once all handles are gone.
    EXPECT_EQ(FileItem::instanceCount(), before);
}
