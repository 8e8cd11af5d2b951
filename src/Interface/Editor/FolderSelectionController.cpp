/*
 * Runs the server side of the folder picker on a serial queue and hands every result back to the
 * dialog on the main thread. showEvent creates the queue once and calls listCurrentDir. Each
 * listing connects the shared client if it is not connected and lists the folder, falling back
 * once to the log-in folder. It then posts closures that clear the table, show the path, set the
 * status and fill the rows through showListing. The Session, shared by the dialog and every queued
 * task, holds the client, the log-in folder and the count of pending listings that the destructor
 * reads. Double clicks and selection changes only rewrite the path, and a double click also asks
 * for a new listing.
 */
#include "Interface/Editor/FolderSelectionController.h"

#include "Interface/Shared/ImageAndTextCell.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/ItemTree/FileItem.h"
#include "Platform/MainThread.h"
#include "Platform/SerialQueue.h"
#include "ui_FolderSelectionController.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <atomic>

namespace {

// Row 0 is found by its index, not by this text; the leading spaces are part of what the table
// shows.
const QString kParentRow = QStringLiteral("     ..");

// The platform's rule for the last path component: "/a/b" -> "/a", "/a" -> "/",
// "/" -> "/", "a" -> "".
QString deletingLastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Trailing slashes go first, but a lone "/" is kept: "/a/b/" becomes "/a/b", whose last slash
    // at index 2 gives "/a".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

// Joins with exactly one slash: ("/", "x") gives "/x", ("/a", "x") gives "/a/x", ("", "x") gives
// "x".
QString appendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    return path.endsWith(QLatin1Char('/')) ? path + component : path + QLatin1Char('/') + component;
}

} // namespace

// What the queue's tasks share; only the queue's thread touches the client,
// but the dialog may abort it from the main thread.
struct FolderSelectionController::Session
{
    std::shared_ptr<FTPClient> client;
    // Written by a queued task when it connects, and read as the fallback folder when a listing
    // fails.
    QString homeDirectory;
    // Requests queued or running.
    std::atomic<int> listings{0};
};

// The outcome of one request, handed to the main thread whole.
struct FolderSelectionController::Listing
{
    QString folder; // the folder now current
    // The ".." row comes first, then one row per listed item.
    QList<Row> rows;
};

FolderSelectionController::FolderSelectionController(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FolderSelectionController>()), m_session(std::make_shared<Session>())
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // The platform's icon for a folder, taken from the temporary folder; every row but ".." gets
    // it.
    folder = QFileIconProvider().icon(QFileInfo(QDir::tempPath()));
    auto *nameCell = new ImageAndTextCell(this);
    ui->tableViewFiles->setItemDelegateForColumn(0, nameCell);
    ui->tableViewFiles->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->tableViewFiles->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->tableViewFiles->setWordWrap(false);
    ui->tableViewFiles->verticalHeader()->hide();
    ui->progressIndicator->hide();
    connect(ui->tableViewFiles, &QTableWidget::itemDoubleClicked, this,
            &FolderSelectionController::tableViewDoubleClicked);
    connect(ui->tableViewFiles, &QTableWidget::itemSelectionChanged, this,
            &FolderSelectionController::tableViewSelectionDidChange);
    // exec() then returns 1, and the opener reads remotePath().
    connect(ui->btnOk, &QAbstractButton::clicked, this, [this] { done(1); });
    connect(ui->btnCancel, &QAbstractButton::clicked, this, [this] { done(0); });
}

FolderSelectionController::~FolderSelectionController()
{
    // A dialog that was never shown has no queue and no connection to close.
    if (!queueForFolderScan)
        return;
    // A listing that still waits for the server would keep the user waiting for
    // its time-out; a client that is idle says goodbye properly.
    std::shared_ptr<Session> session = m_session;
    if (session->listings.load() > 0 && session->client)
        session->client->Abort();
    // The queue ends itself after the goodbye: a server slow to answer QUIT
    // must not hold the main thread, which every running transfer needs.
    std::shared_ptr<SerialQueue> queue(queueForFolderScan.release());
    queue->async([session, queue]() mutable {
        if (session->client)
            session->client->Disconnect();
        queue.reset();
    });
}

// Without a client, listCurrentDir does nothing.
void FolderSelectionController::setClient(std::shared_ptr<FTPClient> client)
{
    m_session->client = std::move(client);
}

void FolderSelectionController::setCurrentDir(const QString &folder)
{
    m_currentDir = folder;
    ui->txtRemotePath->setText(folder);
}

QString FolderSelectionController::remotePath() const
{
    return ui->txtRemotePath->text();
}

void FolderSelectionController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent comes again after each re-show; only the first creates the queue and lists.
    if (m_started)
        return;
    m_started = true;
    ui->tableViewFiles->setFocus();
    ui->tableViewFiles->setRowCount(0);
    ui->txtRemotePath->setText(m_currentDir);
    queueForFolderScan = std::make_unique<SerialQueue>(QStringLiteral("folder-list-queue"));
    listCurrentDir();
}

void FolderSelectionController::updateStateString(const QString &text, const QColor &color)
{
    QPalette palette = ui->txtStatus->palette();
    palette.setColor(QPalette::WindowText, color);
    ui->txtStatus->setPalette(palette);
    ui->txtStatus->setText(text);
}

void FolderSelectionController::setListing(bool running)
{
    ui->progressIndicator->setVisible(running);
}

void FolderSelectionController::listCurrentDir()
{
    // Before the first show there is no queue, and nothing is listed.
    if (!queueForFolderScan || !m_session->client)
        return;
    setListing(true);
    QPointer<FolderSelectionController> dialog(this);
    // Every change to the dialog goes through here: it runs on the main thread and is dropped if
    // the dialog is gone by then.
    auto post = [dialog](std::function<void(FolderSelectionController &)> change) {
        MainThread::runAsync([dialog, change = std::move(change)] {
            if (dialog)
                change(*dialog);
        });
    };
    auto status = [post](const QString &text, const QColor &color) {
        post([text, color](FolderSelectionController &d) { d.updateStateString(text, color); });
    };
    std::shared_ptr<Session> session = m_session;
    // Copied now, so later clicks do not change what this queued request lists.
    const QString requested = m_currentDir;
    // Counted on the main thread before queueing, so the destructor sees a request that has not
    // started yet.
    session->listings.fetch_add(1);
    queueForFolderScan->async([session, requested, post, status] {
        // Runs on the queue's thread; only the first request connects, and later ones reuse the
        // open connection.
        FTPClient &client = *session->client;
        if (!client.IsConnected()) {
            status(QStringLiteral("Connecting %1...").arg(client.Hostname()), Qt::black);
            if (client.Connect()) {
                // The folder right after log-in becomes the fallback for failed listings.
                session->homeDirectory = client.GetCurrentRemoteDir();
            } else {
                // Settings that no connection may use were never sent: the
                // user must learn which value to mend.
                const QString refusal = client.refusal();
                status(QStringLiteral("Failed to connect: %1").arg(client.Hostname()) +
                           (refusal.isEmpty() ? QString() : QLatin1Char('\n') + refusal),
                       Qt::black);
                if (!client.LastErrorText().isEmpty())
                    qWarning("%s", qUtf8Printable(client.LastErrorText()));
            }
        }
        if (client.IsConnected()) {
            // The start folder first; when it cannot be listed, the log-in folder
            // once (which may fail as well: then its failure stays on screen).
            QString folder = requested.isEmpty() ? client.GetCurrentRemoteDir() : requested;
            QString failed;
            // Example: "/gone" fails, so "/home/u" (the log-in folder) is tried. If that fails
            // too, or the failing folder was already the log-in folder, the loop stops.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Each attempt empties the table and shows the folder tried, so a failure leaves
                // an empty list under the failed path.
                post([folder](FolderSelectionController &d) {
                    d.files.clear();
                    d.ui->tableViewFiles->setRowCount(0);
                    d.setCurrentDirShown(folder);
                });
                status(QStringLiteral("Listing directory \"%1\" ").arg(folder), Qt::black);
                QList<FileItem::Ptr> items;
                if (client.listDir(folder, false, items)) {
                    Listing listing;
                    listing.folder = folder;
                    // The ".." row carries a new item's date, like any row without one.
                    FileItem::Ptr parent = FileItem::create();
                    listing.rows.append({kParentRow, parent->remoteModification()});
                    for (const FileItem::Ptr &item : items)
                        listing.rows.append({item->remoteName(), item->remoteModification()});
                    // The count leaves out the ".." row; only counts above one get "folders".
                    const qsizetype count = items.size();
                    post([listing](FolderSelectionController &d) { d.showListing(listing); });
                    // After a fallback too: the path field and the rows show the
                    // log-in folder, and the status tells of what is shown.
                    status(QStringLiteral("%1 folder%2").arg(count).arg(count > 1 ? QStringLiteral("s") : QString()),
                           Qt::black);
                    break;
                }
                status(QStringLiteral("Failed to list directory: %1").arg(folder), Qt::red);
                if (!failed.isEmpty() || folder == session->homeDirectory)
                    break;
                failed = folder;
                folder = session->homeDirectory;
            }
        }
        // Counted down whatever the outcome, before the busy indicator is hidden.
        session->listings.fetch_sub(1);
        post([](FolderSelectionController &d) { d.setListing(false); });
    });
}

// Shared by posted listings and clicks; m_currentDir is what the next listCurrentDir reads.
void FolderSelectionController::setCurrentDirShown(const QString &folder)
{
    m_currentDir = folder;
    ui->txtRemotePath->setText(folder);
}

void FolderSelectionController::showListing(const Listing &listing)
{
    files = listing.rows;
    setCurrentDirShown(listing.folder);
    QTableWidget *table = ui->tableViewFiles;
    // Replacing rows may change the selection; without the blocker, tableViewSelectionDidChange
    // would rewrite the path field during the fill.
    const QSignalBlocker blocker(table);
    table->setRowCount(static_cast<int>(files.size()));
    const QLocale locale;
    for (int row = 0; row < files.size(); ++row) {
        auto *name = new QTableWidgetItem(files[row].remoteName);
        // Row 0, the way up, has no icon.
        if (row > 0)
            name->setIcon(folder);
        auto *date = new QTableWidgetItem(locale.toString(files[row].remoteModification, QLocale::ShortFormat));
        auto *permission = new QTableWidgetItem();
        // Rows can be selected but not edited.
        for (QTableWidgetItem *item : {name, date, permission})
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, 0, name);
        table->setItem(row, 1, date);
        table->setItem(row, 2, permission);
    }
}

void FolderSelectionController::tableViewDoubleClicked()
{
    const int row = ui->tableViewFiles->currentRow();
    // Guards against a row that no longer exists after the rows were replaced.
    if (row < 0 || row >= files.size() || ui->tableViewFiles->selectedItems().isEmpty())
        return;
    // Row 0 goes up: "/a/b" becomes "/a", and "/" stays "/". Other rows go down into the named
    // folder. The path is set before the listing so the request reads it.
    if (row == 0)
        setCurrentDirShown(deletingLastPathComponent(m_currentDir));
    else
        setCurrentDirShown(appendingPathComponent(m_currentDir, files[row].remoteName));
    listCurrentDir();
}

// Selecting alone does not navigate: with current folder "/a", selecting "b" shows "/a/b", so OK
// returns the highlighted folder. No selection, or "..", shows the current folder.
void FolderSelectionController::tableViewSelectionDidChange()
{
    const QList<QTableWidgetItem *> selected = ui->tableViewFiles->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    if (row > 0 && row < files.size())
        ui->txtRemotePath->setText(appendingPathComponent(m_currentDir, files[row].remoteName));
    else
        ui->txtRemotePath->setText(m_currentDir);
}
