// What the outline's columns show and whether the user can reach them: at the
// first showing of a long list, in a window made as small as it goes, and
// for items with a side that has no file.

#include "PreviewWindowFixture.h"
#include "Model/App/TextFormatting.h"

#include <QFileInfo>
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

// The Progress column that a run shows takes its room from the window, not
// from the names: at the smallest width the headers and the names near the
// top of the tree are shown whole, before the run and while it goes on.
TEST_F(PreviewWindowTest, theSmallestWindowKeepsNamesAndHeadersReadableWhileARunShowsProgress)
{
    FtpTestServer slow;
    FtpTestServer::Options options;
    options.extra = {"--throttle", "65536"};
    ASSERT_TRUE(slow.start(options)) << slow.process().log();
    m_remote = q(slow.root()) + "/site";
    QDir().mkpath(m_remote);
    m_profile->setPort(slow.port());
    put(m_local + "/summer-2024.jpg", std::string(256 * 1024, 's'));
    put(m_local + "/photos/beach.jpg", "b\n");
    m_window->resize(200, 150);
    previewAndWait();

    QTreeView *view = outline();
    const auto readable = [&](const char *when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        const QHeaderView *header = view->header();
        const QFontMetrics metrics(view->font());
        for (int column : {int(PreviewOutlineModel::LocalName), int(PreviewOutlineModel::RemoteName)}) {
            SCOPED_TRACE(column);
            EXPECT_LE(rightEdge(view, column), view->viewport()->width());
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "the header is cut";
            for (const char *path : {"photos", "summer-2024.jpg", "photos/beach.jpg"}) {
                SCOPED_TRACE(path);
                const QModelIndex index = indexOf(QString::fromLatin1(path)).siblingAtColumn(column);
                ASSERT_TRUE(index.isValid());
                // What the cell leaves for the text: the remote column repeats
                // the tree's indentation itself, and each name follows its icon.
                const auto *item = index.data(PreviewOutlineModel::ItemRole).value<FileItem *>();
                const int indentation =
                    column == PreviewOutlineModel::RemoteName ? item->level() * view->indentation() : 0;
                const int room = view->visualRect(index).width() - indentation - 3 - 16 - 3;
                EXPECT_GE(room, metrics.horizontalAdvance(QFileInfo(QString::fromLatin1(path)).fileName()));
            }
        }
    };
    readable("after the preview");
    const int widthBefore = m_window->width();

    QTest::mouseClick(button("syncButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return !indexOf("summer-2024.jpg").siblingAtColumn(PreviewOutlineModel::Progress).data().toString().isEmpty();
    }));
    ASSERT_FALSE(view->isColumnHidden(PreviewOutlineModel::Progress));
    readable("while the file moves");
    EXPECT_GE(m_window->width(), widthBefore);
    EXPECT_LE(rightEdge(view, PreviewOutlineModel::Progress), view->viewport()->width());
    ASSERT_TRUE(waitUntil([this] { return !m_profile->isRunning(); }, 30000));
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
