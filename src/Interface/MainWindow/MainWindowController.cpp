/*
 * Shows the profile list as one ProfileCell widget per row over a ProfileListModel, and keeps a
 * status line telling which profile synchronised last and when. The model's reset, insert and
 * remove signals drive the row widgets, the status line and the ProfileActionHandler's command
 * states. Each profile gets a RunObserver whose state changes refresh the commands and, for runs
 * other than previews, the status line. A QFileSystemWatcher on the profiles folder, calmed by a
 * short single-shot timer, reloads profiles changed by other processes. refreshStatusLine fills
 * m_lastSyncName and m_lastSyncDate; showStatusLine fits them to the label's width, called again
 * on each label resize through eventFilter.
 */
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/Shared/WindowFront.h"

#include "ui_MainWindowController.h"

#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/MainWindow/ProfileCell.h"
#include "Interface/MainWindow/ProfileListModel.h"
#include "Interface/Shared/Alert.h"
#include "Interface/Shared/RunObserver.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Model/App/TextFormatting.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// The user-settings key of the main window's size and place.
const QString kFrameKey = QStringLiteral("MainWindowPosition");

// Paints only what the list itself shows of a row (its background and
// selection); the row's widget draws the rest.
class ProfileRowDelegate : public QStyledItemDelegate
{
public:
    ProfileRowDelegate(int rowHeight, QObject *parent) : QStyledItemDelegate(parent), m_rowHeight(rowHeight) {}

    // The copy drops the text and the HasDisplay feature, so the style draws only the row's
    // background and selection under the cell widget. With no widget in the option, nothing is
    // drawn.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    // Every row has the one height measured by rowHeight when the delegate is made.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {0, m_rowHeight}; }

private:
    int m_rowHeight;
};

// A throwaway cell with one character in each label, so every label measures a line of text; the
// height of its size hint is the row height.
int rowHeight()
{
    ProfileCell probe;
    probe.name()->setText(QStringLiteral("X"));
    probe.url()->setText(QStringLiteral("X"));
    probe.lastSync()->setText(QStringLiteral("X"));
    return probe.sizeHint().height();
}

} // namespace

// The model and delegate are set before the signals are connected and the first cells are made;
// profiles already in the list are observed here, later ones by the action handler's edits.
MainWindowController::MainWindowController(Profiles &profiles, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindowController>())
{
    m_ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/tidewell.svg")));
    m_allprofiles = &profiles;

    m_model = new ProfileListModel(*m_allprofiles, this);
    m_actions = new ProfileActionHandler(*this, *m_ui);
    QListView *table = m_ui->profileTableView;
    table->setModel(m_model);
    table->setItemDelegate(new ProfileRowDelegate(rowHeight(), table));
    // After a reset every row gets a new cell; with no rows, makeRowViews(0, -1) makes none.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        makeRowViews(0, m_model->rowCount() - 1);
        refreshStatusLine();
        m_actions->updateActions();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { makeRowViews(first, last); });
    // The removed rows' cells leave with them; only the status line and the commands follow.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        refreshStatusLine();
        m_actions->updateActions();
    });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        refreshRowSelection();
        m_actions->updateActions();
    });
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, m_actions,
            &ProfileActionHandler::updateActions);
    // The double click edits, but never a running profile.
    connect(table, &QListView::doubleClicked, this, [this] {
        // Refreshed first, so Edit's state matches the clicked row's run state at this moment.
        m_actions->updateActions();
        if (m_ui->actionEdit->isEnabled())
            m_actions->editProfile();
    });

    connect(m_ui->actionQuit, &QAction::triggered, this, &QWidget::close);

    m_ui->txtUpdateStatus->hide();
    m_ui->txtStatus->installEventFilter(this);
    for (const ProfilePtr &profile : m_allprofiles->items())
        observeProfile(profile);
    makeRowViews(0, m_model->rowCount() - 1);
    refreshStatusLine();
    m_actions->updateActions();
    // On the first start there is no saved value, and the window keeps its default size and place.
    restoreGeometry(QSettings().value(kFrameKey).toByteArray());
    watchProfileFiles();
}

MainWindowController::~MainWindowController()
{
    // Stops every observer still kept, including those of profiles never deleted.
    for (RunObserver *observer : std::as_const(m_runObservers))
        observer->stop();
}

void MainWindowController::bringToFront()
{
    bringWindowToFront(this);
}

// ---------------------------------------------------------------------------
// Table, rows and status line

QListView *MainWindowController::profileTableView() const
{
    return m_ui->profileTableView;
}
QMenu *MainWindowController::profileMenu() const
{
    return m_ui->profileMenu;
}
QToolBar *MainWindowController::toolbar() const
{
    return m_ui->toolbar;
}
QLabel *MainWindowController::txtStatus() const
{
    return m_ui->txtStatus;
}
QLabel *MainWindowController::txtUpdateStatus() const
{
    return m_ui->txtUpdateStatus;
}

ProfileCell *MainWindowController::cellForRow(int row) const
{
    // Null when the row has no widget or lies outside the model.
    return qobject_cast<ProfileCell *>(m_ui->profileTableView->indexWidget(m_model->index(row)));
}

void MainWindowController::makeRowViews(int first, int last)
{
    // Does nothing when first is greater than last.
    for (int row = first; row <= last; ++row) {
        auto *cell = new ProfileCell;
        cell->setProfile(m_model->profileAt(row));
        // The row's buttons act on the profile the row shows when clicked.
        const auto rowProfile = [this, cell] { return m_model->profileAt(m_model->rowOf(cell->profile().get())); };
        connect(cell, &ProfileCell::syncFromCell, this, [this, rowProfile] {
            if (const ProfilePtr profile = rowProfile())
                m_actions->syncProfile(profile);
        });
        connect(cell, &ProfileCell::previewFromCell, this, [this, rowProfile] {
            if (const ProfilePtr profile = rowProfile())
                m_actions->previewProfile(profile);
        });
        connect(cell, &ProfileCell::cancelFromCell, this, [this, rowProfile] {
            if (const ProfilePtr profile = rowProfile())
                m_actions->stopProfile(profile);
        });
        m_ui->profileTableView->setIndexWidget(m_model->index(row), cell);
    }
    // New cells start unselected, so each row's look is set again from the selection model.
    refreshRowSelection();
}

void MainWindowController::refreshRowSelection()
{
    const QItemSelectionModel *selection = m_ui->profileTableView->selectionModel();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (ProfileCell *cell = cellForRow(row))
            cell->setSelected(selection->isSelected(m_model->index(row)));
    }
}

// The current row wins when it is selected; otherwise the highest selected row. With rows 2 and 5
// selected and the current row 7 not selected, the result is 5; with none selected, -1.
int MainWindowController::selectedRow() const
{
    const QItemSelectionModel *selection = m_ui->profileTableView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current))
        return current.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.constLast();
}

QList<int> MainWindowController::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_ui->profileTableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order they were selected, not by position.
    std::sort(rows.begin(), rows.end());
    return rows;
}

MainWindowController::ProfilePtr MainWindowController::selectedProfile() const
{
    return m_model->profileAt(selectedRow());
}

// A profile not in the model (row -1) changes nothing. setCurrentIndex also makes the row current,
// so selectedRow returns it afterwards.
void MainWindowController::selectProfile(const Profile *profile, bool scroll, bool only)
{
    const int row = m_model->rowOf(profile);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    m_ui->profileTableView->selectionModel()->setCurrentIndex(index, only ? QItemSelectionModel::ClearAndSelect
                                                                          : QItemSelectionModel::Select);
    if (scroll)
        m_ui->profileTableView->scrollTo(index);
}

// Profiles, not row numbers, are kept across the reload, since rows move. With A (row 1) and C
// (row 4, current) selected and a new profile sorted to row 0, A is reselected at row 2 and C last
// at row 5.
void MainWindowController::reloadKeepingSelection()
{
    QList<ProfilePtr> selected;
    for (int row : selectedRows())
        selected.append(m_model->profileAt(row));
    const ProfilePtr current = selectedProfile();
    m_model->reload();
    for (const ProfilePtr &profile : selected)
        if (profile != current)
            selectProfile(profile.get(), false);
    // Selected last, so it stays the one the commands act on.
    if (current)
        selectProfile(current.get(), false);
}

void MainWindowController::refreshStatusLine()
{
    const ProfilePtr last = m_allprofiles->lastSyncProfile();
    // With no valid last sync the line keeps whatever it shows.
    if (!last || !last->lastSyncDate().isValid())
        return;
    m_lastSyncName = last->name();
    m_lastSyncDate = formatDateTime(last->lastSyncDate());
    // Cleared so showStatusLine writes over any other text on the line, such as the quit's.
    m_lastSyncShown.clear();
    showStatusLine();
}

void MainWindowController::showStatusLine()
{
    QLabel *line = m_ui->txtStatus;
    // Another text on the line (the quit's) stays until the next last sync.
    if (m_lastSyncName.isEmpty() || (!m_lastSyncShown.isEmpty() && line->text() != m_lastSyncShown))
        return;
    const QString whole = QStringLiteral("Last sync: %1 at %2").arg(m_lastSyncName, m_lastSyncDate);
    const QFontMetrics metrics = line->fontMetrics();
    const int room = line->contentsRect().width();
    QString shown = whole;
    if (metrics.horizontalAdvance(whole) > room) {
        // Only the name shrinks: it gets the room left after the rest of the text. With room 300,
        // whole 380 and name 120, the name gets 40; below zero it becomes empty, passed as 0.
        const int nameRoom = room - metrics.horizontalAdvance(whole) + metrics.horizontalAdvance(m_lastSyncName);
        shown = QStringLiteral("Last sync: %1 at %2")
                    .arg(metrics.elidedText(m_lastSyncName, Qt::ElideRight, std::max(0, nameRoom)), m_lastSyncDate);
    }
    m_lastSyncShown = shown;
    line->setText(shown);
    // The full text shows as a tooltip only when the name was shortened.
    line->setToolTip(shown == whole ? QString() : whole);
}

void MainWindowController::setEditingTitle(const Profile &profile)
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(QStringLiteral("Tidewell"), profile.name()));
}

void MainWindowController::resetTitle()
{
    setWindowTitle(QStringLiteral("Tidewell"));
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The label's width changed, so the name is shortened again to fit; the event goes on to the
    // label unhandled.
    if (watched == m_ui->txtStatus && event->type() == QEvent::Resize)
        showStatusLine();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindowController::watchProfileFiles()
{
    m_profilesChanged = new QTimer(this);
    m_profilesChanged->setSingleShot(true);
    // Each folder change restarts the timer, so a burst of changes within 100 ms is taken in once,
    // 100 ms after the last.
    m_profilesChanged->setInterval(100);
    connect(m_profilesChanged, &QTimer::timeout, this, &MainWindowController::profileFilesChanged);
    // Every save replaces its file by a rename in the folder, so the folder's
    // changes are all there is to watch.
    m_profilesWatcher = new QFileSystemWatcher(this);
    m_profilesWatcher->addPath(profilesFolder());
    connect(m_profilesWatcher, &QFileSystemWatcher::directoryChanged, m_profilesChanged, qOverload<>(&QTimer::start));
}

void MainWindowController::profileFilesChanged()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ProfilePtr profile = m_model->profileAt(row);
        // Rows of null or new profiles, and of profiles whose refreshFromFile returns false, keep
        // their cell as it is.
        if (!profile || profile->isNew() || !profile->refreshFromFile())
            continue;
        if (ProfileCell *cell = cellForRow(row))
            cell->showLastSync();
    }
    refreshStatusLine();
}

// ---------------------------------------------------------------------------
// Observing the runs

void MainWindowController::observeProfile(const ProfilePtr &profile)
{
    Profile *observed = profile.get();
    // Keyed by the raw pointer, so a second call for the same profile adds no second observer.
    if (m_runObservers.contains(observed))
        return;
    auto *observer = new RunObserver(this);
    connect(observer, &RunObserver::stateChanged, this, [this, observed](ProfileState state) {
        // The lambda keeps the raw pointer; stopObservingProfile must run before the profile goes
        // away.
        mainWindowProfileStateChanged(observed);
        // The end of a run saves the profile; a file that could not be read
        // was left as it is, and the user has to know it did not take the run.
        if (state == ProfileStateIdle) {
            const QString failure = observed->takeSaveFailure();
            if (!failure.isEmpty())
                showAlert(this, QStringLiteral("Error"), failure);
        }
    });
    observer->observe(observed);
    m_runObservers.insert(observed, observer);
}

void MainWindowController::stopObservingProfile(Profile *profile)
{
    // take removes the entry, so a later observeProfile for the same pointer makes a new observer;
    // a profile not observed does nothing.
    if (RunObserver *observer = m_runObservers.take(profile)) {
        observer->stop();
        observer->deleteLater();
    }
}

void MainWindowController::mainWindowProfileStateChanged(Profile *profile)
{
    m_actions->updateActions();
    // Preview runs do not change the last sync, so only the commands follow them.
    if (profile->runType() != RunTypePreview)
        refreshStatusLine();
}

// ---------------------------------------------------------------------------
// Quitting

void MainWindowController::closeEvent(QCloseEvent *event)
{
    // Always accepted; the saved geometry is what the constructor restores on the next start.
    event->accept();
    // The next start opens the window where the user left it.
    QSettings().setValue(kFrameKey, saveGeometry());
    emit closed();
}

void MainWindowController::showStoppingForQuit()
{
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    m_ui->toolbar->setEnabled(false);
    // showStatusLine leaves this text in place, since it no longer matches m_lastSyncShown, until
    // refreshStatusLine clears that field.
    m_ui->txtStatus->setText(QStringLiteral("Stopping the running profiles..."));
}
