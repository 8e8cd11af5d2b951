// Opens the preview window's item list on a synthetic previewed tree, the way
// the window does when a preview ends: the model takes the profile's roots,
// the outline expands every row and paints its first screen. Then the other
// whole-list operations a user starts: the changed-items view, sorting by
// name, and a burst of progress redraws of single rows during a sync.
//
// Usage: bench_outline [items] [changed share in percent]   (default 100000 10)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "Interface/Preview/PreviewOutlineModel.h"
#include "Interface/Preview/PreviewWindowController.h"
#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/Profile.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Folders of 100 files, ten folders to a parent folder, as a site's tree
// often is; every `changedEvery`-th file has an action, the rest are skipped.
FileItem::Ptr buildTree(qint64 items, qint64 changedEvery, std::vector<FileItem::Ptr> &someFiles)
{
    FileItem::Ptr root = FileItem::create();
    root->setLocalName(QStringLiteral("/home/user/site"));
    root->setRemoteName(QStringLiteral("/www"));
    root->setIsDirectory(true);
    root->setLocalSize(0);
    root->setRemoteSize(0);
    qint64 made = 1;
    qint64 serial = 0;
    std::vector<FileItem *> parents{root.get()};
    while (made < items) {
        FileItem *parent = parents[size_t(serial / 10) % parents.size()];
        FileItem::Ptr folder = FileItem::create(parent);
        folder->setLocalName(QStringLiteral("folder-%1").arg(serial));
        folder->setRemoteName(folder->localName());
        folder->setIsDirectory(true);
        folder->setLocalSize(0);
        folder->setRemoteSize(0);
        parent->addChild(folder.get());
        parents.push_back(folder.get());
        ++made;
        for (int i = 0; i < 100 && made < items; ++i, ++made) {
            FileItem::Ptr file = FileItem::create(folder.get());
            file->setLocalName(QStringLiteral("file-%1-%2.txt").arg(serial).arg(i));
            file->setRemoteName(file->localName());
            file->setLocalSize(1000 + i);
            const bool changed = made % changedEvery == 0;
            file->setRemoteSize(changed ? -1 : 1000 + i);
            file->setAction(changed ? FileItemAction::AddRemote : FileItemAction::Skip);
            folder->addChild(file.get());
            if (made % 997 == 0)
                someFiles.push_back(file);
        }
        ++serial;
    }
    return root;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const qint64 items = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 changedPercent = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    std::vector<FileItem::Ptr> someFiles;
    FileItem::Ptr root = buildTree(items, 100 / changedPercent, someFiles);
    Profile profile;
    profile.setName(QStringLiteral("bench"));
    profile.setRootItems({root});
    profile.refreshSyncSummary();

    PreviewWindowController window;
    window.setProfile(&profile);
    window.resize(1100, 700);
    window.showWindow();
    QApplication::processEvents();
    auto *view = window.findChild<QTreeView *>(QStringLiteral("outlineView"));
    auto *model = qobject_cast<PreviewOutlineModel *>(view->model());
    auto *chooser = window.findChild<QComboBox *>(QStringLiteral("viewComparison"));

    std::printf("outline of %lld items, %lld%% changed\n", items, changedPercent);
    // What the window does when a preview ends: the roots, every row
    // expanded, then the first screen painted.
    auto start = Clock::now();
    model->setRoots(profile.rootItemsCopy());
    view->expandAll();
    view->viewport()->repaint();
    std::printf("  open after the comparison:   %8.1f ms\n", millisecondsSince(start));

    start = Clock::now();
    chooser->setCurrentIndex(1);
    view->viewport()->repaint();
    std::printf("  changed items only:          %8.1f ms (%d top rows)\n", millisecondsSince(start),
                model->rowCount(model->index(0, 0)));

    start = Clock::now();
    chooser->setCurrentIndex(0);
    view->viewport()->repaint();
    std::printf("  all items again:             %8.1f ms\n", millisecondsSince(start));

    start = Clock::now();
    view->header()->setSortIndicator(PreviewOutlineModel::LocalName, Qt::DescendingOrder);
    view->viewport()->repaint();
    std::printf("  sort by name:                %8.1f ms\n", millisecondsSince(start));

    // Progress of single rows, spread over the tree, as transfers send it.
    start = Clock::now();
    for (const FileItem::Ptr &file : someFiles)
        model->itemChanged(file.get());
    QApplication::processEvents();
    std::printf("  %zu single-row redraws:      %8.1f ms\n", someFiles.size(), millisecondsSince(start));

    start = Clock::now();
    model->clear();
    std::printf("  let go:                      %8.1f ms\n", millisecondsSince(start));
    return 0;
}
