// What the outline's columns show and whether the user can reach them: at the
// first showing of a long list, in a window made as small as it goes, and
// for items with a side that has no file.

#include "PreviewWindowFixture.h"
#include "Model/App/TextFormatting.h"

#include <QHeaderView>
#include <QScrollBar>

using namespace tidewell::test;

namespace {

// How far right the column reaches inside the outline's visible area.
int rightEdge(const QTreeView *view, int column)
{
    return view->header()->sectionViewportPosition(column) + view->columnWidth(column);
}

} // namespace

TEST_F(PreviewWindowTest, aLongListsColumnsFitBesideItsScrollBarFromTheFirstShowing)
{
    for (int i = 0; i < 80; ++i)
        put(m_local + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    m_window->resize(900, 560);
    previewAndWait();
    QTreeView *view = outline();
    ASSERT_TRUE(waitUntil([view] { return view->verticalScrollBar()->isVisible(); }))
        << "the list is long enough for a scroll bar";
    // The scroll bar came after the list was shown: the remote size column
    // still ends within what the user sees, without a pane switch or resize.
    QCoreApplication::processEvents();
    EXPECT_LE(rightEdge(view, PreviewOutlineModel::RemoteSize), view->viewport()->width());
    EXPECT_EQ(view->columnWidth(PreviewOutlineModel::RemoteSize), view->columnWidth(PreviewOutlineModel::LocalSize));
}

TEST_F(PreviewWindowTest, theSmallestWindowStillShowsEveryColumnOfARun)
{
    put(m_local + "/a.txt", "alpha\n");
    m_window->resize(200, 150);
    QCoreApplication::processEvents();
    EXPECT_GT(m_window->width(), 200) << "the window has a minimum width";
    syncAndWait();
    QTreeView *view = outline();
    ASSERT_FALSE(view->isColumnHidden(PreviewOutlineModel::Progress));
    QCoreApplication::processEvents();
    for (int column = 0; column < PreviewOutlineModel::ColumnCount; ++column) {
        SCOPED_TRACE(column);
        EXPECT_GT(view->columnWidth(column), 0);
        EXPECT_LE(rightEdge(view, column), view->viewport()->width());
    }
}

TEST_F(PreviewWindowTest, aCompletedDeleteShowsNoSizeForTheSideWithoutTheFile)
{
    put(m_local + "/keep.txt", "keep\n");
    put(m_local + "/gone.txt", "gone soon\n");
    syncAndWait();
    ASSERT_TRUE(QFile::exists(m_remote + "/gone.txt"));
    QFile::remove(m_local + "/gone.txt");
    syncAndWait();
    ASSERT_FALSE(QFile::exists(m_remote + "/gone.txt"));

    // The completed delete stays listed: the side it was deleted on shows what
    // was deleted there, the side that had no file shows no size at all.
    const QModelIndex gone = indexOf("gone.txt");
    ASSERT_TRUE(gone.isValid());
    EXPECT_EQ(gone.siblingAtColumn(PreviewOutlineModel::LocalSize).data().toString(), QString());
    EXPECT_EQ(gone.siblingAtColumn(PreviewOutlineModel::RemoteSize).data().toString(), formatByteCount(10));
    const QModelIndex keep = indexOf("keep.txt");
    EXPECT_EQ(keep.siblingAtColumn(PreviewOutlineModel::LocalSize).data().toString(), formatByteCount(5));
}
