/*
 * Edits the first local and remote folder pair of the draft and lets the user pick either side.
 * The local side uses a file dialog that also records the chosen folder's canonical path in the
 * app config's bookmark map. The remote side uses a modal browser that connects with the
 * connection page's current values. updateSettings writes both trimmed paths back as the first
 * pair, keeps the stored list's further entries, and raises majorChanges when a stored pair was
 * edited.
 */
#include "Interface/Editor/TabFolders.h"

#include "Interface/Editor/FolderSelectionController.h"
#include "Model/App/AppConfig.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/Profile.h"
#include "ui_TabFolders.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

TabFolders::TabFolders(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabFolders>())
{
    ui->setupUi(this);
    ui->txtLocalPath->setReadOnly(false);
    ui->txtRemotePath->setReadOnly(false);
    // Runs use the first pair, so the first pair is the one shown and edited.
    const QStringList &folders = m_draft.settings.folders;
    // A list with one entry fills only the local field; an empty list leaves both fields blank.
    if (!folders.isEmpty())
        ui->txtLocalPath->setText(folders.at(0));
    if (folders.size() >= 2)
        ui->txtRemotePath->setText(folders.at(1));

    connect(ui->btnSelectLocal, &QAbstractButton::clicked, this, &TabFolders::selectLocalFolder);
    connect(ui->btnSelectRemote, &QAbstractButton::clicked, this, &TabFolders::selectRemoteFolder);
}

TabFolders::~TabFolders() = default;

QString TabFolders::localFolder() const
{
    // Trimmed, the same form updateSettings stores.
    return ui->txtLocalPath->text().trimmed();
}

void TabFolders::updateSettings()
{
    const QStringList &stored = m_draft.original.folders;
    // Untrimmed on purpose: a path typed with a blank counts as a change.
    if (stored.size() >= 2 && (stored.at(0) != ui->txtLocalPath->text() || stored.at(1) != ui->txtRemotePath->text()))
        m_draft.majorChanges = true;
    QStringList folders{ui->txtLocalPath->text().trimmed(), ui->txtRemotePath->text().trimmed()};
    // Entries after the first pair survive: stored [l, r, x, y] with new fields L and R gives [L,
    // R, x, y].
    folders += stored.mid(2);
    m_draft.settings.folders = folders;
}

void TabFolders::selectLocalFolder()
{
    // The panel deletes itself when closed; open() returns at once, and the choice arrives through
    // fileSelected.
    auto *panel = new QFileDialog(window(), QString(), ui->txtLocalPath->text());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setObjectName(QStringLiteral("localFolderPanel"));
    connect(panel, &QFileDialog::fileSelected, this, &TabFolders::localFolderChosen);
    panel->open();
}

void TabFolders::localFolderChosen(const QString &path)
{
    // The field takes the chosen path even when the checks below fail.
    ui->txtLocalPath->setText(path);
    // Linux has no security-scoped bookmarks; the stand-in is the folder's
    // canonical path, made only for a folder that exists.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist.
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
        const QString error = QStringLiteral("The folder \"%1\" does not exist.").arg(path);
        qWarning("%s", qUtf8Printable(QStringLiteral("Error creating bookmark for URL (%1): %2")
                                          .arg(QUrl::fromLocalFile(path).toString(), error)));
        QMessageBox::warning(window(), QString(), error);
        return;
    }
    AppConfig &config = AppConfig::defaultConfig();
    AppConfig::BookmarkMap bookmarks = config.bookmarkScope();
    // Keyed by the path as chosen, so choosing the same path again replaces its entry.
    bookmarks.insert(path, canonical.toUtf8());
    config.setBookmarkScope(bookmarks);
    QString failure;
    if (!config.save(&failure))
        QMessageBox::warning(window(), QString(), failure);
}

void TabFolders::selectRemoteFolder()
{
    // Without the callback, the draft's stored connection values are used.
    const ProfileSettings settings = m_connectionSettings ? m_connectionSettings() : m_draft.settings;
    FolderSelectionController browser(window());
    browser.setCurrentDir(ui->txtRemotePath->text());
    browser.setClient(Profile::newFTPClient(settings));
    // exec() blocks until the browser closes; only the result 1 takes its path.
    if (browser.exec() == 1)
        ui->txtRemotePath->setText(browser.remotePath());
}
