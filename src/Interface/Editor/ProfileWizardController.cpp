/*
 * Runs the profile editor dialog. The constructor wires the four buttons, and the first show
 * builds the five pages over the one shared m_draft. Next, Previous, Cancel and Advanced then move
 * between pages or end the dialog with done(1) or done(0). The pages read and write only the
 * draft. The profile itself is touched only by updateSettings(), which makes every page write into
 * the draft and then copies into the profile just the fields whose value differs from the draft's
 * original copy. setProfile belongs before the first show, because the pages copy the draft's
 * values into their fields when they are built.
 */
#include "Interface/Editor/ProfileWizardController.h"

#include "Interface/Editor/TabConnection.h"
#include "Interface/Editor/TabFileTransfer.h"
#include "Interface/Editor/TabFolders.h"
#include "Interface/Editor/TabPostActions.h"
#include "Interface/Editor/TabSyncMethod.h"
#include "Interface/Shared/Alert.h"
#include "Model/App/AppConfig.h"
#include "Model/Profile/Profile.h"
#include "ui_ProfileWizardController.h"

#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <QTabBar>

ProfileWizardController::ProfileWizardController(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProfileWizardController>())
{
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(ui->btnNext, &QAbstractButton::clicked, this, &ProfileWizardController::next);
    connect(ui->btnPrevious, &QAbstractButton::clicked, this, &ProfileWizardController::previousStep);
    connect(ui->btnCancel, &QAbstractButton::clicked, this, &ProfileWizardController::cancel);
    connect(ui->btnAdvanced, &QAbstractButton::clicked, this, &ProfileWizardController::showAdvanced);
}

ProfileWizardController::~ProfileWizardController() = default;

void ProfileWizardController::setProfile(Profile *profile)
{
    m_profile = profile;
    // Resetting the whole draft also clears majorChanges and anything left from an earlier
    // profile, so a null profile leaves an empty draft.
    m_draft = {};
    if (profile) {
        m_draft.original = profile->settings();
        // Original and settings start equal, so updateSettings finds no change until a page writes
        // one.
        m_draft.settings = m_draft.original;
    }
}

void ProfileWizardController::setWizardMode(bool wizardMode)
{
    m_wizardMode = wizardMode;
    // Before the first show the tab view has no pages, so applying the mode waits for
    // windowDidLoad, which applies it anyway.
    if (m_loaded)
        applyModeToButtons();
}

void ProfileWizardController::showEvent(QShowEvent *event)
{
    // The pages are built only once, so a dialog shown again keeps its pages and their edits.
    if (!m_loaded)
        windowDidLoad();
    QDialog::showEvent(event);
}

void ProfileWizardController::windowDidLoad()
{
    m_loaded = true;
    QTabWidget *tabview = ui->tabview;
    // Every page keeps a reference to m_draft, so the draft must outlive them; the pages are owned
    // by the tab view once added, or by this dialog.
    tabSyncMethod = new TabSyncMethod(m_draft);
    tabConnection = new TabConnection(m_draft);
    tabFolders = new TabFolders(m_draft);
    tabFileTransfer = new TabFileTransfer(m_draft);
    tabPostActions = new TabPostActions(m_draft);
    tabSyncMethod->setObjectName(QStringLiteral("syncmethod"));
    tabConnection->setObjectName(QStringLiteral("connection"));
    tabFolders->setObjectName(QStringLiteral("folders"));
    tabFileTransfer->setObjectName(QStringLiteral("filetransfer"));
    tabPostActions->setObjectName(QStringLiteral("postactions"));
    // The folders page's remote browser asks the connection page for its current values through
    // this callback, instead of reading the draft, which still holds the values from before the
    // edit.
    tabFolders->setConnectionSettings([this] { return tabConnection->pageSettings(); });
    // Each page takes the keyboard at its first field, so a wizard can be filled
    // by typing and Return.
    tabConnection->setFocusProxy(tabConnection->findChild<QWidget *>(QStringLiteral("txtAddress")));
    tabFolders->setFocusProxy(tabFolders->findChild<QWidget *>(QStringLiteral("txtLocalPath")));
    tabview->addTab(tabSyncMethod, QStringLiteral("Sync Method"));
    tabview->addTab(tabConnection, QStringLiteral("Connection"));
    tabview->addTab(tabFolders, QStringLiteral("Folders"));
    advancedTabs = {{tabFileTransfer, QStringLiteral("File Transfer")},
                    {tabPostActions, QStringLiteral("Post Actions")}};

    const bool showAdvancedOptions = AppConfig::defaultConfig().showAdvancedOptions();
    ui->btnAdvanced->setVisible(!showAdvancedOptions);
    // With advanced options on there is no Advanced button, so the advanced pages
    // are shown from the start in both modes, or a new profile could never reach them.
    if (showAdvancedOptions) {
        for (const auto &[page, title] : advancedTabs)
            tabview->addTab(page, title);
    } else {
        for (const auto &[page, title] : advancedTabs) {
            // Parenting the hidden pages to the dialog gives them an owner that deletes them even
            // if they are never added; hiding them keeps them from drawing over the dialog as
            // plain child widgets.
            page->setParent(this);
            page->hide();
        }
    }
    applyModeToButtons();
    tabview->setCurrentIndex(0);
    connect(tabview, &QTabWidget::currentChanged, this, &ProfileWizardController::tabViewDidSelectTabViewItem);
    // The signal is connected only after index 0 is set, so this manual call is what sets the
    // first page's button text, Previous state and focus.
    tabViewDidSelectTabViewItem(0);
}

void ProfileWizardController::applyModeToButtons()
{
    // With the tab bar hidden, Next and Previous are the only way between pages in wizard mode.
    ui->tabview->tabBar()->setVisible(!m_wizardMode);
    ui->tabview->setDocumentMode(false);
    // In tabbed mode the button reads OK for good, and next() skips paging there and finishes at
    // once.
    ui->btnNext->setText(m_wizardMode ? QStringLiteral("Next") : QStringLiteral("OK"));
    ui->btnPrevious->setVisible(m_wizardMode);
    if (m_wizardMode)
        tabViewDidSelectTabViewItem(ui->tabview->currentIndex());
}

void ProfileWizardController::tabViewDidSelectTabViewItem(int index)
{
    if (m_wizardMode) {
        // With three pages (advanced off), index 2 reads OK and indexes 0 and 1 read Next; with
        // all five pages, OK appears only on index 4.
        ui->btnNext->setText(index == ui->tabview->count() - 1 ? QStringLiteral("OK") : QStringLiteral("Next"));
        ui->btnPrevious->setEnabled(index > 0);
        // Focusing a page that has a focus proxy hands the focus to the proxy, the page's first
        // field.
        if (QWidget *page = ui->tabview->widget(index); page && page->focusProxy())
            page->setFocus();
    }
    // The remote folder browser of the folders page takes the connection page's
    // values as they stand; they go into the draft only, never into the profile.
    if (tabConnection && ui->tabview->widget(index) == tabFolders)
        tabConnection->updateSettings();
}

void ProfileWizardController::next()
{
    QTabWidget *tabview = ui->tabview;
    // In wizard mode Next only advances until the last page; on the last page, or in tabbed mode,
    // it validates and finishes.
    if (m_wizardMode && tabview->currentIndex() < tabview->count() - 1) {
        tabview->setCurrentIndex(tabview->currentIndex() + 1);
        return;
    }
    const QString problem = tabPostActions->moveFolderProblem(tabFolders->localFolder());
    if (!problem.isEmpty()) {
        // If the post actions page is still out of the tab view, showAdvanced adds it (and leaves
        // wizard mode) so it can be selected and show the problem.
        if (tabview->indexOf(tabPostActions) < 0)
            showAdvanced();
        tabview->setCurrentWidget(tabPostActions);
        QMessageBox::warning(this, QString(), problem);
        return;
    }
    // Its preview window may have started it while this sheet was open: the
    // pages' values would replace settings and drop the item tree under the
    // run. The sheet stays open with the edits until the run has ended.
    if (m_profile && m_profile->isRunning()) {
        showAlert(this, QStringLiteral("Error"),
                  QStringLiteral("The profile \"%1\" is running. Its changes can be saved when it has stopped.")
                      .arg(m_profile->name()));
        return;
    }
    // done(1) is the only way to the OK result; the opener then calls updateSettings.
    done(1);
}

void ProfileWizardController::previousStep()
{
    // Previous does nothing on the first page.
    if (ui->tabview->currentIndex() > 0)
        ui->tabview->setCurrentIndex(ui->tabview->currentIndex() - 1);
}

void ProfileWizardController::cancel()
{
    // Nothing has been written to the profile yet, so ending here leaves it as it was.
    done(0);
}

void ProfileWizardController::showAdvanced()
{
    // Leaving wizard mode is one-way: afterwards the tab bar shows and Next finishes at once.
    m_wizardMode = false;
    applyModeToButtons();
    for (const auto &[page, title] : advancedTabs) {
        // The index check keeps a page from being added twice when the advanced pages were already
        // added at load.
        if (ui->tabview->indexOf(page) < 0)
            ui->tabview->addTab(page, title);
    }
    QRect frame = geometry();
    frame.setWidth(frame.width() + 100);
    // Widening by 100 and moving left by 50 keeps the centre: x 200 and width 600 become x 150 and
    // width 700, still centred on 500.
    frame.moveLeft(frame.left() - 50);
    // Not past the screen's left edge, where the pages' labels would be cut.
    if (const QScreen *screen = this->screen())
        frame.moveLeft(std::max(frame.left(), screen->availableGeometry().left()));
    setGeometry(frame);
    ui->btnAdvanced->hide();
}

void ProfileWizardController::updateSettings()
{
    // Without a profile there is nothing to write into.
    if (!m_profile)
        return;
    // Building the pages here lets updateSettings work even when the dialog was never shown.
    if (!m_loaded)
        windowDidLoad();
    // Every page must write into the draft, and may raise majorChanges, before the comparison
    // below reads it.
    tabSyncMethod->updateSettings();
    tabConnection->updateSettings();
    tabFolders->updateSettings();
    tabFileTransfer->updateSettings();
    tabPostActions->updateSettings();

    const ProfileSettings &was = m_draft.original;
    const ProfileSettings &now = m_draft.settings;
    Profile &profile = *m_profile;
    bool changed = false;
    // Only what the pages changed: the profile may hold newer values elsewhere
    // (exclusions and a conflict action from the preview window).
    auto apply = [&changed](const auto &before, const auto &after, auto &&set) {
        if (before != after) {
            set(after);
            changed = true;
        }
    };
    // An empty optional sync method is written as an empty string.
    apply(was.syncMethod, now.syncMethod, [&](const auto &v) { profile.setSyncMethod(v.value_or(QString())); });
    apply(was.deleteObsolete, now.deleteObsolete, [&](bool v) { profile.setDeleteObsolete(v); });
    apply(was.address, now.address, [&](const QString &v) { profile.setAddress(v); });
    apply(was.userName, now.userName, [&](const QString &v) { profile.setUserName(v); });
    apply(was.password, now.password, [&](const QString &v) { profile.setPassword(v); });
    apply(was.anomymous, now.anomymous, [&](bool v) { profile.setAnomymous(v); });
    apply(was.protocolType, now.protocolType, [&](const QString &v) { profile.setProtocolType(v); });
    apply(was.port, now.port, [&](qint64 v) { profile.setPort(v); });
    apply(was.passive, now.passive, [&](bool v) { profile.setPassive(v); });
    apply(was.folders, now.folders, [&](const QStringList &v) { profile.setFolders(v); });
    apply(was.connectionNumber, now.connectionNumber, [&](qint64 v) { profile.setConnectionNumber(v); });
    apply(was.useTempFile, now.useTempFile, [&](bool v) { profile.setUseTempFile(v); });
    apply(was.fastSync, now.fastSync, [&](bool v) { profile.setFastSync(v); });
    apply(was.conflictAction, now.conflictAction, [&](ConflictAction v) { profile.setConflictAction(v); });
    apply(was.exclusionExts, now.exclusionExts, [&](const QString &v) { profile.setExclusionExts(v); });
    apply(was.inclusionExts, now.inclusionExts, [&](const QString &v) { profile.setInclusionExts(v); });
    apply(was.updateRemoteTime, now.updateRemoteTime, [&](bool v) { profile.setUpdateRemoteTime(v); });
    apply(was.remoteTimeOffset, now.remoteTimeOffset, [&](qint64 v) { profile.setRemoteTimeOffset(v); });
    apply(was.deleteLocalFiles, now.deleteLocalFiles, [&](bool v) { profile.setDeleteLocalFiles(v); });
    apply(was.moveLocalFiles, now.moveLocalFiles, [&](bool v) { profile.setMoveLocalFiles(v); });
    apply(was.moveLocalFilesFolder, now.moveLocalFilesFolder,
          [&](const QString &v) { profile.setMoveLocalFilesFolder(v); });
    apply(was.updateLocalTime, now.updateLocalTime, [&](bool v) { profile.setUpdateLocalTime(v); });
    apply(was.localTimeOffset, now.localTimeOffset, [&](qint64 v) { profile.setLocalTimeOffset(v); });
    apply(was.deleteRemoteFiles, now.deleteRemoteFiles, [&](bool v) { profile.setDeleteRemoteFiles(v); });
    apply(was.recipients, now.recipients, [&](const QString &v) { profile.setRecipients(v); });
    apply(was.notificationEnabled, now.notificationEnabled, [&](bool v) { profile.setNotificationEnabled(v); });

    // This only ever raises the profile's flag; clearing it is left to whoever reads it.
    if (m_draft.majorChanges)
        profile.setMajorChanges(true);
    if (changed) {
        // Any written field drops the previewed tree and the pending items, even for a field that
        // is not a major change.
        profile.removePreview();
        profile.setPendingItems({});
    }
    // A second call writes nothing again.
    m_draft.original = m_draft.settings;
    // Clearing the flag as well keeps a second call from marking the profile again.
    m_draft.majorChanges = false;
}
