// The main window's commands on profiles and runs: the command table, its
// validation, the runs, the list's edits, logs, command line, debug traces, help.
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/Preview/PreviewWindowController.h"

#include "ui_MainWindowController.h"

#include "Interface/MainWindow/ProfileListModel.h"
#include "Interface/Shared/Alert.h"
#include "Interface/Shared/ProfileSave.h"
#include "Interface/Shared/RunQueue.h"
#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/CommandLine.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Platform/MainThread.h"
#include "Platform/OperationQueue.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

const QString kError = QStringLiteral("Error");

// The profiles a question is about, by name: a few of them, then how many
// more, so the question stays readable for a long selection.
QString profileNames(const QList<ProfileActionHandler::ProfilePtr> &profiles)
{
    constexpr qsizetype kNamed = 5;
    QStringList names;
    for (const ProfileActionHandler::ProfilePtr &profile : profiles.first(std::min(kNamed, profiles.size())))
        names.append(QStringLiteral("\"%1\"").arg(profile->name()));
    if (profiles.size() > kNamed)
        return QStringLiteral("%1 and %2 more").arg(names.join(QStringLiteral(", "))).arg(profiles.size() - kNamed);
    const QString last = names.takeLast();
    return names.isEmpty() ? last : QStringLiteral("%1 and %2").arg(names.join(QStringLiteral(", ")), last);
}

// Opens a file, folder or web page with the desktop's program for it. A
// desktop with no such program only writes a line on standard error, which
// nobody reads in the windows: the user is told where it is instead.
void openWithDesktop(QWidget *window, const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return;
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    showAlert(
        window, kError,
        QStringLiteral("The desktop has no program to open \"%1\". Open it with a program of your choice.").arg(where));
}

} // namespace

ProfileActionHandler::ProfileActionHandler(MainWindowController &window, Ui::MainWindowController &ui)
    : QObject(&window), m_window(window), m_ui(ui), m_queue(&applicationRunQueue())
{
    const struct
    {
        QAction *action;
        void (ProfileActionHandler::*command)();
        QStyle::StandardPixmap icon;
    } commands[] = {
        {m_ui.actionAdd, &ProfileActionHandler::addProfile, QStyle::SP_FileIcon},
        {m_ui.actionEdit, &ProfileActionHandler::editProfile, QStyle::SP_FileDialogDetailedView},
        {m_ui.actionClone, &ProfileActionHandler::cloneProfile, QStyle::SP_CustomBase},
        {m_ui.actionRename, &ProfileActionHandler::renameProfile, QStyle::SP_CustomBase},
        {m_ui.actionDelete, &ProfileActionHandler::deleteProfiles, QStyle::SP_TrashIcon},
        {m_ui.actionPreview, &ProfileActionHandler::preview, QStyle::SP_FileDialogContentsView},
        {m_ui.actionSync, &ProfileActionHandler::sync, QStyle::SP_MediaPlay},
        {m_ui.actionStop, &ProfileActionHandler::stop, QStyle::SP_MediaStop},
        {m_ui.actionViewLog, &ProfileActionHandler::viewLogFile, QStyle::SP_FileDialogInfoView},
        {m_ui.actionCopyCommandLine, &ProfileActionHandler::copyCommandLine, QStyle::SP_CustomBase},
        {m_ui.actionDebugMode, &ProfileActionHandler::debugMode, QStyle::SP_CustomBase},
        {m_ui.actionViewDebugLogs, &ProfileActionHandler::viewDebugLogs, QStyle::SP_CustomBase},
        {m_ui.actionHelp, &ProfileActionHandler::showHelp, QStyle::SP_CustomBase},
        {m_ui.actionPreferences, &ProfileActionHandler::openPreferences, QStyle::SP_CustomBase},
        {m_ui.actionCheckUpdates, &ProfileActionHandler::checkUpdates, QStyle::SP_CustomBase},
    };
    for (const auto &command : commands) {
        connect(command.action, &QAction::triggered, this, command.command);
        if (command.icon != QStyle::SP_CustomBase)
            command.action->setIcon(m_window.style()->standardIcon(command.icon));
    }
    for (QMenu *menu : m_window.menuBar()->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, &ProfileActionHandler::updateActions);
}

ProfileActionHandler::~ProfileActionHandler()
{
    qDeleteAll(m_previewWindows);
}

// ---------------------------------------------------------------------------
// Enabling the commands

void ProfileActionHandler::updateActions()
{
    const ProfilePtr selected = m_window.selectedProfile();
    const bool running = selected && selected->isRunning();
    // A running profile is neither started again, nor edited, renamed, cloned
    // or deleted: its run reads its settings and writes its file at its end.
    const bool idle = selected && !running;
    m_ui.actionEdit->setEnabled(idle);
    m_ui.actionClone->setEnabled(idle);
    m_ui.actionRename->setEnabled(idle);
    m_ui.actionDelete->setEnabled(idle);
    m_ui.actionPreview->setEnabled(idle);
    m_ui.actionSync->setEnabled(idle);
    m_ui.actionStop->setEnabled(running);
    m_ui.actionViewLog->setEnabled(bool(selected));
    m_ui.actionCopyCommandLine->setEnabled(idle);
    m_ui.actionDebugMode->setChecked(AppConfig::defaultConfig().debugMode());
}

// ---------------------------------------------------------------------------
// Runs

bool ProfileActionHandler::checkSettings(const Profile &profile)
{
    QString message;
    const QStringList folders = profile.folders();
    if (profile.address().isEmpty())
        message = QStringLiteral("The server address is required.");
    // A hand-edited file may hold fewer than the two folders.
    else if (folders.size() < 2 || folders.at(0).isEmpty() || folders.at(1).isEmpty())
        message = QStringLiteral("The local and remote folder must be specified.");
    if (message.isEmpty())
        return true;
    showAlert(&m_window, kError, message);
    return false;
}

void ProfileActionHandler::preview()
{
    const ProfilePtr profile = m_window.selectedProfile();
    if (profile && checkSettings(*profile))
        previewProfile(profile);
}

void ProfileActionHandler::sync()
{
    const ProfilePtr profile = m_window.selectedProfile();
    if (profile && checkSettings(*profile))
        syncProfile(profile);
}

void ProfileActionHandler::stop()
{
    if (const ProfilePtr profile = m_window.selectedProfile())
        stopProfile(profile);
}

void ProfileActionHandler::syncProfile(const ProfilePtr &profile)
{
    if (syncInPreviewWindow(profile))
        return;
    if (profile->isRunning())
        return;
    if (!profile->majorChanges()) {
        startOnQueue(profile);
        return;
    }
    const QStringList buttons{QStringLiteral("Yes, run profile"), QStringLiteral("Cancel"),
                              QStringLiteral("No, preview instead")};
    QPointer<ProfileActionHandler> self(this);
    showAlert(&m_window,
              QStringLiteral("The profile configurations are changed significantly, are you sure to run the profile "
                             "directly without preview?"),
              QString(), buttons, [self, profile](int code) {
                  if (!self)
                      return;
                  if (code == 1)
                      self->startOnQueue(profile);
                  else if (code == -1)
                      self->previewProfile(profile);
              });
}

void ProfileActionHandler::startOnQueue(const ProfilePtr &profile)
{
    QPointer<ProfileActionHandler> self(this);
    m_queue->addOperation([self, profile] {
        QString refusal;
        if (profile->start(RunTypePreviewAndSync, &refusal))
            return;
        MainThread::runAsync([self, refusal] {
            if (self)
                showAlert(&self->m_window, kError, refusal);
        });
    });
}

void ProfileActionHandler::stopProfile(const ProfilePtr &profile)
{
    // The cancel waits for the run's transfers: on a queue thread, never here.
    m_queue->addOperation([profile] { profile->cancel(); });
}

// ---------------------------------------------------------------------------
// Editing the list

void ProfileActionHandler::profileEditConfirmed(const ProfilePtr &profile, bool wasNew)
{
    if (wasNew)
        m_window.observeProfile(profile);
    m_window.allprofiles().sort();
    m_window.reloadKeepingSelection();
    // A new profile is what the next command is meant for: a Delete or a
    // Copy Command Line right after it must not take the rows selected before.
    m_window.selectProfile(profile.get(), true, wasNew);
    m_window.bringToFront();
}

void ProfileActionHandler::profileEditCancelled(const ProfilePtr &profile, bool wasNew)
{
    if (wasNew) {
        m_window.allprofiles().removeProfile(profile.get());
    } else if (!profile->load()) {
        // The file went away or became unreadable meanwhile: the profile keeps
        // what the pages wrote into it rather than losing its row.
        showAlert(&m_window, kError,
                  QStringLiteral("The profile \"%1\" could not be read again from its file.").arg(profile->name()));
    }
    m_window.reloadKeepingSelection();
    m_window.bringToFront();
}

void ProfileActionHandler::cloneProfile()
{
    const ProfilePtr source = m_window.selectedProfile();
    if (!source || source->isRunning())
        return;
    const ProfilePtr copy = m_window.allprofiles().newProfile(source->name() + QStringLiteral(" Copy"));
    if (!copy) {
        showAlert(&m_window, kError, QStringLiteral("No profile id is left for a copy of \"%1\".").arg(source->name()));
        return;
    }
    // The copy is the source's file under the copy's name and id, last-sync
    // fields included; a copy whose file cannot be written or read back would
    // be a profile with default settings, so it goes again.
    QString failure;
    if (!source->saveAs(copy->name(), copy->profileID()))
        failure = QStringLiteral("Its file %1 could not be written.").arg(profilePathForID(copy->profileID()));
    else if (!copy->load())
        failure = QStringLiteral("Its file %1 could not be read back.").arg(profilePathForID(copy->profileID()));
    if (!failure.isEmpty()) {
        (void)copy->remove();
        m_window.allprofiles().removeProfile(copy.get());
        showAlert(&m_window, kError,
                  QStringLiteral("The profile \"%1\" could not be copied. %2").arg(source->name(), failure));
        return;
    }
    m_window.observeProfile(copy);
    m_window.reloadKeepingSelection();
    // The copy alone, as after New.
    m_window.selectProfile(copy.get(), false, true);
}

bool ProfileActionHandler::renameProfileTo(const ProfilePtr &profile, const QString &name)
{
    QString refusal;
    const ProfilePtr other = m_window.allprofiles().find(name);
    if (name.trimmed().isEmpty())
        refusal = QStringLiteral("A profile needs a name.");
    else if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        refusal = QStringLiteral("A profile name cannot hold a line break.");
    // The command line finds a profile by name or id: both must stay unique.
    else if (other && other != profile)
        refusal = QStringLiteral("Another profile is named \"%1\" or has it as its id.").arg(name);
    else if (profile->isRunning())
        refusal = QStringLiteral("The profile \"%1\" is running.").arg(profile->name());
    if (!refusal.isEmpty()) {
        showAlert(&m_window, kError, refusal);
        return false;
    }

    const QString oldLog = profile->logFile().path();
    const QString oldName = profile->name();
    profile->setName(name);
    const auto refused = std::make_shared<bool>(false);
    saveProfileWithoutBlocking(
        profile.get(), &m_window, [this, profile, oldLog, oldName, refused](bool saved, const QString &failure) {
            if (!saved) {
                *refused = true;
                profile->setName(oldName);
                showAlert(&m_window, kError,
                          QStringLiteral("The profile \"%1\" could not be saved.").arg(oldName) + QLatin1Char(' ') +
                              failure);
                m_window.reloadKeepingSelection();
                return;
            }
            // The log follows the name by the engine's own rule, which keeps it in
            // the Logs folder; a profile without a log yet has nothing to move.
            const QString newLog = profile->logFile().path();
            if (newLog != oldLog && QFileInfo(newLog).absolutePath() == QFileInfo(logsFolder()).absoluteFilePath() &&
                QFileInfo::exists(oldLog))
                (void)QFile::rename(oldLog, newLog);
            renamePreviewWindows(profile.get());
            m_window.allprofiles().sort();
            m_window.reloadKeepingSelection();
            m_window.selectProfile(profile.get(), true);
            m_window.bringToFront();
        });
    // A save that waits for another process ends later; `refused` is then
    // no longer looked at.
    return !*refused;
}

void ProfileActionHandler::deleteProfiles()
{
    QList<ProfilePtr> chosen;
    for (int row : m_window.selectedRows())
        chosen.append(m_window.profileModel()->profileAt(row));
    if (chosen.isEmpty())
        return;
    // A run goes on without its profile and would write it again at its end.
    for (const ProfilePtr &profile : chosen) {
        if (profile->isRunning()) {
            showAlert(
                &m_window, kError,
                QStringLiteral("The profile \"%1\" is running. Stop it before deleting it.").arg(profile->name()));
            return;
        }
    }
    QPointer<ProfileActionHandler> self(this);
    showAlert(
        &m_window, QStringLiteral("Delete selected profiles?"), profileNames(chosen),
        {QStringLiteral("OK"), QStringLiteral("Cancel")}, [self, chosen](int code) {
            if (!self || code != 1)
                return;
            // From the highest row down, so the rows still to go keep their places.
            QList<std::pair<int, ProfilePtr>> rows;
            for (const ProfilePtr &profile : chosen)
                rows.append({self->m_window.profileModel()->rowOf(profile.get()), profile});
            std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            QStringList failures;
            for (const auto &[row, profile] : rows) {
                if (row < 0)
                    continue;
                if (profile->isRunning()) {
                    failures.append(QStringLiteral("\"%1\": it is running.").arg(profile->name()));
                    continue;
                }
                QString error;
                // A file that is gone already counts as removed.
                if (!profile->remove(&error) && !error.isEmpty()) {
                    failures.append(QStringLiteral("\"%1\": %2").arg(profile->name(), error));
                    continue;
                }
                self->m_window.stopObservingProfile(profile.get());
                self->closePreviewWindows(profile.get());
                self->m_window.profileModel()->removeProfileAt(row);
            }
            if (!failures.isEmpty())
                showAlert(
                    &self->m_window, kError,
                    QStringLiteral("These profiles could not be deleted:\n%1").arg(failures.join(QLatin1Char('\n'))));
        });
}

// ---------------------------------------------------------------------------
// Logs, command line, debug traces, help

void ProfileActionHandler::viewLogFile()
{
    const ProfilePtr profile = m_window.selectedProfile();
    if (!profile)
        return;
    const QString path = profile->logFile().path();
    if (QFileInfo::exists(path))
        openWithDesktop(&m_window, QUrl::fromLocalFile(path));
    else
        showAlert(&m_window, QStringLiteral("Information"), QStringLiteral("The profile log file doesn't exist"));
}

void ProfileActionHandler::copyCommandLine()
{
    std::vector<ProfilePtr> profiles;
    for (int row : m_window.selectedRows())
        profiles.push_back(m_window.profileModel()->profileAt(row));
    if (profiles.empty())
        return;
    // Quoted for a shell, the program by its absolute path: a crontab line
    // that runs exactly these profiles, whatever their names hold.
    QGuiApplication::clipboard()->setText(commandLineForProfiles(profiles));
}

void ProfileActionHandler::debugMode()
{
    AppConfig &config = AppConfig::defaultConfig();
    config.setDebugMode(!config.debugMode());
    // Off: the traces and the switch file go, so the next start is off too.
    if (!config.debugMode())
        (void)QDir(debugFolder() + QLatin1Char('/')).removeRecursively();
    updateActions();
}

void ProfileActionHandler::viewDebugLogs()
{
    openWithDesktop(&m_window, QUrl::fromLocalFile(debugFolder()));
}

void ProfileActionHandler::showHelp()
{
    openWithDesktop(&m_window, QUrl(QStringLiteral(TIDEWELL_HELP_URL)));
}
