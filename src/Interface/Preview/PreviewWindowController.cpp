#include "Interface/Preview/PreviewWindowController.h"
#include "Interface/Shared/WindowFront.h"
#include "ui_PreviewWindowController.h"

#include "Interface/Preview/PreviewOutlineModel.h"
#include "Interface/Shared/Alert.h"
#include "Interface/Shared/RunObserver.h"
#include "Interface/Shared/RunQueue.h"
#include "Model/Profile/Profile.h"
#include "Model/App/TextFormatting.h"
#include "Platform/MainThread.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QScrollBar>
#include <QSettings>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

namespace {

const QString kFrameKey = QStringLiteral("PreviewPosition");

QColor colourOf(const FileItem::Color &colour)
{
    return QColor::fromRgbF(colour.red, colour.green, colour.blue, colour.alpha);
}

bool scanWentThrough(const Profile &profile)
{
    return !profile.isCancelled() && !profile.scanFailed();
}

} // namespace

PreviewWindowController::PreviewWindowController(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::PreviewWindowController>())
{
    ui->setupUi(this);
    QFont logFont(QStringLiteral("Helvetica"));
    logFont.setPointSize(13);
    ui->txtLog->setFont(logFont);

    m_viewComparison = new QComboBox(this);
    m_viewComparison->setObjectName(QStringLiteral("viewComparison"));
    m_viewComparison->addItems({tr("All Items"), tr("Changed Items")});
    m_viewComparison->setToolTip(tr("Which items the list shows"));
    ui->toolbar->addSeparator();
    ui->toolbar->addWidget(m_viewComparison);

    connect(ui->syncButton, &QPushButton::clicked, this, [this] { runControl(RunControlSegment::Synchronize); });
    connect(ui->stopButton, &QPushButton::clicked, this, [this] { runControl(RunControlSegment::Stop); });
    connect(ui->previewButton, &QPushButton::clicked, this, [this] { runControl(RunControlSegment::Preview); });
    connect(ui->logTabButton, &QPushButton::clicked, this, [this] { switchSyncTabs(0); });
    connect(ui->itemsTabButton, &QPushButton::clicked, this, [this] { switchSyncTabs(1); });
    connect(ui->btnRefresh, &QAction::triggered, this, &PreviewWindowController::preview);
    connect(ui->actionClose, &QAction::triggered, this, &QWidget::close);

    m_redrawWhileRunning = new QTimer(this);
    m_redrawWhileRunning->setInterval(1000);
    connect(m_redrawWhileRunning, &QTimer::timeout, this, [this] { ui->outlineView->viewport()->update(); });

    // Only this window's own profile is followed, from setProfile on.
    m_run = new RunObserver(this);
    connect(m_run, &RunObserver::stateChanged, this, &PreviewWindowController::previewProfileStateChanged);
    connect(m_run, &RunObserver::treeReplaced, this, &PreviewWindowController::treeReplaced);
    connect(m_run, &RunObserver::folderListed, this, &PreviewWindowController::folderListed);
    connect(m_run, &RunObserver::progressChanged, this, &PreviewWindowController::percentChanged);
    connect(m_run, &RunObserver::fileEnded, this, &PreviewWindowController::fileSyncEnd);
    connect(m_run, &RunObserver::errorMessage, this, &PreviewWindowController::handleErrorMessage);

    prepareOutline();
    restoreGeometry(QSettings().value(kFrameKey).toByteArray());
}

PreviewWindowController::~PreviewWindowController()
{
    m_run->stop();
}

void PreviewWindowController::setProfile(Profile *profile)
{
    m_profile = profile;
    m_run->observe(profile);
    showProfileName();
    if (!profile)
        return;
    setRunControls(profile->isRunning());
    updateConflictMarks();
}

Profile *PreviewWindowController::profile() const
{
    return m_profile.data();
}

void PreviewWindowController::showProfileName()
{
    setWindowTitle(m_profile ? m_profile->name() : QString());
}

void PreviewWindowController::showWindow()
{
    bringWindowToFront(this);
}

// ---------------------------------------------------------------------------
// The log

void PreviewWindowController::addLog(const QString &message)
{
    addLog(message, Qt::black);
}

void PreviewWindowController::addLog(const QString &message, const QColor &colour)
{
    const QString line = message.isEmpty()
                             ? QStringLiteral("\n")
                             : QStringLiteral("%1\t%2\n").arg(formatDateTime(QDateTime::currentDateTime()), message);
    QTextCursor cursor(ui->txtLog->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.insertText(line, format);
    ui->txtLog->verticalScrollBar()->setValue(ui->txtLog->verticalScrollBar()->maximum());
}

void PreviewWindowController::setStatus(const QString &text)
{
    ui->textProfileState->setText(text);
}

void PreviewWindowController::setStatusColour(const QColor &colour)
{
    QPalette palette = ui->textProfileState->palette();
    palette.setColor(QPalette::WindowText, colour);
    ui->textProfileState->setPalette(palette);
}

void PreviewWindowController::setBusy(bool busy)
{
    ui->previewIndicator->setVisible(busy);
}

// ---------------------------------------------------------------------------
// Run control

void PreviewWindowController::preview()
{
    Profile *profile = m_profile;
    // Emptying the tree under a live run would pull it from under the scan
    // or the transfers.
    if (!profile || profile->isRunning())
        return;
    setProgressColumnShown(false);
    resizeColums();
    profile->removePreview();
    m_model->clear();
    startRun(RunTypePreview);
}

void PreviewWindowController::sync()
{
    runControl(RunControlSegment::Synchronize);
}

void PreviewWindowController::runControl(RunControlSegment segment)
{
    Profile *profile = m_profile;
    if (!profile)
        return;
    switch (segment) {
    case RunControlSegment::Preview:
        preview();
        break;
    case RunControlSegment::Stop:
        if (profile->isRunning())
            cancel();
        break;
    case RunControlSegment::Synchronize:
        if (!profile->isRunning()) {
            setProgressColumnShown(true);
            resizeColums();
            startSyncFromPreview();
        }
        break;
    }
}

void PreviewWindowController::startSyncFromPreview()
{
    Profile *profile = m_profile;
    // The previewed work is used up when it plans nothing (after the items
    // were marked unchanged, say) or its synchronisation went through every
    // item, in one run or after a stop in several; a tree that no comparison
    // judged (none yet, dropped after an edit of the profile, or a preview
    // that stopped) has no plan to carry out either. Each leads to a fresh
    // preview and its synchronisation. The transfer counters cannot tell:
    // a file resent after a stop moves more bytes than were planned.
    const bool plansNothing = profile->figures().planned() == 0;
    const bool usedUp = plansNothing || profile->planCarriedOut();
    if (usedUp || !profile->fileListBuilt()) {
        if (!profile->majorChanges()) {
            startRun(RunTypePreviewAndSync);
            return;
        }
        // The editor changed the profile significantly since its plan was
        // shown: the same question as a run from the main window.
        setRunControls(true);
        const QPointer<PreviewWindowController> self(this);
        showAlert(this,
                  QStringLiteral("The profile configurations are changed significantly, are you sure to run the "
                                 "profile directly without preview?"),
                  QString(),
                  {QStringLiteral("Yes, run profile"), QStringLiteral("Cancel"), QStringLiteral("No, preview instead")},
                  [self](int code) {
                      if (!self || !self->m_profile)
                          return;
                      self->setRunControls(self->m_profile->isRunning());
                      if (self->m_profile->isRunning())
                          return;
                      if (code == 1)
                          self->startRun(RunTypePreviewAndSync);
                      else if (code == -1)
                          self->preview();
                  });
        return;
    }
    // The rest is taken from the tree afresh: every item with an action that
    // is not completed. What a stopped run left pending misses the item it
    // was transferring when the stop came, which would then never be sent.
    profile->clearPendingItems();
    startRun(RunTypeSync);
}

void PreviewWindowController::startRun(RunType runType)
{
    // The controls follow the run from its first state on; until then a
    // second click must not queue a second run.
    setRunControls(true);
    const QPointer<Profile> profile = m_profile;
    const QPointer<PreviewWindowController> self(this);
    applicationRunQueue().addOperation([profile, self, runType] {
        if (!profile)
            return;
        if (profile->start(runType))
            return;
        // Refused (it runs already, here or in another process): the controls
        // go back to what the profile's state says.
        MainThread::runAsync([self] {
            if (self && self->m_profile)
                self->setRunControls(self->m_profile->isRunning());
        });
    });
}

void PreviewWindowController::cancel()
{
    Profile *profile = m_profile;
    if (!profile)
        return;
    m_stopping = true;
    ui->syncButton->setEnabled(false);
    ui->stopButton->setEnabled(false);
    ui->stopButton->setText(tr("Stopping"));
    const QPointer<Profile> target = profile;
    // The cancel waits for the transfers: never on the main thread.
    applicationRunQueue().addOperation([target] {
        if (target)
            target->cancel();
    });
}

void PreviewWindowController::setRunControls(bool running)
{
    ui->btnRefresh->setEnabled(!running);
    ui->syncButton->setEnabled(!running);
    ui->previewButton->setEnabled(!running);
    if (running) {
        ui->stopButton->setEnabled(!m_stopping);
    } else {
        m_stopping = false;
        ui->stopButton->setEnabled(false);
        ui->stopButton->setText(tr("Stop"));
    }
    m_viewComparison->setEnabled(!running);
    if (running)
        m_redrawWhileRunning->start();
    else
        m_redrawWhileRunning->stop();
    validateEditCommands();
}

void PreviewWindowController::switchSyncTabs(int tab)
{
    ui->syncTabs->setCurrentIndex(tab);
    ui->logTabButton->setChecked(tab == 0);
    ui->itemsTabButton->setChecked(tab == 1);
    resizeColums();
}

void PreviewWindowController::showFileQueue()
{
    Profile *profile = m_profile;
    switchSyncTabs(1);
    setStatus(profile->syncSummary());
    m_model->setRoots(profile->rootItemsCopy());
    ui->outlineView->expandAll();
    resizeColums();
    validateEditCommands();
}

// ---------------------------------------------------------------------------
// Following the profile

void PreviewWindowController::treeReplaced()
{
    m_model->clear();
    validateEditCommands();
}

void PreviewWindowController::previewProfileStateChanged(ProfileState state, const RunFigures &figures)
{
    Profile *profile = m_profile;
    if (!profile)
        return;
    switch (state) {
    case ProfileStateStarted:
        m_previewStopped = false;
        addLog(QString());
        addLog(QStringLiteral("*** Profile started"));
        setRunControls(true);
        setStatusColour(Qt::black);
        ui->syncIndicator->setVisible(false);
        break;
    case ProfileStateIdle:
        setRunControls(false);
        setStatus(figures.syncSummary());
        ui->outlineView->viewport()->update();
        break;
    case ProfileStatePreviewStarted:
        switchSyncTabs(0);
        setBusy(true);
        break;
    case ProfileStatePreviewEnded:
        setBusy(false);
        if (profile->scanFailed()) {
            m_previewStopped = true;
            addLog(QStringLiteral("Error occurred while scanning folders"), Qt::red);
        } else if (profile->isCancelled()) {
            m_previewStopped = true;
            addLog(QStringLiteral("*** Profile is cancelled by user !"), Qt::red);
        } else {
            addLog(QStringLiteral("Preview is completed"));
            showFileQueue();
        }
        break;
    case ProfileStateSyncStarted:
        ui->syncIndicator->setValue(0);
        ui->syncIndicator->setVisible(true);
        break;
    case ProfileStateSyncEnded: {
        // A phase whose preview stopped moved nothing: its counters are the
        // last run's, and its percentage would say nothing true.
        const qint64 percent = std::clamp<qint64>(figures.percent(), 0, 100);
        if (profile->scanFailed()) {
            // The end of the preview has said so already.
            setStatusColour(Qt::red);
        } else if (profile->isCancelled()) {
            addLog(m_previewStopped ? QStringLiteral("*** Profile is cancelled by user !")
                                    : QStringLiteral("*** Profile is cancelled by user ! (%1% completed)").arg(percent),
                   Qt::red);
            setStatusColour(Qt::red);
        } else if (figures.syncFailed >= 1) {
            addLog(figures.syncSummary(), Qt::red);
            setStatusColour(Qt::red);
        } else {
            addLog(figures.syncSummary());
        }
        // The bar ends on the figure the line gives: a stop leaves no further
        // progress to show it, and a partial copy removed after the last one
        // counts nothing.
        if (!profile->scanFailed() && !m_previewStopped)
            ui->syncIndicator->setValue(int(percent));
        break;
    }
    case ProfileStateScanningLocal:
        addLog(QStringLiteral("Scanning local folders..."));
        break;
    // A scan ends with its state whether it went through or a Stop or a
    // failure cut it short; only one that went through is done. The run
    // waits while this is shown, so the flags are those the scan ended with.
    case ProfileStateLocalScanned:
        if (scanWentThrough(*profile))
            addLog(QStringLiteral("Scanning local folders... done. %1 valid file(s)").arg(figures.scannedLocalFiles));
        break;
    case ProfileStateScanningRemote:
        addLog(QStringLiteral("Scanning remote folders..."));
        break;
    case ProfileStateRemoteScanned:
        if (scanWentThrough(*profile))
            addLog(QStringLiteral("Scanning remote folders... done"));
        break;
    case ProfileStateBuildingFileList:
        addLog(QStringLiteral("Building file list..."));
        break;
    case ProfileStateSendingEmail:
        setStatus(QStringLiteral("Sending email notification..."));
        break;
    case ProfileStateCancelling:
        addLog(QStringLiteral("Cancelling profile..."));
        break;
    default:
        break;
    }
}

void PreviewWindowController::folderListed(const QString &remotePath, qint64 itemCount)
{
    addLog(QStringLiteral("%1 items in directory \"%2\"").arg(itemCount).arg(remotePath));
}

void PreviewWindowController::percentChanged(const QList<FileItem::Ptr> &items, const RunFigures &figures)
{
    setStatus(figures.progress());
    ui->syncIndicator->setValue(int(std::clamp<qint64>(figures.percent(), 0, 100)));
    for (const FileItem::Ptr &item : items)
        m_model->itemChanged(item.get());
}

void PreviewWindowController::fileSyncEnd(const FileItem::Ptr &item, const QString &reason, bool stopped)
{
    m_model->itemChanged(item.get());
    // A failed item says why, in red, like the summary that counts it; one
    // the user's stop cut off is no failure and keeps its action's colour.
    if (item->isCompleted() || stopped)
        addLog(item->description(reason, stopped), colourOf(item->color()));
    else
        addLog(item->description(reason, false), Qt::red);
}

void PreviewWindowController::handleErrorMessage(const QString &message)
{
    addLog(message, Qt::red);
}

// ---------------------------------------------------------------------------
// The window

void PreviewWindowController::closeEvent(QCloseEvent *event)
{
    // The run goes on; the window no longer follows it, and lets go of the
    // tree it showed (a closed window is never shown again).
    m_run->stop();
    m_model->clear();
    keepFrame();
    QMainWindow::closeEvent(event);
}

void PreviewWindowController::keepFrame()
{
    if (isVisible())
        QSettings().setValue(kFrameKey, saveGeometry());
}

void PreviewWindowController::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    keepFrame();
}

void PreviewWindowController::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    keepFrame();
    resizeColums();
}
