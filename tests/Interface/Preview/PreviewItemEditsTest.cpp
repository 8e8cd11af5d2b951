// The preview outline's views, sorting and item edits, each followed by the
// synchronisation that must carry out exactly the edited plan.

#include "PreviewWindowFixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>

using namespace tidewell::test;

namespace {

// Keeps only the top-level items, in row order: the root's empty path and any path containing '/'
// are dropped. For example, rows "", "a.txt", "d", "d/b.txt" give ["a.txt", "d"].
QStringList childNames(const std::vector<Row> &rows)
{
    QStringList names;
    for (const Row &row : rows) {
        if (!row.path.isEmpty() && !row.path.contains('/'))
            names << row.path;
    }
    return names;
}

} // namespace

TEST_F(PreviewWindowTest, excludedItemsAndTypesLeaveThePlanTheProfileAndTheTransfer)
{
    put(m_local + "/a.txt", "alpha\n");
    put(m_local + "/d/b.txt", "beta\n");
    put(m_local + "/d/bc.txt", "beta too\n");
    put(m_local + "/x.log", "log\n");
    put(m_local + "/noext", "plain\n");
    previewAndWait();

    // Offered only where they make sense.
    select({""});
    EXPECT_FALSE(action("actionExcludeSelectedItems")->isEnabled()) << "never the local folder itself";
    select({"noext"});
    EXPECT_TRUE(action("actionExcludeSelectedItems")->isEnabled());
    EXPECT_FALSE(action("actionExcludeSelectedTypes")->isEnabled()) << "no type to exclude";
    select({"d"});
    EXPECT_FALSE(action("actionExcludeSelectedTypes")->isEnabled());
    outline()->clearSelection();
    EXPECT_FALSE(action("actionExcludeSelectedItems")->isEnabled());

    select({"d/b.txt"});
    action("actionExcludeSelectedItems")->trigger();
    EXPECT_FALSE(row("d/b.txt"));
    EXPECT_TRUE(row("d/bc.txt")) << "a path that merely starts the same stays";
    // An excluded item is stored as "path:" followed by its absolute local path. Only the exact
    // path goes, so d/bc.txt stays.
    EXPECT_EQ(m_profile->exclusionExts(), QStringLiteral("path:") + m_local + "/d/b.txt");

    select({"x.log"});
    ASSERT_TRUE(action("actionExcludeSelectedTypes")->isEnabled());
    action("actionExcludeSelectedTypes")->trigger();
    EXPECT_FALSE(row("x.log"));
    // Entries are joined with ';', and an excluded type is stored as "*.log", taken from the
    // selected file's extension.
    EXPECT_EQ(m_profile->exclusionExts(), QStringLiteral("path:") + m_local + "/d/b.txt;*.log");
    EXPECT_EQ(status(), m_profile->syncSummary());
    // A fresh Profile loaded under the same ID reads back what was saved, which shows the edit
    // reached storage without an explicit save.
    Profile stored;
    stored.setProfileID(m_profile->profileID());
    ASSERT_TRUE(stored.load());
    EXPECT_EQ(stored.exclusionExts(), m_profile->exclusionExts()) << "saved at once";

    // The run must follow the edited plan: the three kept files arrive and the two excluded ones
    // do not.
    syncAndWait();
    EXPECT_TRUE(QFile::exists(m_remote + "/a.txt"));
    EXPECT_TRUE(QFile::exists(m_remote + "/d/bc.txt"));
    EXPECT_TRUE(QFile::exists(m_remote + "/noext"));
    EXPECT_FALSE(QFile::exists(m_remote + "/d/b.txt"));
    EXPECT_FALSE(QFile::exists(m_remote + "/x.log"));

    // Later scans leave them out too.
    previewAndWait();
    EXPECT_FALSE(row("d/b.txt"));
    EXPECT_FALSE(row("x.log"));
    EXPECT_TRUE(row("d/bc.txt"));
}

TEST_F(PreviewWindowTest, aPathHoldingTheEntrySeparatorIsRefusedWithAMessage)
{
    // Since ';' separates entries, this name cannot be stored. Its exclusion is refused with a
    // message, while fine.txt from the same selection is still excluded.
    put(m_local + "/semi;colon.txt", "s\n");
    put(m_local + "/fine.txt", "f\n");
    previewAndWait();
    select({"semi;colon.txt", "fine.txt"});
    action("actionExcludeSelectedItems")->trigger();
    answer(QStringLiteral("OK"));
    EXPECT_TRUE(row("semi;colon.txt"));
    EXPECT_FALSE(row("fine.txt"));
    EXPECT_EQ(m_profile->exclusionExts(), QStringLiteral("path:") + m_local + "/fine.txt");
}

TEST_F(PreviewWindowTest, markedItemsReachTheRecordWithoutBeingTransferred)
{
    // Both sides hold the file, but no record says they agree: a conflict.
    put(m_local + "/same.txt", "local");
    put(m_remote + "/same.txt", "other");
    put(m_local + "/new.txt", "new\n");
    previewAndWait();
    ASSERT_TRUE(row("same.txt"));

    action("actionMarkAllFiles")->trigger();
    const QString marked = row("same.txt")->image;
    // The marked image is accepted as either "equal" or "conflict", while the local-only new.txt
    // keeps "right".
    EXPECT_TRUE(marked == "equal" || marked == "conflict") << marked.toStdString();
    EXPECT_EQ(row("new.txt")->image, QStringLiteral("right")) << "only items on both sides";
    // The run asks for confirmation first, and answering "Yes" lets it go ahead.
    runAndWait([] { answer(QStringLiteral("Yes")); });
    EXPECT_FALSE(linesAfterStart().contains(QStringLiteral("Scanning local folders")))
        << "the marked tree itself is synchronised";
    // The remote file keeps "other": marking records both sides without moving the file across.
    EXPECT_EQ(QString::fromStdString(readFile((m_remote + "/same.txt").toStdString())), QStringLiteral("other"));
    EXPECT_TRUE(QFile::exists(m_remote + "/new.txt"));

    // The record now says both sides agree.
    previewAndWait();
    EXPECT_EQ(row("same.txt")->image, QStringLiteral("equal"));
}

TEST_F(PreviewWindowTest, sortingByEachColumnReordersTheTree)
{
    put(m_local + "/b.txt", std::string(30, 'b'));
    put(m_local + "/a.txt", std::string(10, 'a'));
    put(m_local + "/C.txt", std::string(20, 'c'));
    put(m_remote + "/r.txt", "r");
    previewAndWait();

    QHeaderView *header = outline()->header();
    // Clicks 10 pixels inside the section's left edge, at the header's mid-height.
    const auto clickHeader = [header](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    struct Case
    {
        int column;
        QStringList ascending;
        QStringList descending;
    };
    // Both name columns sort by the local name (a remote-only item's is its
    // remote name), letter case first; both size columns by the local size,
    // an absent side first; equal keys keep the order they had.
    const Case cases[] = {
        {PreviewOutlineModel::LocalName, {"C.txt", "a.txt", "b.txt", "r.txt"}, {"r.txt", "b.txt", "a.txt", "C.txt"}},
        {PreviewOutlineModel::RemoteName, {"C.txt", "a.txt", "b.txt", "r.txt"}, {"r.txt", "b.txt", "a.txt", "C.txt"}},
        {PreviewOutlineModel::LocalSize, {"r.txt", "a.txt", "C.txt", "b.txt"}, {"b.txt", "C.txt", "a.txt", "r.txt"}},
        {PreviewOutlineModel::RemoteSize, {"r.txt", "a.txt", "C.txt", "b.txt"}, {"b.txt", "C.txt", "a.txt", "r.txt"}},
        {PreviewOutlineModel::Action, {"b.txt", "C.txt", "a.txt", "r.txt"}, {"r.txt", "b.txt", "C.txt", "a.txt"}},
    };
    for (const Case &c : cases) {
        clickHeader(c.column);
        // Clicking a new column may start in either order, so a second click ensures the ascending
        // check starts from ascending.
        if (header->sortIndicatorOrder() != Qt::AscendingOrder)
            clickHeader(c.column);
        EXPECT_EQ(childNames(rows()), c.ascending) << "column " << c.column;
        clickHeader(c.column);
        EXPECT_EQ(childNames(rows()), c.descending) << "column " << c.column;
    }
    // The transfers follow the new order.
    EXPECT_EQ(m_profile->rootItemsCopy().first()->childAt(0)->localName(), childNames(rows()).first());
}

TEST_F(PreviewWindowTest, theChangedItemsViewShowsOnlyWhatHasSomethingToDo)
{
    put(m_local + "/done/old.txt", "old\n");
    previewAndWait();
    // After this sync, done/old.txt is in step, so only fresh/new.txt has anything to do in the
    // second preview.
    syncAndWait();
    put(m_local + "/fresh/new.txt", "new\n");
    previewAndWait();
    ASSERT_TRUE(row("done/old.txt"));

    auto *chooser = widget<QComboBox>("viewComparison");
    // Index 1 is the changed-items view, which the checked mnuViewChanged action confirms below.
    chooser->setCurrentIndex(1);
    EXPECT_FALSE(row("done")) << "nothing to do below it";
    EXPECT_TRUE(row("fresh/new.txt"));
    EXPECT_TRUE(row(QString())) << "the root always shows";
    // Emitting aboutToShow lets the menu set its check marks, just as it does before it opens.
    emit widget<QMenu>("menuView")->aboutToShow();
    EXPECT_TRUE(action("mnuViewChanged")->isChecked());
    EXPECT_FALSE(action("mnuViewAll")->isChecked());

    // Choosing the view from the menu also moves the combo box back to index 0.
    action("mnuViewAll")->trigger();
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_TRUE(row("done/old.txt"));
}

namespace {

class PreviewConflictTest : public PreviewWindowTest
{
protected:
    // Synchronises "both.txt" (and "calm.txt"), then changes both sides of
    // "both.txt" and previews: a conflict that waits for a decision.
    void previewAConflict()
    {
        put(m_local + "/both.txt", "first");
        put(m_local + "/calm.txt", "same on both sides");
        previewAndWait();
        syncAndWait();
        // Both sides get the same modification time, 30 seconds ahead, so each differs from what
        // the sync recorded.
        const QDateTime later = QDateTime::currentDateTime().addSecs(30);
        for (const QString &path : {m_local + "/both.txt", m_remote + "/both.txt"}) {
            // "local side" is 10 bytes and "remote" is 6; the mark-as-unchanged test checks these
            // sizes in the record.
            put(path, path.startsWith(m_local) ? "local side" : "remote");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
        }
        previewAndWait();
    }
};

} // namespace

TEST_F(PreviewConflictTest, aConflictWaitingForADecisionShowsAsAConflictInBothViews)
{
    previewAConflict();
    ASSERT_EQ(m_profile->conflictAction(), ConflictAction::None);
    auto *chooser = widget<QComboBox>("viewComparison");
    // View 0 shows all items and view 1 only changed ones. The conflict must look the same in
    // both, unlike calm.txt, which is grey in view 0 and absent from view 1.
    for (int view : {0, 1}) {
        chooser->setCurrentIndex(view);
        const Row *conflict = row("both.txt");
        ASSERT_TRUE(conflict) << "view " << view;
        EXPECT_EQ(conflict->image, QStringLiteral("conflict")) << "view " << view;
        EXPECT_NE(conflict->colour, QColor(Qt::gray)) << "view " << view << ": greyed like an unchanged file";
        EXPECT_NE(conflict->colour, QColor(Qt::black)) << "view " << view;
    }
    chooser->setCurrentIndex(0);
    ASSERT_TRUE(row("calm.txt"));
    EXPECT_EQ(row("calm.txt")->colour, QColor(Qt::gray)) << "an unchanged file stays grey";
    chooser->setCurrentIndex(1);
    EXPECT_FALSE(row("calm.txt"));
}

TEST_F(PreviewConflictTest, theConflictMenuShowsAndSetsTheProfilesConflictAction)
{
    previewAConflict();
    ASSERT_EQ(row("both.txt")->image, QStringLiteral("conflict"));

    // Changed elsewhere (the editor) since the window opened.
    m_profile->setConflictAction(ConflictAction::Upload);
    emit widget<QMenu>("menuComparison")->aboutToShow();
    EXPECT_TRUE(action("mnuConflictUpload")->isChecked());
    EXPECT_FALSE(action("mnuConflictSkip")->isChecked());

    // Choosing Download changes the item's image to "conflict-left", and the sync then copies the
    // remote text over the local file.
    action("mnuConflictDownload")->trigger();
    EXPECT_EQ(m_profile->conflictAction(), ConflictAction::Download);
    EXPECT_TRUE(action("mnuConflictDownload")->isChecked());
    EXPECT_FALSE(action("mnuConflictUpload")->isChecked());
    EXPECT_EQ(row("both.txt")->image, QStringLiteral("conflict-left"));
    EXPECT_EQ(status(), m_profile->syncSummary());

    syncAndWait();
    EXPECT_EQ(QString::fromStdString(readFile((m_local + "/both.txt").toStdString())), QStringLiteral("remote"));
}

// A conflict that a Synchronize skips stays a conflict: the record keeps what
// it held, so neither side is taken as agreed. "Mark as unchanged" is the
// user's answer: its run records both sides as they are, and the next
// preview shows them as in step, without either file having moved.
TEST_F(PreviewConflictTest, aSkippedConflictComesBackUntilItIsMarkedAsUnchanged)
{
    previewAConflict();
    // With ConflictAction::None the sync skips both.txt, so the next preview shows it as a
    // conflict again.
    syncAndWait();
    previewAndWait();
    ASSERT_TRUE(row("both.txt"));
    EXPECT_EQ(row("both.txt")->image, QStringLiteral("conflict")) << "a skipped conflict is still undecided";

    action("actionMarkAllFiles")->trigger();
    runAndWait([] { answer(QStringLiteral("Yes")); });
    EXPECT_EQ(QString::fromStdString(readFile((m_local + "/both.txt").toStdString())), QStringLiteral("local side"));
    EXPECT_EQ(QString::fromStdString(readFile((m_remote + "/both.txt").toStdString())), QStringLiteral("remote"));
    Snapshot &record = m_profile->snapshot();
    record.load();
    // A record key joins the local path and the remote path with "<>"; the remote side lives under
    // /site.
    const std::optional<SnapshotItem> entry = record.getSnapshotInfo(QString(m_local + "/both.txt<>/site/both.txt"));
    record.unload();
    ASSERT_TRUE(entry);
    // The sizes 10 and 6 are the lengths of "local side" and "remote": the record holds each side
    // as it is, not one copied over the other.
    EXPECT_EQ(entry->localSize(), 10);
    EXPECT_EQ(entry->remoteSize(), 6);

    previewAndWait();
    EXPECT_EQ(row("both.txt")->image, QStringLiteral("equal"));
}
