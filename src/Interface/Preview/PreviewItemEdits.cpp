// The preview window's item list: the outline, its sorting and views, and the
// edits the user makes to the plan in it.

#include "Interface/Preview/ActionImageCell.h"
#include "Interface/Preview/PreviewOutlineModel.h"
#include "Interface/Preview/PreviewWindowController.h"
#include "Interface/Shared/Alert.h"
#include "Interface/Shared/ImageAndTextCell.h"
#include "Interface/Shared/ProfileSave.h"
#include "ui_PreviewWindowController.h"

#include "Model/Profile/Profile.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace {

constexpr int kSizeColumnWidth = 90;
constexpr int kActionColumnWidth = 64;
constexpr int kProgressColumnWidth = 230;
// The room of an icon-and-text cell's icon: 3 points before it, 16 for it,
// 3 after it.
constexpr int kCellIconRoom = 3 + 16 + 3;
// How many characters of a name below a folder the name columns show whole
// at their narrowest.
constexpr int kMinimumNameCharacters = 16;

bool hasTypeToExclude(const FileItem *item)
{
    return !item->isDirectory() && !QFileInfo(item->localName()).suffix().isEmpty();
}

} // namespace

void PreviewWindowController::prepareOutline()
{
    QTreeView *view = ui->outlineView;
    m_model = new PreviewOutlineModel(this);
    view->setModel(m_model);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setIndentation(16);

    m_nameCell = new ImageAndTextCell(this);
    m_sizeCell = new ImageAndTextCell(this);
    m_sizeCell->setWorkingColumn(2);
    m_actionCell = new ActionImageCell(this);
    m_remoteNameCell = new ImageAndTextCell(this);
    m_remoteNameCell->setIndentationPerLevel(view->indentation());
    m_progressCell = new ImageAndTextCell(this);
    m_progressCell->setWorkingColumn(3);
    view->setItemDelegateForColumn(PreviewOutlineModel::LocalName, m_nameCell);
    view->setItemDelegateForColumn(PreviewOutlineModel::LocalSize, m_sizeCell);
    view->setItemDelegateForColumn(PreviewOutlineModel::Action, m_actionCell);
    view->setItemDelegateForColumn(PreviewOutlineModel::RemoteName, m_remoteNameCell);
    view->setItemDelegateForColumn(PreviewOutlineModel::RemoteSize, m_sizeCell);
    view->setItemDelegateForColumn(PreviewOutlineModel::Progress, m_progressCell);

    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setColumnWidth(PreviewOutlineModel::LocalSize, kSizeColumnWidth);
    view->setColumnWidth(PreviewOutlineModel::Action, kActionColumnWidth);
    view->setColumnWidth(PreviewOutlineModel::RemoteSize, kSizeColumnWidth);
    view->setColumnWidth(PreviewOutlineModel::Progress, kProgressColumnWidth);
    setProgressColumnShown(false);
    // The widths are shared out again whenever the room inside changes: a
    // vertical scroll bar that comes with a longer list takes its width from
    // the columns without any window resize.
    view->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &PreviewWindowController::sortDescriptorsDidChange);

    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PreviewWindowController::validateEditCommands);
    view->addActions({ui->actionExcludeSelectedItems, ui->actionExcludeSelectedTypes, ui->actionMarkFileWithSameSize,
                      ui->actionMarkAllFiles});

    connect(m_viewComparison, &QComboBox::currentIndexChanged, this, &PreviewWindowController::viewChanged);
    connect(ui->mnuViewAll, &QAction::triggered, this, [this] {
        m_viewComparison->setCurrentIndex(0);
        menuWillOpen();
    });
    connect(ui->mnuViewChanged, &QAction::triggered, this, [this] {
        m_viewComparison->setCurrentIndex(1);
        menuWillOpen();
    });
    for (QAction *conflict : {ui->mnuConflictSkip, ui->mnuConflictUpload, ui->mnuConflictDownload})
        connect(conflict, &QAction::triggered, this, [this, conflict] { conflictOption(conflict); });
    for (QMenu *menu : {ui->menuView, ui->menuComparison, ui->menuItems})
        connect(menu, &QMenu::aboutToShow, this, &PreviewWindowController::menuWillOpen);
    connect(ui->actionExcludeSelectedItems, &QAction::triggered, this, &PreviewWindowController::excludeSelectedItems);
    connect(ui->actionExcludeSelectedTypes, &QAction::triggered, this, &PreviewWindowController::excludeSelectedTypes);
    connect(ui->actionMarkFileWithSameSize, &QAction::triggered, this, &PreviewWindowController::markFileWithSameSize);
    connect(ui->actionMarkAllFiles, &QAction::triggered, this, &PreviewWindowController::markAllFiles);
    menuWillOpen();
}

bool PreviewWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->outlineView->viewport() && event->type() == QEvent::Resize)
        resizeColums();
    return QMainWindow::eventFilter(watched, event);
}

void PreviewWindowController::reloadOutline()
{
    ui->outlineView->expandAll();
    validateEditCommands();
}

void PreviewWindowController::setProgressColumnShown(bool shown)
{
    QTreeView *view = ui->outlineView;
    view->setColumnHidden(PreviewOutlineModel::Progress, !shown);
    // The outline never scrolls sideways (the name columns take what the
    // others leave), so it is never narrower than every column at its least.
    // The Progress column of a run takes its room from the window, never from
    // the names: the window's minimum grows while it shows.
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setMinimumWidth(2 * minimumNameWidth() + 2 * kSizeColumnWidth + kActionColumnWidth +
                          (shown ? kProgressColumnWidth : 0) + 2 * view->frameWidth() + scrollBar);
}

// The narrowest a name column gets: its header whole, sort indicator and
// all, and a name of some sixteen characters one level below the root (the
// tree's own indentation in the first column, the repeated one in the
// remote column) beside its icon.
int PreviewWindowController::minimumNameWidth() const
{
    const QTreeView *view = ui->outlineView;
    const QHeaderView *header = view->header();
    const int headers = std::max(header->sectionSizeHint(PreviewOutlineModel::LocalName),
                                 header->sectionSizeHint(PreviewOutlineModel::RemoteName));
    const int name = 2 * view->indentation() + kCellIconRoom +
                     view->fontMetrics().horizontalAdvance(QString(kMinimumNameCharacters, QLatin1Char('x')));
    return std::max(headers, name);
}

// The two name columns share what the others leave of the outline's width;
// the remote size column keeps the local size column's width.
void PreviewWindowController::resizeColums()
{
    QTreeView *view = ui->outlineView;
    const int action = view->columnWidth(PreviewOutlineModel::Action);
    const int size = view->columnWidth(PreviewOutlineModel::LocalSize);
    const int progress =
        view->isColumnHidden(PreviewOutlineModel::Progress) ? 0 : view->columnWidth(PreviewOutlineModel::Progress);
    const int width = view->viewport()->width();
    const int name = std::max(minimumNameWidth(), (width - 2 * size - action - progress) / 2);
    view->setColumnWidth(PreviewOutlineModel::LocalName, name);
    view->setColumnWidth(PreviewOutlineModel::RemoteName, name);
    view->setColumnWidth(PreviewOutlineModel::RemoteSize, size);
}

void PreviewWindowController::viewChanged(int entry)
{
    m_viewAll = entry == 0;
    m_model->setViewAll(m_viewAll);
    reloadOutline();
}

void PreviewWindowController::menuWillOpen()
{
    ui->mnuViewAll->setChecked(m_viewAll);
    ui->mnuViewChanged->setChecked(!m_viewAll);
    // From the profile, which the editor may have changed meanwhile.
    updateConflictMarks();
    validateEditCommands();
}

void PreviewWindowController::updateConflictMarks()
{
    const ConflictAction action = m_profile ? m_profile->conflictAction() : ConflictAction::None;
    ui->mnuConflictSkip->setChecked(action == ConflictAction::Skip);
    ui->mnuConflictUpload->setChecked(action == ConflictAction::Upload);
    ui->mnuConflictDownload->setChecked(action == ConflictAction::Download);
}

void PreviewWindowController::conflictOption(QAction *sender)
{
    Profile *profile = m_profile;
    if (!profile || profile->isRunning()) {
        updateConflictMarks();
        return;
    }
    const ConflictAction before = profile->conflictAction();
    if (sender == ui->mnuConflictSkip)
        profile->setConflictAction(ConflictAction::Skip);
    else if (sender == ui->mnuConflictUpload)
        profile->setConflictAction(ConflictAction::Upload);
    else if (sender == ui->mnuConflictDownload)
        profile->setConflictAction(ConflictAction::Download);
    updateConflictMarks();
    if (profile->conflictAction() == before)
        return;
    setBusy(true);
    m_model->beginTreeChange();
    profile->refreshConflictAction();
    profile->clearPendingItems();
    m_model->endTreeChange();
    reloadOutline();
    setStatus(profile->syncSummary());
    setBusy(false);
}

void PreviewWindowController::sortDescriptorsDidChange(int column, Qt::SortOrder order)
{
    Profile *profile = m_profile;
    // The tree is the run's while it runs.
    if (!profile || profile->isRunning() || column < 0)
        return;
    m_model->sortTree(column, order);
    reloadOutline();
}

QList<FileItem *> PreviewWindowController::selectedItems() const
{
    QTreeView *view = ui->outlineView;
    QModelIndexList rows = view->selectionModel()->selectedRows(0);
    // In the order the rows stand in the outline.
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).y() < view->visualRect(b).y();
    });
    QList<FileItem *> items;
    items.reserve(rows.size());
    for (const QModelIndex &row : std::as_const(rows)) {
        if (FileItem *item = m_model->itemAt(row))
            items.append(item);
    }
    return items;
}

// Nothing that changes the tree while its profile runs: the run's threads use
// it. A root row stays out of exclusions, since excluding the local folder
// itself leaves later scans with nothing; only files with an extension have a
// type to exclude.
void PreviewWindowController::validateEditCommands()
{
    const bool idle = m_profile && !m_profile->isRunning();
    const QList<FileItem *> selected = selectedItems();
    const bool hasTree = !m_model->roots().isEmpty();
    const bool noRoot =
        std::none_of(selected.cbegin(), selected.cend(), [](const FileItem *item) { return item->isRoot(); });
    const bool allTyped = std::all_of(selected.cbegin(), selected.cend(), hasTypeToExclude);
    ui->actionExcludeSelectedItems->setEnabled(idle && !selected.isEmpty() && noRoot);
    ui->actionExcludeSelectedTypes->setEnabled(idle && !selected.isEmpty() && allTyped);
    ui->actionMarkFileWithSameSize->setEnabled(idle && hasTree);
    ui->actionMarkAllFiles->setEnabled(idle && hasTree);
    for (QAction *action : {ui->mnuConflictSkip, ui->mnuConflictUpload, ui->mnuConflictDownload, ui->mnuViewAll,
                            ui->mnuViewChanged})
        action->setEnabled(idle);
    ui->outlineView->header()->setSectionsClickable(idle);
}

void PreviewWindowController::afterTreeEdit()
{
    Profile *profile = m_profile;
    saveProfileWithoutBlocking(profile, this, [this, profile](bool saved, const QString &failure) {
        if (!saved)
            showAlert(this, QStringLiteral("Error"),
                      QStringLiteral("The profile \"%1\" could not be saved.").arg(profile->name()) + QLatin1Char(' ') +
                          failure);
        profile->refreshSyncSummary();
        setStatus(profile->syncSummary());
    });
}

void PreviewWindowController::excludeSelectedItems()
{
    Profile *profile = m_profile;
    if (!profile || profile->isRunning())
        return;
    QStringList entries;
    QStringList refused;
    QList<FileItem::Ptr> leaving;
    for (FileItem *item : selectedItems()) {
        if (item->isRoot())
            continue;
        const QString path = item->localPath();
        const QString entry = Profile::exclusionEntryForPath(path);
        if (entry.isNull()) {
            refused.append(path);
            continue;
        }
        entries.append(entry);
        leaving.append(FileItem::Ptr(item));
    }
    if (!entries.isEmpty()) {
        m_model->beginTreeChange();
        for (const FileItem::Ptr &item : std::as_const(leaving))
            item->removeFromParent();
        // What a stopped run left pending came from the tree as it was.
        profile->clearPendingItems();
        profile->refreshSyncSummary();
        m_model->endTreeChange();
        leaving.clear();
        QString exclusions = profile->exclusionExts();
        for (const QString &entry : std::as_const(entries))
            exclusions = exclusions.isEmpty() ? entry : exclusions + QLatin1Char(';') + entry;
        profile->setExclusionExts(exclusions);
        reloadOutline();
        afterTreeEdit();
    }
    if (!refused.isEmpty()) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Exclude Selected Items"),
                                    tr("These items cannot be excluded, because their paths contain \";\", which "
                                       "separates the entries of the exclusion list:"),
                                    QMessageBox::Ok, this);
        box->setInformativeText(refused.join(QLatin1Char('\n')));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void PreviewWindowController::excludeSelectedTypes()
{
    Profile *profile = m_profile;
    if (!profile || profile->isRunning())
        return;
    QStringList patterns;
    for (const FileItem *item : selectedItems()) {
        if (hasTypeToExclude(item))
            patterns.append(QStringLiteral("*.") + QFileInfo(item->localName()).suffix());
    }
    if (patterns.isEmpty())
        return;
    m_model->beginTreeChange();
    profile->removeExcludedItems(patterns);
    profile->clearPendingItems();
    m_model->endTreeChange();
    reloadOutline();
    const QString before = profile->exclusionExts();
    profile->setExclusionExts(before.isEmpty() ? patterns.join(QLatin1Char(';'))
                                               : before + QLatin1Char(';') + patterns.join(QLatin1Char(';')));
    afterTreeEdit();
}

void PreviewWindowController::markFileWithSameSize()
{
    markItems([](const FileItem &item) { return item.localSize() == item.remoteSize(); });
}

void PreviewWindowController::markAllFiles()
{
    markItems([](const FileItem &item) { return item.existInLocal() && item.existInRemote(); });
}

void PreviewWindowController::markItems(const std::function<bool(const FileItem &)> &unchanged)
{
    Profile *profile = m_profile;
    if (!profile || profile->isRunning())
        return;
    m_model->beginTreeChange();
    profile->enumerateItemsUsingBlock(nullptr, [&unchanged](FileItem *item, bool *) {
        if (unchanged(*item)) {
            item->setAction(FileItemAction::Skip);
            item->setMarkedUnchanged(true);
        }
    });
    profile->clearPendingItems();
    profile->refreshSyncSummary();
    m_model->endTreeChange();
    reloadOutline();
    askToRunMarkedTree();
}

void PreviewWindowController::askToRunMarkedTree()
{
    auto *box = new QMessageBox(QMessageBox::Question, windowTitle(), QStringLiteral("Run the profile now?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("runMarkedTreeQuestion"));
    box->setInformativeText(QStringLiteral("Mark items as unchanged will update internal database without actually "
                                           "syncing files. It normally only takes a few seconds to complete."));
    QPushButton *yes = box->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, yes] {
        Profile *profile = m_profile;
        if (box->clickedButton() != yes || !profile || profile->isRunning())
            return;
        // The marked tree itself is what must reach the record: a fresh
        // preview would plan again from the old record and undo the marks.
        setProgressColumnShown(true);
        resizeColums();
        startRun(RunTypeSync);
    });
    box->open();
}
